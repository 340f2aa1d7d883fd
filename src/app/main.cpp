#include "QtTranslations.h"
#include "StartupOptions.h"
#include "control/ControlServer.h"
#include "frmConfig.h"
#include "frmMain.h"
#include "gateway/MetricsEndpoint.h"
#include "gateway/WebGateway.h"
#include "host/DescriptorLimit.h"
#include "host/EventLoopChoice.h"
#include "host/HeapTuning.h"
#include "host/RoomLog.h"

#include <QApplication>

#include <cstdio>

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
    // The argument text comes from argv as the process got it, before QApplication takes
    // out the arguments it knows.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const StartupOptions options = StartupOptions::parse(args);
    switch (options.action) {
    case StartupOptions::Action::Help:
        std::fputs(StartupOptions::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case StartupOptions::Action::Version:
        printLine(stdout, StartupOptions::versionText());
        return 0;
    case StartupOptions::Action::Error:
        printLine(stderr, QStringLiteral("quibbo: ") + options.errorText);
        printLine(stderr, QStringLiteral("Try 'quibbo --help'."));
        return 2;
    case StartupOptions::Action::Run:
        break;
    }
    // A build without the page's module cannot serve it: refused as usage, before listening.
    if (options.web && !WebGateway::missingPage().isEmpty()) {
        printLine(stderr, QStringLiteral("quibbo: ") + WebGateway::missingPage());
        return 2;
    }

    HeapTuning::KeepFreedMemory();
    DescriptorLimit::RaiseToHard();
    EventLoopChoice::PreferPlainPoll();
    QApplication app(argc, argv);
    InstallQtTranslations(app);
    Session session;
    RoomLog log(session);
    frmMain window(session); // the caption shows "接続なし" from here on

    // A server that cannot listen ends the program at once, without a dialog.
    bool listenFailed = false;
    QObject::connect(&session, &Session::listenFailed, &app,
                     [&listenFailed](const QString &reason) {
                         printLine(stderr, reason.simplified());
                         listenFailed = true;
                         QCoreApplication::exit(1);
                     });

    session.setRole(options.Mode);
    session.setServer(options.Server);
    session.setPort(options.Port);
    QString stateError;
    if (!session.configure(options, &stateError)) {
        printLine(stderr, QStringLiteral("quibbo: ") + stateError);
        return 1;
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &session,
                     [&session] { session.shutdown(QStringLiteral("the window closed")); });
    if (options.role != StartupOptions::RoleChoice::None) {
        session.start();
        if (listenFailed)
            return 1;
        if (options.web) {
            // The browser's page and WebSocket; it lives as long as the program.
            auto *web = new WebGateway(session, &session);
            log.watch(*web);
            web->configure(options);
            QString reason;
            if (!web->listen(QHostAddress::Any, quint16(options.webPort), &reason)) {
                printLine(stderr, QStringLiteral("quibbo: ") + reason);
                return 1;
            }
        }
        if (!options.controlPath.isEmpty()) {
            // The host's control socket; it lives as long as the program, and its file goes
            // with it.
            auto *control = new ControlServer(session, &session);
            log.watch(*control);
            QString reason;
            if (!control->listen(options.controlPath, &reason)) {
                printLine(stderr, QStringLiteral("quibbo: ") + reason);
                return 1;
            }
        }
        if (options.metrics) {
            // The figures and the health check; they live as long as the program.
            auto *metrics = new MetricsEndpoint(session, &session);
            log.watch(*metrics);
            QString reason;
            if (!metrics->listen(options.metricsAddress, quint16(options.metricsPort), &reason)) {
                printLine(stderr, QStringLiteral("quibbo: ") + reason);
                return 1;
            }
        }
        window.show();
    } else {
        // No role given: the settings dialog comes first, the window once it has closed.
        frmConfig *dialog = window.menuConfig_Click();
        QObject::connect(dialog, &QDialog::finished, &window, &QWidget::show);
    }
    return app.exec();
}
