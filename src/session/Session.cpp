/*
 * Wires a Network, built around the session's own canvas, to the session's typed signals, and
 * keeps a table of peer records keyed by slot that gives each joiner a lasting id, its name and
 * its join time. Records are added when a peer joins and taken out when it leaves, fails or is
 * dropped. Moderation finds slots through these records and ends them through the Network, whose
 * drop event then removes the record. configure applies the settings in a fixed order: the peer
 * table, the network, the canvas, the state folder and then the journal.
 */
#include "Session.h"

#include "ClearUndo.h"
#include "Journal.h"
#include "JournalReader.h"
#include "Network.h"
#include "PeerName.h"
#include "PeerTable.h"
#include "StateKeeper.h"
#include "net/PeerAddress.h"

#include <algorithm>

// The header declares m_canvas before m_network, so the canvas already exists when the Network is
// handed a reference to it.
Session::Session(QObject *parent) : QObject(parent), m_network(std::make_unique<Network>(m_canvas))
{
    Network *network = m_network.get();
    // The lambdas below capture this reference, which belongs to the network that emits to them,
    // so it lives as long as they can be called.
    RoomCounters &counters = network->counters();
    connect(network, &Network::statusChanged, this, &Session::onStatus);
    connect(network, &Network::clientError, this, &Session::clientError);
    connect(network, &Network::listenFailed, this, &Session::listenFailed);
    connect(network, &Network::peerJoined, this,
            [this, &counters](int index, const QString &address, int count) {
                // Ids come from a counter that only grows, so they start at 1 and are never reused
                // even when a slot is: if slot 3 empties and the second joiner takes it, that
                // joiner gets id 2.
                m_peers.insert(index, {++m_lastPeerId, address, QDateTime::currentDateTimeUtc()});
                counters.joined();
                if (m_journal)
                    m_journal->setPeer(index, quint32(m_lastPeerId));
                emit peerJoined(index, address, count);
            });
    connect(network, &Network::peerLeft, this, [this, &counters](int index, int count) {
        counters.left();
        // take removes the record and returns its name; for a slot with no record it returns a
        // default record, so the name is empty.
        emit peerLeft(index, m_peers.take(index).name, count);
    });
    connect(network, &Network::peerFailed, this,
            [this, &counters](int index, const QString &description) {
                counters.left();
                emit peerFailed(index, m_peers.take(index).name, description);
            });
    connect(network, &Network::slotDropped, this, [this, &counters](int index, DropReason reason) {
        counters.dropped(reason);
        emit peerDropped(index, m_peers.take(index).name, reason);
    });
    connect(network, &Network::turnedAway, this, &Session::turnedAway);
    connect(network, &Network::refused, this, &Session::peerRefused);
    connect(network, &Network::lineRefused, this,
            [this](int index, LineRefusal reason, const QByteArray &code) {
                // value, not take: a refused line leaves the peer connected, so its record has to
                // stay.
                emit peerLineRefused(index, m_peers.value(index).name, reason, code);
            });
    connect(network, &Network::bannedAway, this, &Session::bannedAway);
    connect(network, &Network::clearedBy, this, [this](int index) {
        // A clear from a slot with no record emits nothing, because the peer's id would be
        // unknown.
        const auto peer = m_peers.constFind(index);
        if (peer != m_peers.constEnd())
            emit peerCleared(peer->id, peer->name);
    });
    connect(network, &Network::peerThrottled, this, &Session::peerThrottled);
}

Session::~Session()
{
    // The keeper watches the canvas and the network, so it goes first.
    m_keeper.reset();
    // The network lets go of the journal before the journal is destroyed, so it never holds a
    // pointer to a deleted object.
    m_network->setJournal(nullptr);
    m_journal.reset();
    m_network.reset();
}

Role Session::role() const
{
    return m_network->role();
}

void Session::setRole(Role role)
{
    m_network->setRole(role);
}

