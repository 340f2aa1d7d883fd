#include "BoundedSocket.h"

#include <QTimer>

#include <sys/socket.h>

BoundedSocket::BoundedSocket(QObject *parent) : QTcpSocket(parent), m_stall(new QTimer(this))
{
    m_stall->setSingleShot(true);
    connect(m_stall, &QTimer::timeout, this, &BoundedSocket::checkStall);
    connect(this, &QAbstractSocket::bytesWritten, this, &BoundedSocket::onBytesWritten);
}

qint64 BoundedSocket::bytesAvailable() const
{
    return held() ? 0 : QTcpSocket::bytesAvailable();
}

void BoundedSocket::holdReading(bool on)
{
    if (on == m_readerHeld)
        return;
    m_readerHeld = on;
    if (!on)
        QMetaObject::invokeMethod(this, &BoundedSocket::release, Qt::QueuedConnection);
}

qint64 BoundedSocket::writeData(const char *data, qint64 size)
{
    const bool waited = QTcpSocket::bytesToWrite() > 0;
    const qint64 written = QTcpSocket::writeData(data, size);
    const qint64 waiting = bytesToWrite();
    if (waiting > 0 && !waited) {
        m_lastTaken.start();
        m_stall->start(StallMs);
    }
    if (waiting > HoldBytes)
        m_held = true;
    if (waiting > LimitBytes && !m_resetQueued) {
        // Not from inside a writer (it may be in the middle of an answer).
        m_resetQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                reset(QStringLiteral("more than %1 MiB unsent").arg(LimitBytes / (1024 * 1024)));
            },
            Qt::QueuedConnection);
    }
    return written;
}

void BoundedSocket::onBytesWritten()
{
    m_lastTaken.start();
    if (bytesToWrite() == 0)
        m_stall->stop();
    if (m_held && bytesToWrite() <= HoldBytes / 2) {
        m_held = false;
        // What arrived meanwhile waits in the buffer; its reader hears of it again.
        QMetaObject::invokeMethod(this, &BoundedSocket::release, Qt::QueuedConnection);
    }
}

void BoundedSocket::release()
{
    if (held() || state() != ConnectedState)
        return;
    // The buffer may have filled while it was held.
    resumeReading();
    if (QTcpSocket::bytesAvailable() > 0)
        emit readyRead();
}

void BoundedSocket::resumeReading()
{
    // How QIODevice itself tells a socket that its buffer has been read from.
    if (state() == ConnectedState)
        QTcpSocket::readData(nullptr, 0);
}

void BoundedSocket::checkStall()
{
    if (bytesToWrite() == 0)
        return;
    const qint64 quiet = m_lastTaken.elapsed();
    if (quiet < StallMs) {
        m_stall->start(int(StallMs - quiet));
        return;
    }
    reset(QStringLiteral("nothing taken for %1 s").arg(StallMs / 1000));
}

void BoundedSocket::reset(const QString &why)
{
    if (m_resetting || state() == UnconnectedState)
        return;
    m_resetting = true;
    m_stall->stop();
    // A reset, not a close: the system drops what is queued instead of trying on, and the
    // peer learns at once that the connection is gone.
    const linger hard{1, 0};
    ::setsockopt(int(socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    emit ended(why);
    abort();
}
