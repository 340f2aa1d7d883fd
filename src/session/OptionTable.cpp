/*
 * Joins the titled option groups into one list for the parser and writes each option as a command
 * line would, so the parser setup and the help text both come from the one table.
 */
#include "OptionTable.h"

#include <QCommandLineParser>

QList<QCommandLineOption> OptionTable::options() const
{
    QList<QCommandLineOption> all;
    for (const Group &group : m_groups)
        all += group.options;
    return all;
}

QString OptionTable::synopsisOf(const QString &name) const
{
    for (const Group &group : m_groups) {
        for (const QCommandLineOption &option : group.options) {
            if (option.names().contains(name))
                return synopsis(option);
        }
    }
    // A name found in no group is a programming error: debug builds stop here, and release builds
    // return an empty synopsis.
    Q_ASSERT_X(false, "OptionTable::synopsisOf", "no such option");
    return QString();
}

void OptionTable::addTo(QCommandLineParser &parser) const
{
    parser.addOptions(options());
}

QString OptionTable::synopsis(const QCommandLineOption &option)
{
    QStringList names;
    // One-character names take a single dash, so the names "h" and "help" give "-h, --help".
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QLatin1String("-") : QLatin1String("--")) + name;
    QString text = names.join(QLatin1String(", "));
    if (!option.valueName().isEmpty())
        text += QLatin1Char(' ') + option.valueName();
    return text;
}
