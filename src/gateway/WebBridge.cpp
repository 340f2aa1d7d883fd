#include "WebBridge.h"

#include "BoundedSocket.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QWebSocket>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bytes taken from the pair at a time, as a slot takes them from its connection.
constexpr qint64 ReadChunk = 64 * 1024;
// How long a closing WebSocket may take to say goodbye before it is cut.
constexpr int CloseGraceMs = 5000;
// While the pair is left unread, how often the bridge looks whether the slot has ended.
constexpr int HangupCheckMs = 250;

} // namespace

WebBridge::WebBridge(std::unique_ptr<QWebSocket> socket, int descriptor, const QString &peer,
                     QObject *parent)
    : QObject(parent), m_socket(std::move(socket)), m_fd(descriptor), m_peer(peer),
      m_grace(new QTimer(this)), m_hangupCheck(new QTimer(this))
{
    m_hangupCheck->setInterval(HangupCheckMs);
    connect(m_hangupCheck, &QTimer::timeout, this, &WebBridge::checkHangup);
    m_grace->setSingleShot(true);
    connect(m_grace, &QTimer::timeout, this, [this] {
        m_socket->abort();
        onSocketGone();
    });
    m_readable = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    m_writable = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_readable, &QSocketNotifier::activated, this, &WebBridge::onPairReadable);
    connect(m_writable, &QSocketNotifier::activated, this, &WebBridge::onPairWritable);

    QWebSocket *ws = m_socket.get();
    m_connection = ws->findChild<BoundedSocket *>(QString(), Qt::FindDirectChildrenOnly);
    connect(ws, &QWebSocket::textMessageReceived, this, &WebBridge::onText);
    connect(ws, &QWebSocket::binaryMessageReceived, this, &WebBridge::onBinary);
    connect(ws, &QWebSocket::disconnected, this, &WebBridge::onSocketGone);
    connect(ws, &QWebSocket::bytesWritten, this, &WebBridge::onBytesWritten);
    if (ws->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &WebBridge::onSocketGone, Qt::QueuedConnection);
}

WebBridge::~WebBridge()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_socket)
        disconnect(m_socket.get(), nullptr, this, nullptr);
}

void WebBridge::onText(const QString &message)
{
    if (m_refusing || m_fd < 0)
        return;
    const QByteArray bytes = message.toUtf8();
    if (bytes.size() >= MessageLimit) {
        endPeer(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("message too long"));
        return;
    }
    if (bytes.contains('\r') || bytes.contains('\n')) {
        endPeer(QWebSocketProtocol::CloseCodeWrongDatatype,
                QStringLiteral("CR or LF inside a message"));
        return;
    }
    if (m_toSlot.size() + bytes.size() + 2 > PendingLimit) {
        endPeer(QWebSocketProtocol::CloseCodeTooMuchData,
                QStringLiteral("sends faster than the server reads"));
        return;
    }
    m_toSlot += bytes;
    m_toSlot += "\r\n";
    // While the pair is full its writable notifier is on and brings the rest; a send per
    // message meanwhile would only be refused, thousands of times for a flood.
    if (!m_writable->isEnabled())
        writePair();
    if (m_connection && m_toSlot.size() > HoldBytes)
        m_connection->holdReading(true); // writePair lets go once half of it has gone
}

void WebBridge::onBinary()
{
    if (m_refusing)
        return;
    endPeer(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("binary message"));
}

void WebBridge::endPeer(QWebSocketProtocol::CloseCode code, const QString &why)
{
    m_refusing = true;
    emit peerEnded(m_peer, why);
    // The lines before the bad one still reach the slot, as they would from a TCP peer;
    // then the slot sees its connection end.
    closeSocket(code, why);
    if (m_toSlot.isEmpty())
        closePair();
}

void WebBridge::turnAway(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    m_refusing = true;
    closePair();
    closeSocket(code, reason);
}

