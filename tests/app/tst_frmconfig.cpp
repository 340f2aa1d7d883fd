/*
 * Tests the connection-settings dialog frmConfig against a real Session, with no modal boxes.
 * Every test builds its own Fixture: it holds the session, creates the dialog over it only in
 * open(), and replaces the dialog's warn callback so refusals are recorded as text. The tests fill
 * the session first and then read the boxes, or fill the boxes and then press OK or Escape. They
 * check what reaches the session, the warning, the focus, and whether networking started
 * (statusChanged, listenFailed, a real connection on loopback).
 */
#include "app/StatusText.h"
#include "app/frmConfig.h"
#include "session/Session.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// Drives the dialog without modal boxes: warnings are recorded instead of shown.
struct Fixture
{
    // Declared before dialog, so it is built first and destroyed last, and outlives the dialog
    // made over it.
    Session session;
    // Each text the dialog would have shown in a warning box, in order; a refusal test expects
    // exactly one.
    QStringList warnings;
    // Made in open() rather than with the fixture, so a test can set the session first; the loads
    // tests show the boxes take what the session holds at that moment.
    std::unique_ptr<frmConfig> dialog;

    void open()
    {
        dialog = std::make_unique<frmConfig>(session);
        // The parent widget argument is ignored; only the text is kept.
        dialog->warn = [this](QWidget *, const QString &text) { warnings << text; };
        dialog->show();
        // Waits until the dialog is shown, so clicks, focus and palette checks act on a live
        // window.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }
};

// Reads the Base colour from the group that matches the box's state, so a disabled box is judged
// by its disabled palette. Enabled boxes must be white and disabled ones must not.
static bool isWhite(QLineEdit *box)
{
    return box->palette().color(box->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                QPalette::Base) == QColor(Qt::white);
}

class TestFrmConfig : public QObject
{
    Q_OBJECT

private slots:
    void layoutAsCreated();
    void loadsClientSettings();
    void loadsServerSettings();
    void switchingRoleOnlyChangesWhichBoxesAreEnabled();
    void refusals_data();
    void refusals();
    void blankHostIsAccepted();
    void okStartsServer();
    void okConnectsClient();
    void cancelChangesNothing();
};

void TestFrmConfig::layoutAsCreated()
{
    Fixture f;
    f.open();
    frmConfig &d = *f.dialog;
    QCOMPARE(d.windowTitle(), QStringLiteral("接続設定"));
    QCOMPARE(d.size(), QSize(305, 161));
    QCOMPARE(d.palette().color(QPalette::Window), QColor(255, 224, 192));
    QCOMPARE(d.optMode[0]->text(), QStringLiteral("クライアントになる"));
    QCOMPARE(d.optMode[1]->text(), QStringLiteral("サーバになる"));
    QCOMPARE(d.btnOK->text(), QStringLiteral("接続"));
    QCOMPARE(d.btnCancel->text(), QStringLiteral("キャンセル"));
    QVERIFY(d.btnOK->isDefault());
    QCOMPARE(d.txtServer->geometry(), QRect(82, 26, 211, 21));
    QCOMPARE(d.txtServerPort->geometry(), QRect(82, 104, 86, 21));
    // Captions keep their place and show whole, whatever the font.
    for (QRadioButton *option : d.optMode) {
        // Both options keep x = 12, and a width at least their size hint means no caption is cut
        // off, whatever the font.
        QCOMPARE(option->x(), 12);
        QVERIFY(option->width() >= option->sizeHint().width());
    }
    for (QLabel *label : d.findChildren<QLabel *>()) {
        QVERIFY(label->width() >= label->sizeHint().width());
        // Each label ends left of the server box's x, which the text boxes share as their left
        // edge.
        QVERIFY(label->geometry().right() < d.txtServer->x()); // no overlap with the boxes
    }

    // Tab visits the controls in their order.
    const QList<QWidget *> controls{d.optMode[0],    d.optMode[1], d.txtServer, d.txtClientPort,
                                    d.txtServerPort, d.btnOK,      d.btnCancel};
    // Walks the whole focus chain from the first option back to itself. It keeps only the listed
    // controls, in the order met, so other widgets in the chain do not matter. The do/while
    // records the start before the loop condition can end the walk.
    QList<QWidget *> order;
    QWidget *w = d.optMode[0];
    do {
        if (controls.contains(w))
            order << w;
        w = w->nextInFocusChain();
    } while (w != d.optMode[0]);
    QCOMPARE(order, controls);
}

void TestFrmConfig::loadsClientSettings()
{
    Fixture f;
    f.session.setRole(Role::Client);
    f.session.setServer("drawing.example");
    f.session.setPort(4242);
    f.open();
    frmConfig &d = *f.dialog;
    QVERIFY(d.optMode[0]->isChecked());
    QCOMPARE(d.txtServer->text(), QStringLiteral("drawing.example"));
    QCOMPARE(d.txtClientPort->text(), QStringLiteral("4242"));
    // The box of the role not chosen is not filled from the session: the session holds port 4242,
    // but the server port box shows 1300.
    QCOMPARE(d.txtServerPort->text(), QStringLiteral("1300"));
    QVERIFY(d.txtServer->isEnabled() && isWhite(d.txtServer));
    QVERIFY(d.txtClientPort->isEnabled() && isWhite(d.txtClientPort));
    // A disabled box must not be white, so the role's boxes differ by colour as well as by state.
    QVERIFY(!d.txtServerPort->isEnabled() && !isWhite(d.txtServerPort));
}

void TestFrmConfig::loadsServerSettings()
{
    Fixture f;
    f.session.setRole(Role::Server);
    f.session.setServer("ignored.example");
    f.session.setPort(50000);
    f.open();
    frmConfig &d = *f.dialog;
    QVERIFY(d.optMode[1]->isChecked());
    QCOMPARE(d.txtServerPort->text(), QStringLiteral("50000"));
    // The server name is dropped in the server role, although the session holds one.
    QCOMPARE(d.txtServer->text(), QString());
    QCOMPARE(d.txtClientPort->text(), QStringLiteral("1300"));
    QVERIFY(!d.txtServer->isEnabled() && !isWhite(d.txtServer));
    QVERIFY(!d.txtClientPort->isEnabled());
    QVERIFY(d.txtServerPort->isEnabled() && isWhite(d.txtServerPort));
}

void TestFrmConfig::switchingRoleOnlyChangesWhichBoxesAreEnabled()
{
    Fixture f;
    f.open();
    frmConfig &d = *f.dialog;
    d.txtServer->setText("host");
    // A real mouse click, not click(), so the choice travels through the button's event handling.
    QTest::mouseClick(d.optMode[1], Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(d.optMode[1]->isChecked());
    QVERIFY(!d.txtServer->isEnabled());
    QVERIFY(d.txtServerPort->isEnabled() && isWhite(d.txtServerPort));
    QTest::mouseClick(d.optMode[0], Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(d.txtServer->isEnabled() && isWhite(d.txtServer));
    QVERIFY(!d.txtServerPort->isEnabled());
    // Text typed into the server box survives a trip through the other role.
    QCOMPARE(d.txtServer->text(), QStringLiteral("host"));
}

// Each row gives a role, the three box texts, the warning expected and the objectName of the box
// that must get focus. Both boxes empty gives the host message, so the host is checked before the
// port. "0" and "65536" fall outside 1..65535 and get the same message as an empty port. Server
// rows leave the host and client port empty and still warn only about the server port.
void TestFrmConfig::refusals_data()
{
    QTest::addColumn<bool>("client");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("clientPort");
    QTest::addColumn<QString>("serverPort");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    const QString noHost = QStringLiteral("サーバ名が入力されていません");
    const QString noPort = QStringLiteral("ポート番号が入力されていません");
    QTest::newRow("host and port empty") << true << ""
                                         << ""
                                         << "1300" << noHost << "txtServer";
    QTest::newRow("client port empty") << true << "h"
                                       << ""
                                       << "1300" << noPort << "txtClientPort";
    QTest::newRow("client port letters") << true << "h"
                                         << "abc"
                                         << "1" << noPort << "txtClientPort";
    QTest::newRow("client port zero") << true << "h"
                                      << "0"
                                      << "1" << noPort << "txtClientPort";
    QTest::newRow("client port 65536") << true << "h"
                                       << "65536"
                                       << "1" << noPort << "txtClientPort";
    QTest::newRow("server port empty") << false << ""
                                       << ""
                                       << "" << noPort << "txtServerPort";
    QTest::newRow("server port negative") << false << ""
                                          << ""
                                          << "-1" << noPort << "txtServerPort";
}

void TestFrmConfig::refusals()
{
    QFETCH(bool, client);
    QFETCH(QString, host);
    QFETCH(QString, clientPort);
    QFETCH(QString, serverPort);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    Fixture f;
    // Port 1300 is set before open() so the final checks can show the session kept it.
    f.session.setPort(1300);
    f.open();
    frmConfig &d = *f.dialog;
    d.optMode[client ? 0 : 1]->click();
    d.txtServer->setText(host);
    d.txtClientPort->setText(clientPort);
    d.txtServerPort->setText(serverPort);
    // Made after the boxes are filled, so it counts only what the OK click causes.
    QSignalSpy status(&f.session, &Session::statusChanged);
    d.btnOK->click();

    QCOMPARE(f.warnings, QStringList{message});
    // QTRY allows the focus to move after pending events; with no focus widget the name compared
    // is empty.
    QTRY_COMPARE(
        QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
    QVERIFY(d.isVisible());
    QCOMPARE(status.count(), 0); // networking not restarted
    // The session still has the fixture's defaults, the client role and no server, even in rows
    // that chose the server role, so a refusal writes nothing.
    QCOMPARE(f.session.role(), Role::Client);
    QCOMPARE(f.session.port(), 1300);
    QCOMPARE(f.session.server(), QString());
}

void TestFrmConfig::blankHostIsAccepted()
{
    // A real listener, so the accepted client has something to connect to.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    Fixture f;
    f.open();
    f.dialog->txtServer->setText("   ");
    f.dialog->txtClientPort->setText(QString::number(probe.serverPort()));
    f.dialog->btnOK->click();
    QVERIFY(f.warnings.isEmpty());
    // Three blanks pass the "no host" check and are stored as typed, not trimmed.
    QCOMPARE(f.session.server(), QStringLiteral("   "));
    QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
}

// The dialog takes ports 1..65535 only, so a port has to be typed: one the system has just
// given a listener of this test, freed right before the click that starts the server, with no
// turn of the event loop between. Another program could still take it in that moment; the
// session then reports "address in use" and the test tries a new port, so such a collision is
// seen and retried, never taken for a pass.
void TestFrmConfig::okStartsServer()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        Fixture f;
        f.open();
        QSignalSpy status(&f.session, &Session::statusChanged);
        QSignalSpy failures(&f.session, &Session::listenFailed);
        f.dialog->optMode[1]->click();
        quint16 port = 0;
        {
            // The holder's scope ends at the brace, which frees the port right before the click.
            QTcpServer holder;
            QVERIFY(holder.listen(QHostAddress::Any, 0));
            port = holder.serverPort();
            // The ".4" after the number does not stop the dialog: after OK the session's port
            // equals the bare number.
            f.dialog->txtServerPort->setText(QString::number(port) + ".4");
        }
        f.dialog->btnOK->click();
        // Only a listen failure whose message ends in "address in use" leads to another attempt,
        // with a fresh Fixture. Any other failure falls through to the check below and fails the
        // test.
        if (!failures.isEmpty() &&
            failures.first().first().toString().endsWith(QLatin1String("address in use")))
            continue;
        QCOMPARE(failures.count(), 0);

        QVERIFY(f.warnings.isEmpty());
        QCOMPARE(f.session.role(), Role::Server);
        QCOMPARE(f.session.server(), QString());
        QCOMPARE(f.session.port(), int(port));
        QCOMPARE(f.session.listeningPort(), port);
        QVERIFY(!status.isEmpty());
        // The last status published maps to the waiting text, so the server is listening rather
        // than failed.
        QCOMPARE(StatusText::of(status.last().at(0).value<RoomStatus>()),
                 QStringLiteral("接続待機中"));
        // An accepted dialog is hidden.
        QVERIFY(!f.dialog->isVisible());

        // A connection from loopback shows the server listens on the typed port.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(5000));
        f.session.unload();
        return;
    }
    // Reached only after five ports were each taken between being freed and the click.
    QFAIL("every port tried was taken by another program before the server listened");
}

void TestFrmConfig::okConnectsClient()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Fixture f;
    f.open();
    f.dialog->txtServer->setText("127.0.0.1");
    // The trailing "x" is ignored as well: the session's port is the number, and the client dials
    // it.
    f.dialog->txtClientPort->setText(QString::number(server.serverPort()) + "x");
    f.dialog->btnOK->click();
    QCOMPARE(f.session.role(), Role::Client);
    QCOMPARE(f.session.server(), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.session.port(), int(server.serverPort()));
    // An incoming connection proves OK started the client, not just stored the settings.
    QVERIFY(server.waitForNewConnection(5000));
    f.session.unload();
}

void TestFrmConfig::cancelChangesNothing()
{
    Fixture f;
    f.session.setServer("kept");
    f.session.setPort(999);
    f.open();
    QSignalSpy status(&f.session, &Session::statusChanged);
    // The dialog is changed before Escape, so the test shows those edits are discarded.
    f.dialog->optMode[1]->click();
    f.dialog->txtServerPort->setText("2000");
    // Escape rejects the dialog, with the same result as Cancel.
    QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
    QCOMPARE(f.session.role(), Role::Client);
    QCOMPARE(f.session.server(), QStringLiteral("kept"));
    QCOMPARE(f.session.port(), 999);
    // No status change means networking was not restarted.
    QCOMPARE(status.count(), 0);
}

QTEST_MAIN(TestFrmConfig)
#include "tst_frmconfig.moc"
