/*
 * Tests how fields of received lines are read. GetNumber and GetWord each read one blank-separated
 * field at a position and advance it, LeadingNumber parses the numeric start of a field as a
 * double, and LineFields::GetPlainNumbers reads several plain integer fields in one pass. Reading
 * starts at position 4, just past a three-character code and its blank. The number table fixes
 * rounding half to even, the 32-bit range and the Missing and OutOfRange errors. plainDiffers and
 * a random sweep check the one-pass reader against repeated GetNumber calls: it must agree exactly
 * or decline without moving the position.
 */
#include "protocol/FieldReader.h"
#include "protocol/LineFields.h"

#include <QRandomGenerator>
#include <QtTest>

#include <string_view>

#include <limits>

using Protocol::GetNumber;
using Protocol::GetWord;
using Protocol::ReadError;

// Lets ReadError be a data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Protocol::ReadError)

class TestFieldReader : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryFieldOfALine();
    void positionAfterLastFieldIsLineLength();
    void positionStopsOnBlank();
    void wordKeepsLfAndStopsAtCr();
    void wordAtEndIsEmptyAndAdvances();
    void number_data();
    void number();
    void numberAtEndLeavesPositionUnchanged();
    void leadingNumber_data();
    void leadingNumber();
    void plainNumbers_data();
    void plainNumbers();
    void plainNumbersSweep();
};

namespace {

// Empty when the one-pass reader agrees with six GetNumber calls on the line: where it takes
// the line, the same values and the same position; where it declines, at least one field is
// not plain and the position is untouched.
QString plainDiffers(std::string_view line)
{
    // The one-pass reader gets its own position, starting after the code, so a decline can be
    // checked to have left it at 4.
    int plainPos = 4;
    std::int32_t plain[6] = {};
    const bool taken = LineFields::GetPlainNumbers(line, plainPos, plain, 6);
    int pos = 4;
    std::int32_t values[6] = {};
    bool all = true;
    // All six GetNumber calls run even after one fails, so pos ends where the sixth attempt left
    // it; value_or puts 0 in a missing slot, while all records that a field was missing.
    for (std::int32_t &value : values) {
        const std::optional<std::int32_t> v = LineFields::GetNumber(line, pos);
        all = all && v.has_value();
        value = v.value_or(0);
    }
    // A decline is accepted whatever GetNumber found, provided the position was not moved.
    if (!taken)
        return plainPos == 4 ? QString() : QStringLiteral("declined but moved the position");
    // When the line is taken, GetNumber must also read all six, with equal values and the same
    // final position.
    if (!all)
        return QStringLiteral("taken where GetNumber finds a field missing");
    for (int i = 0; i < 6; ++i) {
        if (plain[i] != values[i])
            return QStringLiteral("field %1: %2 instead of %3").arg(i).arg(plain[i]).arg(values[i]);
    }
    if (plainPos != pos)
        return QStringLiteral("position %1 instead of %2").arg(plainPos).arg(pos);
    return QString();
}

} // namespace

// Six reads take the six numbers; a seventh at the end of the line must fail and report Missing
// through the optional error pointer.
void TestFieldReader::readsEveryFieldOfALine()
{
    const QByteArray line("110 1 2 3 4 255 1\r\n");
    int pos = 4;
    QList<qint32> values;
    for (int i = 0; i < 6; ++i) {
        const auto v = GetNumber(line, pos);
        QVERIFY(v.has_value());
        values << *v;
    }
    QCOMPARE(values, (QList<qint32>{1, 2, 3, 4, 255, 1}));
    // Starts as None, so the comparison shows that GetNumber wrote Missing.
    ReadError error = ReadError::None;
    QVERIFY(!GetNumber(line, pos, &error).has_value());
    QCOMPARE(error, ReadError::Missing);
}

// After the last field the position equals the line's size: the reader has moved past the CR LF as
// well.
void TestFieldReader::positionAfterLastFieldIsLineLength()
{
    const QByteArray line("300 3\r\n");
    int pos = 4;
    QCOMPARE(GetNumber(line, pos), std::optional<qint32>(3));
    QCOMPARE(pos, line.size());
}