QString Session::server() const
{
    return m_network->Server();
}

void Session::setServer(const QString &host)
{
    m_network->setServer(host);
}

int Session::port() const
{
    return m_network->Port();
}

void Session::setPort(int port)
{
    m_network->setPort(port);
}

void Session::setListenAddress(const QHostAddress &address)
{
    m_listenAddress = address;
    m_network->setListenAddress(address);
}

void Session::setMaxClients(int clients)
{
    // Negative values become 0, which means no cap, the same as 0 itself.
    m_maxClients = clients > 0 ? clients : 0;
    m_network->setMaxClients(m_maxClients);
}

bool Session::useStateDir(const QString &dir, QString *error)
{
    // The keeper is connected before start, so anything start reports already reaches the
    // session's signals. If start fails, the keeper is destroyed and any earlier m_keeper stays as
    // it was.
    auto keeper = std::make_unique<StateKeeper>(dir, m_canvas, *m_network);
    connect(keeper.get(), &StateKeeper::saved, this, &Session::stateSaved);
    connect(keeper.get(), &StateKeeper::saveFailed, this, &Session::stateSaveFailed);
    connect(keeper.get(), &StateKeeper::nothingSaved, this, &Session::stateNothingSaved);
    connect(keeper.get(), &StateKeeper::restored, this, &Session::stateRestored);
    connect(keeper.get(), &StateKeeper::damaged, this, &Session::stateDamaged);
    if (!keeper->start(error))
        return false;
    m_keeper = std::move(keeper);
    return true;
}

bool Session::configure(const ServerSettings &settings, QString *error)
{
    setMaxClients(settings.maxClients);
    PeerTable &peers = m_network->peers();
    peers.setMaxPerAddress(settings.maxPerAddress);
    // TCP is restricted only when a join key exists; tcpAllow is passed either way.
    peers.setTcpRestricted(!settings.joinKey.isEmpty());
    peers.setTcpAllowed(settings.tcpAllow);
    peers.setPeerLines(settings.peerLinesRule());
    m_network->setIdleTimeout(settings.idleTimeout);
    m_network->setReplayMode(settings.replay);
    // When nothing needs the picture, received lines are only relayed and never drawn.
    m_canvas.setDrawsReceived(settings.drawsPicture());
    setFlowLimits(settings.flowLimits());
    if (!settings.stateDir.isEmpty() && !useStateDir(settings.stateDir, error))
        return false;
    // After the state folder: the journal starts from the picture it restored.
    return !settings.journal || useJournal(settings.stateDir + QStringLiteral("/journal"),
                                           qint64(settings.journalMaxMb) * 1024 * 1024, error);
}

bool Session::useJournal(const QString &dir, qint64 maxBytes, QString *error)
{
    auto journal = std::make_unique<Journal>(dir, maxBytes, m_canvas);
    connect(journal.get(), &Journal::opened, this,
            [this, maxBytes](const QString &folder, int segments) {
                emit journalOpened(folder, segments, maxBytes);
            });
    connect(journal.get(), &Journal::tailCut, this, &Session::journalTailCut);
    connect(journal.get(), &Journal::segmentRemoved, this, &Session::journalSegmentRemoved);
    connect(journal.get(), &Journal::failed, this, &Session::journalFailed);
    connect(journal.get(), &Journal::resumed, this, &Session::journalResumed);
    if (!journal->start(error))
        return false;
    // Peers that joined before the journal existed are registered here; the peerJoined handler
    // covers only those who come later.
    for (auto it = m_peers.constBegin(); it != m_peers.constEnd(); ++it)
        journal->setPeer(it.key(), quint32(it->id));
    m_journal = std::move(journal);
    // The network gets a plain pointer while the session keeps ownership, which is why the
    // destructor clears it first.
    m_network->setJournal(m_journal.get());
    return true;
}

