#include "protocol/FieldReader.h"
#include "protocol/MessageComposer.h"
#include "protocol/NumberText.h"

#include <QtTest>

using namespace Protocol;

class TestMessageComposer : public QObject
{
    Q_OBJECT

private slots:
    void singleText_data();
    void singleText();
    void doubleText_data();
    void doubleText();
    void integerText();
    void lines_data();
    void lines();
    void composedLinesReadBack();
};

void TestMessageComposer::singleText_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("0.1") << 0.1f << QByteArray("0.1");
    QTest::newRow("0.3") << 0.3f << QByteArray("0.3");
    QTest::newRow("2/3") << 2.0f / 3.0f << QByteArray("0.6666667");
    QTest::newRow("aspect 27/41") << 27.0f / 41.0f << QByteArray("0.6585366");
    QTest::newRow("whole") << 300.0f << QByteArray("300");
    QTest::newRow("half") << 105.5f << QByteArray("105.5");
    QTest::newRow("negative") << -2.0f << QByteArray("-2");
    QTest::newRow("zero") << 0.0f << QByteArray("0");
    QTest::newRow("negative zero") << -0.0f << QByteArray("0");
    QTest::newRow("seven digits") << 1234567.0f << QByteArray("1234567");
    QTest::newRow("eight digits") << 123456792.0f << QByteArray("1.234568E+08");
}

void TestMessageComposer::singleText()
{
    QFETCH(float, value);
    QFETCH(QByteArray, text);
    QCOMPARE(SingleText(value), text);
}

void TestMessageComposer::doubleText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("radius") << 20.5 << QByteArray("20.5");
    QTest::newRow("whole") << 4.0 << QByteArray("4");
    QTest::newRow("2/3") << 2.0 / 3.0 << QByteArray("0.666666666666667");
    QTest::newRow("big") << 1e16 << QByteArray("1E+16");
}

void TestMessageComposer::doubleText()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(DoubleText(value), text);
}

void TestMessageComposer::integerText()
{
    QCOMPARE(IntegerText(0), QByteArray("0"));
    QCOMPARE(IntegerText(-45), QByteArray("-45"));
    QCOMPARE(IntegerText(16777215), QByteArray("16777215"));
}

void TestMessageComposer::lines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("clear") << ComposeClear() << QByteArray("100 Cls\r\n");
    QTest::newRow("ping") << ComposePing() << QByteArray("600 Ping\r\n");
    QTest::newRow("pong") << ComposePong() << QByteArray("610 Pong\r\n");
    QTest::newRow("count") << ComposeCount(3) << QByteArray("300 3\r\n");
    QTest::newRow("freehand") << ComposeFreehandStep(120, 45, 123.0f, 47.0f, 255, 1)
                              << QByteArray("110 120 45 123 47 255 1\r\n");
    QTest::newRow("straight") << ComposeStraightLine(10, 200, 300, 20, 128, 5)
                              << QByteArray("110 10 200 300 20 128 5\r\n");
    QTest::newRow("ellipse") << ComposeEllipse(85 + 41 / 2.0f, 66 + 27 / 2.0f, 20.5, 27.0f / 41.0f,
                                               0, 10)
                             << QByteArray("120 105.5 79.5 20.5 0.6585366 0 10\r\n");
    QTest::newRow("filled box") << ComposeBox(40, 30, 100, 50, true, 255, 1)
                                << QByteArray("130 40 30 100 50 BF 255 1\r\n");
    QTest::newRow("outline box") << ComposeBox(40, 30, 100, 50, false, 16777215, 10)
                                 << QByteArray("130 40 30 100 50 B 16777215 10\r\n");
}

void TestMessageComposer::lines()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    QCOMPARE(line, expected);
    QVERIFY(!line.contains("  "));
    QVERIFY(!line.contains(" \r"));
    QCOMPARE(line.count("\r\n"), 1);
    QVERIFY(line.endsWith("\r\n"));
}

void TestMessageComposer::composedLinesReadBack()
{
    const QByteArray line = ComposeEllipse(105.5f, 79.5f, 20.5, 27.0f / 41.0f, 8421504, 5);
    int pos = 4;
    QCOMPARE(GetNumber(line, pos), std::optional<qint32>(106));
    QCOMPARE(GetNumber(line, pos), std::optional<qint32>(80));
    QCOMPARE(GetNumber(line, pos), std::optional<qint32>(20));
    QCOMPARE(float(LeadingNumber(GetWord(line, pos))), 0.6585366f);
    QCOMPARE(GetNumber(line, pos), std::optional<qint32>(8421504));
    QCOMPARE(GetNumber(line, pos), std::optional<qint32>(5));
    QCOMPARE(pos, line.size());
}

QTEST_GUILESS_MAIN(TestMessageComposer)
#include "tst_messagecomposer.moc"
