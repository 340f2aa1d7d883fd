/*
 * Builds the bar's four menus and their items in display order. Each menu, item and separator gets
 * an object name so it can be found by name, and the pointers are kept in the MainMenu fields for
 * the window to connect. The three pen items and the box-fill item are checkable. The constructor
 * gives them their starting marks, thin pen and no fill, through the same two methods the window
 * calls later.
 */
#include "MainMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

QMenu *addMenu(QMenuBar *bar, const char *name, const char *caption)
{
    QMenu *menu = bar->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(QLatin1String(name));
    return menu;
}

QAction *addItem(QMenu *menu, const char *name, const char *caption)
{
    QAction *action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QLatin1String(name));
    return action;
}

void addSeparator(QMenu *menu, const char *name)
{
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

} // namespace

MainMenu::MainMenu(QMenuBar *bar)
{
    menuFile = addMenu(bar, "menuFile", "ファイル(&F)");
    menuConfig = addItem(menuFile, "menuConfig", "接続(&C)...");
    menuDisconnect = addItem(menuFile, "menuDisconnect", "切断(&D)");
    addSeparator(menuFile, "Sep2");
    manuSave = addItem(menuFile, "manuSave", "ファイルに保存(&S)...");
    addSeparator(menuFile, "Sep1");
    menuEnd = addItem(menuFile, "menuEnd", "終了(&Q)");

    menuEdit = addMenu(bar, "menuEdit", "編集(&E)");
    menuClear = addItem(menuEdit, "menuClear", "全部消す(&C)");

    menuLine = addMenu(bar, "menuLine", "線(&L)");
    menuLineS = addItem(menuLine, "menuLineS", "細い線(&S)");
    menuLineM = addItem(menuLine, "menuLineM", "中くらいの線(&M)");
    menuLineL = addItem(menuLine, "menuLineL", "太い線(&L)");
    addSeparator(menuLine, "Sep3");
    manuBoxF = addItem(menuLine, "manuBoxF", "四角は塗りつぶす(&F)");

    menuHelp = addMenu(bar, "menuHelp", "ヘルプ(&H)");
    menuAbout = addItem(menuHelp, "menuAbout", "バージョン情報(&A)...");

    // Must come before showPenItem and showBoxFill, because setChecked does nothing on an action
    // that is not checkable.
    for (QAction *item : {menuLineS, menuLineM, menuLineL, manuBoxF})
        item->setCheckable(true);
    showPenItem(0);
    showBoxFill(false);
}

// Item 0 to 2 leaves exactly one pen mark set; any other value clears all three.
void MainMenu::showPenItem(int item)
{
    menuLineS->setChecked(item == 0);
    menuLineM->setChecked(item == 1);
    menuLineL->setChecked(item == 2);
}

void MainMenu::showBoxFill(bool filled)
{
    manuBoxF->setChecked(filled);
}
