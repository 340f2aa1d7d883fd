// The flow limits' arithmetic on a clock the test moves: how many lines pass at once, when a
// held peer may go on, the byte bucket's size, Clear all spaced by its interval, and the
// spells of being throttled with their seconds. Nothing here sleeps.
#include "session/FlowLimiter.h"
#include "session/TokenBucket.h"

#include <QtTest>

namespace {

constexpr qint64 Ms = 1'000'000; // nanoseconds

FlowLimiter::Limits limits(int rate, int burst, int rateBytes, int clearInterval)
{
    return {rate, burst, rateBytes, clearInterval};
}

} // namespace

Q_DECLARE_METATYPE(FlowLimiter::Limits)

class tst_FlowLimiter : public QObject
{
    Q_OBJECT

private slots:
    void bucket_data();
    void bucket();
    void byteBurst_data();
    void byteBurst();
    void script_data();
    void script();
    void spells();
    void longPauseFillsWithoutOverflow();
    void offLetsEverythingPass();

private:
    qint64 m_now = 0;
};

// One bucket: rate, capacity, then costs taken in turn at time 0 (each must pass), and what
// the next cost then waits.
void tst_FlowLimiter::bucket_data()
{
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("capacity");
    QTest::addColumn<QList<qint64>>("taken");
    QTest::addColumn<qint64>("next");
    QTest::addColumn<qint64>("waitNs");
    QTest::addColumn<qint64>("tokensLeft");

    QTest::newRow("full bucket, one line waits a rate's step")
        << qint64(500) << qint64(3) << QList<qint64>{1, 1, 1} << qint64(1) << 2 * Ms << qint64(0);
    QTest::newRow("part of a step is not rounded away")
        << qint64(3) << qint64(1) << QList<qint64>{1} << qint64(1) << qint64(333'333'334)
        << qint64(0);
    QTest::newRow("a cost above the capacity passes once full and leaves a debt")
        << qint64(10) << qint64(5) << QList<qint64>{8} << qint64(1) << 400 * Ms << qint64(-3);
    QTest::newRow("after a debt a large cost waits for a full bucket only")
        << qint64(10) << qint64(5) << QList<qint64>{8} << qint64(100) << 800 * Ms << qint64(-3);
    QTest::newRow("bytes: what is left is used before waiting")
        << qint64(1000) << qint64(250) << QList<qint64>{100, 100} << qint64(100) << 50 * Ms
        << qint64(50);
    QTest::newRow("no rate: nothing waits") << qint64(0) << qint64(1) << QList<qint64>{5, 5}
                                            << qint64(1'000'000) << qint64(0) << qint64(1);
}

void tst_FlowLimiter::bucket()
{
    QFETCH(qint64, rate);
    QFETCH(qint64, capacity);
    QFETCH(QList<qint64>, taken);
    QFETCH(qint64, next);
    QFETCH(qint64, waitNs);
    QFETCH(qint64, tokensLeft);

    TokenBucket bucket;
    bucket.configure(rate, capacity, 0);
    for (const qint64 cost : taken) {
        QVERIFY(bucket.allows(cost));
        bucket.take(cost);
    }
    QCOMPARE(bucket.tokens(), tokensLeft);
    QCOMPARE(bucket.waitFor(next), waitNs);
    QCOMPARE(bucket.allows(next), waitNs == 0);
    // Just before the wait is over it still may not; at its end it may.
    if (waitNs > 0) {
        TokenBucket early = bucket;
        early.refill(waitNs - 1);
        QVERIFY(!early.allows(next));
        bucket.refill(waitNs);
        QVERIFY(bucket.allows(next));
    }
}

void tst_FlowLimiter::byteBurst_data()
{
    QTest::addColumn<FlowLimiter::Limits>("given");
    QTest::addColumn<qint64>("bytes");

    QTest::newRow("defaults: four seconds of bytes")
        << limits(500, 2000, 262144, 5) << qint64(1048576);
    QTest::newRow("seconds from the lines' burst") << limits(100, 50, 100000, 0) << qint64(50000);
    QTest::newRow("no line rate: four seconds") << limits(0, 2000, 100000, 0) << qint64(400000);
    QTest::newRow("never less than the longest line")
        << limits(500, 2000, 1000, 0) << qint64(32767);
    QTest::newRow("burst 0 counts as one line") << limits(10, 0, 1000000, 0) << qint64(100000);
    QTest::newRow("no byte rate: none") << limits(500, 2000, 0, 0) << qint64(0);
}

