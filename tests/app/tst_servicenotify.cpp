// quibbo-server as a Type=notify service: what it tells systemd through NOTIFY_SOCKET, read
// here from a datagram socket of our own in systemd's place.
#include "../support/ServerProcess.h"

#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// systemd's end of NOTIFY_SOCKET: every datagram the server sends, in order.
class NotifySocket
{
public:
    NotifySocket()
    {
        m_path = m_dir.filePath(QStringLiteral("notify")).toLocal8Bit();
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_fd < 0 || size_t(m_path.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { read(); });
    }
    ~NotifySocket()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_notifier != nullptr; }
    QString path() const { return QString::fromLocal8Bit(m_path); }

    // Waits until a datagram holds `field` (a whole line such as "READY=1"); its index.
    int waitFor(const QByteArray &field, int from = 0)
    {
        int found = -1;
        (void)QTest::qWaitFor(
            [&] {
                read();
                for (int i = from; i < messages.size() && found < 0; ++i)
                    if (messages[i].split('\n').contains(field))
                        found = i;
                return found >= 0;
            },
            10000);
        return found;
    }

    QList<QByteArray> messages;

private:
    void read()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
            messages << QByteArray(buffer, int(n));
    }

    QTemporaryDir m_dir;
    QByteArray m_path;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

bool canConnect(quint16 port)
{
    LoopbackClient client(port);
    return client.connected();
}

} // namespace

class tst_ServiceNotify : public QObject
{
    Q_OBJECT

private slots:
    void readyStatusWatchdogStopping();
};

void tst_ServiceNotify::readyStatusWatchdogStopping()
{
    if (qEnvironmentVariableIsEmpty("QUIBBO_SERVER_BIN"))
        QSKIP("QUIBBO_SERVER_BIN is not set");
    NotifySocket systemd;
    QVERIFY(systemd.ok());
    ServerProcess server(qEnvironmentVariable("QUIBBO_SERVER_BIN"), false);
    server.setEnvironmentValue(QStringLiteral("NOTIFY_SOCKET"), systemd.path());
    // WatchdogSec=0.2s: a heartbeat every 100 ms.
    server.setEnvironmentValue(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000"));
    QVERIFY(server.start());

    // Ready means listening: the port takes a connection the moment READY=1 is read.
    const int ready = systemd.waitFor("READY=1");
    QVERIFY2(ready >= 0, "no READY=1");
    QVERIFY(canConnect(server.port()));
    QVERIFY(systemd.messages[ready].contains("STATUS=Listening on port " +
                                             QByteArray::number(server.port())));

    // The status follows the count.
    auto client = server.join();
    QVERIFY(client);
    QVERIFY2(systemd.waitFor("STATUS=Listening on port " + QByteArray::number(server.port()) +
                             "; 2 participants") >= 0,
             "no status with the new count");

    // The heartbeat comes from the running loop, again and again.
    int beat = -1;
    for (int i = 0; i < 3; ++i) {
        beat = systemd.waitFor("WATCHDOG=1", beat + 1);
        QVERIFY2(beat >= 0, "the heartbeat stopped");
    }

    const int before = systemd.messages.size();
    QCOMPARE(server.stop(SIGTERM), 0);
    QVERIFY2(systemd.waitFor("STOPPING=1", before) >= 0, "no STOPPING=1 at SIGTERM");
}

QTEST_GUILESS_MAIN(tst_ServiceNotify)
#include "tst_servicenotify.moc"
