/*
 * Turns SIGTERM and SIGINT into a Qt signal through a pipe. The handler writes the signal's number
 * as one byte, and a QSocketNotifier on the read end calls onReadable from the event loop, which
 * emits stopRequested.
 */
#include "SignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipeFds[2] = {-1, -1};

void onSignal(int number)
{
    // errno is saved and restored so that the interrupted code sees its own value.
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    // Non-blocking, so a full pipe drops the byte instead of blocking the handler; when pipe2
    // fails no handler is installed and the destructor does nothing.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::onReadable);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    if (!m_notifier)
        return;
    // The handlers go back to the default before the pipe closes, so a late signal cannot write to
    // a closed descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void SignalWatcher::onReadable()
{
    char bytes[16];
    const ssize_t n = ::read(pipeFds[0], bytes, sizeof bytes);
    if (n <= 0)
        return;
    // Only the first byte read is named; any value other than SIGINT is reported as SIGTERM.
    emit stopRequested(bytes[0] == char(SIGINT) ? QStringLiteral("SIGINT")
                                                : QStringLiteral("SIGTERM"));
}
