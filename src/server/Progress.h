#pragma once

#include <QString>

// How far a long job is, on stderr: a bar redrawn in place on a terminal, otherwise a line
// at every tenth, so a log file gets ten lines whatever the length.
class Progress
{
public:
    Progress(const QString &what, int total);
    void reached(int done);
    void finished();

private:
    QString m_what;
    int m_total;
    bool m_terminal;
    int m_shown = -1; // the percentage (terminal) or tenth (otherwise) last shown
};
