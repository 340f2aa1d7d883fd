/*
 * Checks the exact text the protocol gives numbers and whole lines. Floats get seven significant
 * digits, doubles fifteen and integers print in full, while composed lines carry a three-digit
 * code, single-space fields and a CRLF ending. Each `_data` table pairs a value with the bytes
 * expected, and its slot formats the value and compares byte for byte. qtsGeneralForm checks the
 * same formatters against Qt's own general form on random values of five magnitudes.
 * composedLinesReadBack feeds a composed ellipse line back through the field readers, so the
 * writing and reading sides are tested against each other.
 */
#include "protocol/FieldReader.h"
#include "protocol/MessageComposer.h"
#include "protocol/NumberText.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <limits>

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
    void qtsGeneralForm_data();
    void qtsGeneralForm();
    void lines_data();
    void lines();
    void composedLinesReadBack();
};

void TestMessageComposer::singleText_data()
{
    // Each row pairs a float with the bytes SingleText must give: trailing zeros dropped, and an
    // upper-case E with a sign and at least two exponent digits once the value no longer fits
    // plainly.
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("0.1") << 0.1f << QByteArray("0.1");
    QTest::newRow("0.3") << 0.3f << QByteArray("0.3");
    // The float nearest 2/3 is 0.666666686..., which rounds to seven significant digits as
    // 0.6666667.
    QTest::newRow("2/3") << 2.0f / 3.0f << QByteArray("0.6666667");
    QTest::newRow("aspect 27/41") << 27.0f / 41.0f << QByteArray("0.6585366");
    QTest::newRow("whole") << 300.0f << QByteArray("300");
    QTest::newRow("half") << 105.5f << QByteArray("105.5");
    QTest::newRow("negative") << -2.0f << QByteArray("-2");
    QTest::newRow("zero") << 0.0f << QByteArray("0");
    // Negative zero loses its sign, while -2 keeps it.
    QTest::newRow("negative zero") << -0.0f << QByteArray("0");
    QTest::newRow("seven digits") << 1234567.0f << QByteArray("1234567");
    // 123456792 has nine digits, more than seven, so it takes exponent form: 1.234568 with
    // exponent 8.
    QTest::newRow("eight digits") << 123456792.0f << QByteArray("1.234568E+08");
    QTest::newRow("negative fraction") << -0.25f << QByteArray("-0.25");
    QTest::newRow("a tenth of a thousandth") << 0.0001f << QByteArray("0.0001");
    // 0.0001 has exponent -4 and stays plain, while 0.00001 has exponent -5 and takes exponent
    // form, as the general form does below -4.
    QTest::newRow("tiny") << 0.00001f << QByteArray("1E-05");
    QTest::newRow("largest coordinate") << 2147483647.0f << QByteArray("2.147484E+09");
    // 1234566.5 is exact in a float, so rounding it to seven digits is a true tie, and it goes
    // away from zero to 1234567, not to the even 1234566.
    QTest::newRow("tie away from zero") << 1234566.5f << QByteArray("1234567");
    QTest::newRow("negative tie") << -1234566.5f << QByteArray("-1234567");
    QTest::newRow("largest float")
        << std::numeric_limits<float>::max() << QByteArray("3.402823E+38");
    // Infinity and NaN come out in lower case, unlike the upper-case E of finite values.
    QTest::newRow("infinite") << -std::numeric_limits<float>::infinity() << QByteArray("-inf");
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << QByteArray("nan");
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
    // Rounded to fifteen significant digits, 2/3 ends in ...667.
    QTest::newRow("2/3") << 2.0 / 3.0 << QByteArray("0.666666666666667");
    // 1e16 has seventeen digits, more than fifteen, so it takes exponent form.
    QTest::newRow("big") << 1e16 << QByteArray("1E+16");
    QTest::newRow("fifteen digits") << 123456789012345.0 << QByteArray("123456789012345");
    // The .5 is exact in a double below 2^53, so the fifteen-digit rounding meets a real tie and
    // goes away from zero.
    QTest::newRow("tie away from zero") << 100000000000000.5 << QByteArray("100000000000001");
    // Rounding up carries into a sixteenth digit, 1000000000000000, so the exponent becomes 15 and
    // the form switches to exponent form.
    QTest::newRow("carry into a new digit") << 999999999999999.5 << QByteArray("1E+15");
    QTest::newRow("negative, tiny") << -1.5e-7 << QByteArray("-1.5E-07");
    // The smallest subnormal double, printed to fifteen digits with a three-digit exponent.
    QTest::newRow("smallest") << 5e-324 << QByteArray("4.94065645841247E-324");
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
    // The lowest qint64 has no positive counterpart of the same type, yet it must still print in
    // full.
    QCOMPARE(IntegerText(std::numeric_limits<qint64>::min()), QByteArray("-9223372036854775808"));
}

void TestMessageComposer::qtsGeneralForm_data()
{
    QTest::addColumn<int>("powerOfTwo"); // the values' magnitude
    // Each row sets the magnitude: values fall within plus or minus 2^powerOfTwo, from fractions
    // of a pixel out to far beyond float's integer precision.
    QTest::newRow("fractions of a pixel") << -8;
    QTest::newRow("pixels") << 9;
    QTest::newRow("large coordinates") << 31;
    QTest::newRow("beyond") << 80;
    QTest::newRow("tiny") << -80;
}

