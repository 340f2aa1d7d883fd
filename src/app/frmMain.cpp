/*
 * Builds the main window around a Session and wires it up. The private constructor takes the
 * session either owned (the parameterless constructor creates one, held by m_ownSession) or
 * borrowed from the caller. The window's canvas reference and tool state come from the session,
 * and the GestureController sends each line it produces through the session. Widgets are built
 * first, then the menu, then the connections. Tool strip, palette and menu marks follow
 * ToolState's signals, and session status reaches the caption only through SetStatus.
 */
#include "frmMain.h"
#include "Artwork.h"
#include "CanvasView.h"
#include "MainMenu.h"
#include "MessageBoxes.h"
#include "PaletteBox.h"
#include "PictureFile.h"
#include "SaveDialog.h"
#include "StatusText.h"
#include "ToolStrip.h"
#include "frmConfig.h"

#include <QAction>
#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>

const QColor frmMain::BackColor = QColor(255, 224, 192);

// m_ownSession is declared first, so an owned session is destroyed after every member that refers
// to it.
frmMain::frmMain(QWidget *parent) : frmMain(new Session, true, parent) {}

frmMain::frmMain(Session &session, QWidget *parent) : frmMain(&session, false, parent) {}

// Members are initialised in header order: m_tools is built from m_canvas before m_gestures takes
// both, and the send lambda reaches the session through m_session.
frmMain::frmMain(Session *session, bool owned, QWidget *parent)
    : QMainWindow(parent), m_ownSession(owned ? session : nullptr), m_session(*session),
      m_canvas(session->canvas()),
      m_gestures(m_canvas, m_tools, [this](const QByteArray &line) { m_session.send(line); })
{
    // A fixed frame: minimise and close, no maximise, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(Artwork::windowIcon());
    // The caption is set before any signal from the session is connected.
    SetStatus(StatusText::NoConnection());

    buildClientArea();
    // The menu must exist before connectMenu and connectModules; the ToolState slots there
    // dereference m_menu.
    m_menu = std::make_unique<MainMenu>(menuBar());
    connectMenu();
    connectModules();
    placeWindow();
    m_pictDraw->setFocus();
}

frmMain::~frmMain()
{
    // A status the session sends while ending must not reach a window that is half gone.
    disconnect(&m_session, nullptr, this, nullptr);
}

void frmMain::SetStatus(const QString &text)
{
    // The caption treats "[*]" as a placeholder; doubled it shows as itself.
    QString shown = text;
    // Example: "a[*]b" becomes "a[*][*]b" and shows in the caption as "a[*]b".
    shown.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    setWindowTitle(QStringLiteral("Quibbo - (") + shown + QLatin1Char(')'));
}

void frmMain::buildClientArea()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    client->setFixedSize(ClientWidth, ClientHeight);
    QPalette back = client->palette();
    back.setColor(QPalette::Window, BackColor);
    client->setPalette(back);
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    // Created first, so it is first in the tab order.
    m_pictDraw = new CanvasView(m_canvas, m_gestures, client);
    m_pictDraw->move(40, 10);

    m_toolStrip = new ToolStrip(client);
    m_toolStrip->move(9, 15);

    m_palette = new PaletteBox(client);
    m_palette->move(45, 295);
    // Box 0 shows the current colour; boxes 1 onwards show the fixed palette colour of the same
    // index.
    for (int i = 1; i < PaletteBox::BoxCount; ++i)
        m_palette->setBoxColour(i, Canvas::toRgb(ToolState::PaletteColour(i)));
    m_palette->setBoxColour(0, Canvas::toRgb(m_tools.currentColour()));
    // The strip's first border is set from the tool state rather than from ToolStrip's own
    // default.
    m_toolStrip->showTool(m_tools.Tool());
}

