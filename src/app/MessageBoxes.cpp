/*
 * Builds the about text and opens every box through one helper. That helper shows the box
 * application modal but returns to the caller at once. Because of WA_DeleteOnClose, Qt deletes the
 * box when it is dismissed, so a returned pointer stays valid only until then.
 */
#include "MessageBoxes.h"
#include "Version.h"

#include <QMessageBox>
#include <QStringList>

const QString MessageBoxes::AboutTitle = QStringLiteral("バージョン情報");
const QString MessageBoxes::ErrorTitle = QStringLiteral("Error");

namespace {

QMessageBox *openBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                     const QString &text)
{
    // With a parent, the box is also destroyed along with that widget if it is still open.
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    return box;
}

} // namespace

QString MessageBoxes::aboutText()
{
    return QStringList{
        QStringLiteral("Quibbo Ver ") + QLatin1String(QuibboVersion),
        QStringLiteral("みんなで一枚の絵を描くお絵かきチャット"),
        QString(),
        QStringLiteral("HOME PAGE : http://quibbo.example/"),
        QStringLiteral("E-MAIL : quibbo@example.invalid"),
    }
        .join(QStringLiteral("\r\n"));
}

QMessageBox *MessageBoxes::showAbout(QWidget *parent)
{
    return openBox(parent, QMessageBox::Information, AboutTitle, aboutText());
}

QMessageBox *MessageBoxes::showSaveError(QWidget *parent, const QString &path,
                                         const QString &reason)
{
    // The path goes in place of %1 on the first line, and the reason in place of %2 on the second.
    return openBox(parent, QMessageBox::Warning, QStringLiteral("ファイルに保存"),
                   QStringLiteral("保存できませんでした: %1\n%2").arg(path, reason));
}

QMessageBox *MessageBoxes::showError(QWidget *parent, const QString &description)
{
    return openBox(parent, QMessageBox::Warning, ErrorTitle, description);
}
