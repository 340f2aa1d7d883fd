// The socket layer over loopback: listening, connecting, accepting, both directions of data,
// closes from either side, errors, and requests nobody accepts.
#include "../support/ClosedPort.h"
#include "net/SocketArray.h"
#include "net/SocketElement.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {

// Upper bound in milliseconds for each wait in these tests; a wait returns as soon as its
// condition holds, so this only limits how long a hung case takes to fail.
constexpr int WaitMs = 5000;

// A listening array whose element 0 accepts every request into a newly loaded element.
struct AcceptingServer
{
    // Element 0 listens, and each accepted connection goes into an element loaded above it, so the
    // first joined client's server end is element 1, the next element 2, and so on while nothing
    // is unloaded.
    SocketArray array;
    // Read from ListeningPort after Listen, because LocalPort 0 lets the system choose any free
    // port.
    quint16 port = 0;

    AcceptingServer()
    {
        array[0].LocalPort = 0;
        array[0].Listen();
        port = array[0].ListeningPort();
        // Each request gets a newly loaded element and is accepted into it at once. The array is
        // the context object, so the handler goes with it. slotFiguresFollowStates disconnects
        // this handler and installs its own.
        QObject::connect(&array, &SocketArray::connectionRequest, &array,
                         [this](int, qint32 requestId) {
                             const int index = array.Load();
                             array.Accept(index, requestId);
                         });
    }

    // Connects `client` and waits until both ends are connected, the server's in element
    // UBound.
    bool join(SocketElement &client)
    {
        // The index the server end is expected to take, read before connecting: Load appends one
        // element above the current top, so with UBound 2 the new end is element 3.
        const int index = array.UBound() + 1;
        // The spy exists before Connect, so the connected signal cannot pass unseen.
        QSignalSpy connected(&client, &SocketElement::connected);
        client.RemoteHost = QStringLiteral("127.0.0.1");
        client.RemotePort = port;
        client.Connect();
        // Both ends are checked: after the client's connected event, the server end is polled
        // separately until the expected element exists and reports Connected.
        return connected.wait(WaitMs) &&
               QTest::qWaitFor(
                   [&] {
                       return array.UBound() == index &&
                              array[index].State() == SocketState::Connected;
                   },
                   WaitMs);
    }
};

} // namespace

class tst_Socket : public QObject
{
    Q_OBJECT

private slots:
    void listenReportsPortAndState();
    void connectAcceptAndExchange_data();
    void connectAcceptAndExchange();
    void manySendsArriveInOrder_data();
    void manySendsArriveInOrder();
    void peerCloseIsCloseNotError_data();
    void peerCloseIsCloseNotError();
    void closeDeliversQueuedBytes();
    void connectionRefusedIsLaterError();
    void invalidPortIsLaterError();
    void listenOnPortInUseFailsAtOnce();
    void requestNotAcceptedIsDropped();
    void loadAndUnload();
    void slotFiguresFollowStates();
};

void tst_Socket::listenReportsPortAndState()
{
    SocketArray array;
    QCOMPARE(array.UBound(), 0);
    QCOMPARE(array[0].State(), SocketState::Closed);
    // Port 0 lets the system choose; ListeningPort must then give the real, nonzero port, and 0
    // again once closed.
    array[0].LocalPort = 0;
    QString reason;
    QVERIFY2(array[0].Listen(&reason), qPrintable(reason));
    QCOMPARE(array[0].State(), SocketState::Listening);
    QVERIFY(array[0].ListeningPort() != 0);
    array[0].Close();
    QCOMPARE(array[0].State(), SocketState::Closed);
    QCOMPARE(array[0].ListeningPort(), quint16(0));
}

void tst_Socket::connectAcceptAndExchange_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("IPv4") << QStringLiteral("127.0.0.1");
    QTest::newRow("IPv6") << QStringLiteral("::1");
}

