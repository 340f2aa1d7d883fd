// The host's moderation of a real server through quibbo-ctl and the control socket: every
// command with its exit status, bans from another loopback address and across a restart,
// undo-clear putting back the exact picture in either replay mode, and the socket's own
// safety (owner-only, nothing replaced, every client bounded).
#include "../core/PictureSessions.h"
#include "../support/HostileState.h"
#include "../support/ModeratedServer.h"
#include "../support/RawPeer.h"
#include "../support/WebClient.h"
#include "canvas/DrawMessages.h"
#include "protocol/MessageComposer.h"
#include "session/PictureReplay.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The text without its count lines, which differ with the number of peers.
QByteArray withoutCounts(const QByteArray &text)
{
    QByteArray kept;
    // Splitting on '\n' leaves each line's '\r' in place and drops empty pieces, so "300 2\r\n110
    // 1 2 3 4 0 1\r\n" comes back as "110 1 2 3 4 0 1\r\n", and a reply holding only counts comes
    // back empty.
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("300 "))
            kept += line + '\n';
    }
    return kept;
}

// A box placed and coloured by k, so the nine pictures of the undo test differ: k = 9 gives the
// first two numbers 413 and 101 and the colour 0x102030 * 9 = 0x9121B0, kept within 24 bits by the
// mask.
QByteArray box(int k)
{
    return Protocol::ComposeBox(float(8 + k * 45), float(20 + k * 9), 30, 24, true,
                                quint32(0x102030 * k) & 0xFFFFFF, 1);
}

// What --replay picture sends for a picture drawn from the lines alone.
QByteArray replayOf(const QByteArray &lines)
{
    // The lines are first drawn onto a picture with drawnFrom, and that picture is then composed
    // the way a picture replay sends it, so the result can be compared with what a newcomer hears.
    return PictureReplay::compose(drawnFrom(lines));
}

} // namespace

// Each slot starts its own server and ends it when the ModeratedServer goes out of scope, except
// exitStatuses, whose rows all share m_shared.
class tst_Moderation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void peersNamesEveryPeer_data();
    void peersNamesEveryPeer();
    void kickEndsOnePeer_data();
    void kickEndsOnePeer();
    void banTurnsAnAddressAway();
    void banEndsBrowserPeers();
    void bansSurviveARestart();
    void undoClearBringsThePictureBack_data();
    void undoClearBringsThePictureBack();
    void undoKeepsTheLastEight();
    void exitStatuses_data();
    void exitStatuses();
    void helpAndVersion();
    void controlSocketIsOwnerOnly();
    void controlPathLeftAlone_data();
    void controlPathLeftAlone();
    void controlClientsAreBounded();

private:
    // Shared body of the _data slots that run a test once per program: the server program always,
    // and the desktop program with --server only when QUIBBO_BIN names one.
    void programs();
    QString m_server;
    // Empty when QUIBBO_BIN is unset; then no row runs the desktop program.
    QString m_desktop;
    std::unique_ptr<ModeratedServer> m_shared; // the exit-status cases' server
};

void tst_Moderation::initTestCase()
{
    m_server = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    m_desktop = qEnvironmentVariable("QUIBBO_BIN");
    // The desktop program is optional, but without the server and quibbo-ctl there is nothing to
    // moderate, so the whole class is skipped.
    if (m_server.isEmpty() || qEnvironmentVariableIsEmpty("QUIBBO_CTL_BIN"))
        QSKIP("QUIBBO_SERVER_BIN or QUIBBO_CTL_BIN is not set");
}

void tst_Moderation::programs()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("desktop");
    QTest::newRow("quibbo-server") << m_server << false;
    if (!m_desktop.isEmpty())
        QTest::newRow("quibbo --server") << m_desktop << true;
}

void tst_Moderation::peersNamesEveryPeer_data()
{
    programs();
}

