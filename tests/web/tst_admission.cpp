// Who may come in, as what, and what a peer may send, on real quibbo-server processes: the
// per-address cap (a second address of this machine next to the first), keys for the browser
// (admitted, refused before any upgrade, never logged), viewers who are counted and served
// but whose lines reach nobody, TCP peers kept to loopback and --tcp-allow networks once a join
// key is set, a trusted proxy's forwarded address in the log and the cap, and a room that
// takes only drawing lines from its peers.
#include "../support/RawPeer.h"
#include "../support/RawWebPeer.h"
#include "../support/ServerProcess.h"
#include "gateway/WebGateway.h"

#include <QFile>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

const QByteArray JoinKey = "join-Fq3vX9kLm2Pz7Rt";
const QByteArray ViewKey = "view-Hb8sW4nQy6Jd1Ce";

// The subprotocols the page offers with the key of its link.
QByteArray pageOffers(const QByteArray &key)
{
    return "Sec-WebSocket-Protocol: key." + key + ", draw, view\r\n";
}

// Everything a raw TCP peer has received, as lines.
QByteArrayList linesOf(const QByteArray &received)
{
    QByteArrayList lines = received.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        line += '\n';
    return lines;
}

// A raw TCP peer's ping answered: what the server owed it before is there.
bool roundTrip(RawPeer &peer)
{
    const qsizetype pongs = peer.received.count("610 Pong\r\n");
    return peer.send("600 Ping\r\n") &&
           peer.waitFor([&] { return peer.received.count("610 Pong\r\n") > pongs; });
}

// A TCP peer from `from` that the server counted: its welcome arrived.
std::unique_ptr<RawPeer> joined(quint16 port, const char *from = nullptr)
{
    auto peer = std::make_unique<RawPeer>(port, 0, from);
    if (!peer->ok() || !peer->waitForLineOrEnd("300 "))
        return nullptr;
    return peer;
}

// This machine's first IPv4 address that is not loopback, or none.
QString otherAddress()
{
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return QString();
}

} // namespace

class tst_Admission : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void perAddressCap();
    void keys_data();
    void keys();
    void viewerWatchesButCannotDraw();
    void tcpNetworks_data();
    void tcpNetworks();
    void trustedProxy();
    void drawingLinesOnly();

private:
    // quibbo-server with these options, its web port open when asked.
    std::unique_ptr<ServerProcess> server(const QStringList &options);
    QString keyFile(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    QStringList keyed() const
    {
        return {QStringLiteral("--web"),           QStringLiteral("0"),
                QStringLiteral("--join-key-file"), keyFile("join"),
                QStringLiteral("--view-key-file"), keyFile("view")};
    }

    QString m_program;
    QTemporaryDir m_dir;
};