void tst_Socket::connectAcceptAndExchange()
{
    QFETCH(QString, host);
    if (host.contains(':')) {
        // The IPv6 row is skipped when ::1 cannot be bound; the probe server is released when the
        // block ends, so it holds no port during the test.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no IPv6 loopback here");
    }
    AcceptingServer server;
    QSignalSpy requests(&server.array, &SocketArray::connectionRequest);
    QSignalSpy serverData(&server.array, &SocketArray::dataArrival);

    SocketElement client;
    QSignalSpy connected(&client, &SocketElement::connected);
    QSignalSpy clientData(&client, &SocketElement::dataArrival);
    client.RemoteHost = host;
    client.RemotePort = server.port;
    client.Connect();
    // Connect returns while still Connecting; the connected signal must not have fired inside the
    // call.
    QCOMPARE(client.State(), SocketState::Connecting);
    QCOMPARE(connected.count(), 0); // the outcome is always a later event

    QVERIFY(connected.wait(WaitMs));
    QCOMPARE(client.State(), SocketState::Connected);
    QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 1, WaitMs);
    // The request's first argument is the index of the listening element, here 0.
    QCOMPARE(requests.at(0).at(0).toInt(), 0);
    // The request went into a newly loaded element 1, while element 0 goes on listening.
    QCOMPARE(server.array.UBound(), 1);
    SocketElement &accepted = server.array[1];
    QCOMPARE(accepted.State(), SocketState::Connected);
    QCOMPARE(server.array[0].State(), SocketState::Listening);
    // Both the connecting and the accepted element report LowDelay on, although the test never
    // sets it.
    QVERIFY(client.LowDelay());
    QVERIFY(accepted.LowDelay());

    QVERIFY(client.SendData("110 1 2 3 4 255 1\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!serverData.isEmpty(), WaitMs);
    QCOMPARE(serverData.at(0).at(0).toInt(), 1); // reported with the element's index
    QByteArray got = accepted.GetData();
    // TCP may split a line over several arrivals, so GetData is called again, appending, until
    // what was gathered ends with the line's newline.
    QTRY_VERIFY_WITH_TIMEOUT((got += accepted.GetData()).endsWith('\n'), WaitMs);
    QCOMPARE(got, QByteArray("110 1 2 3 4 255 1\r\n"));
    // GetData hands out buffered bytes once; a call straight after finds nothing.
    QVERIFY(accepted.GetData().isEmpty()); // fetched once

    QVERIFY(accepted.SendData("300 2\r\n"));
    QVERIFY(clientData.wait(WaitMs));
    QByteArray back = client.GetData();
    QTRY_VERIFY_WITH_TIMEOUT((back += client.GetData()).endsWith('\n'), WaitMs);
    QCOMPARE(back, QByteArray("300 2\r\n"));
}

void tst_Socket::manySendsArriveInOrder()
{
    AcceptingServer server;
    SocketElement client;
    QVERIFY(server.join(client));

    QFETCH(int, pieces);
    QFETCH(int, pieceSize);
    // Nothing reads while the loop sends: large pieces fill what the system buffers, and the
    // rest must queue behind what it took, in order.
    QByteArray expected;
    for (int i = 0; i < pieces; ++i) {
        QByteArray line = "999 " + QByteArray::number(i) + ' ';
        // Each line is exactly pieceSize bytes once pieceSize covers the prefix and CRLF: with i =
        // 3 and pieceSize 12, "999 3 " is 6 bytes, then 12 - 6 - 2 = 4 'd', then CRLF. The fill
        // letter changes per line, so reordering shows in the comparison.
        line += QByteArray(qMax(0, pieceSize - line.size() - 2), char('a' + i % 26)) + "\r\n";
        expected += line;
        // SendData must return true even when the system's buffers are full; the rest queues
        // behind them.
        QVERIFY(server.array[1].SendData(line));
    }
    QByteArray got;
    // The reader is connected only after every send, so nothing is read while the loop sends.
    connect(&client, &SocketElement::dataArrival, this, [&] { got += client.GetData(); });
    // Waits for at least the expected size; the exact comparison then catches extra, lost or
    // reordered bytes.
    QTRY_VERIFY_WITH_TIMEOUT(got.size() >= expected.size(), WaitMs);
    QCOMPARE(got, expected);
}

void tst_Socket::manySendsArriveInOrder_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("pieceSize");
    QTest::newRow("short lines") << 2000 << 12;
    // 200 pieces of 64 KiB make 13,107,200 bytes in all.
    QTest::newRow("more than the system buffers") << 200 << 64 * 1024;
}

void tst_Socket::peerCloseIsCloseNotError_data()
{
    QTest::addColumn<bool>("clientCloses");
    QTest::newRow("client closes") << true;
    QTest::newRow("server closes") << false;
}

