/*
 * Runs a server session. It hands settings to the network and canvas, can attach a state keeper,
 * starts and shuts down the network, and turns network signals into log lines. A table from slot
 * index to peer address lets later log lines name the peer: it is filled on a join, an entry is
 * taken out on a leave, a failure or a drop, and the table is cleared when listening ends.
 */
#include "Session.h"

#include "LogCategories.h"
#include "StateKeeper.h"

namespace {

QString clientsText(int count)
{
    // The singular form is used for exactly one client.
    return count == 1 ? QStringLiteral("1 client") : QStringLiteral("%1 clients").arg(count);
}

QString why(DropReason reason)
{
    switch (reason) {
    case DropReason::LineTooLong:
        return QStringLiteral("line too long");
    case DropReason::Backlog:
        return QStringLiteral("backlog over its bound");
    case DropReason::Budget:
        return QStringLiteral("the server's output budget is spent");
    }
    // Reached only for a value outside the three reasons handled above; it gives an empty text.
    return QString();
}

} // namespace

Session::Session(QObject *parent) : QObject(parent)
{
    connect(&m_network, &Network::statusChanged, this, &Session::onStatus);
    connect(&m_network, &Network::peerJoined, this, &Session::onJoined);
    connect(&m_network, &Network::peerLeft, this, &Session::onLeft);
    connect(&m_network, &Network::peerFailed, this, &Session::onFailed);
    connect(&m_network, &Network::slotDropped, this, &Session::onEnded);
    connect(&m_network, &Network::turnedAway, this, &Session::onTurnedAway);
}

Session::~Session()
{
    // The keeper watches the canvas and the network, so it goes first.
    m_keeper.reset();
}

void Session::setListenAddress(const QHostAddress &address)
{
    m_listenAddress = address;
    m_network.setListenAddress(address);
}

void Session::setMaxClients(int clients)
{
    // A zero or negative count becomes 0, meaning no cap.
    m_maxClients = clients > 0 ? clients : 0;
    m_network.setMaxClients(m_maxClients);
}

bool Session::useStateDir(const QString &dir, QString *error)
{
    // The keeper is kept only if it starts; on failure any earlier keeper stays and `error` holds
    // the reason.
    auto keeper = std::make_unique<StateKeeper>(dir, m_canvas, m_network);
    if (!keeper->start(error))
        return false;
    m_keeper = std::move(keeper);
    return true;
}

bool Session::configure(const ServerSettings &settings, QString *error)
{
    setMaxClients(settings.maxClients);
    m_network.setReplayMode(settings.replay);
    m_canvas.setDrawsReceived(settings.drawsPicture());
    // With no state folder this is true at once, and no keeper is made.
    return settings.stateDir.isEmpty() || useStateDir(settings.stateDir, error);
}

void Session::start()
{
    m_network.SockStart();
}

void Session::shutdown(const QString &why)
{
    // Mode 0 is the client, so only a server logs its shutdown.
    if (m_network.Mode() != 0)
        qCInfo(logServer).noquote() << "shutting down:" << why;
    // The keeper saves before Unload() ends every slot.
    if (m_keeper)
        m_keeper->saveNow();
    m_network.Unload();
}

void Session::onStatus()
{
    // Every start of listening ends with a status, and every end of it (slot 0 ended) too.
    const quint16 port = m_network.Mode() != 0 ? m_network.ListeningPort() : 0;
    // Statuses arrive often, but only a change of port is logged; repeated statuses while
    // listening on 1300 log one line.
    if (port == m_loggedPort)
        return;
    m_loggedPort = port;
    // Port 0 means listening has ended, so the recorded peers are forgotten.
    if (port == 0) {
        m_peers.clear();
        return;
    }
    QString text = QStringLiteral("listening on %1, port %2").arg(addressText()).arg(port);
    if (m_maxClients > 0)
        text += QStringLiteral(", at most %1").arg(clientsText(m_maxClients));
    qCInfo(logServer).noquote() << text;
}

void Session::onJoined(int index, const QString &address, int count)
{
    m_peers.insert(index, address);
    qCInfo(logPeer).noquote() << address << "joined; count" << count;
}

void Session::onLeft(int index, int count)
{
    // take() removes the entry; an index that was never recorded yields a default-constructed,
    // empty text.
    qCInfo(logPeer).noquote() << m_peers.take(index) << "left; count" << count;
}

void Session::onFailed(int index, const QString &description)
{
    qCInfo(logPeer).noquote() << m_peers.take(index) << "left on an error:" << description;
}

void Session::onEnded(int index, DropReason reason)
{
    qCWarning(logPeer).noquote() << m_peers.take(index) << "ended by the server:" << why(reason);
}

void Session::onTurnedAway(const QString &address, const QString &why)
{
    qCWarning(logPeer).noquote() << address << "turned away:" << why;
}

QString Session::addressText() const
{
    // Listening on Any covers both protocols, so it is named that way instead of by its address
    // text.
    if (m_listenAddress == QHostAddress(QHostAddress::Any))
        return QStringLiteral("every IPv4 and IPv6 address");
    return m_listenAddress.toString();
}