// A TCP peer and a browser peer: ids in the order they joined, their kinds, the addresses
// they connected from, when they joined, and the lines each has sent.
void tst_Moderation::peersNamesEveryPeer()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    ModeratedServer server(program, desktop);
    // A second of slack on either side of the window that every peer's join time must fall in.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    if (!server.startModerated({QStringLiteral("--web"), QStringLiteral("0")})) {
        // A build without the browser page cannot open the web door; that is a skip, and any other
        // failure to start fails with the server's log.
        if (server.log().contains("needs the browser page"))
            QSKIP("built without the page's module");
        QFAIL(server.log().constData());
    }
    auto tcp = server.join();
    QVERIFY(tcp);
    WebClient web(server.webPort(), WebClient::ownOrigin(server.webPort()));
    // Waiting for the count line means the browser peer is in the room before peers is asked; this
    // first peers call is checked for its status only.
    QVERIFY(web.waitForLine(QStringLiteral("300 3")));
    QCOMPARE(server.ctl({QStringLiteral("peers")}).status, 0);

    // Three lines from the TCP peer, one from the browser; the keep-alive is not counted.
    tcp->send("110 1 2 3 4 0 1\r\n110 5 6 7 8 0 1\r\n120 50 50 9 1 255 1\r\n");
    // The browser seeing the TCP peer's last line shows the server took all three before the
    // browser sends its own.
    QVERIFY(web.waitForLine(QStringLiteral("120 50 50 9 1 255 1")));
    web.socket.sendTextMessage(QStringLiteral("130 9 9 20 20 BF 65280 1"));
    // The TCP peer receiving the browser's box shows the server took it, so the peers listing
    // below already counts it.
    QVERIFY(tcp->waitForLine("130 9 9 20 20 BF 65280 1"));

    const CtlResult result = server.ctl({QStringLiteral("peers")});
    QVERIFY2(result.status == 0 && result.err.isEmpty(), described(result));
    const QList<PeerLine> peers = peerLines(result.out);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    QCOMPARE(peers.size(), 2);
    QCOMPARE(peers[0].id, 1);
    QCOMPARE(peers[0].kind, QStringLiteral("tcp"));
    // The address is the one the server sees, so its port is the test socket's local port.
    QCOMPARE(peers[0].address, QStringLiteral("127.0.0.1:%1").arg(tcp->socket.localPort()));
    QCOMPARE(peers[0].lines, qint64(3));
    QCOMPARE(peers[1].id, 2);
    QCOMPARE(peers[1].kind, QStringLiteral("web"));
    QCOMPARE(peers[1].address, QStringLiteral("127.0.0.1:%1").arg(web.socket.localPort()));
    QCOMPARE(peers[1].lines, qint64(1));
    for (const PeerLine &peer : peers) {
        QVERIFY2(peer.joined.isValid() && peer.joined.timeSpec() == Qt::UTC, result.out);
        QVERIFY2(peer.joined >= before && peer.joined <= after, result.out);
        // Neither peer sent fast enough to be throttled.
        QCOMPARE(peer.throttled, QStringLiteral("0.0"));
    }

    // An id is never given again: a peer that joins after one left gets the next.
    const qsizetype logged = server.log().size();
    tcp->close();
    QVERIFY(server.waitForLog("left; count 2", logged));
    auto again = server.join();
    QVERIFY(again);
    const QList<PeerLine> now = peerLines(server.ctl({QStringLiteral("peers")}).out);
    QCOMPARE(now.size(), 2);
    // Peer 1 is gone and the new peer gets 3: ids keep counting up and a freed 1 is not reused.
    QCOMPARE(now[0].id, 2);
    QCOMPARE(now[1].id, 3);
    QCOMPARE(now[1].address, QStringLiteral("127.0.0.1:%1").arg(again->socket.localPort()));
}

void tst_Moderation::kickEndsOnePeer_data()
{
    programs();
}

void tst_Moderation::kickEndsOnePeer()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    ModeratedServer server(program, desktop);
    QVERIFY2(server.startModerated(), server.log().constData());
    auto first = server.join();
    auto second = server.join();
    QVERIFY(first && second);
    // The count of 3 arriving at the first peer shows the second has joined before the kick.
    QCOMPARE(first->takeUntil("300 3\r\n"), QByteArray("300 3\r\n"));
    const QByteArray name = "127.0.0.1:" + QByteArray::number(first->socket.localPort());

    const CtlResult kicked = server.ctl({QStringLiteral("kick"), QStringLiteral("1")});
    QVERIFY2(kicked.status == 0 && kicked.out.isEmpty() && kicked.err.isEmpty(), described(kicked));
    QVERIFY(first->waitForEnd());
    // The second peer hears only the new count before its pong: nothing else of the kick reaches
    // the room.
    QCOMPARE(second->takeUntilPong(), QByteArray("300 2\r\n")); // the others hear the count
    QVERIFY2(server.waitForLog(name + " (peer 1) kicked by the host"), server.log().constData());
    QVERIFY(server.log().contains(name + " ended by the server: kicked by the host"));
    // The control socket logs the asker's uid, which is the test's own effective uid since
    // quibbo-ctl runs as this process.
    QVERIFY(server.log().contains("control socket: uid " + QByteArray::number(::geteuid()) +
                                  " asks: kick 1"));

    const QList<PeerLine> peers = peerLines(server.ctl({QStringLiteral("peers")}).out);
    QCOMPARE(peers.size(), 1);
    QCOMPARE(peers[0].id, 2);
    // Kicking an id that is gone fails with status 1 and names the id on stderr.
    const CtlResult again = server.ctl({QStringLiteral("kick"), QStringLiteral("1")});
    QCOMPARE(again.status, 1);
    QCOMPARE(again.err, QByteArray("quibbo-ctl: no peer 1\n"));
}

