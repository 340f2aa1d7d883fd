/*
 * Builds the connection settings dialog at fixed pixel positions and moves its values between the
 * widgets and a Session. The constructor lays out and wires the widgets, then Form_Load copies the
 * session's role, host and port into them. optMode_Click enables only the boxes of the chosen
 * role. btnOK_Click validates the input, writes the session, starts it and accepts the dialog.
 * Input errors go through the replaceable warn callback via refuse, which also moves focus to the
 * box at fault.
 */
#include "app/frmConfig.h"

#include "app/PortText.h"
#include "session/Session.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

// This matches frmMain::BackColor; setBoxEnabled also uses it, so a disabled box blends into the
// dialog.
const QColor Background(255, 224, 192);

void place(QWidget *widget, int x, int y, int width, int height)
{
    widget->setGeometry(x, y, width, height);
}

// A caption keeps its place but is never cut off: the system font may be wider than the
// one the layout was measured with.
void placeCaption(QWidget *widget, int x, int y, int width, int height)
{
    // Example: a width of 121 with a size hint of 130 places the caption 130 wide; a smaller hint
    // keeps 121.
    place(widget, x, y, qMax(width, widget->sizeHint().width()), height);
}

// An enabled box is white; a disabled one takes the dialog's colour and blends in.
void setBoxEnabled(QLineEdit *box, bool enabled)
{
    box->setEnabled(enabled);
    QPalette palette = box->palette();
    const QColor base = enabled ? QColor(Qt::white) : Background;
    // All three colour groups get the same base, so the box looks the same whether the window is
    // active or not.
    palette.setColor(QPalette::Active, QPalette::Base, base);
    palette.setColor(QPalette::Inactive, QPalette::Base, base);
    palette.setColor(QPalette::Disabled, QPalette::Base, base);
    box->setPalette(palette);
}

} // namespace

frmConfig::frmConfig(Session &session, QWidget *parent) : QDialog(parent), session(session)
{
    warn = [](QWidget *owner, const QString &text) {
        QMessageBox::warning(owner, QStringLiteral("入力エラー"), text);
    };

    setWindowTitle(QStringLiteral("接続設定"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(305, 161);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Background);
    setPalette(palette);

    optMode[0] = new QRadioButton(QStringLiteral("クライアントになる"), this);
    placeCaption(optMode[0], 12, 6, 121, 16);
    optMode[1] = new QRadioButton(QStringLiteral("サーバになる"), this);
    placeCaption(optMode[1], 12, 84, 111, 16);
    // Client is the starting choice; Form_Load then sets the choice from the session.
    optMode[0]->setChecked(true);

    txtServer = new QLineEdit(this);
    place(txtServer, 82, 26, 211, 21);
    // Both port boxes start at 1300. Form_Load overwrites only the box of the session's role, so
    // the other box keeps 1300.
    txtClientPort = new QLineEdit(QStringLiteral("1300"), this);
    place(txtClientPort, 82, 52, 86, 21);
    txtServerPort = new QLineEdit(QStringLiteral("1300"), this);
    place(txtServerPort, 82, 104, 86, 21);
    txtServer->setObjectName(QStringLiteral("txtServer"));
    txtClientPort->setObjectName(QStringLiteral("txtClientPort"));
    txtServerPort->setObjectName(QStringLiteral("txtServerPort"));

    btnOK = new QPushButton(QStringLiteral("接続"), this);
    place(btnOK, 90, 133, 96, 21);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    place(btnCancel, 195, 133, 96, 21);

    placeCaption(new QLabel(QStringLiteral("接続先 :"), this), 27, 30, 46, 16);
    placeCaption(new QLabel(QStringLiteral("ポート :"), this), 27, 55, 46, 16);
    placeCaption(new QLabel(QStringLiteral("ポート :"), this), 27, 109, 46, 16);

    // Tab order follows the reading order, top to bottom, ending on the buttons.
    setTabOrder(optMode[0], optMode[1]);
    setTabOrder(optMode[1], txtServer);
    setTabOrder(txtServer, txtClientPort);
    setTabOrder(txtClientPort, txtServerPort);
    setTabOrder(txtServerPort, btnOK);
    setTabOrder(btnOK, btnCancel);

    connect(optMode[0], &QRadioButton::clicked, this, &frmConfig::optMode_Click);
    connect(optMode[1], &QRadioButton::clicked, this, &frmConfig::optMode_Click);
    connect(btnOK, &QPushButton::clicked, this, &frmConfig::btnOK_Click);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject); // Esc rejects too

    // Form_Load runs last, once every widget it fills exists.
    Form_Load();
}

void frmConfig::Form_Load()
{
    if (session.role() == Role::Client) {
        optMode[0]->setChecked(true);
        txtServer->setText(session.server());
        txtClientPort->setText(QString::number(session.port()));
    } else {
        optMode[1]->setChecked(true);
        // A server session leaves txtServer empty and txtClientPort at 1300.
        txtServerPort->setText(QString::number(session.port()));
    }
    // This is called directly because setChecked does not emit clicked; without it, the enabled
    // state of the boxes would not follow the loaded role.
    optMode_Click();
}

void frmConfig::optMode_Click()
{
    const bool client = optMode[0]->isChecked();
    setBoxEnabled(txtServer, client);
    setBoxEnabled(txtClientPort, client);
    setBoxEnabled(txtServerPort, !client);
}

void frmConfig::refuse(QLineEdit *box, const QString &text)
{
    warn(this, text);
    box->setFocus();
}

void frmConfig::btnOK_Click()
{
    const QString noPort = QStringLiteral("ポート番号が入力されていません");
    const bool client = optMode[0]->isChecked();
    // Only a client needs a host name; in server mode the host box is disabled and not checked.
    if (client && txtServer->text().isEmpty()) {
        refuse(txtServer, QStringLiteral("サーバ名が入力されていません"));
        return;
    }
    // A port outside 1..65535 is refused like an empty one: nothing could listen on or
    // connect to it. All checks pass before anything is stored.
    QLineEdit *portBox = client ? txtClientPort : txtServerPort;
    const std::optional<int> port = PortValue(portBox->text());
    if (!port) {
        refuse(portBox, noPort);
        return;
    }

    session.setRole(client ? Role::Client : Role::Server);
    // A server stores an empty host name, dropping anything left in the disabled box.
    session.setServer(client ? txtServer->text() : QString());
    session.setPort(*port);
    // The session starts before accept, so it is already running when finished is emitted, which
    // main uses to show the window.
    session.start();
    accept();
}