void tst_Admission::initTestCase()
{
    m_program = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    QVERIFY2(!m_program.isEmpty(), "QUIBBO_SERVER_BIN is not set");
    for (const auto &[name, key] : {std::pair{"join", JoinKey}, std::pair{"view", ViewKey}}) {
        QFile file(keyFile(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(key + "\n");
    }
}

// Whether the programs have the page's module: without it --web, and the keys with it, are
// refused, and only the rules for TCP peers are there to test.
static bool webAvailable()
{
    return WebGateway::missingPage().isEmpty();
}

std::unique_ptr<ServerProcess> tst_Admission::server(const QStringList &options)
{
    auto process = std::make_unique<ServerProcess>(m_program, false);
    if (!process->start(options))
        return nullptr;
    return process;
}

// The cap counts TCP and browser peers of one address together; another address of this
// machine is not affected, and a peer that leaves makes room again.
void tst_Admission::perAddressCap()
{
    if (!webAvailable())
        QSKIP("built without the page's module: --web is refused");
    const auto room = server({"--web", "0", "--max-per-address", "2"});
    QVERIFY(room);
    const auto first = joined(room->port());
    QVERIFY(first);
    RawWebPeer browser(room->webPort(), "/ws");
    QCOMPARE(browser.answer(), 101);
    QVERIFY(browser.waitForMessage(QStringLiteral("300 3")));

    const qsizetype before = room->log().size();
    RawPeer third(room->port());
    QVERIFY(third.ok());
    QVERIFY(third.waitForEnd());
    QVERIFY(!third.received.contains("300 "));
    QVERIFY2(room->waitForLog("turned away: already 2 peers from 127.0.0.1", before),
             room->log().constData());
    // A browser over the cap is upgraded, then ended without joining, as --max-clients does.
    RawWebPeer browserOver(room->webPort(), "/ws");
    QCOMPARE(browserOver.answer(), 101);
    QVERIFY(browserOver.waitForEnd());
    QVERIFY(!browserOver.messages.join(' ').contains(QLatin1String("300 ")));

    const auto second = joined(room->port(), "127.0.0.2");
    QVERIFY2(second, "a second address of this machine is a cap of its own");
    QVERIFY(second->waitForLine("300 4\r\n"));
    QVERIFY(room->log().contains("127.0.0.2:"));

    QVERIFY(browser.waitForMessage(QStringLiteral("300 4")));
    browser.messages.clear();
    first->reset();
    QVERIFY(browser.waitForMessage(QStringLiteral("300 3")));
    QVERIFY2(joined(room->port()), "a leave makes room for the address again");
}

void tst_Admission::keys_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("protocol"); // answered when upgraded
    QTest::addColumn<QByteArray>("logged");   // what the log says of it
    QTest::newRow("join key in the query")
        << "/ws?key=" + JoinKey << QByteArray() << 101 << QByteArray() << QByteArray("joined");
    QTest::newRow("join key as the page sends it")
        << QByteArray("/ws") << pageOffers(JoinKey) << 101 << QByteArray("draw")
        << QByteArray("joined");
    QTest::newRow("view key as the page sends it")
        << QByteArray("/ws") << pageOffers(ViewKey) << 101 << QByteArray("view")
        << QByteArray("joined");
    QTest::newRow("view key in the query")
        << "/ws?key=" + ViewKey << QByteArray() << 101 << QByteArray() << QByteArray("joined");
    QTest::newRow("no key") << QByteArray("/ws") << QByteArray() << 403 << QByteArray()
                            << QByteArray("turned away: no key");
    QTest::newRow("wrong key in the query")
        << QByteArray("/ws?key=join-Fq3vX9kLm2Pz7Ru") << QByteArray() << 403 << QByteArray()
        << QByteArray("turned away: wrong key");
    QTest::newRow("wrong key as a subprotocol")
        << QByteArray("/ws") << pageOffers("view-Hb8sW4nQy6Jd1C") << 403 << QByteArray()
        << QByteArray("turned away: wrong key");
    QTest::newRow("two keys") << "/ws?key=" + JoinKey << pageOffers(JoinKey) << 403 << QByteArray()
                              << QByteArray("turned away: more than one key");
}

// A key admits as a drawing peer or a viewer, and the answer's subprotocol says which; a
// missing or wrong one gets 403 and no upgrade. No key, right or wrong, is ever in the log.
void tst_Admission::keys()
{
    if (!webAvailable())
        QSKIP("built without the page's module: --web is refused");
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, fields);
    QFETCH(int, status);
    QFETCH(QByteArray, protocol);
    QFETCH(QByteArray, logged);
    const auto room = server(keyed());
    QVERIFY(room);
    QVERIFY(room->log().contains("joining needs the join key"));
    RawWebPeer peer(room->webPort(), target, fields);
    QCOMPARE(peer.answer(), status);
    QCOMPARE(peer.field("Sec-WebSocket-Protocol"), protocol);
    if (status == 101) {
        QVERIFY(peer.waitForMessage(QStringLiteral("300 2")));
        const QByteArray kind = target.contains("view") || fields.contains("key.view")
                                    ? QByteArray("view 127.0.0.1:")
                                    : QByteArray("web 127.0.0.1:");
        QVERIFY2(room->waitForLog(kind), room->log().constData());
    } else {
        QVERIFY(peer.waitForEnd());
        QVERIFY(peer.messages.isEmpty());
        QVERIFY(!peer.head.contains("Upgrade"));
    }
    QVERIFY2(room->waitForLog(logged), room->log().constData());
    QCOMPARE(room->stop(SIGTERM), 0);
    const QByteArray log = room->log();
    for (const QByteArray &secret :
         {JoinKey, ViewKey, QByteArray("Fq3vX9kLm2Pz7R"), QByteArray("Hb8sW4nQy6Jd1C")})
        QVERIFY2(!log.contains(secret), log.constData());
}

