#pragma once

class QAction;
class QMenu;
class QMenuBar;

// The menu bar of the main window with every item; the window connects the items.
class MainMenu
{
public:
    explicit MainMenu(QMenuBar *bar);

    QMenu *menuFile, *menuEdit, *menuLine, *menuHelp;
    QAction *menuConfig, *menuDisconnect, *manuSave, *menuEnd;
    QAction *menuClear;
    QAction *menuLineS, *menuLineM, *menuLineL, *manuBoxF;
    QAction *menuAbout;

    // The marks mirror the tool state; the window calls these after every click, since a
    // checkable item flips its own mark when clicked. Pen item 0 thin, 1 medium, 2 thick.
    void showPenItem(int item);
    void showBoxFill(bool filled);
};