// After a field the position is just past the blank that ended it: 40 sits at 4 and 5 with the
// blank at 6, so pos is 7; GetWord leaves it the same way.
void TestFieldReader::positionStopsOnBlank()
{
    const QByteArray line("130 40 30 100 50 BF 255 1\r\n");
    int pos = 4;
    QCOMPARE(GetNumber(line, pos), std::optional<qint32>(40));
    QCOMPARE(line.at(pos - 1), ' ');
    QCOMPARE(pos, 7);
    for (int i = 0; i < 3; ++i)
        GetNumber(line, pos);
    QCOMPARE(GetWord(line, pos), QByteArray("BF"));
    QCOMPARE(line.at(pos - 1), ' ');
}

// Without a CR, GetWord keeps the LF as part of the word and leaves pos one beyond the size (14 +
// 1); with CR LF the word stops at the CR and pos ends at the size.
void TestFieldReader::wordKeepsLfAndStopsAtCr()
{
    QByteArray lfOnly("120 1 2 3 0.5\n");
    int pos = 10;
    QCOMPARE(GetWord(lfOnly, pos), QByteArray("0.5\n"));
    QCOMPARE(pos, lfOnly.size() + 1);

    QByteArray crLf("120 1 2 3 0.5\r\n");
    pos = 10;
    QCOMPARE(GetWord(crLf, pos), QByteArray("0.5"));
    QCOMPARE(pos, crLf.size());
}

// At the end GetWord returns an empty word but still moves pos one beyond the size, whereas
// GetNumber at the end leaves pos where it was.
void TestFieldReader::wordAtEndIsEmptyAndAdvances()
{
    const QByteArray line("130 1\r\n");
    int pos = line.size();
    QCOMPARE(GetWord(line, pos), QByteArray());
    QCOMPARE(pos, line.size() + 1);
}

