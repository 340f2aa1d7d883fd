/*
 * Tests the main window frmMain as first shown, and what its menus, session signals and closing
 * do. init makes a fresh window for each test, and cleanup deletes it together with every message
 * box still open, so a box from one test is never found by the next. The child and action helpers
 * look up named children of the window. The networking tests drive the window's own Session over
 * loopback, against a QTcpServer or as a server with a QTcpSocket client, and follow the result
 * through the caption.
 */
#include "../support/WindowChildren.h"
#include "app/CanvasView.h"
#include "app/MessageBoxes.h"
#include "app/frmMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWindow>
#include <QtTest>

// The main window as the user first sees it, and what its controls call.
class tst_frmMain : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void captionAtStart();
    void setStatus_data();
    void setStatus();
    void frameAndClientArea();
    void canvasWidget();
    void menus();
    void penAndFillItems();
    void aboutBox();
    void errorBox();
    void statusFromNetwork();
    void closing_data();
    void closing();

private:
    template <typename T> T *child(const QString &name) { return childOf<T>(window, name); }
    QAction *action(const QString &name) { return child<QAction>(name); }
    static QMessageBox *openMessageBox();

    frmMain *window = nullptr;
};

void tst_frmMain::init()
{
    window = new frmMain;
}

void tst_frmMain::cleanup()
{
    // The error test leaves its modal box open; deleting every QMessageBox here keeps
    // openMessageBox from returning a stale box later.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(w))
            delete w;
    delete window;
    window = nullptr;
}

QMessageBox *tst_frmMain::openMessageBox()
{
    // Returns the first visible message box among the top-level widgets, or null. The about test
    // waits for null after pressing OK.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

void tst_frmMain::captionAtStart()
{
    // Set before the window is first shown, so no other caption is ever visible.
    QCOMPARE(window->windowTitle(), QStringLiteral("Quibbo - (接続なし)"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Checks the native window's title, not just the widget property, so the caption is what the
    // user sees.
    QCOMPARE(window->windowHandle()->title(), QStringLiteral("Quibbo - (接続なし)"));
    QVERIFY(!window->windowIcon().isNull());
}

void tst_frmMain::setStatus_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    // SetStatus puts the text between "Quibbo - (" and ")" unchanged. Empty text gives "()", and
    // blanks at either end are kept.
    QTest::newRow("count") << "3 人接続中"
                           << "Quibbo - (3 人接続中)";
    QTest::newRow("empty") << ""
                           << "Quibbo - ()";
    QTest::newRow("blanks kept") << " 接続中 "
                                 << "Quibbo - ( 接続中 )";
    // Qt treats "[*]" in a window title as the modified marker; this row requires it to appear
    // literally in the native title.
    QTest::newRow("placeholder shown as itself") << "[*]2"
                                                 << "Quibbo - ([*]2)";
}

void tst_frmMain::setStatus()
{
    QFETCH(QString, text);
    QFETCH(QString, caption);
    window->show();
    window->SetStatus(text);
    QCOMPARE(window->windowHandle()->title(), caption);
}

void tst_frmMain::frameAndClientArea()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QWidget *client = window->centralWidget();
    QCOMPARE(client->size(), QSize(535, 346));
    QCOMPARE(client->mapToGlobal(QPoint(0, 0)), QPoint(61, 77));
    // The client area lies below the menu bar, and the window cannot be resized.
    QCOMPARE(client->y(), window->menuBar()->height());
    // Equal minimum and maximum sizes fix the window size, so it cannot be resized.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    // The window height is the client height plus the menu bar: 346 plus however tall the style
    // makes the bar.
    QCOMPARE(window->size(), QSize(535, 346 + window->menuBar()->height()));
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // Both opposite corners of the client area show the Back colour, so the whole area is painted.
    QCOMPARE(pixelOf(client, QPoint(2, 2)), Back);
    QCOMPARE(pixelOf(client, QPoint(534, 345)), Back);
}

void tst_frmMain::canvasWidget()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *pictDraw = child<CanvasView>(QStringLiteral("pictDraw"));
    QCOMPARE(pictDraw, window->pictDraw());
    QCOMPARE(pictDraw->geometry(), QRect(40, 10, 485, 275));
    // A 2-pixel frame on each side: 485 − 4 = 481 wide and 275 − 4 = 271 high.
    QCOMPARE(pictDraw->contentsRect(), QRect(2, 2, 481, 271));
    const QImage shown = pictDraw->grab().toImage();
    // (2,2) and (482,272) are the first and last contents pixels (2 + 481 − 1 = 482, 2 + 271 − 1 =
    // 272); both must be white.
    QCOMPARE(shown.pixelColor(2, 2), QColor(Qt::white));
    QCOMPARE(shown.pixelColor(482, 272), QColor(Qt::white));
    // A sunken edge: dark at the top left, light at the bottom right.
    QVERIFY(shown.pixelColor(0, 0).lightness() < 200);
    QVERIFY(shown.pixelColor(1, 1).lightness() < shown.pixelColor(483, 273).lightness());
    // A 32×32 cursor whose hot spot is offset from its corner.
    QCOMPARE(pictDraw->cursor().hotSpot(), QPoint(10, 23));
    QCOMPARE(pictDraw->cursor().pixmap().size(), QSize(32, 32));
    // QTRY, because the canvas gets focus only once the window is active.
    QTRY_COMPARE(QApplication::focusWidget(), pictDraw);
}