// The lines have always carried Qt's general form ('g', with an upper-case E); the forms are
// made without Qt now and must not have moved by a character.
void TestMessageComposer::qtsGeneralForm()
{
    QFETCH(int, powerOfTwo);
    // Seeded from the row so every run replays the same 20000 values; the +1000 keeps the seed
    // positive for -80 (it becomes 920).
    QRandomGenerator random(quint32(powerOfTwo + 1000));
    // The reference is Qt's 'g' form with e made upper case. Zero of either sign is mapped to "0"
    // first, since value == 0 holds for -0.0 too, which matches the negative-zero row of
    // singleText.
    const auto qtForm = [](double value, int digits) {
        if (value == 0)
            return QByteArray("0");
        return QByteArray::number(value, 'g', digits).replace('e', 'E');
    };
    for (int i = 0; i < 20000; ++i) {
        // generateDouble is in [0, 1), so fraction is in [-1, 1) and ldexp scales it to the row's
        // magnitude.
        const double fraction = random.generateDouble() * 2 - 1;
        double value = std::ldexp(fraction, powerOfTwo);
        // Every fourth value a multiple of a small power of two: ties and short forms.
        if (i % 4 == 0)
            value = std::ldexp(std::round(std::ldexp(fraction, 26)), powerOfTwo - 26 + i % 8);
        // Both sides format the same narrowed float, and widening it back to double is exact, so
        // only the seven-digit formatting is compared. The rounded values, at most 27 significant
        // bits times a power of two, make ties and short forms common.
        const float single = float(value);
        QCOMPARE(SingleText(single), qtForm(double(single), 7));
        QCOMPARE(DoubleText(value), qtForm(value, 15));
    }
}

void TestMessageComposer::lines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");

    // Each line must match its exact bytes, with the code first.
    QTest::newRow("clear") << ComposeClear() << QByteArray("100 Cls\r\n");
    QTest::newRow("ping") << ComposePing() << QByteArray("600 Ping\r\n");
    QTest::newRow("pong") << ComposePong() << QByteArray("610 Pong\r\n");
    QTest::newRow("count") << ComposeCount(3) << QByteArray("300 3\r\n");
    // A freehand step and a straight line share code 110 and the same six fields: two points, a
    // colour and a width.
    QTest::newRow("freehand") << ComposeFreehandStep(120, 45, 123.0f, 47.0f, 255, 1)
                              << QByteArray("110 120 45 123 47 255 1\r\n");
    QTest::newRow("straight") << ComposeStraightLine(10, 200, 300, 20, 128, 5)
                              << QByteArray("110 10 200 300 20 128 5\r\n");
    // The centre is the box corner plus half its size: 85 + 20.5 = 105.5 and 66 + 13.5 = 79.5. The
    // aspect 27/41 prints as 0.6585366, as in singleText.
    QTest::newRow("ellipse") << ComposeEllipse(85 + 41 / 2.0f, 66 + 27 / 2.0f, 20.5, 27.0f / 41.0f,
                                               0, 10)
                             << QByteArray("120 105.5 79.5 20.5 0.6585366 0 10\r\n");
    QTest::newRow("freehand, negative and large")
        << ComposeFreehandStep(-3, 2147483647, -2.75f, 1e6f, 65280, 10)
        << QByteArray("110 -3 2147483647 -2.75 1000000 65280 10\r\n");
    // 3e9 needs ten digits and -1e-6 has exponent -6, so both take exponent form inside the line.
    QTest::newRow("straight, far and tiny")
        << ComposeStraightLine(-0.5f, 480.25f, 3e9f, -1e-6f, 0, 5)
        << QByteArray("110 -0.5 480.25 3E+09 -1E-06 0 5\r\n");
    // The filled flag writes BF and an outline writes B, in the field after the size.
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
    // Beyond the exact bytes, every composed line must keep this shape: no double space, no space
    // before the CR, and exactly one CRLF, which is at the end.
    QVERIFY(!line.contains("  "));
    QVERIFY(!line.contains(" \r"));
    QCOMPARE(line.count("\r\n"), 1);
    QVERIFY(line.endsWith("\r\n"));
}

void TestMessageComposer::composedLinesReadBack()
{
    const QByteArray line = ComposeEllipse(105.5f, 79.5f, 20.5, 27.0f / 41.0f, 8421504, 5);
    // Position 4 is just past the code and its space, "120 ".
    int pos = 4;
    // Read as integers, halves go to the even neighbour: 105.5 gives 106, 79.5 gives 80 and 20.5
    // gives 20.
    QCOMPARE(GetNumber(line, pos), std::optional<qint32>(106));
    QCOMPARE(GetNumber(line, pos), std::optional<qint32>(80));
    QCOMPARE(GetNumber(line, pos), std::optional<qint32>(20));
    // The aspect is taken as a whole word and its leading number parsed. Narrowed to float, it
    // must equal the seven-digit literal, so the seven printed digits lose nothing the reader
    // needs.
    QCOMPARE(float(LeadingNumber(GetWord(line, pos))), 0.6585366f);
    QCOMPARE(GetNumber(line, pos), std::optional<qint32>(8421504));
    QCOMPARE(GetNumber(line, pos), std::optional<qint32>(5));
    // After the last field the reader has also stepped over the CRLF, so pos lands on the line's
    // end.
    QCOMPARE(pos, line.size());
}

QTEST_GUILESS_MAIN(TestMessageComposer)
#include "tst_messagecomposer.moc"
