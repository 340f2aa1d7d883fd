// quibbo-server: the same server as `quibbo --server`, without a window, for machines without
// a display. It links the core only, so no widget or platform plugin is ever loaded.
#include "ServerLog.h"
#include "ServerOptions.h"
#include "SignalWatcher.h"
#include "Timelapse.h"
#include "control/ControlServer.h"
#include "gateway/MetricsEndpoint.h"
#include "gateway/WebGateway.h"
#include "host/DescriptorLimit.h"
#include "host/EventLoopChoice.h"
#include "host/HeapTuning.h"
#include "host/RoomLog.h"
#include "host/ServiceNotifier.h"
#include "session/Session.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

void printLine(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const ServerOptions options = ServerOptions::parse(args);
    switch (options.action) {
    case ServerOptions::Action::Help:
        std::fputs(ServerOptions::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case ServerOptions::Action::Version:
        printLine(stdout, ServerOptions::versionText());
        return 0;
    case ServerOptions::Action::Error:
        printLine(stderr, QStringLiteral("quibbo-server: ") + options.errorText +
                              QStringLiteral(" (try --help)"));
        return 2;
    case ServerOptions::Action::Timelapse: {
        QCoreApplication app(argc, argv); // the canvas it draws on is a QObject
        return Timelapse::run(options.timelapse);
    }
    case ServerOptions::Action::Run:
        break;
    }
    // A build without the page's module cannot serve it: refused as usage, before listening.
    if (options.web && !WebGateway::missingPage().isEmpty()) {
        printLine(stderr, QStringLiteral("quibbo-server: ") + WebGateway::missingPage());
        return 2;
    }

    // A log reader that has gone away must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    HeapTuning::KeepFreedMemory();
    DescriptorLimit::RaiseToHard();
    EventLoopChoice::PreferPlainPoll();
    QCoreApplication app(argc, argv);
    ServerLog::install(options.logFormat);
    SignalWatcher stops; // in place before listening, so an early SIGTERM is clean too

    Session session;
    RoomLog log(session);
    session.setRole(Role::Server);
    session.setPort(options.port);
    session.setListenAddress(options.listen);
    QString error;
    if (!session.configure(options, &error)) {
        printLine(stderr, QStringLiteral("quibbo-server: ") + error);
        return 1;
    }

    QString listenFailure;
    QObject::connect(&session, &Session::listenFailed, &app,
                     [&listenFailure](const QString &reason) { listenFailure = reason; });
    session.start();
    if (!listenFailure.isEmpty()) {
        QString text = QStringLiteral("quibbo-server: ") + listenFailure.simplified();
        if (options.listen != QHostAddress(QHostAddress::Any))
            text += QStringLiteral(" (address %1)").arg(options.listen.toString());
        printLine(stderr, text);
        return 1;
    }

    // The browser's page and WebSocket, on a port of their own.
    std::unique_ptr<WebGateway> web;
    if (options.web) {
        web = std::make_unique<WebGateway>(session);
        log.watch(*web);
        web->configure(options);
        QString reason;
        if (!web->listen(options.listen, quint16(options.webPort), &reason)) {
            printLine(stderr, QStringLiteral("quibbo-server: ") + reason);
            return 1;
        }
    }

    // The host's control socket; it closes, and its file goes, when main returns.
    std::unique_ptr<ControlServer> control;
    if (!options.controlPath.isEmpty()) {
        control = std::make_unique<ControlServer>(session);
        log.watch(*control);
        QString reason;
        if (!control->listen(options.controlPath, &reason)) {
            printLine(stderr, QStringLiteral("quibbo-server: ") + reason);
            return 1;
        }
    }
    // The figures and the health check, on a port of their own.
    std::unique_ptr<MetricsEndpoint> metrics;
    if (options.metrics) {
        metrics = std::make_unique<MetricsEndpoint>(session);
        log.watch(*metrics);
        QString reason;
        if (!metrics->listen(options.metricsAddress, quint16(options.metricsPort), &reason)) {
            printLine(stderr, QStringLiteral("quibbo-server: ") + reason);
            return 1;
        }
    }

    // Listening on every port asked for, the room restored: a Type=notify service is ready.
    ServiceNotifier service(session);
    service.ready();

    QObject::connect(&stops, &SignalWatcher::stopRequested, &app,
                     [&session, &service](const QString &signalName) {
                         service.stopping();
                         session.shutdown(QStringLiteral("%1 received").arg(signalName));
                         QCoreApplication::quit();
                     });
    const int status = app.exec();
    RoomLog::stopped();
    return status;
}
