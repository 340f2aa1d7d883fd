/*
 * Builds a --help text from usage lines and blocks. Paragraphs are word-wrapped at Width, and
 * option groups become titled lists whose descriptions start at DescriptionColumn. Options flagged
 * HiddenFromHelp are left out, and text() joins everything.
 */
#include "HelpText.h"

#include "OptionTable.h"

void HelpText::addUsage(const QString &arguments)
{
    m_usage << arguments;
}

void HelpText::addParagraph(const QString &text)
{
    m_blocks << wrapped(text, Width).join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void HelpText::addOptions(const OptionTable &table)
{
    for (const OptionTable::Group &group : table.groups()) {
        QList<std::pair<QString, QString>> entries;
        for (const QCommandLineOption &option : group.options) {
            if (!(option.flags() & QCommandLineOption::HiddenFromHelp))
                entries.append({OptionTable::synopsis(option), option.description()});
        }
        addEntries(group.title, entries);
    }
}

void HelpText::addEntries(const QString &title, const QList<std::pair<QString, QString>> &entries)
{
    QString block = title + QLatin1String(":\n");
    for (const auto &[name, description] : entries)
        block += entry(name, description);
    m_blocks << block;
}

QString HelpText::entry(const QString &name, const QString &description)
{
    // Descriptions are wrapped at 55 characters, the width left after the column. A name of 19
    // characters, its two leading blanks included, fits and is padded to column 24. One of 23
    // would leave a single blank, so its description starts on the next line after 24 spaces.
    const QString margin(DescriptionColumn, QLatin1Char(' '));
    const QString names = QLatin1String("  ") + name;
    const QStringList lines = wrapped(description, Width - DescriptionColumn);
    // An empty or blank description leaves the names alone on their line.
    if (lines.isEmpty())
        return names + QLatin1Char('\n');
    // Two blanks at least between the names and the description, or help2man takes them for
    // one another; names too long for that put the description below.
    QString text;
    if (names.size() + 2 <= DescriptionColumn)
        text = names.leftJustified(DescriptionColumn) + lines.first();
    else
        text = names + QLatin1Char('\n') + margin + lines.first();
    text += QLatin1Char('\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        text += margin + lines[i] + QLatin1Char('\n');
    return text;
}

QString HelpText::text() const
{
    QString text;
    // "Usage: " and "  or:  " are both seven characters, so every program name starts in the same
    // column.
    for (qsizetype i = 0; i < m_usage.size(); ++i) {
        text += (i == 0 ? QLatin1String("Usage: ") : QLatin1String("  or:  ")) + m_program +
                QLatin1Char(' ') + m_usage[i] + QLatin1Char('\n');
    }
    for (const QString &block : m_blocks) {
        // Blocks are separated by a blank line, as is the usage from the first block; with no
        // usage, nothing precedes the first block.
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += block;
    }
    return text;
}

QStringList HelpText::wrapped(const QString &text, int width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A line breaks only when it already holds a word, so a word longer than width stands
        // alone. With width 10, "aaaa bbbbb cc" gives "aaaa bbbbb" (4 + 1 + 5 = 10) and "cc".
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}
