// The web port reads requests strictly and within bounds: heads and request lines past their
// limits, bodies and malformed requests are refused with their status and the connection ends;
// pipelined requests are answered in order, one at a time, never read ahead of their answers;
// connections that are not WebSocket peers have a cap; a peer that leaves is closed.
#include "../support/HttpPeer.h"
#include "../support/NetworkFixture.h"
#include "gateway/BoundedSocket.h"
#include "gateway/HttpConnection.h"
#include "gateway/PageListener.h"
#include "gateway/RequestHead.h"
#include "gateway/WebGateway.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QByteArray request(const QByteArray &method, const QByteArray &target,
                   const QByteArray &fields = "Host: 127.0.0.1\r\n")
{
    return method + ' ' + target + " HTTP/1.1\r\n" + fields + "\r\n";
}

QByteArray resource(const QString &name)
{
    QFile file(QStringLiteral(":/page/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The largest file of the page, for answers that fill the system's buffers.
QString largestPageFile()
{
    const QFileInfoList files =
        QDir(QStringLiteral(":/page")).entryInfoList(QDir::Files, QDir::Size);
    return files.isEmpty() ? QString() : files.first().fileName();
}

} // namespace

class TestPageBounds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requests_data();
    void requests();
    void pipelinedAnswersInOrder();
    void pipelineWaitsForEachAnswer();
    void connectionCap();
    void leavingPeerIsClosed_data();
    void leavingPeerIsClosed();

private:
    Session m_session;
    std::unique_ptr<WebGateway> m_gateway;
};

void TestPageBounds::initTestCase()
{
    QVERIFY(startServer(m_session));
    m_gateway = std::make_unique<WebGateway>(m_session);
    QString reason;
    QVERIFY2(m_gateway->listen(QHostAddress::LocalHost, 0, &reason), qPrintable(reason));
}

void TestPageBounds::requests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("why"); // what the log is told; empty: nothing

    const QByteArray host = "Host: 127.0.0.1\r\n";
    const qsizetype lineLimit = RequestHead::LineLimit;
    // "GET " + target + " HTTP/1.1" is exactly the line limit.
    const QByteArray longest = '/' + QByteArray(lineLimit - 14, 'a');
    QTest::newRow("request line at the limit")
        << request("GET", longest) << 404 << false << QString();
    QTest::newRow("request line past the limit")
        << request("GET", longest + 'a') << 414 << true << "request line too long";
    QTest::newRow("request line never ending")
        << "GET /" + QByteArray(70000, 'a') << 414 << true << "request line too long";

    const QByteArray start = "GET / HTTP/1.1\r\n" + host;
    const qsizetype room = RequestHead::HeadLimit - start.size() - 4;
    QTest::newRow("head at the limit") << start + "X-Big: " + QByteArray(room - 7, 'b') + "\r\n\r\n"
                                       << 200 << false << QString();
    QTest::newRow("head past the limit")
        << start + "X-Big: " + QByteArray(room - 6, 'b') + "\r\n\r\n"
        << 431 << true << "request head too large";
    QTest::newRow("head never ending")
        << start + "X-Big: " + QByteArray(70000, 'b') << 431 << true << "request head too large";
    QByteArray many = start;
    for (int i = 0; i < RequestHead::FieldLimit; ++i)
        many += "X-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("too many fields")
        << many + "\r\n"
        << 431 << true << QStringLiteral("more than 100 header fields");

    QTest::newRow("body announced")
        << request("POST", "/", host + "Content-Length: 5\r\n") + "hello" << 413 << true
        << "request with a body";
    QTest::newRow("body in chunks")
        << request("POST", "/", host + "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n"
        << 413 << true << "request with a body";
    QTest::newRow("GET with a body") << request("GET", "/", host + "Content-Length: 1\r\n") + "x"
                                     << 413 << true << "request with a body";
    QTest::newRow("empty body passes")
        << request("GET", "/", host + "Content-Length: 0\r\n") << 200 << false << QString();

    QTest::newRow("no Host") << request("GET", "/", "") << 400 << true << "no Host field";
    QTest::newRow("two Hosts") << request("GET", "/", host + host) << 400 << true
                               << "more than one Host field";
    QTest::newRow("not HTTP") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)
                              << 400 << true << "not an HTTP request";
    QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: 127.0.0.1\n\n") << 400 << true
                             << "bare CR or LF in the request head";
    QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\n") + host + "\r\n"
                              << 505 << true << "HTTP version 2.0 not supported";
    QTest::newRow("space before colon")
        << request("GET", "/", "Host : 127.0.0.1\r\n") << 400 << true << "malformed header field";
    QTest::newRow("folded field") << request("GET", "/", host + "X-A: 1\r\n 2\r\n") << 400 << true
                                  << "folded header field";
    QTest::newRow("absolute target")
        << request("GET", "http://127.0.0.1/") << 400 << true << "request target is not a path";

    QTest::newRow("empty line first") << "\r\n" + request("GET", "/") << 200 << false << QString();
    QTest::newRow("HTTP/1.0 closes")
        << QByteArray("GET / HTTP/1.0\r\n\r\n") << 200 << true << QString();
    QTest::newRow("Connection: close")
        << request("GET", "/", host + "Connection: close\r\n") << 200 << true << QString();

    const QByteArray upgrade = host + "Origin: http://127.0.0.1\r\nUpgrade: websocket\r\n"
                                      "Connection: Upgrade\r\n";
    const QByteArray key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    QTest::newRow("upgrade, version 8")
        << request("GET", "/ws", upgrade + key + "Sec-WebSocket-Version: 8\r\n") << 426 << true
        << "WebSocket version not 13";
    QTest::newRow("upgrade without key")
        << request("GET", "/ws", upgrade + "Sec-WebSocket-Version: 13\r\n") << 400 << true
        << "malformed WebSocket handshake";
    QTest::newRow("upgrade elsewhere")
        << request("GET", "/index.html", upgrade + key + "Sec-WebSocket-Version: 13\r\n") << 403
        << true << "WebSocket outside /ws";
}