// Each row gives the line, whether a value comes back, that value and the error written; ties
// round to even, so 105.5 gives 106, 20.5 gives 20, -2.5 gives -2, -1.5 gives -2 and -0.5 gives 0.
void TestFieldReader::number_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("present");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<ReadError>("error");

    const auto ok = ReadError::None;
    QTest::newRow("whole") << QByteArray("110 300\r\n") << true << 300 << ok;
    QTest::newRow("minus one is a value") << QByteArray("110 -1\r\n") << true << -1 << ok;
    QTest::newRow("-1.2 rounds to -1") << QByteArray("110 -1.2\r\n") << true << -1 << ok;
    QTest::newRow("-0.7 rounds to -1") << QByteArray("110 -0.7\r\n") << true << -1 << ok;
    QTest::newRow("half to even up") << QByteArray("110 105.5\r\n") << true << 106 << ok;
    QTest::newRow("half to even down") << QByteArray("110 20.5\r\n") << true << 20 << ok;
    QTest::newRow("2.5") << QByteArray("110 2.5\r\n") << true << 2 << ok;
    QTest::newRow("3.5") << QByteArray("110 3.5\r\n") << true << 4 << ok;
    QTest::newRow("-2.5") << QByteArray("110 -2.5\r\n") << true << -2 << ok;
    QTest::newRow("-0.5") << QByteArray("110 -0.5\r\n") << true << 0 << ok;
    QTest::newRow("-1.5") << QByteArray("110 -1.5\r\n") << true << -2 << ok;
    QTest::newRow("0.1") << QByteArray("110 0.1\r\n") << true << 0 << ok;
    // Text without a leading number reads as 0, and digits followed by letters keep the digits.
    QTest::newRow("letters read as 0") << QByteArray("110 abc\r\n") << true << 0 << ok;
    QTest::newRow("leading digits") << QByteArray("110 12abc\r\n") << true << 12 << ok;
    QTest::newRow("exponent") << QByteArray("110 1.5E2\r\n") << true << 150 << ok;
    QTest::newRow("lower exponent") << QByteArray("110 1.5e2\r\n") << true << 150 << ok;
    QTest::newRow("LF only") << QByteArray("110 42\n") << true << 42 << ok;
    QTest::newRow("no line end") << QByteArray("110 42") << true << 42 << ok;
    // The full qint32 range is accepted; one beyond either end is OutOfRange, as is 2147483647.5,
    // whose tie rounds to the even 2147483648.
    QTest::newRow("32-bit max") << QByteArray("110 2147483647\r\n") << true << 2147483647 << ok;
    QTest::newRow("minus zero") << QByteArray("110 -0\r\n") << true << 0 << ok;
    QTest::newRow("minus alone") << QByteArray("110 -\r\n") << true << 0 << ok;
    QTest::newRow("nine digits") << QByteArray("110 -999999999\r\n") << true << -999999999 << ok;
    QTest::newRow("ten digits, zeros first")
        << QByteArray("110 0000000012\r\n") << true << 12 << ok;
    QTest::newRow("32-bit min") << QByteArray("110 -2147483648\r\n") << true
                                << std::numeric_limits<qint32>::min() << ok;
    QTest::newRow("just over max")
        << QByteArray("110 2147483648\r\n") << false << 0 << ReadError::OutOfRange;
    QTest::newRow("tie to even over max")
        << QByteArray("110 2147483647.5\r\n") << false << 0 << ReadError::OutOfRange;
    QTest::newRow("below min") << QByteArray("110 -2147483649\r\n") << false << 0
                               << ReadError::OutOfRange;
    // 1E999 is beyond a double and is OutOfRange, while 1E-999 underflows to 0 and is accepted.
    QTest::newRow("huge exponent")
        << QByteArray("110 1E999\r\n") << false << 0 << ReadError::OutOfRange;
    QTest::newRow("tiny exponent") << QByteArray("110 1E-999\r\n") << true << 0 << ok;
    // Beyond a double by its digits, whatever the exponent's sign says.
    QTest::newRow("huge digits, negative exponent") << "110 1" + QByteArray(400, '0') + "E-1\r\n"
                                                    << false << 0 << ReadError::OutOfRange;
    QTest::newRow("tiny digits, positive exponent") << "110 0." + QByteArray(400, '0') + "1E5\r\n"
                                                    << true << 0 << ok;
    // An empty field, between two blanks or before the CR, is Missing rather than 0.
    QTest::newRow("empty between blanks")
        << QByteArray("110  5\r\n") << false << 0 << ReadError::Missing;
    QTest::newRow("empty before CR") << QByteArray("110 \r\n") << false << 0 << ReadError::Missing;
    // The fourth character is never examined, so here the LF is read as a field of no number.
    QTest::newRow("LF after code") << QByteArray("110\r\n") << true << 0 << ok;
    // With no character after the code there is no field at all.
    QTest::newRow("nothing after code") << QByteArray("110") << false << 0 << ReadError::Missing;
}

void TestFieldReader::number()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, present);
    QFETCH(qint32, value);
    QFETCH(ReadError, error);

    int pos = 4;
    // Starts as Missing, so the rows that expect None show that GetNumber wrote it.
    ReadError got = ReadError::Missing;
    const auto result = GetNumber(line, pos, &got);
    QCOMPARE(result.has_value(), present);
    if (present)
        QCOMPARE(*result, value);
    QCOMPARE(got, error);
}

void TestFieldReader::numberAtEndLeavesPositionUnchanged()
{
    const QByteArray line("300 3\r\n");
    int pos = line.size();
    QVERIFY(!GetNumber(line, pos).has_value());
    QCOMPARE(pos, line.size());
}

