#include "app/SaveDialog.h"

#include <QFileDialog>

QFileDialog *CreateSaveDialog(QWidget *owner)
{
    auto *dialog = new QFileDialog(owner, QStringLiteral("ファイルに保存"));
    dialog->setAcceptMode(QFileDialog::AcceptSave); // asks before replacing a file
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({QStringLiteral("ビットマップ (*.bmp)"), QStringLiteral("PNG (*.png)"),
                            QStringLiteral("全てのファイル (*)")});
    dialog->selectNameFilter(dialog->nameFilters().constFirst());
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

QString AskSavePath(QWidget *owner)
{
    QFileDialog *dialog = CreateSaveDialog(owner);
    QString path;
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().constFirst();
    delete dialog;
    return path;
}
