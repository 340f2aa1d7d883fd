#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <sys/types.h>

class QSocketNotifier;

// What ended a control connection before it was served.
enum class ControlRefusal
{
    TooManyClients, // MaxClients connections were open already
    LineTooLong,    // no newline within the longest request
    TimedOut,       // the request or the reading of the reply took longer than the timeout
    NotPermitted    // neither this server's user nor root
};

// One connection to the control socket: one request line in, one reply out, then the end.
// Every part is bounded: the request by ControlCommand::MaxLine, the whole connection by
// TimeoutMs (a client that sends nothing, or does not read its reply, is cut off), and what
// comes after the request is read only to be dropped. The connection deletes itself once done.
class ControlConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr int TimeoutMs = 3000;

    // Takes the descriptor (non-blocking) of a client of user `uid`.
    ControlConnection(int descriptor, uid_t uid, QObject *parent = nullptr);
    ~ControlConnection() override;

    uid_t uid() const { return m_uid; }
    // Sends the reply, then ends the connection.
    void reply(const QByteArray &bytes);

signals:
    // The request line, without its newline.
    void request(const QByteArray &line);
    void refused(ControlRefusal why);
    // The connection is closed (its descriptor already, the object soon).
    void finished();

private:
    void onReadable();
    void onWritable();
    void writeSome();
    void finish();

    int m_fd = -1;
    uid_t m_uid = 0;
    QSocketNotifier *m_reader = nullptr;
    QSocketNotifier *m_writer = nullptr;
    QTimer m_timeout;
    QByteArray m_in;
    QByteArray m_out;
    qsizetype m_sent = 0;
    bool m_asked = false;    // the request line has come
    bool m_replied = false;  // reply() was called
    bool m_finished = false; // the descriptor is closed
};