bool Session::rewind(qint64 timeMs, QString *why)
{
    if (!m_journal) {
        *why = QStringLiteral("no journal");
        return false;
    }
    if (!isServer()) {
        *why = QStringLiteral("not a server");
        return false;
    }
    // The files hold every line up to now, or the rewind would miss the latest.
    if (!m_journal->sync()) {
        *why = QStringLiteral("the journal is behind its writes");
        return false;
    }
    // A blank canvas is rebuilt from the journal files up to timeMs and then sent to everybody.
    Canvas past;
    if (!JournalReader::pictureAt(m_journal->dir(), timeMs, past, why))
        return false;
    if (!m_network->BringBack(past.pixels())) {
        *why = QStringLiteral("not a server");
        return false;
    }
    emit rewound(QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC));
    return true;
}

void Session::start()
{
    m_network->SockStart();
}

void Session::send(const QByteArray &line)
{
    m_network->SockSend(line);
}

void Session::clearAll()
{
    // The server's own clear is announced before the network clears, so the log names who cleared.
    if (isServer())
        emit serverCleared();
    m_network->ClearAll();
}

void Session::disconnectAll()
{
    m_network->Disconnect();
}

void Session::unload()
{
    m_network->Unload();
}

void Session::shutdown(const QString &why)
{
    if (isServer())
        emit shuttingDown(why);
    // The room is saved and the journal synced before any connection ends.
    if (m_keeper)
        m_keeper->saveNow();
    if (m_journal)
        m_journal->sync(); // on the disk before the process ends, told or not
    m_network->Unload();
}

int Session::count() const
{
    return m_network->ConnCount();
}

quint16 Session::listeningPort() const
{
    return m_network->ListeningPort();
}

bool Session::adoptConnection(int descriptor, const PeerOrigin &origin, const WebSocketLink *link)
{
    return m_network->takeConnection(descriptor, origin, link);
}

PeerKind Session::peerKind(int id) const
{
    return m_network->peers().kind(id);
}

QString Session::peerName(int id) const
{
    return m_network->peers().origin(id).name;
}

QString Session::peerAddress(int id) const
{
    const PeerOrigin &origin = m_network->peers().origin(id);
    // A null host gives an empty text, and peers() then falls back on the address inside the
    // record's name.
    return origin.host.isNull() ? QString() : PeerAddress::text(origin.host, origin.port);
}

QHostAddress Session::peerHost(int id) const
{
    return m_network->peers().origin(id).host;
}

const PeerTable &Session::peerRules() const
{
    return m_network->peers();
}

QList<PeerSummary> Session::peers() const
{
    QList<PeerSummary> list;
    if (!isServer())
        return list;
    for (auto it = m_peers.constBegin(); it != m_peers.constEnd(); ++it) {
        // Kind and address as the room's rules know them: a browser behind a trusted proxy
        // has the address it was forwarded from.
        PeerSummary peer;
        peer.id = it->id;
        peer.kind = peerKind(it.key());
        peer.address = peerAddress(it.key());
        if (peer.address.isEmpty())
            peer.address = PeerName::parse(it->name).address;
        peer.joined = it->joined;
        peer.linesSent = m_network->LinesFrom(it.key());
        peer.throttledSeconds = throttledSeconds(it.key());
        list.append(peer);
    }
    // Ids only grow, so sorting by id lists the peers in the order they joined.
    std::sort(list.begin(), list.end(),
              [](const PeerSummary &a, const PeerSummary &b) { return a.id < b.id; });
    return list;
}

bool Session::kick(int id)
{
    // Records are keyed by slot, so finding an id takes a linear search.
    for (auto it = m_peers.constBegin(); it != m_peers.constEnd(); ++it) {
        if (it->id != id)
            continue;
        const int slot = it.key();
        emit peerKicked(id, it->name);
        m_network->EndSlot(slot, DropReason::Kicked); // its record goes with the event
        return true;
    }
    return false;
}

