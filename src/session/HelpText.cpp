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
    const QString margin(DescriptionColumn, QLatin1Char(' '));
    for (const OptionTable::Group &group : table.groups()) {
        QString block = group.title + QLatin1String(":\n");
        for (const QCommandLineOption &option : group.options) {
            if (option.flags() & QCommandLineOption::HiddenFromHelp)
                continue;
            const QString names = QLatin1String("  ") + OptionTable::synopsis(option);
            const QStringList lines = wrapped(option.description(), Width - DescriptionColumn);
            if (lines.isEmpty()) {
                block += names + QLatin1Char('\n');
                continue;
            }
            // Two blanks at least between the names and the description, or help2man takes
            // them for one another; names too long for that put the description below.
            if (names.size() + 2 <= DescriptionColumn)
                block += names.leftJustified(DescriptionColumn) + lines.first();
            else
                block += names + QLatin1Char('\n') + margin + lines.first();
            block += QLatin1Char('\n');
            for (qsizetype i = 1; i < lines.size(); ++i)
                block += margin + lines[i] + QLatin1Char('\n');
        }
        m_blocks << block;
    }
}

QString HelpText::text() const
{
    QString text;
    for (qsizetype i = 0; i < m_usage.size(); ++i) {
        text += (i == 0 ? QLatin1String("Usage: ") : QLatin1String("  or:  ")) + m_program +
                QLatin1Char(' ') + m_usage[i] + QLatin1Char('\n');
    }
    for (const QString &block : m_blocks) {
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
