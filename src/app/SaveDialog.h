#pragma once

#include <QString>

class QFileDialog;
class QWidget;

// The save dialog for the picture: titled "ファイルに保存", bitmap (chosen at first), PNG or
// all files, modal to its owner. A new name is accepted; an existing file is replaced only
// after a question.
QFileDialog *CreateSaveDialog(QWidget *owner);

// Shows the dialog and returns the chosen path, or the empty text when none was chosen.
QString AskSavePath(QWidget *owner);