void tst_Socket::peerCloseIsCloseNotError()
{
    QFETCH(bool, clientCloses);
    AcceptingServer server;
    SocketElement client;
    QVERIFY(server.join(client));

    // The same checks run in both directions: closer calls Close, peer only sees it.
    SocketElement &closer = clientCloses ? client : server.array[1];
    SocketElement &peer = clientCloses ? server.array[1] : client;
    QSignalSpy closerClosed(&closer, &SocketElement::closed);
    QSignalSpy peerClosed(&peer, &SocketElement::closed);
    QSignalSpy peerErrors(&peer, &SocketElement::error);
    // Close on the closer is synchronous: it is Closed at once, with no event of its own.
    closer.Close();
    QCOMPARE(closer.State(), SocketState::Closed);
    QVERIFY(peerClosed.wait(WaitMs));
    QCOMPARE(peerErrors.count(), 0);
    QCOMPARE(closerClosed.count(), 0); // our own Close raises no event
    // Neither closed nor connected until the element itself is closed.
    QCOMPARE(peer.State(), SocketState::Closing);
    // An element in Closing refuses SendData.
    QVERIFY(!peer.SendData("x\r\n"));
    peer.Close();
    QCOMPARE(peer.State(), SocketState::Closed);
    // A late event of the closed pair would come before a later connection is through.
    SocketElement later;
    // Joining another client runs the event loop until a fresh connection is through, so a stray
    // second closed event from the first pair would already be counted below.
    QVERIFY(server.join(later));
    QCOMPARE(peerClosed.count(), 1);
    QCOMPARE(closerClosed.count(), 0);
}

void tst_Socket::closeDeliversQueuedBytes()
{
    AcceptingServer server;
    SocketElement client;
    QSignalSpy clientClosed(&client, &SocketElement::closed);
    QVERIFY(server.join(client));

    const QByteArray payload(200000, 'x');
    QVERIFY(server.array[1].SendData(payload));
    // Close follows SendData at once: the client must still receive every byte of the payload and
    // exactly one closed event.
    server.array[1].Close();
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT(
        (got += client.GetData()).size() >= payload.size() && clientClosed.count() == 1, WaitMs);
    QCOMPARE(got, payload);
}

void tst_Socket::connectionRefusedIsLaterError()
{
    SocketElement client;
    QSignalSpy errors(&client, &SocketElement::error);
    QSignalSpy connected(&client, &SocketElement::connected);
    client.RemoteHost = QStringLiteral("127.0.0.1");
    // The error must come from a port that no one listens on.
    ClosedPort closed; // nobody listens there, nor can start to
    QVERIFY(closed.port() != 0);
    client.RemotePort = closed.port();
    client.Connect();
    // Even a refused connection reports its error only later, never inside Connect.
    QCOMPARE(errors.count(), 0);
    QVERIFY(errors.wait(WaitMs));
    QCOMPARE(errors.count(), 1);
    QVERIFY(!errors.at(0).at(0).toString().isEmpty());
    QCOMPARE(connected.count(), 0);
    // After the error the element stays Failed until it is closed.
    QCOMPARE(client.State(), SocketState::Failed);
    client.Close();
    QCOMPARE(client.State(), SocketState::Closed);
}

void tst_Socket::invalidPortIsLaterError()
{
    SocketElement client;
    QSignalSpy errors(&client, &SocketElement::error);
    client.RemoteHost = QStringLiteral("127.0.0.1");
    // 70000 is above the highest TCP port, 65535; it is still reported as a later error, whose
    // message names the port.
    client.RemotePort = 70000;
    client.Connect();
    QCOMPARE(errors.count(), 0);
    QVERIFY(errors.wait(WaitMs));
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("invalid port 70000"));
}

void tst_Socket::listenOnPortInUseFailsAtOnce()
{
    QTcpServer holder;
    // Holder takes a system-chosen port on every address; the element then asks for the same port,
    // and Listen fails at once with a reason, leaving the state Closed and the port 0.
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    SocketElement element;
    element.LocalPort = holder.serverPort();
    QString reason;
    QVERIFY(!element.Listen(&reason));
    QCOMPARE(reason,
             QStringLiteral("cannot listen on port %1: address in use").arg(holder.serverPort()));
    QCOMPARE(element.State(), SocketState::Closed);
    QCOMPARE(element.ListeningPort(), quint16(0));

    // A negative port is refused with its own reason; the same string is overwritten.
    element.LocalPort = -5;
    QVERIFY(!element.Listen(&reason));
    QCOMPARE(reason, QStringLiteral("cannot listen on port -5: port out of range"));
}

void tst_Socket::requestNotAcceptedIsDropped()
{
    // Nothing is connected to this element's connectionRequest that would accept, so the request
    // goes unanswered.
    SocketElement listener;
    listener.LocalPort = 0;
    QVERIFY(listener.Listen());
    QSignalSpy requests(&listener, &SocketElement::connectionRequest);

    SocketElement client;
    QSignalSpy connected(&client, &SocketElement::connected);
    client.RemoteHost = QStringLiteral("127.0.0.1");
    client.RemotePort = listener.ListeningPort();
    client.Connect();
    QVERIFY(requests.wait(WaitMs));
    // Once the request signal has been delivered with nobody accepting, no request stays pending.
    QCOMPARE(listener.PendingRequests(), 0);
    // The refused connection ends on the client's side too.
    QTRY_VERIFY_WITH_TIMEOUT(
        client.State() == SocketState::Closing || client.State() == SocketState::Failed, WaitMs);
    // A late Accept of the dropped request finds nothing.
    SocketElement late;
    // The id comes from the delivered signal; accepting it now fails and the element stays Closed.
    QVERIFY(!late.Accept(listener, requests.at(0).at(0).toInt()));
    QCOMPARE(late.State(), SocketState::Closed);
}

