#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <utility>

class QCommandLineParser;

// A program's options in titled groups. The parser is set up from it and --help lists it, and
// the manual page is made from --help, so the three cannot tell different stories.
class OptionTable
{
public:
    struct Group
    {
        QString title; // "Options", or what sets the group apart
        QList<QCommandLineOption> options;
    };

    explicit OptionTable(QList<Group> groups) : m_groups(std::move(groups)) {}

    const QList<Group> &groups() const { return m_groups; }
    // Every option of every group, in order.
    QList<QCommandLineOption> options() const;
    // The synopsis of the option named `name` (a long or a short name) in this table.
    QString synopsisOf(const QString &name) const;
    void addTo(QCommandLineParser &parser) const;

    // The option as a command line writes it: "--port N", "-h, --help".
    static QString synopsis(const QCommandLineOption &option);

private:
    QList<Group> m_groups;
};
