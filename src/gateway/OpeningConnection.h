#pragma once

#include <QElapsedTimer>
#include <QObject>

class QSocketNotifier;

// A new connection of the web port until its first bytes come: a bare descriptor and a read
// notifier, nothing more. Most connections of a burst of browsers are a WebSocket upgrade in
// one piece, which the gateway answers straight from the descriptor; only the others (page
// loads, heads in pieces, refusals) need a full HTTP connection. One that sends nothing within
// the head's time ends quietly, as an idle HTTP connection does. The descriptor is closed
// with the object unless taken.
class OpeningConnection : public QObject
{
    Q_OBJECT
public:
    OpeningConnection(int descriptor, int timeoutMs, QObject *parent = nullptr);
    ~OpeningConnection() override;

    int descriptor() const { return m_fd; }
    // The descriptor is the caller's from here on; the object deletes itself later.
    int take();
    // Ends the connection now, without a word to the peer; the object deletes itself later.
    void end();
    // Since the connection was opened.
    qint64 elapsedMs() const { return m_opened.elapsed(); }

signals:
    // Bytes have come, or the peer has ended the connection: whoever hears it takes the
    // descriptor, ends the connection, or (nothing there after all) leaves it waiting.
    void readable(OpeningConnection *connection);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int m_fd;
    QSocketNotifier *m_reader;
    QElapsedTimer m_opened;
    int m_timer = 0;
};
