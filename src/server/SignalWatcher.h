#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the event loop. The handler itself only
// writes the signal number into a pipe; everything else happens when the loop reads it.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    // Whether the pipe and the handlers are in place.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void stopRequested(const QString &signalName);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
};