// A viewer is counted and gets what the others draw, live and in its welcome, but what it
// sends (strokes, Clear all, a count) reaches nobody, is not drawn and not replayed to a
// newcomer; its keep-alive is still answered, and the log says so once.
void tst_Admission::viewerWatchesButCannotDraw()
{
    if (!webAvailable())
        QSKIP("built without the page's module: --web is refused");
    const auto room = server(keyed() + QStringList{"--replay", "picture"});
    QVERIFY(room);
    const auto drawer = joined(room->port());
    QVERIFY(drawer);
    const QByteArray stroke = "110 10 20 200 120 255 5\r\n";
    QVERIFY(drawer->send(stroke));
    QVERIFY(roundTrip(*drawer));

    RawWebPeer viewer(room->webPort(), "/ws", pageOffers(ViewKey));
    QCOMPARE(viewer.answer(), 101);
    QCOMPARE(viewer.field("Sec-WebSocket-Protocol"), QByteArray("view"));
    QVERIFY(viewer.roundTrip()); // its whole welcome: the count, then the picture
    QVERIFY(viewer.messages.contains(QStringLiteral("300 3"))); // counted like anyone
    QVERIFY(viewer.messages.contains(QStringLiteral("100 Cls")));
    QVERIFY(drawer->waitForLine("300 3\r\n"));
    QVERIFY(roundTrip(*drawer));

    const QByteArray later = "130 300 100 50 40 BF 16711680 1\r\n";
    QVERIFY(drawer->send(later));
    QVERIFY(viewer.waitForMessage(QString::fromLatin1(later.trimmed())));

    drawer->received.clear();
    for (const char *line : {"110 0 0 480 270 0 10", "100 Cls", "300 9999", "999 free text"})
        QVERIFY(viewer.send(line));
    QVERIFY(viewer.roundTrip()); // its lines were handled, in order, before its pong
    QVERIFY(roundTrip(*drawer)); // and what they caused would have reached the drawer by now
    QCOMPARE(drawer->received, QByteArray("610 Pong\r\n"));

    // A newcomer's picture is the drawer's alone; a second viewer line is not logged again.
    QVERIFY(viewer.send("120 50 50 30 1 0 3"));
    QVERIFY(viewer.roundTrip());
    const auto newcomer = joined(room->port());
    QVERIFY(newcomer);
    QVERIFY(roundTrip(*newcomer));
    // Its picture is not blank (the viewer's Clear all was not taken) and holds nothing of
    // the viewer's.
    int drawing = 0;
    for (const QByteArray &line : linesOf(newcomer->received))
        drawing += line.startsWith("11") || line.startsWith("12") || line.startsWith("13");
    QVERIFY(newcomer->received.contains("100 Cls\r\n"));
    QVERIFY2(drawing > 0, newcomer->received.constData());
    QVERIFY(!newcomer->received.contains("9999"));
    QVERIFY(!newcomer->received.contains("free text"));
    QVERIFY2(room->waitForLog("is a viewer"), room->log().constData());
    QCOMPARE(room->log().count("is a viewer"), 1);

    // The same check on the lines themselves: a lines-mode newcomer of a room where the
    // viewer tried first replays the drawer's stroke only.
    const auto linesRoom = server(keyed());
    QVERIFY(linesRoom);
    RawWebPeer early(linesRoom->webPort(), "/ws?key=" + ViewKey);
    QCOMPARE(early.answer(), 101);
    QVERIFY(early.send("110 1 1 2 2 0 1"));
    QVERIFY(early.roundTrip());
    const auto painter = joined(linesRoom->port());
    QVERIFY(painter);
    QVERIFY(painter->send(stroke));
    QVERIFY(roundTrip(*painter));
    QVERIFY(early.waitForMessage(QString::fromLatin1(stroke.trimmed())));
    const auto late = joined(linesRoom->port());
    QVERIFY(late);
    QVERIFY(roundTrip(*late));
    QByteArray drawn;
    for (const QByteArray &line : linesOf(late->received)) {
        if (line.startsWith("1"))
            drawn += line;
    }
    QCOMPARE(drawn, stroke);
}