void TestPageBounds::requests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(bool, closes);
    QFETCH(QString, why);
    QSignalSpy refused(m_gateway.get(), &WebGateway::turnedAway);
    HttpPeer peer(m_gateway->port());
    QVERIFY(peer.connected());
    peer.send(bytes);

    HttpAnswer answer;
    QVERIFY2(peer.next(&answer), peer.received.left(200).constData());
    QCOMPARE(answer.status, status);
    // Refusals carry the page's policy like every answer, and say that they close.
    QVERIFY(answer.fields.value("content-security-policy").startsWith("default-src 'none'"));
    QCOMPARE(answer.fields.value("connection") == "close", closes);
    if (closes) {
        // The peer sees the end right after the answer, which a reset did not destroy.
        QVERIFY(peer.waitForEnd());
        QVERIFY(peer.received.isEmpty());
    } else {
        // The connection goes on: a second request on it is answered too.
        peer.send(request("HEAD", "/"));
        QVERIFY(peer.next(&answer, true));
        QCOMPARE(answer.status, 200);
        QVERIFY(peer.open());
    }
    if (why.isEmpty()) {
        QVERIFY(refused.isEmpty());
    } else {
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused.first().at(0).toString().startsWith(QStringLiteral("web 127.0.0.1:")));
        QCOMPARE(refused.first().at(1).toString(), why);
    }
}

void TestPageBounds::pipelinedAnswersInOrder()
{
    HttpPeer peer(m_gateway->port());
    QVERIFY(peer.connected());
    // Written at once; each answer must come whole and in the order asked.
    peer.send(request("GET", "/index.html") + request("HEAD", "/") + request("GET", "/missing.js") +
              request("POST", "/") + request("GET", "/style.css") + request("GET", "/?x=1"));
    struct Expected
    {
        int status;
        bool head;
        QByteArray body;
    };
    const QList<Expected> expected = {
        {200, false, resource("index.html")}, {200, true, QByteArray()},
        {404, false, "not found\n"},          {405, false, "method not allowed\n"},
        {200, false, resource("style.css")},  {200, false, resource("index.html")}};
    for (const Expected &next : expected) {
        HttpAnswer answer;
        QVERIFY(peer.next(&answer, next.head));
        QCOMPARE(answer.status, next.status);
        QCOMPARE(answer.body, next.body);
    }
    QVERIFY(peer.received.isEmpty());
    QVERIFY(peer.open());
}