void frmMain::connectMenu()
{
    MainMenu &menu = *m_menu;
    connect(menu.menuConfig, &QAction::triggered, this, [this] { menuConfig_Click(); });
    connect(menu.menuDisconnect, &QAction::triggered, &m_session, &Session::disconnectAll);
    connect(menu.manuSave, &QAction::triggered, this, &frmMain::manuSave_Click);
    connect(menu.menuEnd, &QAction::triggered, this, &QWidget::close);
    connect(menu.menuClear, &QAction::triggered, &m_session, &Session::clearAll);
    connect(menu.menuAbout, &QAction::triggered, this, [this] { MessageBoxes::showAbout(this); });

    // A checkable item flips its own mark on a click; put back what the tool state says.
    const auto penItem = [this](void (ToolState::*click)()) {
        // Returns a slot that runs the given ToolState handler and then re-marks the pen items
        // from penItem().
        return [this, click] {
            (m_tools.*click)();
            m_menu->showPenItem(m_tools.penItem());
        };
    };
    connect(menu.menuLineS, &QAction::triggered, this, penItem(&ToolState::menuLineS_Click));
    connect(menu.menuLineM, &QAction::triggered, this, penItem(&ToolState::menuLineM_Click));
    connect(menu.menuLineL, &QAction::triggered, this, penItem(&ToolState::menuLineL_Click));
    connect(menu.manuBoxF, &QAction::triggered, this, [this] {
        m_tools.manuBoxF_Click();
        m_menu->showBoxFill(m_tools.boxFill());
    });
    // The initial check marks come from the tool state, not from the menu's own defaults.
    m_menu->showPenItem(m_tools.penItem());
    m_menu->showBoxFill(m_tools.boxFill());
}

void frmMain::connectModules()
{
    // Clicks go only to ToolState; the strip, the palette and the menu change through ToolState's
    // signals back, so they display its state rather than the raw click.
    connect(m_toolStrip, &ToolStrip::toolClicked, &m_tools, &ToolState::picTool_Click);
    connect(m_palette, &PaletteBox::boxClicked, &m_tools, &ToolState::picColor_Click);
    connect(&m_tools, &ToolState::toolChanged, m_toolStrip, &ToolStrip::showTool);
    connect(&m_tools, &ToolState::colourChanged, this,
            [this](quint32 colour) { m_palette->setBoxColour(0, Canvas::toRgb(colour)); });
    connect(&m_tools, &ToolState::penItemChanged, this,
            [this](ToolState::PenItem item) { m_menu->showPenItem(item); });
    connect(&m_tools, &ToolState::boxFillChanged, this,
            [this](bool filled) { m_menu->showBoxFill(filled); });

    connect(&m_session, &Session::statusChanged, this,
            [this](const RoomStatus &status) { SetStatus(StatusText::of(status)); });
    connect(&m_session, &Session::clientError, this,
            [this](const QString &description) { MessageBoxes::showError(this, description); });
}

void frmMain::placeWindow()
{
    // The client area below the menu bar has a fixed size and a fixed place on the screen.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The window geometry excludes the menu bar, so the window is placed higher by its height.
    const int menuHeight = menuBar()->sizeHint().height();
    // Example: with a 22-pixel menu bar, the window is placed at (61, 55) and is 535 by 368, so
    // the client area starts at (61, 77).
    setGeometry(ClientLeft, ClientTop - menuHeight, ClientWidth, ClientHeight + menuHeight);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // The session is unloaded before the close is accepted, while the window still exists.
    m_session.unload();
    event->accept();
}

frmConfig *frmMain::menuConfig_Click()
{
    auto *dialog = new frmConfig(m_session, this);
    // The dialog deletes itself when closed; the returned pointer is valid only until then, and
    // callers connect to finished before that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    return dialog;
}

void frmMain::manuSave_Click()
{
    const SaveTarget target = AskSaveTarget(this);
    // An empty path means nothing was chosen; there is nothing to write.
    if (target.path.isEmpty())
        return;
    // A non-empty reason means the write failed; the user is shown the path together with the
    // reason.
    const QString reason = WritePictureFile(m_canvas.picture(), target.path, target.format);
    if (!reason.isEmpty())
        MessageBoxes::showSaveError(this, target.path, reason);
}
