#pragma once

#include "AddressRange.h"
#include "FlowLimiter.h"
#include "PeerLines.h"
#include "ReplayMode.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

// What a server is started with besides its port, the same for quibbo --server and
// quibbo-server: --state DIR, --max-clients N, --replay lines|picture, the browser's front
// door --web PORT with --web-origin ORIGIN (repeatable), and who may come in as what:
// --max-per-address N, --trust-proxy ADDRESS, --join-key-file FILE, --view-key-file FILE,
// --tcp-allow CIDR and --peer-lines all|drawing; --metrics [ADDRESS:]PORT; the host's control
// socket --control PATH; each peer's flow: --rate LINES, --burst LINES, --rate-bytes BYTES,
// --clear-interval SECONDS; the room's history --journal with --journal-max-mb N. The keys are
// read from their files here and kept in memory only; nothing prints them.
struct ServerSettings
{
    QString stateDir;                      // empty: nothing is kept
    int maxClients = 0;                    // 0: no cap
    int idleTimeout = 200;                 // seconds of silence that end a peer; 0: never
    ReplayMode replay = ReplayMode::Lines; // what a newcomer is sent
    bool web = false;                      // --web given: the page and its WebSocket
    int webPort = 0;                       // with web: the port, 0 for one the system picks
    QStringList webOrigins;                // pages of other origins allowed to join, normalised
    QString controlPath;                   // the control socket's path; empty: none
    bool window = true;                    // a window shows the picture (not quibbo-server)
    int maxPerAddress = 64;                // peers from one address at a time; 0: no cap
    QList<QHostAddress> trustedProxies;    // whose forwarding headers name a browser's address
    QByteArray joinKey;                    // empty: joining needs no key
    QByteArray viewKey;                    // empty: nobody joins as a viewer
    QList<AddressRange> tcpAllow;          // with a join key: TCP from these and loopback only
    std::optional<PeerLines> peerLines;    // as given; see peerLinesRule()
    // Each peer's flow; 0 turns one off. Far above what anybody draws by hand.
    int rate = 500;          // lines a second
    int burst = 2000;        // lines at once above the rate
    int rateBytes = 262144;  // bytes a second
    int clearInterval = 5;   // seconds between two Clear all of one peer
    bool journal = false;    // --journal: every line kept in the state folder's journal/
    int journalMaxMb = 1024; // the journal's bound, oldest segments removed first
    bool metrics = false;                  // --metrics given: /metrics and /healthz over HTTP
    QHostAddress metricsAddress{QHostAddress::LocalHost}; // with metrics: loopback unless told
    int metricsPort = 0;                                  // with metrics: 0 for any free port

    FlowLimiter::Limits flowLimits() const { return {rate, burst, rateBytes, clearInterval}; }

    // What peers may send: as given, else drawing lines only once a join key keeps the room
    // for invited people, every line otherwise.
    PeerLines peerLinesRule() const
    {
        return peerLines.value_or(joinKey.isEmpty() ? PeerLines::All : PeerLines::Drawing);
    }

    // Whether the server needs its picture at all: for a window, a state folder, picture
    // replays, or a control socket (whose undo-clear puts back a picture it has drawn).
    // Otherwise received lines are only relayed, never drawn.
    bool drawsPicture() const
    {
        return window || !stateDir.isEmpty() || replay == ReplayMode::Picture ||
               !controlPath.isEmpty();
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

// The longest path a Unix socket can have, in bytes (sun_path less its final zero).
constexpr int MaxSocketPath = 107;

// A plain decimal number from `low` to `high`, or -1 for anything else (signs, blanks,
// exponents, other digits).
int wholeNumberIn(const QString &text, int low, int high);

// Where to listen, as "PORT" or ":PORT" (loopback), "ADDRESS:PORT" or "[IPv6]:PORT"; false
// for anything else, or a port past 65535.
bool readEndpoint(const QString &text, QHostAddress *address, int *port);