void tst_frmMain::menus()
{
    const QList<QAction *> top = window->menuBar()->actions();
    QStringList titles;
    for (QAction *a : top)
        titles << a->text();
    QCOMPARE(titles, (QStringList{"ファイル(&F)", "編集(&E)", "線(&L)", "ヘルプ(&H)"}));

    // "-" stands for a separator; "*" after a caption for a check mark.
    const QList<QStringList> expected{
        {"menuConfig 接続(&C)...", "menuDisconnect 切断(&D)", "Sep2 -",
         "manuSave ファイルに保存(&S)...", "Sep1 -", "menuEnd 終了(&Q)"},
        {"menuClear 全部消す(&C)"},
        {"menuLineS 細い線(&S)*", "menuLineM 中くらいの線(&M)", "menuLineL 太い線(&L)", "Sep3 -",
         "manuBoxF 四角は塗りつぶす(&F)"},
        {"menuAbout バージョン情報(&A)..."},
    };
    // These names pair by index with the lists in expected and the titles above.
    const QStringList menuNames{"menuFile", "menuEdit", "menuLine", "menuHelp"};
    for (int m = 0; m < top.size(); ++m) {
        QMenu *menu = top[m]->menu();
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), menuNames[m]);
        QStringList items;
        for (QAction *a : menu->actions()) {
            QVERIFY(a->isEnabled());
            QVERIFY(a->isVisible());
            // Builds one string per item, such as "menuLineS 細い線(&S)*", so order, names, captions,
            // separators and marks are checked with one comparison.
            items << a->objectName() + QLatin1Char(' ') +
                         (a->isSeparator() ? QStringLiteral("-") : a->text()) +
                         (a->isChecked() ? QStringLiteral("*") : QString());
        }
        QCOMPARE(items, expected[m]);
    }
    QVERIFY(action("manuBoxF")->isCheckable());
    QVERIFY(action("menuLineS")->isCheckable());
}

void tst_frmMain::penAndFillItems()
{
    // One menu choice: the item triggered, the pen width expected afterwards, and the only line
    // item that should then be checked.
    struct Step
    {
        const char *item;
        int width;
        const char *marked;
    };
    // The mark moves with the choice; choosing the marked item again keeps it.
    for (const Step &step : {Step{"menuLineM", 5, "menuLineM"}, Step{"menuLineM", 5, "menuLineM"},
                             Step{"menuLineL", 10, "menuLineL"}, Step{"menuLineS", 1, "menuLineS"},
                             Step{"menuLineS", 1, "menuLineS"}}) {
        action(step.item)->trigger();
        QCOMPARE(window->canvas().penWidth(), step.width);
        // Exactly one of the three line items is checked, the one named in the step.
        for (const char *name : {"menuLineS", "menuLineM", "menuLineL"})
            QCOMPARE(action(name)->isChecked(), qstrcmp(name, step.marked) == 0);
    }
    // Each trigger flips the fill setting, starting from off: on, off, on. The check mark follows
    // the setting each time.
    for (bool filled : {true, false, true}) {
        action("manuBoxF")->trigger();
        QCOMPARE(window->tools().boxFill(), filled);
        QCOMPARE(action("manuBoxF")->isChecked(), filled);
    }
}

