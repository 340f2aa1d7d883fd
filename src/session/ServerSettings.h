#pragma once

#include "ReplayMode.h"

#include <QCommandLineOption>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

class QCommandLineParser;

// What a server is started with besides its port, the same for quibbo --server and
// quibbo-server: --state DIR, --max-clients N, --replay lines|picture, the browser's front
// door --web PORT with --web-origin ORIGIN (repeatable), and --metrics [ADDRESS:]PORT.
struct ServerSettings
{
    QString stateDir;                      // empty: nothing is kept
    int maxClients = 0;                    // 0: no cap
    int idleTimeout = 200;                 // seconds of silence that end a peer; 0: never
    ReplayMode replay = ReplayMode::Lines; // what a newcomer is sent
    bool web = false;                      // --web given: the page and its WebSocket
    int webPort = 0;                       // with web: the port, 0 for one the system picks
    QStringList webOrigins;                // pages of other origins allowed to join, normalised
    bool metrics = false;                  // --metrics given: /metrics and /healthz over HTTP
    QHostAddress metricsAddress{QHostAddress::LocalHost}; // with metrics: loopback unless told
    int metricsPort = 0;                                  // with metrics: 0 for any free port
    bool window = true; // a window shows the picture (not quibbo-server)

    // Whether the server needs its picture at all: for a window, a state folder or picture
    // replays. Otherwise received lines are only relayed, never drawn.
    bool drawsPicture() const
    {
        return window || !stateDir.isEmpty() || replay == ReplayMode::Picture;
    }

    // The options with their descriptions, for a command-line parser and its --help.
    static QList<QCommandLineOption> options();
    // Whether the parser saw any of them.
    static bool anySet(const QCommandLineParser &parser);
    // Takes their values from the parser: an empty text when they are fine, otherwise what
    // is wrong, in one line.
    QString read(const QCommandLineParser &parser);
};

// An origin as a browser sends it ("http://host[:port]" or https), normalised (lower-case
// host, no default port); empty when the text is not one.
QString normalisedOrigin(const QString &text);

// A plain decimal number from `low` to `high`, or -1 for anything else (signs, blanks,
// exponents, other digits).
int wholeNumberIn(const QString &text, int low, int high);

// Where to listen, as "PORT" or ":PORT" (loopback), "ADDRESS:PORT" or "[IPv6]:PORT"; false
// for anything else, or a port past 65535.
bool readEndpoint(const QString &text, QHostAddress *address, int *port);
