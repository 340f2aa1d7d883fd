/*
 * Builds the save dialog for the picture, runs it, and turns an accepted choice into a path and a
 * format. ChosenTarget recognises the PNG filter by comparing the selected filter with the same
 * string that was set on the dialog, so both sides depend on these shared constants.
 */
#include "app/SaveDialog.h"

#include "app/PictureFile.h"

#include <QFileDialog>

namespace {

const QString BitmapFilter = QStringLiteral("ビットマップ (*.bmp)");
const QString PngFilter = QStringLiteral("PNG (*.png)");
const QString AllFilesFilter = QStringLiteral("全てのファイル (*)");

} // namespace

QFileDialog *CreateSaveDialog(QWidget *owner)
{
    auto *dialog = new QFileDialog(owner, QStringLiteral("ファイルに保存"));
    dialog->setAcceptMode(QFileDialog::AcceptSave); // asks before replacing a file
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({BitmapFilter, PngFilter, AllFilesFilter});
    dialog->selectNameFilter(BitmapFilter);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

SaveTarget ChosenTarget(const QFileDialog &dialog)
{
    // An empty first entry also counts as no choice, so the returned path stays empty.
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.constFirst().isEmpty())
        return {};
    const QString &path = files.constFirst();
    // The filter is the user's word on the format; the name is kept as typed.
    if (dialog.selectedNameFilter() == PngFilter)
        return {path, QByteArrayLiteral("png")};
    return {path, PictureFormat(path)};
}

SaveTarget AskSaveTarget(QWidget *owner)
{
    QFileDialog *dialog = CreateSaveDialog(owner);
    SaveTarget target;
    // When the dialog is rejected or closed, the target keeps its default, which has an empty
    // path.
    if (dialog->exec() == QDialog::Accepted)
        target = ChosenTarget(*dialog);
    delete dialog;
    return target;
}
