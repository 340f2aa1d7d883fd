/*
 * Checks the --help layout and the option table behind it. optionLines builds a one-group table
 * for each data row and compares the whole text. wholeText combines usage lines, a paragraph and
 * two groups, one of which holds a hidden option. tableSetsUpTheParser checks that the same table
 * gives synopses and registers its options with a QCommandLineParser.
 */
#include "session/HelpText.h"
#include "session/OptionTable.h"

#include <QCommandLineParser>
#include <QtTest>

// The --help layout that help2man reads: usage lines, paragraphs, titled groups of options with
// their descriptions in one column, nothing past the width.
class tst_HelpText : public QObject
{
    Q_OBJECT

private slots:
    void optionLines_data();
    void optionLines();
    void wholeText();
    void tableSetsUpTheParser();
};

void tst_HelpText::optionLines_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("lines");

    // Continuation lines start with this many blanks; the rows below put DescriptionColumn at 24,
    // since "  --web-origins ORIGIN" is 22 characters and two blanks bring the description to
    // column 24.
    const QString margin(HelpText::DescriptionColumn, QLatin1Char(' '));
    QTest::newRow("short and long name")
        << QStringList{"h", "help"} << ""
        << "show this text" << QStringList{"  -h, --help            show this text"};
    QTest::newRow("value") << QStringList{"port"} << "N"
                           << "the port" << QStringList{"  --port N              the port"};
    // Names of 20 characters still leave two blanks before the column; one more does not.
    QTest::newRow("widest beside the column")
        << QStringList{"web-origins"} << "ORIGIN"
        << "origin" << QStringList{"  --web-origins ORIGIN  origin"};
    // At 23 characters the option text leaves only one blank before the column, fewer than two, so
    // the description moves to its own line at the margin.
    QTest::newRow("one too wide for the column")
        << QStringList{"web-originss"} << "ORIGIN"
        << "origin" << QStringList{"  --web-originss ORIGIN", margin + "origin"};
    QTest::newRow("too wide for the column")
        << QStringList{"a-rather-long-name"} << "VALUE"
        << "below" << QStringList{"  --a-rather-long-name VALUE", margin + "below"};
    QTest::newRow("wrapped at the width")
        << QStringList{"state"} << "DIR"
        << "keep the picture and the replay in DIR across restarts, and a good deal more "
           "words than one line holds"
        // The first line fills the width exactly: 79 characters.
        << QStringList{
               "  --state DIR           keep the picture and the replay in DIR across restarts,",
               margin + "and a good deal more words than one line holds"};
    // A margin of 24 blanks plus 60 letters is 84 characters, past the 79 width: the word is not
    // split but gets a line of its own, and wrapping resumes after it.
    QTest::newRow("a word longer than the column's width")
        << QStringList{"x"} << ""
        << "a " + QString(60, QLatin1Char('w')) + " b"
        << QStringList{"  -x                    a", margin + QString(60, QLatin1Char('w')),
                       margin + "b"};
}

void tst_HelpText::optionLines()
{
    QFETCH(QStringList, names);
    QFETCH(QString, value);
    QFETCH(QString, description);
    QFETCH(QStringList, lines);
    HelpText help(QStringLiteral("prog"));
    help.addOptions(OptionTable(
        {{QStringLiteral("Options"), {QCommandLineOption(names, description, value)}}}));
    // A single group yields its title, a colon and a newline, then its lines, with a newline after
    // the last and no blank line following.
    QCOMPARE(help.text(),
             QLatin1String("Options:\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void tst_HelpText::wholeText()
{
    QCommandLineOption hidden(QStringLiteral("hidden"), QStringLiteral("not shown"));
    hidden.setFlags(QCommandLineOption::HiddenFromHelp);
    // hidden carries HiddenFromHelp, so the expected text below has no line for it even though it
    // sits in the first group.
    const OptionTable shown({
        {QStringLiteral("Options"),
         {QCommandLineOption(QStringLiteral("server"), QStringLiteral("serve")), hidden}},
        {QStringLiteral("More options"),
         {QCommandLineOption(QStringLiteral("max"), QStringLiteral("at most N"),
                             QStringLiteral("N"))}},
    });

    HelpText help(QStringLiteral("prog"));
    // synopsisOf gives an option's names and value name, here "--server" and "--max N", which this
    // usage line puts together.
    help.addUsage(shown.synopsisOf(QStringLiteral("server")) + QStringLiteral(" [") +
                  shown.synopsisOf(QStringLiteral("max")) + QLatin1Char(']'));
    help.addUsage(QStringLiteral("HOST"));
    help.addParagraph(QStringLiteral("A paragraph   with  blanks\nand a break that become single "
                                     "blanks, long enough to be wrapped at seventy-nine "
                                     "columns."));
    help.addOptions(shown);
    // The first usage line begins "Usage: prog" and each later one "  or:  prog"; blank lines
    // separate the usage, the paragraph and each option group, and the paragraph's runs of blanks
    // and line breaks collapse to single blanks before wrapping.
    QCOMPARE(help.text(),
             QStringLiteral(
                 "Usage: prog --server [--max N]\n"
                 "  or:  prog HOST\n"
                 "\n"
                 "A paragraph with blanks and a break that become single blanks, long enough to\n"
                 "be wrapped at seventy-nine columns.\n"
                 "\n"
                 "Options:\n"
                 "  --server              serve\n"
                 "\n"
                 "More options:\n"
                 "  --max N               at most N\n"));
}

void tst_HelpText::tableSetsUpTheParser()
{
    const OptionTable table({
        {QStringLiteral("A"),
         {QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                             QStringLiteral("help"))}},
        {QStringLiteral("B"),
         {QCommandLineOption(QStringLiteral("port"), QStringLiteral("port"), QStringLiteral("N"))}},
    });
    QCOMPARE(table.options().size(), 2);
    // Looking an option up by its short name still gives every name of that option, joined by a
    // comma.
    QCOMPARE(table.synopsisOf(QStringLiteral("h")), QStringLiteral("-h, --help"));
    QCOMPARE(table.synopsisOf(QStringLiteral("port")), QStringLiteral("--port N"));
    QCommandLineParser parser;
    table.addTo(parser);
    QVERIFY(parser.parse({QStringLiteral("prog"), QStringLiteral("-h"), QStringLiteral("--port"),
                          QStringLiteral("7")}));
    QVERIFY(parser.isSet(QStringLiteral("help")));
    QCOMPARE(parser.value(QStringLiteral("port")), QStringLiteral("7"));
    // A name absent from the table makes parse return false.
    QVERIFY(!parser.parse({QStringLiteral("prog"), QStringLiteral("--other")}));
}

QTEST_GUILESS_MAIN(tst_HelpText)
#include "tst_helptext.moc"
