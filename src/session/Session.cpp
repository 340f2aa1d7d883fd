#include "Session.h"

#include "Network.h"
#include "StateKeeper.h"

namespace {

// The one place that tells what kind of peer a slot holds: the browser gateway names the
// peers it brings "web HOST:PORT"; every other peer came over TCP.
PeerKind kindOf(const QString &address)
{
    return address.startsWith(QLatin1String("web ")) ? PeerKind::Web : PeerKind::Tcp;
}

} // namespace

Session::Session(QObject *parent) : QObject(parent), m_network(std::make_unique<Network>(m_canvas))
{
    Network *network = m_network.get();
    RoomCounters &counters = network->counters();
    connect(network, &Network::statusChanged, this, &Session::onStatus);
    connect(network, &Network::clientError, this, &Session::clientError);
    connect(network, &Network::listenFailed, this, &Session::listenFailed);
    connect(network, &Network::peerJoined, this,
            [this, &counters](int index, const QString &address, int count) {
                m_peers.insert(index, {address, kindOf(address)});
                counters.joined();
                emit peerJoined(index, address, count);
            });
    connect(network, &Network::peerLeft, this, [this, &counters](int index, int count) {
        counters.left();
        emit peerLeft(index, m_peers.take(index).address, count);
    });
    connect(network, &Network::peerFailed, this,
            [this, &counters](int index, const QString &description) {
                counters.left();
                emit peerFailed(index, m_peers.take(index).address, description);
            });
    connect(network, &Network::slotDropped, this, [this, &counters](int index, DropReason reason) {
        counters.dropped(reason);
        emit peerDropped(index, m_peers.take(index).address, reason);
    });
    connect(network, &Network::turnedAway, this, &Session::turnedAway);
}

Session::~Session()
{
    // The keeper watches the canvas and the network, so it goes first.
    m_keeper.reset();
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
    m_maxClients = clients > 0 ? clients : 0;
    m_network->setMaxClients(m_maxClients);
}

bool Session::useStateDir(const QString &dir, QString *error)
{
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
    m_network->setIdleTimeout(settings.idleTimeout);
    m_network->setReplayMode(settings.replay);
    m_canvas.setDrawsReceived(settings.drawsPicture());
    return settings.stateDir.isEmpty() || useStateDir(settings.stateDir, error);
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
    if (m_keeper)
        m_keeper->saveNow();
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

bool Session::adoptConnection(int descriptor, const QString &peer)
{
    return m_network->takeConnection(descriptor, peer);
}

void Session::noteTurnedAway(TurnAwayReason reason)
{
    m_network->counters().turnedAway(reason);
}

RoomFigures Session::figures() const
{
    RoomFigures figures = m_network->counters().snapshot();
    for (const Peer &peer : m_peers)
        ++figures.peers[peer.kind];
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
    if (port != m_listeningPort) {
        m_listeningPort = port;
        if (port == 0) {
            m_peers.clear();
            emit listeningEnded();
        } else {
            emit listening(port);
        }
    }
    emit statusChanged(status);
}