// The ban of 127.0.0.2 ends its peer and turns its reconnect away, while 127.0.0.1 still
// joins; lifted, the address joins again.
void tst_Moderation::banTurnsAnAddressAway()
{
    ModeratedServer server(m_server, false);
    QVERIFY2(server.startModerated(), server.log().constData());
    auto local = server.join();
    QVERIFY(local);
    RawPeer other(server.port(), 0, "127.0.0.2");
    QVERIFY(other.ok());
    QVERIFY(other.waitForLine("300 3"));
    QCOMPARE(local->takeUntil("300 3\r\n"), QByteArray("300 3\r\n"));
    const QString otherName = QStringLiteral("127.0.0.2:%1").arg(other.localPort());
    QCOMPARE(peerLines(server.ctl({QStringLiteral("peers")}).out).last().address, otherName);

    // Taken before the ban so the ban's end can be checked against it.
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    const CtlResult banned = server.ctl({QStringLiteral("ban"), QStringLiteral("127.0.0.2")});
    QVERIFY2(banned.status == 0 && banned.err.isEmpty(), described(banned));
    // The ban answers with one line: the address and its end.
    const QList<QByteArray> fields = banned.out.trimmed().split(' ');
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields[0], QByteArray("127.0.0.2"));
    // Sixty minutes unless told otherwise.
    const QDateTime until = QDateTime::fromString(QString::fromLatin1(fields[1]), Qt::ISODate);
    // The end must lie between two seconds before and a minute after asked plus sixty minutes.
    QVERIFY2(until >= asked.addSecs(60 * 60 - 2) && until <= asked.addSecs(60 * 60 + 62),
             banned.out);
    QVERIFY(other.waitForEnd());
    QCOMPARE(local->takeUntilPong(), QByteArray("300 2\r\n"));

    // The banned address still gets a TCP connection, but the server ends it at once.
    RawPeer again(server.port(), 0, "127.0.0.2");
    QVERIFY(again.ok());
    QVERIFY(again.waitForEnd());
    QVERIFY2(again.received.isEmpty(), again.received.constData()); // not even a count
    auto fresh = server.join(); // 127.0.0.1 is welcome as before
    QVERIFY(fresh);
    // The listing holds the first local peer and the fresh one; the banned peer is gone.
    QCOMPARE(peerLines(server.ctl({QStringLiteral("peers")}).out).size(), 2);

    const QByteArray log = server.log();
    QVERIFY2(log.contains("127.0.0.2 banned by the host until " + fields[1] + "; 1 peer ended"),
             log.constData());
    QVERIFY(log.contains(otherName.toLatin1() + " ended by the server: its address is banned"));
    QVERIFY(log.contains("127.0.0.2:" + QByteArray::number(again.localPort()) +
                         " turned away: banned until " + fields[1]));

    // An address in its IPv6 form is the same address; the list ends soonest first.
    QCOMPARE(
        server.ctl({QStringLiteral("ban"), QStringLiteral("::ffff:127.0.0.3"), QStringLiteral("5")})
            .status,
        0);
    const CtlResult listed = server.ctl({QStringLiteral("bans")});
    QCOMPARE(listed.status, 0);
    const QList<QByteArray> lines = listed.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("127.0.0.3 "), listed.out);
    QCOMPARE(lines[1], "127.0.0.2 " + fields[1]);

    // A lifted ban prints nothing and exits with 0.
    const CtlResult lifted = server.ctl({QStringLiteral("unban"), QStringLiteral("127.0.0.2")});
    QVERIFY2(lifted.status == 0 && lifted.out.isEmpty(), described(lifted));
    QVERIFY(server.waitForLog("the ban on 127.0.0.2 lifted by the host"));
    QCOMPARE(server.ctl({QStringLiteral("bans")}).out.trimmed(), lines[0]);
    // Lifting the same ban again fails with status 1.
    const CtlResult twice = server.ctl({QStringLiteral("unban"), QStringLiteral("127.0.0.2")});
    QCOMPARE(twice.status, 1);
    QCOMPARE(twice.err, QByteArray("quibbo-ctl: 127.0.0.2 is not banned\n"));
    // The address joins once more and hears a count like any newcomer.
    RawPeer back(server.port(), 0, "127.0.0.2");
    QVERIFY(back.ok());
    QVERIFY(back.waitForLine("300 4"));
}

