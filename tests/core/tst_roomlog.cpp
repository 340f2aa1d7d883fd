// The log a host reads: peer-chosen text with its control characters escaped, a flood of
// repeated events summed up once a second instead of a line each, and a peer's spells of
// being held back told one pair a minute, the rest summed up.
#include "../support/NetworkFixture.h"
#include "host/LogText.h"
#include "host/RoomLog.h"
#include "session/Session.h"

#include <QtTest>

namespace {

QStringList *captured = nullptr;

void capture(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (captured && context.category && QByteArray(context.category).startsWith("quibbo."))
        captured->append(text);
}

} // namespace

class tst_RoomLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void escaped_data();
    void escaped();
    void peerTextEscapedInTheLog();
    void floodSummedUpOnceASecond();
    void clearsNamedTenASecond();
    void throttlingToldOnePairAMinute();

private:
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

void tst_RoomLog::init()
{
    m_lines.clear();
    captured = &m_lines;
    m_previous = qInstallMessageHandler(capture);
}

void tst_RoomLog::cleanup()
{
    qInstallMessageHandler(m_previous);
    captured = nullptr;
}

void tst_RoomLog::escaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::newRow("plain") << QStringLiteral("http://a.example")
                           << QStringLiteral("http://a.example");
    QTest::newRow("escape sequence")
        << QStringLiteral("\x1b[31mred") << QStringLiteral("\\x1b[31mred");
    QTest::newRow("forged line") << QStringLiteral("a\r\nquibbo.peer: b")
                                 << QStringLiteral("a\\x0d\\x0aquibbo.peer: b");
    QTest::newRow("DEL and C1") << QStringLiteral("x\x7f\u009by") << QStringLiteral("x\\x7f\\x9by");
    QTest::newRow("backslash") << QStringLiteral("a\\x41") << QStringLiteral("a\\\\x41");
    QTest::newRow("Japanese kept") << QStringLiteral("接続") << QStringLiteral("接続");
}

void tst_RoomLog::escaped()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QCOMPARE(LogText::escaped(text), logged);
}

void tst_RoomLog::peerTextEscapedInTheLog()
{
    Session session;
    RoomLog log(session);
    emit session.turnedAway(QStringLiteral("web 127.0.0.1:5"),
                            QStringLiteral("origin http://\x1b]0;owned\x07 not allowed"));
    QCOMPARE(m_lines.size(), 1);
    QVERIFY2(!m_lines.at(0).contains(QChar(0x1b)), qPrintable(m_lines.at(0)));
    QVERIFY(m_lines.at(0).contains(QStringLiteral("\\x1b]0;owned\\x07")));
}

void tst_RoomLog::floodSummedUpOnceASecond()
{
    Session session;
    RoomLog log(session);
    for (int i = 0; i < 5000; ++i)
        emit session.turnedAway(QStringLiteral("127.0.0.1:%1").arg(i),
                                QStringLiteral("already 1 clients"));
    QCOMPARE(m_lines.size(), 1);
    QVERIFY(m_lines.at(0).startsWith(QStringLiteral("127.0.0.1:0 turned away")));
    QTRY_COMPARE_WITH_TIMEOUT(m_lines.size(), 2, 5000);
    QCOMPARE(m_lines.at(1), QStringLiteral("and 4999 more turned away in the last second"));
}

// Every Clear all names its peer, ten a second; a flood of them is summed up.
void tst_RoomLog::clearsNamedTenASecond()
{
    Session session;
    RoomLog log(session);
    for (int i = 1; i <= 100; ++i)
        emit session.peerCleared(i, QStringLiteral("192.0.2.%1:40000").arg(i));
    QCOMPARE(m_lines.size(), 10);
    QCOMPARE(m_lines.at(0), QStringLiteral("192.0.2.1:40000 (peer 1) cleared the picture"));
    QCOMPARE(m_lines.at(9), QStringLiteral("192.0.2.10:40000 (peer 10) cleared the picture"));
    QTRY_COMPARE_WITH_TIMEOUT(m_lines.size(), 11, 5000);
    QCOMPARE(m_lines.at(10), QStringLiteral("and 90 more Clear alls in the last second"));
    // The server's own clears and the host's moderation each have a line of their own.
    emit session.serverCleared();
    emit session.peerKicked(3, QStringLiteral("web 192.0.2.3:5\x1b"));
    QCOMPARE(m_lines.size(), 13);
    QCOMPARE(m_lines.at(11), QStringLiteral("the server's window cleared the picture"));
    QCOMPARE(m_lines.at(12), QStringLiteral("web 192.0.2.3:5\\x1b (peer 3) kicked by the host"));
}

void tst_RoomLog::throttlingToldOnePairAMinute()
{
    ServerFixture server;
    server.session.setFlowLimits({100, 10, 0, 0});
    RoomLog log(server.session);
    QVERIFY(server.start(2));
    const QString address = server.session.peerAddress(2);
    QVERIFY(!address.isEmpty());
    const auto spells = [&] {
        QStringList found;
        for (const QString &line : std::as_const(m_lines)) {
            if (line.contains(QLatin1String("throttled")))
                found << line;
        }
        return found;
    };
    // Twice the burst: held about a tenth of a second, then served; the spell ends a second on.
    QByteArray lines;
    for (int i = 0; i < 20; ++i)
        lines += "110 1 1 2 2 0 1\r\n";
    QSignalSpy ended(&server.session, &Session::peerThrottled);
    server.client(2).send(lines);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, WaitMs);
    // Held for the ten lines past the burst at 100 a second (longer on a loaded machine).
    const auto heldAtLeastATenth = [](const QString &line, const QString &pattern) {
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(line);
        return match.hasMatch() && match.captured(1).toDouble() >= 0.1;
    };
    QCOMPARE(spells().size(), 2);
    QCOMPARE(spells().at(0), address + " throttled: more than 100 lines a second");
    QVERIFY2(heldAtLeastATenth(spells().at(1),
                               "^" + QRegularExpression::escape(address) +
                                   " no longer throttled after being held (\\d+\\.\\d) s$"),
             qPrintable(spells().at(1)));
    // A second spell within the minute is only counted, and summed up when the peer goes.
    server.client(2).send(lines);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 4, WaitMs);
    QCOMPARE(spells().size(), 2);
    server.client(2).close();
    QTRY_COMPARE_WITH_TIMEOUT(spells().size(), 3, WaitMs);
    QVERIFY2(heldAtLeastATenth(spells().at(2),
                               "^" + QRegularExpression::escape(address) +
                                   " throttled 1 more times, held (\\d+\\.\\d) s in all$"),
             qPrintable(spells().at(2)));
}

QTEST_GUILESS_MAIN(tst_RoomLog)
#include "tst_roomlog.moc"