void tst_Admission::tcpNetworks_data()
{
    QTest::addColumn<bool>("key");
    QTest::addColumn<QString>("allow"); // "OTHER" stands for this machine's other address
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("no key: any address") << false << QString() << "OTHER" << true;
    QTest::newRow("key: loopback") << true << QString() << "127.0.0.1" << true;
    QTest::newRow("key: another loopback address") << true << QString() << "127.0.0.3" << true;
    QTest::newRow("key: another network") << true << QString() << "OTHER" << false;
    QTest::newRow("key: a network that does not hold it") << true << "198.51.100.0/24"
                                                          << "OTHER" << false;
    QTest::newRow("key: allowed by --tcp-allow") << true << "OTHER/32"
                                                 << "OTHER" << true;
}

// With a join key set, a TCP peer (whose protocol carries no key) comes in only from loopback
// and the --tcp-allow networks; any other is turned away and logged.
void tst_Admission::tcpNetworks()
{
    QFETCH(bool, key);
    QFETCH(QString, allow);
    QFETCH(QString, from);
    QFETCH(bool, admitted);
    const QString other = otherAddress();
    if (other.isEmpty() && (from == QLatin1String("OTHER")))
        QSKIP("this machine has no IPv4 address besides loopback to come from");
    if (key && !webAvailable())
        QSKIP("built without the page's module: --web, and with it the join key, is refused");
    from.replace(QLatin1String("OTHER"), other);
    allow.replace(QLatin1String("OTHER"), other);
    QStringList options;
    if (key)
        options << QStringLiteral("--web") << QStringLiteral("0")
                << QStringLiteral("--join-key-file") << keyFile("join");
    if (!allow.isEmpty())
        options << QStringLiteral("--tcp-allow") << allow;
    const auto room = server(options);
    QVERIFY(room);
    RawPeer peer(room->port(), 0, from.toLatin1().constData());
    QVERIFY(peer.ok());
    QCOMPARE(peer.waitForLineOrEnd("300 2\r\n"), admitted);
    if (admitted) {
        QVERIFY(room->waitForLog(from.toLatin1() + ':'));
        return;
    }
    QVERIFY(peer.waitForEnd());
    QVERIFY2(room->waitForLog(from.toLatin1() + ":"), room->log().constData());
    QVERIFY(room->log().contains("turned away: a join key is set and TCP peers come only from "
                                 "loopback and --tcp-allow networks"));
    QVERIFY(room->log().contains("a join key is set: TCP peers only from loopback"));
}