// A ban is by address whatever the door: browser peers end, and the next one is turned away
// before it hears a count.
void tst_Moderation::banEndsBrowserPeers()
{
    ModeratedServer server(m_server, false);
    if (!server.startModerated({QStringLiteral("--web"), QStringLiteral("0")})) {
        if (server.log().contains("needs the browser page"))
            QSKIP("built without the page's module");
        QFAIL(server.log().constData());
    }
    WebClient web(server.webPort(), WebClient::ownOrigin(server.webPort()));
    QVERIFY(web.waitForLine(QStringLiteral("300 2")));
    // The server's log names browser peers with a "web " prefix before the address.
    const QByteArray name = "web 127.0.0.1:" + QByteArray::number(web.socket.localPort());

    QCOMPARE(server.ctl({QStringLiteral("ban"), QStringLiteral("127.0.0.1"), QStringLiteral("1")})
                 .status,
             0);
    QVERIFY(web.waitForEnd());
    QVERIFY2(server.waitForLog(name + " ended by the server: its address is banned"),
             server.log().constData());
    // A browser peer from the banned address is ended without a single message.
    WebClient refused(server.webPort(), WebClient::ownOrigin(server.webPort()));
    QVERIFY(refused.waitForEnd());
    QVERIFY(refused.received.isEmpty());
    QVERIFY(server.waitForLog(" turned away: banned until "));

    // Once the ban is lifted, a browser peer from the address is welcomed with a count again.
    QCOMPARE(server.ctl({QStringLiteral("unban"), QStringLiteral("127.0.0.1")}).status, 0);
    WebClient welcome(server.webPort(), WebClient::ownOrigin(server.webPort()));
    QVERIFY(welcome.waitForLine(QStringLiteral("300 2")));
}

void tst_Moderation::bansSurviveARestart()
{
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QStringList options{QStringLiteral("--state"), state.path()};
    ModeratedServer server(m_server, false);
    QVERIFY2(server.startModerated(options), server.log().constData());
    const CtlResult banned =
        server.ctl({QStringLiteral("ban"), QStringLiteral("127.0.0.2"), QStringLiteral("30")});
    QCOMPARE(banned.status, 0);
    QCOMPARE(server.ctl({QStringLiteral("ban"), QStringLiteral("127.0.0.3")}).status, 0);
    QCOMPARE(server.ctl({QStringLiteral("unban"), QStringLiteral("127.0.0.3")}).status, 0);
    const QString file = QDir(state.path()).filePath(QStringLiteral("bans.dat"));
    // The saved bans are readable and writable by the owner only.
    QCOMPARE(HostileState::modeOf(file), 0600);

    QCOMPARE(server.stop(SIGTERM), 0);
    QVERIFY(!QFileInfo::exists(server.controlPath())); // the socket goes with the server
    QVERIFY2(server.startModerated(options), server.log().constData());
    QVERIFY2(server.log().contains("restored 1 ban from " + QFile::encodeName(file)),
             server.log().constData());
    const CtlResult listed = server.ctl({QStringLiteral("bans")});
    QCOMPARE(listed.status, 0);
    // With one ban in the list, its line equals the ban command's answer, so the address and the
    // end time both survived the restart.
    QCOMPARE(listed.out, banned.out); // the same address, the same end
    RawPeer turnedAway(server.port(), 0, "127.0.0.2");
    QVERIFY(turnedAway.ok());
    QVERIFY(turnedAway.waitForEnd());
    QVERIFY(turnedAway.received.isEmpty());
    RawPeer lifted(server.port(), 0, "127.0.0.3");
    QVERIFY(lifted.waitForLine("300 2"));
}

void tst_Moderation::undoClearBringsThePictureBack_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<QString>("replay");
    QTest::addColumn<bool>("state");
    // Columns: the program, whether it is the desktop one, the replay mode, and whether a state
    // folder is given.
    QTest::newRow("quibbo-server, picture replay")
        << m_server << false << QStringLiteral("picture") << false;
    // quibbo-server draws nothing of its own with lines replay and no state folder: the
    // control socket makes it keep its picture.
    QTest::newRow("quibbo-server, lines replay")
        << m_server << false << QStringLiteral("lines") << false;
    QTest::newRow("quibbo-server, lines replay, state folder")
        << m_server << false << QStringLiteral("lines") << true;
    if (!m_desktop.isEmpty()) {
        QTest::newRow("quibbo --server, picture replay")
            << m_desktop << true << QStringLiteral("picture") << false;
        QTest::newRow("quibbo --server, lines replay")
            << m_desktop << true << QStringLiteral("lines") << false;
    }
}