void tst_FlowLimiter::byteBurst()
{
    QFETCH(FlowLimiter::Limits, given);
    QFETCH(qint64, bytes);
    QCOMPARE(FlowLimiter::byteBurst(given), bytes);
}

// A peer's lines played through: steps separated by blanks.
//   t:MS     the clock reads MS milliseconds
//   go:N     N drawing lines pass, one after the other
//   clear    a Clear all passes
//   wait:MS:CAUSE  the next drawing line (or, as cwait, Clear all) does not pass and the peer
//            may go on MS milliseconds later, held back for CAUSE (lines, bytes, clears)
void tst_FlowLimiter::script_data()
{
    QTest::addColumn<FlowLimiter::Limits>("given");
    QTest::addColumn<int>("lineBytes");
    QTest::addColumn<QString>("steps");

    QTest::newRow("the defaults: the burst, then batches at the rate")
        << limits(500, 2000, 262144, 5) << 30
        << "go:2000 wait:10:lines t:10 go:5 wait:10:lines t:4010 go:2000 wait:10:lines";
    QTest::newRow("a late wake-up finds the tokens it missed")
        << limits(500, 2000, 0, 0) << 30 << "go:2000 wait:10:lines t:250 go:125 wait:10:lines";
    QTest::newRow("no burst: one line a step, the wait no longer than a step")
        << limits(1000, 0, 0, 0) << 30 << "go:1 wait:1:lines t:1 go:1 wait:1:lines";
    QTest::newRow("thick lines meet the byte rate first")
        << limits(500, 2000, 262144, 0) << 1000 << "go:1048 wait:10:bytes t:10 go:3 wait:10:bytes";
    QTest::newRow("byte rate alone: the longest line's worth at once")
        << limits(0, 0, 1000, 0) << 100 << "go:327 wait:33:bytes t:33 go:1 wait:100:bytes";
    QTest::newRow("Clear all once per interval, drawing meanwhile")
        << limits(0, 0, 0, 5) << 10
        << "clear go:10 cwait:5000:clears t:4999 cwait:1:clears go:3 t:5000 clear "
           "cwait:5000:clears";
    QTest::newRow("a clear too soon waits for its interval")
        << limits(1, 1, 0, 2) << 10 << "clear t:1000 cwait:1000:clears t:2000 clear";
    QTest::newRow("a clear in time still waits for the rate")
        << limits(1, 1, 0, 1) << 10 << "clear t:1000 go:1 cwait:1000:lines t:2000 clear";
}

void tst_FlowLimiter::script()
{
    QFETCH(FlowLimiter::Limits, given);
    QFETCH(int, lineBytes);
    QFETCH(QString, steps);

    m_now = 0;
    FlowLimiter flow([this] { return m_now; });
    flow.setLimits(given);
    flow.start(1);
    const QByteArray drawing = "110 " + QByteArray(lineBytes - 6, '1') + "\r\n";
    const QByteArray clear = "100 Cls\r\n";
    int done = 0; // lines that passed, for the messages
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        const QStringList part = step.split(QLatin1Char(':'));
        const QByteArray where =
            QStringLiteral("step %1 after %2 lines").arg(step).arg(done).toLatin1();
        if (part[0] == QLatin1String("t")) {
            m_now = part[1].toLongLong() * Ms;
        } else if (part[0] == QLatin1String("go")) {
            for (int i = part[1].toInt(); i > 0; --i, ++done)
                QVERIFY2(flow.admit(1, drawing), where.constData());
        } else if (part[0] == QLatin1String("clear")) {
            QVERIFY2(flow.admit(1, clear), where.constData());
            ++done;
        } else {
            QVERIFY2(!flow.admit(1, part[0] == QLatin1String("cwait") ? clear : drawing),
                     where.constData());
            QCOMPARE(flow.readyAt(1) - m_now, part[1].toLongLong() * Ms);
            const QString cause = part[2];
            const FlowLimit expected = cause == QLatin1String("lines")   ? FlowLimit::Lines
                                       : cause == QLatin1String("bytes") ? FlowLimit::Bytes
                                                                         : FlowLimit::Clears;
            QCOMPARE(flow.cause(1), expected);
        }
    }
}