// LeadingNumber returns the value of the longest numeric start and 0 when there is none; a sign or
// point alone, an exponent letter without digits (so 3E reads 3) and a radix prefix add nothing,
// and tabs and LF are skipped, so a tab, 1, a tab, 2 and LF read 12.
void TestFieldReader::leadingNumber_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<double>("value");

    QTest::newRow("aspect") << QByteArray("0.6585366") << 0.6585366;
    QTest::newRow("point first") << QByteArray(".5") << 0.5;
    QTest::newRow("plus sign") << QByteArray("+7") << 7.0;
    QTest::newRow("sign alone") << QByteArray("-") << 0.0;
    QTest::newRow("point alone") << QByteArray(".") << 0.0;
    QTest::newRow("exponent without digits") << QByteArray("3E") << 3.0;
    QTest::newRow("exponent sign without digits") << QByteArray("3e+x") << 3.0;
    QTest::newRow("negative exponent") << QByteArray("25E-1") << 2.5;
    QTest::newRow("tabs and LF skipped") << QByteArray("\t1\t2\n") << 12.0;
    QTest::newRow("radix prefix reads as nothing") << QByteArray("&H10") << 0.0;
    QTest::newRow("second point stops") << QByteArray("1.2.3") << 1.2;
    QTest::newRow("empty") << QByteArray() << 0.0;
    QTest::newRow("leading zeros") << QByteArray("007") << 7.0;
    // Past a double's exact precision the result must still equal the double that the same digits
    // give as a literal.
    QTest::newRow("15 digits") << QByteArray("123456789012345") << 123456789012345.0;
    QTest::newRow("16 digits") << QByteArray("1234567890123456") << 1234567890123456.0;
    QTest::newRow("30 digits") << QByteArray("123456789012345678901234567890")
                               << 123456789012345678901234567890.0;
    QTest::newRow("whole then exponent") << QByteArray("12E3") << 12000.0;
    QTest::newRow("whole then letters") << QByteArray("-42px") << -42.0;
    const double infinity = std::numeric_limits<double>::infinity();
    // Overflow gives infinity with its sign and underflow gives a signed zero, while a subnormal
    // value is kept.
    QTest::newRow("beyond a double") << QByteArray("1E400") << infinity;
    QTest::newRow("too small for a double") << QByteArray("-1E-400") << -0.0;
    QTest::newRow("subnormal") << QByteArray("1E-310") << 1E-310;
    // Out of range by its digits, whatever the exponent's sign says.
    const QByteArray zeros(400, '0');
    QTest::newRow("huge digits, negative exponent") << "-1" + zeros + "E-1" << -infinity;
    QTest::newRow("tiny digits, positive exponent") << "0." + zeros + "1E5" << 0.0;
    // 400 zeros after the point put 25 at 10 to the -402, and E401 brings it back to 2.5, so the
    // digits and the exponent decide the range together.
    QTest::newRow("many digits in range") << "0." + zeros + "25E401" << 2.5;
}

void TestFieldReader::leadingNumber()
{
    QFETCH(QByteArray, field);
    QFETCH(double, value);
    QCOMPARE(Protocol::LeadingNumber(field), value);
}

// In these rows a line is taken when the six fields are an optional minus and at most nine digits
// separated by single blanks, with the sixth ending at a blank, CR LF or the end of the text; a
// fraction, a plus, ten digits, a tab, a bare LF or a short line is declined.
void TestFieldReader::plainNumbers_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a drawing line") << QByteArray("110 1 2 3 4 255 1\r\n") << true;
    QTest::newRow("negative and nine digits")
        << QByteArray("110 -5 -0 999999999 -999999999 16777215 10\r\n") << true;
    QTest::newRow("no CR LF") << QByteArray("110 1 2 3 4 5 6") << true;
    QTest::newRow("a blank after the last") << QByteArray("110 1 2 3 4 5 6 ") << true;
    QTest::newRow("more fields after the last") << QByteArray("110 1 2 3 4 5 6 7 x\r\n") << true;
    QTest::newRow("ten digits") << QByteArray("110 1 2 3 4 1234567890 1\r\n") << false;
    QTest::newRow("ten digits, last") << QByteArray("110 1 2 3 4 5 1234567890\r\n") << false;
    QTest::newRow("leading zeros") << QByteArray("110 000000001 2 3 4 5 6\r\n") << true;
    QTest::newRow("a fraction") << QByteArray("110 1.5 2 3 4 5 6\r\n") << false;
    QTest::newRow("a plus") << QByteArray("110 +1 2 3 4 5 6\r\n") << false;
    QTest::newRow("a lone minus") << QByteArray("110 - 2 3 4 5 6\r\n") << false;
    QTest::newRow("two blanks") << QByteArray("110 1  2 3 4 5 6\r\n") << false;
    QTest::newRow("a CR too early") << QByteArray("110 1 2 3 4 5\r 6\r\n") << false;
    QTest::newRow("LF alone") << QByteArray("110 1 2 3 4 5 6\n") << false;
    QTest::newRow("a tab") << QByteArray("110 1 2\t 3 4 5 6\r\n") << false;
    QTest::newRow("five fields") << QByteArray("110 1 2 3 4 5\r\n") << false;
    QTest::newRow("five fields and a blank") << QByteArray("110 1 2 3 4 5 ") << false;
    QTest::newRow("only the code") << QByteArray("110") << false;
    QTest::newRow("a letter") << QByteArray("110 1 2 3 4 5 6x\r\n") << false;
}