void tst_Moderation::undoClearBringsThePictureBack()
{
    QFETCH(QString, program);
    QFETCH(bool, desktop);
    QFETCH(QString, replay);
    QFETCH(bool, state);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The state folder is passed only for the row that asks for it; the temporary folder is made
    // either way.
    QStringList options{QStringLiteral("--replay"), replay};
    if (state)
        options << QStringLiteral("--state") << folder.path();
    ModeratedServer server(program, desktop);
    QVERIFY2(server.startModerated(options), server.log().constData());

    // 300 random lines: few enough for the ring, so a lines-mode newcomer sees them all.
    const QByteArray drawing = randomSession(23, 300, 0);
    const QImage picture = drawnFrom(drawing);
    auto drawer = server.join();
    QVERIFY(drawer);
    drawer->send(drawing);
    QCOMPARE(withoutCounts(drawer->takeUntilPong()), QByteArray());
    QByteArray before;
    {
        auto newcomer = server.join(&before);
        QVERIFY(newcomer);
        const qsizetype logged = server.log().size();
        newcomer->close();
        QVERIFY(server.waitForLog("left; count 2", logged));
    }
    QVERIFY(drawnFrom(before) == picture);
    // In picture mode the newcomer hears exactly the composed picture, not the 300 lines.
    if (replay == QLatin1String("picture"))
        QCOMPARE(withoutCounts(before), PictureReplay::compose(picture));
    auto watcher = server.join();
    QVERIFY(watcher);

    // The watcher is read without withoutCounts: nobody joins or leaves here, so the clear arrives
    // alone.
    drawer->send(Protocol::ComposeClear());
    QCOMPARE(withoutCounts(drawer->takeUntilPong()), QByteArray());
    QCOMPARE(watcher->takeUntilPong(), QByteArray("100 Cls\r\n"));
    // Log offset before undo-clear so the undo's log line is matched only if written after it.
    const qsizetype logged = server.log().size();
    const CtlResult undone = server.ctl({QStringLiteral("undo-clear")});
    // A successful undo-clear prints nothing on either stream.
    QVERIFY2(undone.status == 0 && undone.out.isEmpty() && undone.err.isEmpty(), described(undone));

    // A peer gets the picture as a picture replay sends it: "100 Cls", then the picture.
    QCOMPARE(withoutCounts(watcher->takeUntilPong()), PictureReplay::compose(picture));
    // So does a newcomer, in either mode: the ring holds those lines now.
    QByteArray after;
    auto newcomer = server.join(&after);
    QVERIFY(newcomer);
    QVERIFY(drawnFrom(after) == picture);
    QCOMPARE(withoutCounts(after), PictureReplay::compose(picture));
    // In picture mode the newcomer after the undo hears what a newcomer heard before the Clear
    // all.
    if (replay == QLatin1String("picture"))
        QCOMPARE(withoutCounts(after), withoutCounts(before));

    const QByteArray drawerName = "127.0.0.1:" + QByteArray::number(drawer->socket.localPort());
    QVERIFY2(server.log().contains(drawerName + " (peer 1) cleared the picture"),
             server.log().constData());
    // The drawer's Clear all is logged with the peer's address and id, the undo as the host's.
    QVERIFY(server.waitForLog("the host undid the latest Clear all", logged));
    if (state) {
        // Saved within the state folder's interval (the log tells saves at debug level only).
        const QString saved = QDir(folder.path()).filePath(QStringLiteral("picture.png"));
        // The saved picture is polled for up to thirty seconds, since saves are not in the log at
        // info level.
        QTRY_VERIFY_WITH_TIMEOUT(
            QImage(saved).convertToFormat(QImage::Format_RGB32) == picture, 30000);
    }
    // Only one Clear all was sent, so a second undo-clear has nothing left to bring back.
    const CtlResult nothing = server.ctl({QStringLiteral("undo-clear")});
    QCOMPARE(nothing.status, 1);
    QCOMPARE(nothing.err, QByteArray("quibbo-ctl: no Clear all to undo\n"));
}