Session::BanOutcome Session::ban(const QHostAddress &address, int minutes)
{
    BanOutcome outcome;
    const QHostAddress host = canonicalHost(address);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Durations below one minute become one: 0 or -5 give now plus 60 seconds. The value is
    // widened before it is multiplied by 60.
    outcome.until = now.addSecs(qint64(std::max(minutes, 1)) * 60);
    // When the address is null or the ban list refuses it, done stays false, but until is still
    // filled in.
    if (host.isNull() || !m_network->bans().add(host, outcome.until, now))
        return outcome;
    outcome.done = true;
    saveBans();
    // Ending a slot takes its record, so the slots are gathered first.
    QList<int> doomed;
    for (auto it = m_peers.constBegin(); it != m_peers.constEnd(); ++it) {
        // Both sides are compared in canonical form, matching the form the ban was stored in.
        if (canonicalHost(peerHost(it.key())) == host)
            doomed.append(it.key());
    }
    outcome.ended = int(doomed.size());
    // The ban is announced before the slots end, so the log shows it ahead of the drops it causes.
    emit addressBanned(host.toString(), outcome.until, outcome.ended);
    for (int slot : doomed)
        m_network->EndSlot(slot, DropReason::Banned);
    return outcome;
}

bool Session::unban(const QHostAddress &address)
{
    // The address is put in the same canonical form as in ban, so any spelling of it lifts the
    // ban.
    const QHostAddress host = canonicalHost(address);
    if (!m_network->bans().remove(host, QDateTime::currentDateTimeUtc()))
        return false;
    saveBans();
    emit addressUnbanned(host.toString());
    return true;
}

QList<BanList::Ban> Session::bans() const
{
    return m_network->bans().list(QDateTime::currentDateTimeUtc());
}

bool Session::undoClear()
{
    // Because of the short-circuit, a client never reaches the network's UndoClear.
    if (!isServer() || !m_network->UndoClear())
        return false;
    emit clearUndone(keptClears());
    return true;
}

int Session::keptClears() const
{
    return m_network->clearUndo().kept();
}

void Session::saveBans()
{
    if (m_keeper)
        m_keeper->saveBans();
}

void Session::setFlowLimits(const FlowLimiter::Limits &limits)
{
    m_network->setFlowLimits(limits);
}

const FlowLimiter::Limits &Session::flowLimits() const
{
    return m_network->flow().limits();
}

bool Session::isThrottled(int id) const
{
    return m_network->flow().throttled(id);
}

FlowLimit Session::throttleCause(int id) const
{
    return m_network->flow().cause(id);
}

double Session::throttledSeconds(int id) const
{
    return m_network->flow().throttledSeconds(id);
}

void Session::noteTurnedAway(TurnAwayReason reason)
{
    m_network->counters().turnedAway(reason);
}

RoomFigures Session::figures() const
{
    RoomFigures figures = m_network->counters().snapshot();
    // The flow limiter's held time is added on top of the total kept in the counters.
    figures.throttledSeconds += m_network->flow().heldSecondsInAll();
    const PeerTable &table = m_network->peers();
    for (auto it = m_peers.constBegin(); it != m_peers.constEnd(); ++it)
        ++figures.peers[table.kind(it.key())];
    return figures;
}

QString Session::saveFailure() const
{
    return m_keeper ? m_keeper->lastFailure() : QString();
}

void Session::onStatus(const RoomStatus &status)
{
    // Every start of listening ends with a status, and every end of it (slot 0 ended) too.
    const quint16 port = isServer() ? m_network->ListeningPort() : 0;
    // Only a change of port emits anything; repeated statuses with the same port emit
    // statusChanged alone.
    if (port != m_listeningPort) {
        m_listeningPort = port;
        if (port == 0) {
            // Once listening ends no slot remains, so every record is dropped while the id counter
            // keeps counting.
            m_peers.clear();
            emit listeningEnded();
        } else {
            emit listening(port);
        }
    }
    emit statusChanged(status);
}
