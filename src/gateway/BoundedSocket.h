#pragma once

#include <QElapsedTimer>
#include <QTcpSocket>

class QTimer;

// A connection of the web port, while it is one (until it is upgraded to a WebSocket and its
// descriptor goes to a slot), whose unsent bytes are bounded: the page's answers. Past
// HoldBytes its reader is shown no received bytes, so no more requests are read until half
// of that is left; past LimitBytes, or when bytes have
// waited StallMs without the peer taking any, the connection is reset. Its reader may hold
// reading too (holdReading), for as long as it cannot pass on what it would read: then, once
// Qt's read buffer is full, the system's fills and the peer's sends wait.
class BoundedSocket : public QTcpSocket
{
    Q_OBJECT
public:
    // Above one answer's chunk and the one read that may follow it, so only a peer that keeps
    // asking without reading reaches it.
    static constexpr qint64 HoldBytes = 1280 * 1024;
    static constexpr qint64 LimitBytes = 4 * 1024 * 1024;
    static constexpr int StallMs = 20000;

    explicit BoundedSocket(QObject *parent = nullptr);

    bool held() const { return m_held || m_readerHeld; }
    // While on, the reader is shown no received bytes, as while held for unsent bytes; turned
    // off, the reader hears of what waits once the current event is over.
    void holdReading(bool on);
    // None while held: the request reader reads only while it sees bytes.
    qint64 bytesAvailable() const override;
    // Ends the connection at once with a reset; `why` is told through ended() first.
    void reset(const QString &why);
    // Reading from the system again. Qt stops once the read buffer is full and starts again
    // only when a reader has emptied it; a reader that stopped at an unfinished frame or head in
    // a buffer that filled meanwhile would wait for ever.
    void resumeReading();

signals:
    // Reset for one of the bounds (not when the peer leaves).
    void ended(const QString &why);

protected:
    qint64 writeData(const char *data, qint64 size) override;

private:
    void onBytesWritten();
    void checkStall();
    void release();

    QTimer *m_stall = nullptr;
    QElapsedTimer m_lastTaken; // since the peer last took bytes, or since bytes began to wait
    bool m_held = false;       // for the bytes unsent
    bool m_readerHeld = false; // for the reader
    bool m_resetQueued = false;
    bool m_resetting = false;
};
