/*
 * Checks that Qt's own texts appear in Japanese once the translations are installed. Message-box
 * standard buttons and the save dialog's overwrite question serve as samples. The overwrite test
 * drives the real dialog: a timer catches the modal question, records its text and buttons and
 * answers No. The test then checks that the dialog stayed open and the file kept its content.
 */
#include "app/QtTranslations.h"
#include "app/SaveDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Qt's own dialogs speak Japanese like the rest of the program: the save dialog's buttons and
// the question it asks before replacing a file.
class tst_QtTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void standardButtons_data();
    void standardButtons();
    void overwriteQuestion();
};

void tst_QtTranslations::initTestCase()
{
    // A failure in initTestCase stops every later test of the case, so none of them runs without
    // the translator.
    QVERIFY2(InstallQtTranslations(*qApp),
             "qtbase_ja.qm not found in Qt's translations folder (qt6-translations-l10n)");
}

void tst_QtTranslations::standardButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("yes") << int(QMessageBox::Yes) << QStringLiteral("はい");
    QTest::newRow("no") << int(QMessageBox::No) << QStringLiteral("いいえ");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << QStringLiteral("キャンセル");
}

void tst_QtTranslations::standardButtons()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    // The box is built with just the one button under test, so button() finds it directly.
    QMessageBox box(QMessageBox::Question, QStringLiteral("q"), QStringLiteral("q"),
                    QMessageBox::StandardButton(button));
    QAbstractButton *shown = box.button(QMessageBox::StandardButton(button));
    QVERIFY(shown);
    // The access letter may follow the word, as in "はい(&Y)".
    QVERIFY2(shown->text().startsWith(text), qPrintable(shown->text()));
}

void tst_QtTranslations::overwriteQuestion()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.bmp"));
    QFile existing(path);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();

    QWidget owner;
    owner.show();
    QScopedPointer<QFileDialog> dialog(CreateSaveDialog(&owner));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(dir.path());
    // The full path selects a file that already exists, so accepting it brings up the overwrite
    // confirmation.
    dialog->selectFile(path);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
    const QDialogButtonBox *buttonBox = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(buttonBox);
    QVERIFY(buttonBox->button(QDialogButtonBox::Save));
    QVERIFY2(buttonBox->button(QDialogButtonBox::Save)->text().startsWith(QStringLiteral("保存")),
             qPrintable(buttonBox->button(QDialogButtonBox::Save)->text()));

    // Accepting an existing name asks in a box of its own; answer it with No.
    QStringList buttons;
    QString question;
    QTimer watcher;
    // accept() below blocks in the question box's own modal event loop, so the box can only be
    // inspected from a timer firing inside that loop. The timer polls every 10 ms and stops at the
    // first visible box.
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        watcher.stop();
        question = box->text();
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        box->button(QMessageBox::No)->click();
    });
    watcher.start(10);
    static_cast<QDialog *>(dialog.data())->accept(); // public there, the same override

    QVERIFY2(!question.isEmpty(), "no question before replacing the file");
    QVERIFY2(question.contains(QStringLiteral("picture.bmp")), qPrintable(question));
    // The English source text being absent shows that the question itself was translated, not only
    // its buttons.
    QVERIFY2(!question.contains(QLatin1String("already exists")), qPrintable(question));
    QCOMPARE(buttons.size(), 2);
    QVERIFY2(buttons.filter(QStringLiteral("はい")).size() == 1, qPrintable(buttons.join('|')));
    QVERIFY2(buttons.filter(QStringLiteral("いいえ")).size() == 1, qPrintable(buttons.join('|')));
    // No keeps the dialog open and the file as it was.
    QVERIFY(dialog->isVisible());
    // The result keeps its initial Rejected value because answering No stopped the accept from
    // completing.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("keep"));
}

QTEST_MAIN(tst_QtTranslations)
#include "tst_qttranslations.moc"
