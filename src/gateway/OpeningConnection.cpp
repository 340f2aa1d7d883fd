#include "OpeningConnection.h"

#include <QSocketNotifier>
#include <QTimerEvent>

#include <fcntl.h>
#include <unistd.h>

OpeningConnection::OpeningConnection(int descriptor, int timeoutMs, QObject *parent)
    : QObject(parent), m_fd(descriptor),
      m_reader(new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Read, this))
{
    m_opened.start();
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    connect(m_reader, &QSocketNotifier::activated, this, [this] { emit readable(this); });
    // A timer of the object's own: no timer object per connection.
    m_timer = startTimer(timeoutMs);
}

OpeningConnection::~OpeningConnection()
{
    delete m_reader; // notifiers go before their descriptor does
    m_reader = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
}

int OpeningConnection::take()
{
    if (m_fd < 0)
        return -1;
    // Off, not deleted (this may be its own signal): a notifier that is off watches nothing,
    // so the descriptor's next owner may watch it.
    if (m_reader)
        m_reader->setEnabled(false);
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
    const int descriptor = m_fd;
    m_fd = -1;
    deleteLater();
    return descriptor;
}

void OpeningConnection::end()
{
    const int descriptor = take();
    if (descriptor >= 0)
        ::close(descriptor);
}

void OpeningConnection::timerEvent(QTimerEvent *event)
{
    // Nothing of a request came: ended quietly, as an idle connection is.
    if (event->timerId() == m_timer)
        end();
}