void tst_frmMain::aboutBox()
{
    window->show();
    action("menuAbout")->trigger();
    QMessageBox *box = openMessageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("バージョン情報"));
    QCOMPARE(box->icon(), QMessageBox::Information);
    QCOMPARE(box->standardButtons(), QMessageBox::Ok);
    QCOMPARE(box->text(), MessageBoxes::aboutText());
    const QStringList lines = box->text().split(QStringLiteral("\r\n"));
    // Split on "\r\n", the text has five lines; a line break at the end would add a sixth, empty
    // part.
    QCOMPARE(lines.size(), 5);
    // The version comes from the build's QUIBBO_PROJECT_VERSION macro.
    QCOMPARE(lines[0], QStringLiteral("Quibbo Ver " QUIBBO_PROJECT_VERSION));
    QVERIFY(!lines[1].isEmpty());
    QCOMPARE(lines[2], QString());
    QVERIFY(lines[3].startsWith(QStringLiteral("HOME PAGE : ")) && lines[3].size() > 12);
    QVERIFY(lines[4].startsWith(QStringLiteral("E-MAIL : ")) && lines[4].contains('@'));
    QVERIFY(!box->text().endsWith('\n'));
    // The box changes nothing of the window.
    QCOMPARE(window->windowTitle(), QStringLiteral("Quibbo - (接続なし)"));
    box->button(QMessageBox::Ok)->click();
    // QTRY waits until OK has closed the box and no visible message box remains.
    QTRY_VERIFY(!openMessageBox());
}

void tst_frmMain::errorBox()
{
    window->show();
    // The signal is emitted directly, with no network, to see how the window reports a client
    // error.
    emit window->session().clientError(QStringLiteral("Connection refused"));
    QMessageBox *box = openMessageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(), QStringLiteral("Connection refused"));
    QCOMPARE(box->standardButtons(), QMessageBox::Ok);
    QVERIFY(box->isModal());
}

void tst_frmMain::statusFromNetwork()
{
    // A real client start: the status texts reach the caption through the window.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Session &network = window->session();
    network.setRole(Role::Client);
    network.setServer(QStringLiteral("127.0.0.1"));
    network.setPort(server.serverPort());
    network.start();
    // Right after start() the caption shows the waiting text; it changes to the connected text
    // only once the connection completes, hence the QTRY.
    QCOMPARE(window->windowTitle(), QStringLiteral("Quibbo - (接続待機中)"));
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("Quibbo - (接続中)"));
    action("menuDisconnect")->trigger();
    QCOMPARE(window->windowTitle(), QStringLiteral("Quibbo - (切断しました)"));
}

void tst_frmMain::closing_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("End item") << true;
    QTest::newRow("close box") << false;
}

void tst_frmMain::closing()
{
    QFETCH(bool, fromMenu);
    // A server with one client: closing the window ends the client's connection.
    Session &network = window->session();
    network.setRole(Role::Server);
    // With port 0 the system chooses the port, and listeningPort() gives the one in use.
    network.setPort(0); // the system chooses
    network.start();
    const quint16 port = network.listeningPort();
    QVERIFY(port != 0);
    QCOMPARE(window->windowTitle(), QStringLiteral("Quibbo - (接続待機中)"));
    window->show();

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    // A single client makes the count 2, so the count includes the window's own end.
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("Quibbo - (2 人接続中)"));

    // Both ways of closing must hide the window, set the disconnected caption and end the client's
    // connection.
    if (fromMenu)
        action("menuEnd")->trigger();
    else
        QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Quibbo - (切断しました)"));
    // QTRY, because the client sees the close only after its events are processed.
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
}

QTEST_MAIN(tst_frmMain)
#include "tst_frmmain.moc"