void tst_Socket::loadAndUnload()
{
    SocketArray array;
    // Load appends above the current top and returns the new index.
    QCOMPARE(array.Load(), 1);
    QCOMPARE(array.Load(), 2);
    QCOMPARE(array.UBound(), 2);
    QCOMPARE(array[2].State(), SocketState::Closed);
    // Element 0 can never be unloaded, and element 1 not while element 2 is above it.
    QVERIFY(!array.Unload(0));
    QVERIFY(!array.Unload(1)); // only from the top
    QVERIFY(array.Unload(2));
    QCOMPARE(array.UBound(), 1);
    QVERIFY(array.Unload(1));
    QCOMPARE(array.UBound(), 0);
    // After unloading down to 0, the next Load reuses index 1.
    QCOMPARE(array.Load(), 1);
}

void tst_Socket::slotFiguresFollowStates()
{
    AcceptingServer server;
    SocketArray &array = server.array;
    // What the kept figures must equal: a scan of every element above 0.
    const auto scanned = [&array] {
        int connected = 0;
        int lowestClosed = -1;
        for (int i = 1; i <= array.UBound(); ++i) {
            if (array[i].State() == SocketState::Connected)
                ++connected;
            if (lowestClosed < 0 && array[i].State() == SocketState::Closed)
                lowestClosed = i;
        }
        return qMakePair(connected, lowestClosed);
    };
    const auto kept = [&array] {
        return qMakePair(array.ConnectedAboveZero(), array.LowestClosedAboveZero());
    };
    // A fresh array has nothing above element 0: no connections, no closed slot.
    QCOMPARE(kept(), qMakePair(0, -1));

    SocketElement a, b, c;
    QVERIFY(server.join(a));
    QVERIFY(server.join(b));
    QVERIFY(server.join(c));
    QCOMPARE(kept(), qMakePair(3, -1));

    // The peer closes: no longer connected, but the slot is not free until it is closed here.
    QSignalSpy closed(&array, &SocketArray::closed);
    // b was the second to join, so its server end is element 2.
    b.Close();
    QVERIFY(closed.wait(WaitMs));
    QCOMPARE(array[2].State(), SocketState::Closing);
    // A peer close leaves element 2 in Closing: no longer counted connected, yet not free, so
    // there is still no lowest closed slot.
    QCOMPARE(kept(), qMakePair(2, -1));
    array[2].Close();
    QCOMPARE(kept(), qMakePair(2, 2));
    // Abort takes element 1 straight to Closed, so it becomes the lowest closed slot, below 2.
    array[1].Abort();
    QCOMPARE(kept(), qMakePair(1, 1));
    QCOMPARE(kept(), scanned());

    // A newcomer takes the lowest free slot; loading and unloading keep the figures.
    QCOMPARE(array.Load(), 4);
    QCOMPARE(kept(), qMakePair(1, 1));
    QVERIFY(array.Unload(4));
    SocketElement d;
    // Replaces the handler with one that accepts into the lowest closed slot instead of loading a
    // new element, so d should land in element 1.
    QObject::disconnect(&array, &SocketArray::connectionRequest, &array, nullptr);
    connect(&array, &SocketArray::connectionRequest, &array,
            [&](int, qint32 requestId) { array.Accept(array.LowestClosedAboveZero(), requestId); });
    d.RemoteHost = QStringLiteral("127.0.0.1");
    d.RemotePort = server.port;
    d.Connect();
    QTRY_COMPARE_WITH_TIMEOUT(array[1].State(), SocketState::Connected, WaitMs);
    // Elements 1 and 3 are connected and 2 is the only closed one, giving (2, 2).
    QCOMPARE(kept(), qMakePair(2, 2));
    QCOMPARE(kept(), scanned());

    // Unloading a connected element from the top counts it gone.
    QVERIFY(array.Unload(3));
    QCOMPARE(kept(), qMakePair(1, 2));
    QCOMPARE(kept(), scanned());
}

QTEST_GUILESS_MAIN(tst_Socket)
#include "tst_socket.moc"