// Nine pictures, each ended by a Clear all; across a restart the last eight come back newest
// first, one undo-clear at a time.
void tst_Moderation::undoKeepsTheLastEight()
{
    QTemporaryDir state;
    QVERIFY(state.isValid());
    // Ten Clear alls in a row: no interval between one peer's clears.
    const QStringList options{QStringLiteral("--state"),  state.path(),
                              QStringLiteral("--replay"), QStringLiteral("picture"),
                              QStringLiteral("--clear-interval"), QStringLiteral("0")};
    ModeratedServer server(m_server, false);
    QVERIFY2(server.startModerated(options), server.log().constData());
    auto drawer = server.join();
    QVERIFY(drawer);
    // Each picture holds one box, cleared before the next is drawn; nine pictures are kept in
    // turn, and only eight come back after the restart.
    for (int k = 1; k <= 9; ++k)
        drawer->send(box(k) + Protocol::ComposeClear());
    // A Clear all of a white picture keeps nothing.
    drawer->send(Protocol::ComposeClear());
    QCOMPARE(withoutCounts(drawer->takeUntilPong()), QByteArray());
    QCOMPARE(server.stop(SIGTERM), 0);
    // The pictures kept for undo-clear are saved readable and writable by the owner only.
    QCOMPARE(HostileState::modeOf(QDir(state.path()).filePath(QStringLiteral("cleared.dat"))),
             0600);

    QVERIFY2(server.startModerated(options), server.log().constData());
    QVERIFY2(server.log().contains("restored 8 pictures kept for undo-clear"),
             server.log().constData());
    // Undos run newest first, k = 9 down to 2, and each newcomer hears exactly that one box as a
    // picture replay.
    for (int k = 9; k >= 2; --k) {
        const CtlResult undone = server.ctl({QStringLiteral("undo-clear")});
        QVERIFY2(undone.status == 0, described(undone));
        QByteArray welcome;
        QVERIFY(server.join(&welcome));
        QCOMPARE(withoutCounts(welcome), replayOf(box(k)));
    }
    // The ninth undo fails: the picture of box(1), the oldest, was not kept.
    QCOMPARE(server.ctl({QStringLiteral("undo-clear")}).status, 1);
}

void tst_Moderation::exitStatuses_data()
{
    // "@" stands for the control socket's path, "-" for a path where no server listens.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // what stderr's one line holds; empty: no line
    // Prefixes --control @ to the given words, so most rows talk to the shared server.
    const auto at = [](std::initializer_list<const char *> words) {
        QStringList args{QStringLiteral("--control"), QStringLiteral("@")};
        for (const char *word : words)
            args << QString::fromLatin1(word);
        return args;
    };
    QTest::newRow("peers") << at({"peers"}) << 0 << QString();
    QTest::newRow("bans, none") << at({"bans"}) << 0 << QString();
    QTest::newRow("kick: no such peer") << at({"kick", "42"}) << 1 << "no peer 42";
    QTest::newRow("unban: not banned")
        << at({"unban", "192.0.2.9"}) << 1 << "192.0.2.9 is not banned";
    QTest::newRow("undo-clear: nothing cleared")
        << at({"undo-clear"}) << 1 << "no Clear all to undo";
    // "-" becomes a path inside the server's folder where nothing listens.
    QTest::newRow("no server at the path")
        << QStringList{"--control", "-", "peers"} << 1 << "no server at ";
    // Status 2 marks usage errors, status 1 a refused or failed request.
    QTest::newRow("no --control") << QStringList{"peers"} << 2 << "--control PATH is needed";
    QTest::newRow("--control twice") << QStringList{"--control", "@", "--control", "@", "peers"}
                                     << 2 << "--control given more than once";
    QTest::newRow("unknown option")
        << QStringList{"--frob", "--control", "@", "peers"} << 2 << "Unknown option 'frob'";
    QTest::newRow("no command") << at({}) << 2 << "no command given";
    QTest::newRow("unknown command") << at({"frobnicate"}) << 2 << "unknown command 'frobnicate'";
    QTest::newRow("peers with an argument") << at({"peers", "1"}) << 2 << "usage: peers";
    QTest::newRow("kick without an id") << at({"kick"}) << 2 << "usage: kick ID";
    QTest::newRow("kick: a word") << at({"kick", "abc"}) << 2 << "invalid peer id 'abc'";
    QTest::newRow("kick: zero") << at({"kick", "0"}) << 2 << "invalid peer id '0'";
    QTest::newRow("kick: negative") << at({"kick", "-1"}) << 2 << "invalid peer id '-1'";
    QTest::newRow("ban without an address") << at({"ban"}) << 2 << "usage: ban ADDRESS [MINUTES]";
    QTest::newRow("ban: a host name")
        << at({"ban", "example.org"}) << 2 << "invalid address 'example.org'";
    QTest::newRow("ban: with a port")
        << at({"ban", "127.0.0.9:80"}) << 2 << "invalid address '127.0.0.9:80'";
    QTest::newRow("ban: 0 minutes")
        << at({"ban", "127.0.0.9", "0"}) << 2 << "invalid minutes '0': expected 1 to 525600";
    QTest::newRow("ban: over a year")
        << at({"ban", "127.0.0.9", "525601"}) << 2 << "invalid minutes '525601'";
    QTest::newRow("ban: too many arguments")
        << at({"ban", "127.0.0.9", "5", "6"}) << 2 << "usage: ban ADDRESS [MINUTES]";
    QTest::newRow("unban without an address") << at({"unban"}) << 2 << "usage: unban ADDRESS";
}

