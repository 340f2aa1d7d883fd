/*
 * Feeds text to PortValue and checks the port it yields. An empty result and zero both count as
 * refused, since both come out as 0 through value_or(0).
 */
#include "app/PortText.h"

#include <QtTest>

class TestPortText : public QObject
{
    Q_OBJECT

private slots:
    void portValue_data();
    void portValue();
};

void TestPortText::portValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port"); // 0: refused

    QTest::newRow("plain") << "1300" << 1300;
    // Fractions round half to even: 80.5 gives 80, 81.5 gives 82 and 2.5 gives 2. Leading digits
    // before letters are read and the rest is ignored.
    QTest::newRow("half to even down") << "80.5" << 80;
    QTest::newRow("half to even up") << "81.5" << 82;
    QTest::newRow("2.5") << "2.5" << 2;
    QTest::newRow("digits then letters") << "12ab" << 12;
    QTest::newRow("leading blanks") << "   443" << 443;
    QTest::newRow("highest port") << "65535" << 65535;
    // 40000 is above 32767, so the accepted range reaches 65535 rather than stopping at the signed
    // 16-bit limit.
    QTest::newRow("above 16 bits signed") << "40000" << 40000;
    QTest::newRow("too large") << "65536" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("rounds to zero") << "0.4" << 0;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("letters only") << "abc" << 0;
    QTest::newRow("blanks only") << "   " << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("huge") << "99999999999999999999999" << 0;
    QTest::newRow("full-width digits are not digits") << QString::fromUtf8("１３００") << 0;
}

void TestPortText::portValue()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    const std::optional<int> value = PortValue(text);
    QCOMPARE(value.value_or(0), port);
}

QTEST_GUILESS_MAIN(TestPortText)
#include "tst_porttext.moc"
