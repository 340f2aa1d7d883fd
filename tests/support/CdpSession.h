#pragma once

// A small client of the Chrome DevTools protocol on a QWebSocket: calls wait for their own
// reply, events are kept for whoever waits on them. One page target is attached in the
// flat session mode, so browser and page commands share the one connection.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <QWebSocket>
#include <QtTest>
#include <functional>

class CdpSession
{
public:
    static constexpr int WaitMs = 15000;

    CdpSession()
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                         [this](const QString &text) { take(text); });
    }
    ~CdpSession() { m_socket.abort(); }

    bool open(const QUrl &browserUrl)
    {
        m_socket.open(browserUrl);
        return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; },
                               WaitMs);
    }

    // A new tab attached to this session; page commands go to it from now on.
    bool attachNewPage()
    {
        const QJsonObject created =
            call(QStringLiteral("Target.createTarget"), {{"url", "about:blank"}}, false);
        const QString target = created.value("targetId").toString();
        if (target.isEmpty())
            return false;
        const QJsonObject attached = call(QStringLiteral("Target.attachToTarget"),
                                          {{"targetId", target}, {"flatten", true}}, false);
        m_pageSession = attached.value("sessionId").toString();
        return !m_pageSession.isEmpty();
    }

    // Sends one command and waits for its reply; the result, or an empty object with
    // lastError() set.
    QJsonObject call(const QString &method, const QJsonObject &params = {}, bool toPage = true)
    {
        const int id = ++m_nextId;
        QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
        if (toPage && !m_pageSession.isEmpty())
            message.insert("sessionId", m_pageSession);
        m_error.clear();
        m_socket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        if (!QTest::qWaitFor([&] { return m_replies.contains(id); }, WaitMs)) {
            m_error = method + QStringLiteral(": no reply");
            return {};
        }
        const QJsonObject reply = m_replies.take(id);
        if (reply.contains("error")) {
            m_error = method + QStringLiteral(": ") +
                      QString::fromUtf8(QJsonDocument(reply.value("error").toObject()).toJson());
            return {};
        }
        return reply.value("result").toObject();
    }

    // Runs a script in the page (a promise is awaited) and hands back its value as JSON.
    QJsonValue evaluate(const QString &expression)
    {
        const QJsonObject result =
            call(QStringLiteral("Runtime.evaluate"),
                 {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
        if (result.contains("exceptionDetails")) {
            m_error = QStringLiteral("script failed: ") +
                      QString::fromUtf8(
                          QJsonDocument(result.value("exceptionDetails").toObject()).toJson());
            return {};
        }
        return result.value("result").toObject().value("value");
    }

    // Waits until the page script `condition` is true (polled as the page runs).
    bool waitUntil(const QString &condition, int ms = WaitMs)
    {
        return QTest::qWaitFor([&] { return evaluate(condition).toBool(); }, ms);
    }

    // Waits for an event of `method` whose parameters satisfy `match`, and removes it.
    QJsonObject waitForEvent(const QString &method,
                             const std::function<bool(const QJsonObject &)> &match = {})
    {
        QJsonObject found;
        const auto seen = [&] {
            for (qsizetype i = 0; i < m_events.size(); ++i) {
                const QJsonObject &event = m_events.at(i);
                const QJsonObject params = event.value("params").toObject();
                if (event.value("method").toString() == method && (!match || match(params))) {
                    found = params;
                    m_events.removeAt(i);
                    return true;
                }
            }
            return false;
        };
        (void)QTest::qWaitFor(seen, WaitMs);
        return found;
    }

    // One mouse event in CSS pixels of the page; buttons: the buttons held afterwards.
    bool mouse(const QString &type, double x, double y, const QString &button, int buttons)
    {
        QJsonObject params{
            {"type", type}, {"x", x}, {"y", y}, {"button", button}, {"buttons", buttons}};
        if (type != QLatin1String("mouseMoved"))
            params.insert("clickCount", 1);
        call(QStringLiteral("Input.dispatchMouseEvent"), params);
        return m_error.isEmpty();
    }

    bool key(const QString &key, int code)
    {
        for (const char *type : {"rawKeyDown", "keyUp"}) {
            call(QStringLiteral("Input.dispatchKeyEvent"),
                 {{"type", type}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", code}});
            if (!m_error.isEmpty())
                return false;
        }
        return true;
    }

    QString lastError() const { return m_error; }
    QList<QJsonObject> &events() { return m_events; }

private:
    void take(const QString &text)
    {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.contains("id"))
            m_replies.insert(message.value("id").toInt(), message);
        else if (m_events.size() < MaxEvents)
            m_events.append(message);
    }

    // Events nobody waits for (console lines, network) must not pile up without end.
    static constexpr qsizetype MaxEvents = 10000;

    QWebSocket m_socket;
    QHash<int, QJsonObject> m_replies;
    QList<QJsonObject> m_events;
    QString m_pageSession;
    QString m_error;
    int m_nextId = 0;
};