void tst_Moderation::exitStatuses()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The shared server starts on the first row and serves the remaining rows; none of the rows
    // changes its peers, bans or clears.
    if (!m_shared) {
        m_shared = std::make_unique<ModeratedServer>(m_server, false);
        QVERIFY2(m_shared->startModerated(), m_shared->log().constData());
    }
    QVERIFY(m_shared->running());
    // The placeholders are swapped for real paths only now, because the server's paths are known
    // only once it runs.
    for (QString &arg : args) {
        if (arg == QLatin1String("@"))
            arg = m_shared->controlPath();
        else if (arg == QLatin1String("-"))
            arg = m_shared->folder() + QStringLiteral("/none");
    }
    const CtlResult result = runCtl(args);
    QVERIFY2(result.status == status, described(result));
    if (message.isEmpty()) {
        QVERIFY2(result.err.isEmpty(), described(result));
        return;
    }
    // One line on stderr, nothing on stdout.
    QVERIFY2(result.out.isEmpty(), described(result));
    // A message means exactly one line on stderr, starting with "quibbo-ctl: " and ending in a
    // newline, and nothing on stdout.
    QVERIFY2(result.err.startsWith("quibbo-ctl: ") && result.err.endsWith('\n') &&
                 result.err.count('\n') == 1,
             described(result));
    QVERIFY2(result.err.contains(message.toUtf8()), described(result));
    // Usage errors end their line by pointing to --help; status 1 errors do not.
    if (status == 2)
        QVERIFY2(result.err.endsWith(" (try --help)\n"), described(result));
}

void tst_Moderation::helpAndVersion()
{
    const CtlResult help = runCtl({QStringLiteral("--help")});
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.startsWith("Usage: quibbo-ctl --control PATH COMMAND [ARGUMENT]...\n"));
    // Each command is listed on its own indented line of the help.
    for (const char *command : {"\n  peers ", "\n  kick ID ", "\n  ban ADDRESS [MINUTES]",
                                "\n  unban ADDRESS ", "\n  bans ", "\n  undo-clear "})
        QVERIFY2(help.out.contains(command), command);
    const CtlResult version = runCtl({QStringLiteral("--version")});
    QCOMPARE(version.status, 0);
    // The expected version is the build's QUIBBO_PROJECT_VERSION, joined to the program name at
    // compile time.
    QCOMPARE(version.out, QByteArray("quibbo-ctl " QUIBBO_PROJECT_VERSION "\n"));
}

// The socket is owner-only whatever the umask, goes at a clean stop, and one left by a killed
// server is taken over at the next start.
void tst_Moderation::controlSocketIsOwnerOnly()
{
    ModeratedServer server(m_server, false);
    // umask(0) leaves the mode entirely to the server; the old mask is put back right after the
    // start so later files of the test are not affected.
    const mode_t mask = ::umask(0); // the server inherits the widest umask there is
    const bool started = server.startModerated();
    ::umask(mask);
    QVERIFY2(started, server.log().constData());
    struct stat status;
    // lstat rather than stat, so a symbolic link at the path would be seen as one and not as its
    // target.
    QCOMPARE(::lstat(QFile::encodeName(server.controlPath()).constData(), &status), 0);
    QVERIFY(S_ISSOCK(status.st_mode));
    // Masking with 07777 keeps the setuid, setgid and sticky bits in the comparison, so none of
    // them may be set either.
    QCOMPARE(int(status.st_mode & 07777), 0600);
    QCOMPARE(status.st_uid, ::geteuid());
    // Only a root test run can start quibbo-ctl as another uid, here 65534.
    if (::geteuid() == 0) {
        // Another user cannot even connect.
        const CtlResult other = runCtl(
            {QStringLiteral("--control"), server.controlPath(), QStringLiteral("peers")}, 65534);
        QCOMPARE(other.status, 1);
        QVERIFY2(other.err.contains("Permission denied"), described(other));
    }

    QCOMPARE(server.stop(SIGTERM), 0);
    QVERIFY(!QFileInfo::exists(server.controlPath()));

    QVERIFY(server.startModerated());
    // After a kill the socket file stays behind; the next start must take it over and answer
    // requests.
    server.kill(); // no chance to remove it
    QCOMPARE(::lstat(QFile::encodeName(server.controlPath()).constData(), &status), 0);
    QVERIFY2(server.startModerated(), server.log().constData());
    QCOMPARE(server.ctl({QStringLiteral("peers")}).status, 0);
}

void tst_Moderation::controlPathLeftAlone_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a file") << "file"
                            << "something that is no socket is there";
    QTest::newRow("a symbolic link to a file") << "link"
                                               << "a symbolic link is there";
    QTest::newRow("a symbolic link to nothing") << "dangling"
                                                << "a symbolic link is there";
    QTest::newRow("a folder") << "folder"
                              << "something that is no socket is there";
    QTest::newRow("a running server's socket") << "live"
                                               << "a server is listening on it";
}

