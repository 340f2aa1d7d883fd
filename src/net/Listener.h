#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

// A listening TCP socket of our own, on every IPv4 and IPv6 address or on one, with the largest
// backlog the system allows. Running out of descriptors or buffers never ends it: a connection that
// cannot be taken is turned away at once (its peer sees it closed instead of waiting), and
// while nothing can be taken the listener rests for a moment instead of spinning.
class Listener : public QObject
{
    Q_OBJECT
public:
    explicit Listener(QObject *parent = nullptr);
    ~Listener() override;

    // On `address` (QHostAddress::Any: every IPv4 and IPv6 address). A failure comes back at
    // once with a short reason ("address in use").
    bool listen(const QHostAddress &address, quint16 port, QString *reason);
    quint16 port() const { return m_port; }
    void close();
    // The next pending connection as a non-blocking descriptor the caller then owns, or -1
    // when none is pending (or none can be taken now; ready() comes again later).
    int acceptOne();

    // The backlog asked for: the system's ceiling.
    static int largestBacklog();

signals:
    // Connections are pending: take them with acceptOne until it gives -1.
    void ready();
    void turnedAway(const QString &address, const QString &why);

private:
    void rest();
    void resume();
    void openReserve();
    // Out of descriptors: gives the spare one back for a moment to take one pending
    // connection and close it. False when there was nothing to take or no spare.
    bool turnAwayOne();

    int m_fd = -1;
    int m_reserve = -1; // a spare descriptor, given up to turn a connection away
    quint16 m_port = 0;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry = nullptr;
};
