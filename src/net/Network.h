#pragma once

#include "DropReason.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class Canvas;
class ConnectionControl;
class KeepAlive;
class ReceiveDispatcher;
class SlotSender;
struct NetContext;

// Networking as the window sees it: role, host and port, starting and ending connections,
// sending own lines, Clear all. Received lines are drawn on the canvas given here. Status
// texts and failures come back as signals; nothing here opens a window or blocks.
class Network : public QObject
{
    Q_OBJECT
public:
    explicit Network(Canvas &canvas, QObject *parent = nullptr);
    ~Network() override;

    qint16 Mode = 0; // 0 client, 1 server
    QString Server;  // host a client connects to
    int Port = 1300; // 1..65535

    void SockStart();
    void SockEnd(int index);
    void SockSend(const QByteArray &line);
    void HistoryClear();
    void ClearAll();   // canvas cleared, "100 Cls" sent, ring emptied on the server
    void Disconnect(); // the File menu's Disconnect
    void Unload();     // the window closes: every slot ended
    int ConnCount() const;

    // Further operations, used by tests and tools.
    void SockRelay(const QByteArray &line, int from);
    void HistorySend(int slot);
    void Receive(int index, const QByteArray &data); // as if the bytes arrived on the slot
    void timerPing_Timer();
    int pingInterval() const;
    bool pingActive() const;

    int HistPos() const;
    QByteArray History(int index) const; // entry 0..500
    QByteArray historyReplay() const;    // what a newcomer would get now
    int UBound() const;                  // highest loaded slot
    qint16 SlotState(int index) const;   // 0 closed, 7 connected, -1 no such slot
    int RecvBufCount() const;
    QByteArray RecvBuf(int index) const;
    quint16 ListeningPort() const; // the port slot 0 listens on; 0 when not listening
    qint64 outputLimit() const;
    void setOutputLimit(qint64 bytes); // unsent bytes beyond which a client slot is ended
    qint64 outputBudget() const;
    void setOutputBudget(qint64 bytes); // all unsent bytes together; past it the largest end

signals:
    void statusChanged(const QString &text);        // every status text (the window frames it)
    void clientError(const QString &description);   // a client's socket error
    void listenFailed(const QString &reason);       // the server could not listen
    void slotDropped(int index, DropReason reason); // the server ended a slot
    void turnedAway(const QString &address, const QString &why); // a connection not taken

private:
    Canvas &m_canvas;
    std::unique_ptr<NetContext> m_context;
    std::unique_ptr<SlotSender> m_sender;
    std::unique_ptr<ConnectionControl> m_control;
    std::unique_ptr<ReceiveDispatcher> m_dispatcher;
    std::unique_ptr<KeepAlive> m_keepAlive;
};