// Whatever is at the path stays as it was, and the server ends with status 1 and one line.
void tst_Moderation::controlPathLeftAlone()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("control"));
    const QString target = dir.filePath(QStringLiteral("target"));
    const QByteArray content = "the host's own file\n";
    // This first server is started only in the "live" row, where it owns the path.
    ModeratedServer first(m_server, false);
    if (what == QLatin1String("file")) {
        QVERIFY(HostileState::writeBytes(path, content));
    } else if (what == QLatin1String("link")) {
        QVERIFY(HostileState::writeBytes(target, content));
        QVERIFY(QFile::link(target, path));
    } else if (what == QLatin1String("dangling")) {
        QVERIFY(QFile::link(target, path));
    } else if (what == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        QVERIFY(first.start({QStringLiteral("--control"), path}));
        QVERIFY(first.waitForLog("control socket at"));
    }

    ServerProcess server(m_server, false);
    // The start's result is not checked: the server is expected to begin and then end with status
    // 1.
    server.start({QStringLiteral("--control"), path});
    QCOMPARE(server.waitForExit(), 1);
    // The one line on the server's log names the path and why it was left alone.
    const QByteArray line =
        "quibbo-server: control socket " + QFile::encodeName(path) + ": " + reason.toUtf8();
    QVERIFY2(server.log().contains(line), server.log().constData());

    const QFileInfo info(path);
    if (what == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    } else if (what == QLatin1String("link") || what == QLatin1String("dangling")) {
        QVERIFY(info.isSymLink());
        // A link keeps its target, and a dangling link stays dangling: the server created nothing
        // at the target.
        QCOMPARE(info.symLinkTarget(), target);
        QCOMPARE(QFileInfo::exists(target), what == QLatin1String("link"));
        if (what == QLatin1String("link")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        }
    } else if (what == QLatin1String("folder")) {
        QVERIFY(info.isDir());
    } else {
        const CtlResult served =
            runCtl({QStringLiteral("--control"), path, QStringLiteral("peers")});
        // The second server did not take the path over: the first still answers on it.
        QCOMPARE(served.status, 0); // still the first server's
    }
}

// MaxClients silent connections hold every place, so the next is turned away, until each is
// cut off; meanwhile the room goes on. A request past the longest line is answered with one
// usage line and the end; so are bytes that are no request.
void tst_Moderation::controlClientsAreBounded()
{
    ModeratedServer server(m_server, false);
    QVERIFY2(server.startModerated(), server.log().constData());
    auto peer = server.join();
    QVERIFY(peer);

    std::vector<std::unique_ptr<UnixClient>> silent;
    // Eight silent connections fill every place, as the busy message below states.
    for (int i = 0; i < 8; ++i) {
        silent.push_back(std::make_unique<UnixClient>(server.controlPath()));
        QVERIFY(silent.back()->ok());
    }
    const CtlResult busy = server.ctl({QStringLiteral("peers")});
    QCOMPARE(busy.status, 1);
    QCOMPARE(busy.err, QByteArray("quibbo-ctl: busy: 8 control connections are open\n"));
    // An empty reply before the pong: the room answers its peer while the control places are full.
    QCOMPARE(peer->takeUntilPong(), QByteArray()); // the room is served meanwhile
    // Each silent client is cut off without a byte, which the server logs as too slow.
    for (auto &client : silent) {
        QByteArray got;
        QVERIFY(client->readToEnd(&got));
        QVERIFY(got.isEmpty());
    }
    QVERIFY2(server.waitForLog("refused: too slow"), server.log().constData());
    QVERIFY(server.log().contains("refused: too many connections at once"));
    // Once the silent clients are gone, a request is served again.
    QCOMPARE(server.ctl({QStringLiteral("peers")}).status, 0);

    const struct
    {
        QByteArray request;
        QByteArray reply;
    } wrong[] = {
        {QByteArray(100000, 'x'), "usage a request has at most 255 bytes\n"},
        {"peers\x01\n", "usage a request is one line of printable ASCII\n"},
        {"kick  1\n", "usage a request is words separated by single blanks\n"},
        // The server reads a request with quibbo-ctl's own rules, whoever sends it.
        {"kick abc\n", "usage invalid peer id 'abc': expected a number from 1 (the first column "
                       "of peers)\n"},
    };
    for (const auto &[request, reply] : wrong) {
        UnixClient client(server.controlPath());
        QVERIFY(client.ok());
        client.send(request);
        QByteArray got;
        QVERIFY(client.readToEnd(&got));
        QCOMPARE(got, reply);
    }
    // The overlong request is the one the log names as too long.
    QVERIFY2(server.waitForLog("refused: request too long"), server.log().constData());
}

QTEST_GUILESS_MAIN(tst_Moderation)
#include "tst_moderation.moc"
