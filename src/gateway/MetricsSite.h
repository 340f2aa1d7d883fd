#pragma once

#include "HttpSite.h"

#include <QByteArray>

class Session;
struct ProcessSample;
struct RoomFigures;

// What the metrics port answers: GET (or HEAD) /metrics, the room's and the process's figures
// in the Prometheus text format, and /healthz, 200 "ok" while the server listens and its
// latest save (with a state folder) succeeded, else 503 and why. Any other path is 404, any
// other method 405, and no WebSocket is served.
class MetricsSite : public HttpSite
{
public:
    explicit MetricsSite(const Session &session) : m_session(session) {}

    PageAnswer answer(const RequestHead &request) const override;
    Upgrade upgrade(const RequestHead &request, const QHostAddress &host,
                    quint16 port) const override;
    PageAnswer refusalAnswer(const Upgrade &refusal) const override;

    // The text of /metrics for these figures.
    static QByteArray metricsText(const RoomFigures &room, const ProcessSample &process);

private:
    PageAnswer health() const;

    const Session &m_session;
};