// Checks the table's verdict, then that plainDiffers finds GetNumber agreeing with it.
void TestFieldReader::plainNumbers()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, taken);
    // Gives the view the QByteArray's explicit size, so it covers exactly those bytes.
    const std::string_view text(line.constData(), std::size_t(line.size()));
    int pos = 4;
    std::int32_t values[6] = {};
    QCOMPARE(LineFields::GetPlainNumbers(text, pos, values, 6), taken);
    const QString differs = plainDiffers(text);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

// Lines of five to seven fields, mostly plain numbers between single blanks, now and then a
// field or a separator of another kind: wherever the one-pass reader takes one, GetNumber
// reads the same.
void TestFieldReader::plainNumbersSweep()
{
    // Fields at or past the edge of what the one-pass reader takes: signs alone, fractions,
    // exponents, ten digits, letters, an empty field, tabs and an LF.
    static const char *const odd[] = {"-", "+1", "1.5", "1e3", "1234567890", "-1234567890",
                                      "x", "",   "0x1", "7\t", "\t7",        "9\n"};
    // Separators other than a single blank; entries 1 to 3 (CR, CR LF and LF) also serve as line
    // ends.
    static const char *const separators[] = {"  ", "\r", "\r\n", "\n", "\t", ""};
    QRandomGenerator random(6);
    auto number = [&] {
        // Shifting by up to 29 bits spreads the length from nine digits down to one, so short and
        // long numbers both occur.
        std::string digits = std::to_string(random.bounded(1000000000u) >> random.bounded(30));
        if (random.bounded(4) == 0)
            digits.insert(0, "-");
        // Two extra zeros can push a field past nine digits, which tests the digit limit on values
        // that would still fit 32 bits.
        if (random.bounded(8) == 0)
            digits.insert(0, "00");
        return digits;
    };
    int taken = 0;
    for (int i = 0; i < 50000; ++i) {
        std::string line = "110 ";
        const int fields = 5 + int(random.bounded(3));
        for (int k = 0; k < fields; ++k) {
            // About one field in twelve is odd, and about one separator in twelve is something
            // other than a single blank.
            line += random.bounded(12) ? number() : std::string(odd[random.bounded(12)]);
            if (k + 1 < fields)
                line += random.bounded(12) ? " " : separators[random.bounded(6)];
        }
        // Each line ends in CR, CR LF or LF, so the last field's ending varies as well.
        line += separators[random.bounded(3) + 1];
        const QString differs = plainDiffers(line);
        QVERIFY2(
            differs.isEmpty(),
            qPrintable(QString::fromLatin1(QByteArray::fromStdString(line).toPercentEncoding()) +
                       QStringLiteral(": ") + differs));
        int pos = 4;
        std::int32_t values[6];
        // Counts the lines taken, so the check after the loop can confirm that the sweep exercised
        // both taking and declining.
        taken += LineFields::GetPlainNumbers(line, pos, values, 6) ? 1 : 0;
    }
    // Worth something only if it takes many lines and declines many.
    QVERIFY2(taken > 5000 && taken < 45000, qPrintable(QString::number(taken)));
}

QTEST_GUILESS_MAIN(TestFieldReader)
#include "tst_fieldreader.moc"
