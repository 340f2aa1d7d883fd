#pragma once

#include <QString>
#include <QStringList>

#include <utility>

class OptionTable;

// A program's --help text, laid out as help2man reads it to make the manual page: "Usage:" and
// "  or:" lines, paragraphs, then each group of options under its title with the descriptions
// in one column. No line is longer than Width.
class HelpText
{
public:
    static constexpr int Width = 79;
    static constexpr int DescriptionColumn = 24;

    explicit HelpText(const QString &program) : m_program(program) {}

    // One way to call the program: what follows its name.
    void addUsage(const QString &arguments);
    // Text wrapped at Width, a blank line before the next block.
    void addParagraph(const QString &text);
    void addOptions(const OptionTable &table);
    // Named entries (commands, say) under a title, laid out as options are.
    void addEntries(const QString &title, const QList<std::pair<QString, QString>> &entries);
    // The whole text, ending with a newline.
    QString text() const;

    // `text` broken at blanks into lines of at most `width` characters; a longer word stands on
    // a line of its own.
    static QStringList wrapped(const QString &text, int width);

private:
    // One entry: its name, then its description in the column.
    static QString entry(const QString &name, const QString &description);

    QString m_program;
    QStringList m_usage;
    QStringList m_blocks; // each ends with a newline
};
