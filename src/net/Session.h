#pragma once

#include "Network.h"
#include "ServerSettings.h"
#include "canvas/Canvas.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>

class StateKeeper;

// One copy of the program without its window: the picture, the network and, for a server,
// its extras (a state folder, a cap on clients, the log). The desktop window shows a session
// and forwards input to it; the dedicated server runs one on its own.
class Session : public QObject
{
    Q_OBJECT
public:
    explicit Session(QObject *parent = nullptr);
    ~Session() override;

    Canvas &canvas() { return m_canvas; }
    Network &network() { return m_network; }

    // Server settings; set before start().
    void setListenAddress(const QHostAddress &address);
    void setMaxClients(int clients); // 0: no cap
    // Keeps the room in `dir`: restores what it holds now and saves from then on. False with
    // a reason when the folder cannot be created or written.
    bool useStateDir(const QString &dir, QString *error);

    // The cap, the replay mode and the state folder at once, and whether received lines are
    // drawn at all; false with a reason when the folder cannot be used.
    bool configure(const ServerSettings &settings, QString *error);

    // Starts networking from the network's Mode, Server and Port.
    void start();
    // The end of the program: the room saved, every connection ended.
    void shutdown(const QString &why);

private:
    void onStatus();
    void onJoined(int index, const QString &address, int count);
    void onLeft(int index, int count);
    void onFailed(int index, const QString &description);
    void onEnded(int index, DropReason reason);
    void onTurnedAway(const QString &address, const QString &why);
    QString addressText() const;

    Canvas m_canvas;
    Network m_network{m_canvas};
    std::unique_ptr<StateKeeper> m_keeper;
    QHostAddress m_listenAddress{QHostAddress::Any};
    int m_maxClients = 0;
    QHash<int, QString> m_peers; // address by slot, for the lines about leaving
    quint16 m_loggedPort = 0;    // the listening port last logged; 0 while not listening
};