void tst_FlowLimiter::spells()
{
    m_now = 0;
    FlowLimiter flow([this] { return m_now; });
    flow.setLimits(limits(1000, 10, 0, 0));
    flow.start(3);
    flow.start(4);
    QCOMPARE(flow.nextEvent(), qint64(-1));
    for (int i = 0; i < 10; ++i)
        QVERIFY(flow.admit(3, "110 1 1 2 2 0 1\r\n"));
    QVERIFY(!flow.admit(3, "110 1 1 2 2 0 1\r\n"));
    QCOMPARE(flow.readyAt(3), 10 * Ms);

    QVERIFY(flow.hold(3)); // a spell begins
    QVERIFY(!flow.hold(3));
    QVERIFY(flow.throttled(3) && flow.held(3));
    QVERIFY(!flow.throttled(4));
    QCOMPARE(flow.nextEvent(), 10 * Ms);
    m_now = 9 * Ms;
    QVERIFY(flow.due().empty());
    m_now = 10 * Ms;
    QCOMPARE(flow.due(), std::vector<int>{3});

    // Served at 300 ms: still throttled until a second has gone without waiting.
    m_now = 300 * Ms;
    flow.release(3);
    QCOMPARE(flow.throttledSeconds(3), 0.3);
    QVERIFY(flow.throttled(3) && !flow.held(3));
    QCOMPARE(flow.nextEvent(), 1300 * Ms);
    m_now = 1299 * Ms;
    QVERIFY(flow.settled().empty());
    // Held again within the second: the same spell goes on.
    QVERIFY(!flow.hold(3));
    m_now = 1400 * Ms;
    flow.release(3);
    QCOMPARE(flow.throttledSeconds(3), 0.401);
    m_now = 2400 * Ms;
    QCOMPARE(flow.settled(), std::vector<int>{3});
    QVERIFY(!flow.throttled(3));
    QCOMPARE(flow.nextEvent(), qint64(-1));
    // A later hold is a new spell; while held its seconds count up.
    QVERIFY(flow.hold(3));
    m_now = 2900 * Ms;
    QCOMPARE(flow.throttledSeconds(3), 0.901);

    // Gone: forgotten with its spell; a newcomer in the slot starts afresh.
    flow.forget(3);
    QVERIFY(!flow.throttled(3));
    QVERIFY(flow.due().empty());
    QCOMPARE(flow.nextEvent(), qint64(-1));
    flow.start(3);
    QCOMPARE(flow.throttledSeconds(3), 0.0);
    QVERIFY(flow.admit(3, "110 1 1 2 2 0 1\r\n"));
}

void tst_FlowLimiter::longPauseFillsWithoutOverflow()
{
    m_now = 0;
    FlowLimiter flow([this] { return m_now; });
    flow.setLimits(limits(100000000, 100000000, 100000000, 0));
    flow.start(1);
    const QByteArray line = "110 1 1 2 2 0 1\r\n";
    for (int i = 0; i < 3; ++i)
        QVERIFY(flow.admit(1, line));
    m_now = qint64(200) * 365 * 24 * 3600 * 1'000'000'000; // two hundred years on
    TokenBucket bucket;
    bucket.configure(TokenBucket::MaxTokens, TokenBucket::MaxTokens, 0);
    bucket.take(TokenBucket::MaxTokens);
    bucket.refill(m_now);
    QCOMPARE(bucket.tokens(), TokenBucket::MaxTokens);
    QVERIFY(flow.admit(1, line));
}

void tst_FlowLimiter::offLetsEverythingPass()
{
    m_now = 0;
    FlowLimiter flow([this] { return m_now; });
    flow.setLimits(limits(0, 2000, 0, 0));
    QVERIFY(!flow.active());
    flow.start(1);
    for (int i = 0; i < 100000; ++i)
        QVERIFY(flow.admit(1, i % 100 ? "110 1 1 2 2 0 1\r\n" : "100 Cls\r\n"));
    // A slot no peer has started is never held either.
    flow.setLimits(limits(1, 1, 1, 1));
    for (int i = 0; i < 10; ++i)
        QVERIFY(flow.admit(2, "100 Cls\r\n"));
}

QTEST_GUILESS_MAIN(tst_FlowLimiter)
#include "tst_flowlimiter.moc"