void WebBridge::onSocketGone()
{
    if (m_socketGone)
        return;
    m_socketGone = true;
    m_grace->stop();
    // Qt itself ends a WebSocket whose message or frame passes the limit set on it, before
    // any of it is buffered whole.
    if (!m_refusing && m_socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        emit peerEnded(m_peer, QStringLiteral("message too long"));
    m_refusing = true;
    // What the browser sent before it left still goes to the slot, then the slot ends.
    if (m_toSlot.isEmpty() || m_fd < 0)
        closePair();
    finishIfDone();
}

void WebBridge::onPairReadable()
{
    if (m_fd < 0)
        return;
    if (m_socketGone || m_socketClosing) {
        m_readable->setEnabled(false);
        return;
    }
    if (m_socket->bytesToWrite() >= SocketBacklog) {
        pause();
        return;
    }
    char buffer[ReadChunk];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        // The slot has ended: the browser is told after the lines it already has.
        closePair();
        closeSocket(m_endCode, QString());
        return;
    }
    qsizetype start = 0;
    const QByteArrayView data(buffer, n);
    for (;;) {
        const qsizetype lf = data.indexOf('\n', start);
        if (lf < 0)
            break;
        QByteArray line = m_partial + data.sliced(start, lf - start).toByteArray();
        m_partial.clear();
        if (line.endsWith('\r'))
            line.chop(1);
        m_socket->sendTextMessage(QString::fromUtf8(line));
        start = lf + 1;
    }
    m_partial += data.sliced(start).toByteArray();
    if (m_partial.size() >= MessageLimit) {
        // The server never sends such a line; cut the connection rather than hold it.
        closePair();
        closeSocket(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("line too long"));
        return;
    }
    if (m_socket->bytesToWrite() >= SocketBacklog)
        pause();
}

void WebBridge::pause()
{
    m_readable->setEnabled(false); // bytesWritten turns it on again
    m_hangupCheck->start();
}

void WebBridge::checkHangup()
{
    if (m_fd < 0 || m_readable->isEnabled()) {
        m_hangupCheck->stop();
        return;
    }
    // Unread bytes hide the end from a read, not from poll.
    pollfd p{m_fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        closePair();
        closeSocket(m_endCode, QString());
    }
}

void WebBridge::onBytesWritten()
{
    if (m_fd >= 0 && !m_socketGone && !m_socketClosing && m_socket->bytesToWrite() < SocketBacklog)
        m_readable->setEnabled(true);
}

void WebBridge::onPairWritable()
{
    writePair();
}

void WebBridge::writePair()
{
    while (m_fd >= 0 && !m_toSlot.isEmpty()) {
        const ssize_t n = ::send(m_fd, m_toSlot.constData(), size_t(m_toSlot.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_toSlot.remove(0, n);
            if (m_connection && m_toSlot.size() <= HoldBytes / 2)
                m_connection->holdReading(false);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writable->setEnabled(true);
            return;
        }
        // The slot has gone already.
        closePair();
        closeSocket(m_endCode, QString());
        return;
    }
    if (m_fd < 0)
        return;
    m_writable->setEnabled(false);
    if (m_connection)
        m_connection->holdReading(false);
    if (m_refusing)
        closePair(); // everything before the end has been handed over
}

void WebBridge::closePair()
{
    if (m_fd < 0)
        return;
    // The notifiers may be inside their own signal here.
    m_readable->setEnabled(false);
    m_writable->setEnabled(false);
    m_readable->deleteLater();
    m_writable->deleteLater();
    m_readable = m_writable = nullptr;
    ::close(m_fd);
    m_fd = -1;
    m_hangupCheck->stop();
    if (m_connection)
        m_connection->holdReading(false); // the browser's close still has to be read
    m_toSlot.clear();
    m_partial.clear();
    finishIfDone();
}

void WebBridge::closeSocket(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    if (m_socketGone || m_socketClosing)
        return;
    m_socketClosing = true;
    m_refusing = true;
    m_grace->start(CloseGraceMs);
    m_socket->close(code, reason);
}

void WebBridge::finishIfDone()
{
    if (m_fd < 0 && m_socketGone)
        deleteLater();
}
