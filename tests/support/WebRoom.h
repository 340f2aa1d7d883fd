#pragma once

// A server with raw TCP clients and the browser's front door on a port of its own, with
// browser peers joining it.
#include "NetworkFixture.h"
#include "WebClient.h"
#include "gateway/WebGateway.h"

#include <QtTest>
#include <memory>
#include <vector>

struct WebRoom
{
    ServerFixture server;
    WebGateway gateway{server.session};
    std::vector<std::unique_ptr<WebClient>> webs;

    bool start(int tcpClients, const QStringList &origins = {})
    {
        gateway.setAllowedOrigins(origins);
        QString reason;
        return server.start(tcpClients) && gateway.listen(QHostAddress::LocalHost, 0, &reason);
    }
    quint16 webPort() const { return gateway.port(); }
    QString ownOrigin() const { return WebClient::ownOrigin(webPort()); }

    // A browser peer joined and holding its welcome (the replay ending with the new count).
    WebClient *joinWeb()
    {
        const int count = server.net.ConnCount() + 1;
        auto client = std::make_unique<WebClient>(webPort(), ownOrigin());
        const QString line = QStringLiteral("300 %1").arg(count);
        if (!QTest::qWaitFor(
                [&] {
                    return server.net.ConnCount() == count && !client->received.isEmpty() &&
                           client->received.last() == line;
                },
                WaitMs))
            return nullptr;
        webs.push_back(std::move(client));
        return webs.back().get();
    }

    // Everything the server sent before a marker has reached every peer once the marker has.
    bool settle()
    {
        static int n = 0;
        const QByteArray marker = "999 settle " + QByteArray::number(++n);
        server.net.SockSend(marker + "\r\n");
        for (auto &client : server.clients) {
            if (!QTest::qWaitFor([&] { return client->received.endsWith(marker + "\r\n"); },
                                 WaitMs))
                return false;
        }
        for (auto &web : webs) {
            if (!web->gone && !web->waitForLine(QString::fromLatin1(marker)))
                return false;
        }
        return true;
    }
    void forget()
    {
        for (auto &client : server.clients)
            client->received.clear();
        for (auto &web : webs)
            web->received.clear();
    }
};
