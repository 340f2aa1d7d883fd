// A server slot whose connection fails is counted as gone, exactly as one whose peer closed:
// the others get the same count line and the server shows the same status.
#include "../support/LoopbackClient.h"
#include "../support/NetworkFixture.h"
#include "canvas/Canvas.h"
#include "net/SlotSender.h"
#include "net/SocketArray.h"
#include "net/SocketElement.h"
#include "session/ConnectionControl.h"
#include "session/PeerTable.h"
#include "session/ReceiveDispatcher.h"
#include "session/RoomCounters.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {

// The server's connection handling on its own, so a test can raise a slot's events.
struct Server
{
    Server() { sender.setRole(Role::Server); }

    SocketArray sockets;
    SlotSender sender{sockets};
    Canvas canvas;
    PeerTable peers;
    RoomCounters counters;
    ReceiveDispatcher receiver{sockets, sender, canvas, peers, counters};
    ConnectionControl control{sockets, sender, receiver, canvas, peers, counters};

    bool start()
    {
        control.SockStart(QString(), 0); // the system chooses the port
        return sockets[0].State() == SocketState::Listening;
    }

    std::unique_ptr<LoopbackClient> join()
    {
        const int count = control.count() + 1;
        auto client = std::make_unique<LoopbackClient>(sockets[0].ListeningPort());
        const QByteArray line = "300 " + QByteArray::number(count) + "\r\n";
        const bool ok = QTest::qWaitFor(
            [&] { return control.count() == count && client->received.endsWith(line); }, WaitMs);
        return ok ? std::move(client) : nullptr;
    }
};

} // namespace

class tst_ErrorRecount : public QObject
{
    Q_OBJECT

private slots:
    void endedSlotIsRecounted_data();
    void endedSlotIsRecounted();
};

void tst_ErrorRecount::endedSlotIsRecounted_data()
{
    QTest::addColumn<bool>("error"); // the slot fails rather than its peer closing
    QTest::addColumn<int>("clients");
    QTest::newRow("peer closes, three clients") << false << 3;
    QTest::newRow("error, three clients") << true << 3;
    QTest::newRow("error, last client") << true << 1;
}

void tst_ErrorRecount::endedSlotIsRecounted()
{
    QFETCH(bool, error);
    QFETCH(int, clients);
    Server server;
    QVERIFY(server.start());
    std::vector<std::unique_ptr<LoopbackClient>> joined;
    for (int i = 0; i < clients; ++i) {
        joined.push_back(server.join());
        QVERIFY(joined.back());
    }
    const QByteArray before = "300 " + QByteArray::number(clients + 1) + "\r\n";
    for (size_t i = 1; i < joined.size(); ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(joined[i]->received.endsWith(before), WaitMs);
        joined[i]->received.clear();
    }
    QSignalSpy statuses(&server.control, &ConnectionControl::statusChanged);
    QSignalSpy failures(&server.control, &ConnectionControl::clientError);

    if (error) // what the socket reports when the connection fails (a timeout, a lost route)
        emit server.sockets[1].error(QStringLiteral("Connection timed out"));
    else
        joined[0]->socket.disconnectFromHost();

    QTRY_COMPARE_WITH_TIMEOUT(server.sockets[1].State(), SocketState::Closed, WaitMs);
    QCOMPARE(server.control.count(), clients);
    const QByteArray after = "300 " + QByteArray::number(clients) + "\r\n";
    for (size_t i = 1; i < joined.size(); ++i)
        QTRY_COMPARE_WITH_TIMEOUT(joined[i]->received, after, WaitMs);
    QVERIFY(!statuses.isEmpty());
    const QString expected = clients > 1 ? countStatus(clients) : Waiting;
    QCOMPARE(statusWord(statuses.last().at(0)), expected);
    QCOMPARE(failures.count(), 0); // the server shows no error of a client
    // The failed slot's peer sees its connection end.
    QTRY_VERIFY_WITH_TIMEOUT(joined[0]->gone(), WaitMs);
}

QTEST_GUILESS_MAIN(tst_ErrorRecount)
#include "tst_errorrecount.moc"
