#pragma once

#include "canvas/Canvas.h"
#include "canvas/GestureController.h"
#include "canvas/ToolState.h"
#include "session/Session.h"

#include <QMainWindow>
#include <memory>

class CanvasView;
class frmConfig;
class MainMenu;
class PaletteBox;
class ToolStrip;

// The main window: lays out the canvas, the tool strip, the palette and the menus, shows the
// state of a session (picture, network) and forwards input to it. The session does the work
// and outlives nothing of the window; without one given, the window makes its own.
class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 535, ClientHeight = 346;
    static constexpr int ClientLeft = 61, ClientTop = 77; // on the screen
    static const QColor BackColor;

    explicit frmMain(QWidget *parent = nullptr);
    explicit frmMain(Session &session, QWidget *parent = nullptr);
    ~frmMain() override;

    // The only writer of the caption: "Quibbo - (" + text + ")".
    void SetStatus(const QString &text);

    Canvas &canvas() { return m_canvas; }
    ToolState &tools() { return m_tools; }
    Session &session() { return m_session; }
    CanvasView *pictDraw() const { return m_pictDraw; }

    // Opens the connection settings dialog, modal, without waiting for it.
    frmConfig *menuConfig_Click();
    void manuSave_Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildClientArea();
    void connectMenu();
    void connectModules();
    void placeWindow();

    frmMain(Session *session, bool owned, QWidget *parent);

    std::unique_ptr<Session> m_ownSession;
    Session &m_session;
    Canvas &m_canvas;
    ToolState m_tools{m_canvas};
    GestureController m_gestures;
    CanvasView *m_pictDraw = nullptr;
    ToolStrip *m_toolStrip = nullptr;
    PaletteBox *m_palette = nullptr;
    std::unique_ptr<MainMenu> m_menu;
};