void TestPageBounds::pipelineWaitsForEachAnswer()
{
    const QString name = largestPageFile();
    const QByteArray file = resource(name);
    QVERIFY(file.size() > 1000);
    // Padded, so that the requests not yet come to fill the connection's read buffer too.
    const QByteArray ask = request("GET", '/' + name.toLatin1(),
                                   "Host: 127.0.0.1\r\nX-Pad: " + QByteArray(1000, 'p') + "\r\n");
    constexpr int Asked = 300; // answers far beyond what the system buffers for one peer
    QVERIFY(ask.size() * Asked > 4 * PageListener::ReadBuffer);

    QVERIFY(QTest::qWaitFor([&] { return m_gateway->pageConnections() == 0; }, WaitMs));
    HttpPeer peer(m_gateway->port());
    QVERIFY(peer.connected());
    peer.socket.setReadBufferSize(4096);
    QObject::disconnect(&peer.socket, &QTcpSocket::readyRead, nullptr, nullptr);
    QByteArray all;
    for (int i = 0; i < Asked; ++i)
        all += ask;
    peer.send(all);

    // The peer does not read: once the system's buffers are full, the connection holds at most
    // a slice of one answer and the requests it has not come to yet stay unread.
    const auto connectionSocket = [&]() -> BoundedSocket * {
        const auto sockets = m_gateway->findChildren<BoundedSocket *>();
        return sockets.size() == 1 ? sockets.first() : nullptr; // the other peer's comes later
    };
    QVERIFY(QTest::qWaitFor(
        [&] { return connectionSocket() && connectionSocket()->bytesToWrite() > 0; }, WaitMs));
    BoundedSocket *socket = connectionSocket();
    // Another peer's whole request and answer meanwhile: the stuck one still holds no more.
    HttpPeer other(m_gateway->port());
    QVERIFY(other.connected());
    other.send(request("GET", "/"));
    HttpAnswer page;
    QVERIFY(other.next(&page));
    QCOMPARE(page.status, 200);
    // Between two answers the system may have taken all that was written: the next answer
    // comes and sticks again.
    QVERIFY(QTest::qWaitFor([&] { return socket->bytesToWrite() > 0; }, WaitMs));
    QVERIFY(socket->bytesToWrite() <= HttpConnection::SendChunk + 4096);
    QVERIFY(socket->QAbstractSocket::bytesAvailable() <= PageListener::ReadBuffer);
    QVERIFY(!socket->held());

    // Once read, every answer is there, whole and in order.
    peer.socket.setReadBufferSize(0);
    QObject::connect(&peer.socket, &QTcpSocket::readyRead, &peer.socket,
                     [&] { peer.received += peer.socket.readAll(); });
    peer.received += peer.socket.readAll();
    QList<HttpAnswer> answers;
    QVERIFY(waitUntil([&] {
        HttpAnswer answer;
        while (takeAnswer(peer.received, false, &answer))
            answers.append(answer);
        return answers.size() >= Asked;
    }));
    QCOMPARE(answers.size(), Asked);
    for (const HttpAnswer &answer : answers) {
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, file);
    }
    QVERIFY(peer.open());
}

void TestPageBounds::connectionCap()
{
    WebGateway gateway(m_session);
    gateway.setConnectionLimit(3);
    QString reason;
    QVERIFY(gateway.listen(QHostAddress::LocalHost, 0, &reason));
    QSignalSpy refused(&gateway, &WebGateway::turnedAway);

    std::vector<std::unique_ptr<HttpPeer>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<HttpPeer>(gateway.port()));
        QVERIFY(held.back()->connected());
    }
    QVERIFY(QTest::qWaitFor([&] { return gateway.pageConnections() == 3; }, WaitMs));
    // One more is closed at once, and the log hears of it.
    HttpPeer extra(gateway.port());
    QVERIFY(extra.connected());
    QVERIFY(extra.waitForEnd());
    QVERIFY(extra.received.isEmpty());
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().at(1).toString(), QStringLiteral("already 3 page connections"));
    QCOMPARE(gateway.pageConnections(), 3);

    // Once one has left, a newcomer is served.
    held.front().reset();
    QVERIFY(QTest::qWaitFor([&] { return gateway.pageConnections() == 2; }, WaitMs));
    HttpPeer next(gateway.port());
    QVERIFY(next.connected());
    next.send(request("GET", "/"));
    HttpAnswer answer;
    QVERIFY(next.next(&answer));
    QCOMPARE(answer.status, 200);
    QCOMPARE(refused.size(), 1);
}

void TestPageBounds::leavingPeerIsClosed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing sent") << QByteArray();
    QTest::newRow("unfinished head") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A");
    QTest::newRow("oversized head") << "GET /" + QByteArray(70000, 'a');
    QTest::newRow("between requests") << request("GET", "/");
}

void TestPageBounds::leavingPeerIsClosed()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(QTest::qWaitFor([&] { return m_gateway->pageConnections() == 0; }, WaitMs));
    {
        HttpPeer peer(m_gateway->port());
        QVERIFY(peer.connected());
        QVERIFY(QTest::qWaitFor([&] { return m_gateway->pageConnections() == 1; }, WaitMs));
        peer.send(bytes);
        QVERIFY(QTest::qWaitFor([&] { return peer.socket.bytesToWrite() == 0; }, WaitMs));
        // The peer goes without a word; its connection must not stay behind half-closed.
    }
    QVERIFY(QTest::qWaitFor([&] { return m_gateway->pageConnections() == 0; }, WaitMs));
    QVERIFY(m_gateway->findChildren<BoundedSocket *>().isEmpty());
}

QTEST_GUILESS_MAIN(TestPageBounds)
#include "tst_pagebounds.moc"
