#pragma once

#include "MetricsSite.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

class PageListener;
class Session;

// The metrics port (--metrics): /metrics and /healthz over HTTP, for a scraper and a health
// check. Its connections are read exactly as the web port's (the same request limits,
// timeouts and bounded sockets) and have a cap of their own, ConnectionLimit; past it a new
// one is closed at once. Nothing here changes the room: it only reads the session's figures.
class MetricsEndpoint : public QObject
{
    Q_OBJECT
public:
    static constexpr int ConnectionLimit = 32;

    explicit MetricsEndpoint(const Session &session, QObject *parent = nullptr);
    ~MetricsEndpoint() override;

    // Listens on `address` and `port` (0: any free port). A failure comes back at once with a
    // one-line reason ("cannot listen on metrics port 9464: address in use").
    bool listen(const QHostAddress &address, quint16 port, QString *reason);
    QHostAddress address() const { return m_address; }
    quint16 port() const;
    // Connections open now.
    int connections() const { return m_connections; }

signals:
    void listening(const QHostAddress &address, quint16 port);
    // A request refused, or a connection over the cap; `peer` is "metrics host:port".
    void refused(const QString &peer, const QString &why);

private:
    void onNewConnection();

    MetricsSite m_site;
    PageListener *m_listener = nullptr;
    QHostAddress m_address;
    int m_connections = 0;
};
