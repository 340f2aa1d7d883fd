#pragma once

#include <QByteArray>
#include <QString>

class QFileDialog;
class QWidget;

// Where and how the picture is saved: the path exactly as chosen, and the file format.
struct SaveTarget
{
    QString path;      // empty when nothing was chosen
    QByteArray format; // "png" or "bmp"
};

// The save dialog for the picture: titled "ファイルに保存", bitmap (chosen at first), PNG or
// all files, modal to its owner. A new name is accepted; an existing file is replaced only
// after a question.
QFileDialog *CreateSaveDialog(QWidget *owner);

// What an accepted dialog chose: the name as typed (nothing added to it) and the format of
// the chosen filter, PNG for the PNG filter whatever the name; with the other filters the
// name's ending decides (PictureFormat).
SaveTarget ChosenTarget(const QFileDialog &dialog);

// Shows the dialog and returns what was chosen; the path is empty when nothing was.
SaveTarget AskSaveTarget(QWidget *owner);