// Behind a trusted proxy a browser is its forwarded address in the log and in the cap; the
// proxy's own address counts nothing for it. From any other address the headers are ignored.
void tst_Admission::trustedProxy()
{
    if (!webAvailable())
        QSKIP("built without the page's module: --web is refused");
    const auto room =
        server({"--web", "0", "--trust-proxy", "127.0.0.1", "--max-per-address", "1"});
    QVERIFY(room);
    QVERIFY(room->log().contains("browsers through 127.0.0.1 are known by their forwarded"));

    RawWebPeer first(room->webPort(), "/ws", "X-Forwarded-For: 10.9.9.9, 198.51.100.7\r\n");
    QCOMPARE(first.answer(), 101);
    QVERIFY(first.waitForMessage(QStringLiteral("300 2")));
    QVERIFY2(room->waitForLog("web 198.51.100.7:"), room->log().constData());
    QVERIFY(QRegularExpression(QStringLiteral("web 198\\.51\\.100\\.7:\\d+ joined"))
                .match(QString::fromLatin1(room->log()))
                .hasMatch());

    // The same forwarded address again is over the cap of 1.
    RawWebPeer again(room->webPort(), "/ws", "X-Forwarded-For: 198.51.100.7\r\n");
    QCOMPARE(again.answer(), 101);
    QVERIFY(again.waitForEnd());
    QVERIFY2(room->waitForLog("turned away: already 1 peer from 198.51.100.7"),
             room->log().constData());

    // Another forwarded address (in Forwarded), and the proxy's own address, are not.
    RawWebPeer second(room->webPort(), "/ws", "Forwarded: for=\"198.51.100.8:4711\"\r\n");
    QCOMPARE(second.answer(), 101);
    QVERIFY(second.waitForMessage(QStringLiteral("300 3")));
    QVERIFY2(room->waitForLog("web 198.51.100.8:4711 joined"), room->log().constData());
    const auto local = joined(room->port());
    QVERIFY2(local, "the proxy's address holds no peer of its own");

    // Not from the proxy: the header is the browser's word and is ignored.
    RawWebPeer direct(room->webPort(), "/ws", "X-Forwarded-For: 198.51.100.9\r\n", "127.0.0.2");
    QCOMPARE(direct.answer(), 101);
    QVERIFY(direct.waitForMessage(QStringLiteral("300 5")));
    QVERIFY2(room->waitForLog("web 127.0.0.2:"), room->log().constData());
    QVERIFY(!room->log().contains("198.51.100.9"));
}

// With --peer-lines drawing a count or free text from a peer is neither relayed nor recorded
// (no status reads 9,999 people, no newcomer is replayed the text), and the log says so once
// per peer; strokes around them go through in order.
void tst_Admission::drawingLinesOnly()
{
    const auto room = server({"--peer-lines", "drawing"});
    QVERIFY(room);
    QVERIFY(room->log().contains("peers may send only strokes, Clear all and the keep-alive"));
    const auto sender = joined(room->port());
    const auto other = joined(room->port());
    QVERIFY(sender && other);
    QVERIFY(sender->waitForLine("300 3\r\n"));
    QVERIFY(roundTrip(*other));
    other->received.clear();

    const QByteArray strokes[] = {"110 1 2 3 4 0 1\r\n", "130 5 5 10 10 B 255 1\r\n",
                                  "110 7 7 8 8 0 1\r\n"};
    QVERIFY(sender->send(strokes[0] + "300 9999\r\n" + strokes[1] + "hello everybody\r\n" +
                         "610 Pong\r\n" + strokes[2]));
    QVERIFY(other->waitForLine(strokes[2]));
    QVERIFY(roundTrip(*other));
    QCOMPARE(other->received, strokes[0] + strokes[1] + strokes[2] + "610 Pong\r\n");

    const auto newcomer = joined(room->port());
    QVERIFY(newcomer);
    QVERIFY(roundTrip(*newcomer));
    QVERIFY(newcomer->received.contains(strokes[0] + strokes[1] + strokes[2]));
    QVERIFY(!newcomer->received.contains("9999"));
    QVERIFY(!newcomer->received.contains("hello"));
    QVERIFY2(room->waitForLog("sent a line of kind \"300\""), room->log().constData());
    QCOMPARE(room->log().count("(--peer-lines drawing)"), 1);
}

QTEST_GUILESS_MAIN(tst_Admission)
#include "tst_admission.moc"
