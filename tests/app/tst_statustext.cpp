// The caption's words for every status the room reports; a count is shown as it came.
#include "app/StatusText.h"

#include <QtTest>

class tst_StatusText : public QObject
{
    Q_OBJECT

private slots:
    void words_data();
    void words();
};

// Each row gives a status kind, the count bytes and the caption StatusText::of must return; only
// Count uses the bytes.
void tst_StatusText::words_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<QString>("text");
    using Kind = RoomStatus::Kind;
    QTest::newRow("waiting") << int(Kind::Waiting) << QByteArray() << QStringLiteral("接続待機中");
    QTest::newRow("connected") << int(Kind::Connected) << QByteArray() << QStringLiteral("接続中");
    QTest::newRow("disconnected") << int(Kind::Disconnected) << QByteArray()
                                  << QStringLiteral("切断しました");
    // For Count, the bytes come first, then a blank and the fixed words, with no check that they
    // form a number.
    QTest::newRow("count 3") << int(Kind::Count) << QByteArray("3") << QStringLiteral("3 人接続中");
    QTest::newRow("count 12") << int(Kind::Count) << QByteArray("12")
                              << QStringLiteral("12 人接続中");
    // An empty count still gives the blank and the words, so the caption starts with a blank.
    QTest::newRow("no count") << int(Kind::Count) << QByteArray() << QStringLiteral(" 人接続中");
    QTest::newRow("LF kept") << int(Kind::Count) << QByteArray("5\n")
                             << QStringLiteral("5\n 人接続中");
    QTest::newRow("not a number") << int(Kind::Count) << QByteArray("abc")
                                  << QStringLiteral("abc 人接続中");
    // Each byte above 127 becomes the one character with the same code, as in a Latin-1 reading.
    QTest::newRow("a byte past ASCII, one character")
        << int(Kind::Count) << QByteArray("\xe9") << QStringLiteral("\u00e9 人接続中");
}

void tst_StatusText::words()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, count);
    QFETCH(QString, text);
    // The kind is cast back from the row's int, and the braces build the status from the kind and
    // the count.
    QCOMPARE(StatusText::of({RoomStatus::Kind(kind), count}), text);
}

QTEST_GUILESS_MAIN(tst_StatusText)
#include "tst_statustext.moc"
