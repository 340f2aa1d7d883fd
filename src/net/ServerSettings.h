#pragma once

#include "ReplayMode.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

// What a server is started with besides its port, the same for quibbo --server and
// quibbo-server: --state DIR, --max-clients N and --replay lines|picture.
struct ServerSettings
{
    QString stateDir;                      // empty: nothing is kept
    int maxClients = 0;                    // 0: no cap
    ReplayMode replay = ReplayMode::Lines; // what a newcomer is sent
    bool window = true;                    // a window shows the picture (not quibbo-server)

    // Whether the server needs its picture at all: for a window, a state folder or picture
    // replays. Otherwise received lines are only relayed, never drawn.
    bool drawsPicture() const
    {
        return window || !stateDir.isEmpty() || replay == ReplayMode::Picture;
    }

    // The three options, for a command-line parser.
    static QList<QCommandLineOption> options();
    // Whether the parser saw any of them.
    static bool anySet(const QCommandLineParser &parser);
    // Takes their values from the parser: an empty text when they are fine, otherwise what
    // is wrong, in one line.
    QString read(const QCommandLineParser &parser);
};

// A plain decimal number from `low` to `high`, or -1 for anything else (signs, blanks,
// exponents, other digits).
int wholeNumberIn(const QString &text, int low, int high);
