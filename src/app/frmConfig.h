#pragma once

#include <QDialog>
#include <functional>

class Session;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The connection settings dialog: role, host and port. OK checks the boxes, stores the
// settings in the session and restarts it; Cancel, Esc and the close box change nothing.
class frmConfig : public QDialog
{
    Q_OBJECT

public:
    explicit frmConfig(Session &session, QWidget *parent = nullptr);

    // Shows a warning box; tests replace it to see the message without a modal box.
    std::function<void(QWidget *parent, const QString &text)> warn;

    QRadioButton *optMode[2] = {};
    QLineEdit *txtServer = nullptr;
    QLineEdit *txtClientPort = nullptr;
    QLineEdit *txtServerPort = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    void btnOK_Click();

private:
    void Form_Load();
    void optMode_Click();
    void refuse(QLineEdit *box, const QString &text);

    Session &session;
};
