#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// The window's message boxes. They open without a nested event loop, so a box raised from a
// socket event never lets the sockets re-enter; each one deletes itself when dismissed.
class MessageBoxes
{
public:
    static const QString AboutTitle;
    static const QString ErrorTitle;

    // Five lines joined by CR LF, no break after the last.
    static QString aboutText();
    static QMessageBox *showAbout(QWidget *parent);
    // A socket's error description, with the exclamation icon.
    static QMessageBox *showError(QWidget *parent, const QString &description);
    // The picture could not be written to path, for the reason given.
    static QMessageBox *showSaveError(QWidget *parent, const QString &path, const QString &reason);
};
