/*
 * Checks the picture save path end to end. A fixed test image is written with WritePictureFile
 * under various names, then read back: its header bytes are checked, and its pixels are compared
 * one for one with the fixture. PictureFormat, or the filter chosen in the save dialog, decides
 * between PNG and bitmap, and the file name must stay exactly as given. A failing write must
 * return a non-empty reason and leave an existing file untouched. Each test makes its own
 * temporary directory, so no rows share files.
 */
#include "app/PictureFile.h"
#include "app/SaveDialog.h"

#include <QFileDialog>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestPictureFile : public QObject
{
    Q_OBJECT

private slots:
    void savedFileReadsBackEqual_data();
    void savedFileReadsBackEqual();
    void nameWithoutExtensionIsKept();
    void existingFileIsReplaced();
    void unwritablePathGivesReason_data();
    void unwritablePathGivesReason();
    void dialogAsksForANewName();
    void chosenFilterGivesFormat_data();
    void chosenFilterGivesFormat();

private:
    static QImage picture();
};

// Builds the same image on every call: a white 481 by 271 RGB32 picture with a red block, a small
// navy square and a cyan diagonal from the bottom-left to the top-right corner. Because it never
// changes, a read-back image can be compared for exact equality.
QImage TestPictureFile::picture()
{
    QImage image(481, 271, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(10, 20, 30, 40, QColor(255, 0, 0));
    painter.fillRect(200, 100, 5, 5, QColor(0, 0, 128));
    painter.setPen(QColor(0, 255, 255));
    painter.drawLine(0, 270, 480, 0);
    return image;
}

void TestPictureFile::savedFileReadsBackEqual_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("magic");
    // The eight-byte PNG file signature; bitmaps are recognised by their two leading bytes "BM".
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QTest::newRow(".png") << "picture.png" << QByteArray("png") << png;
    QTest::newRow(".PNG") << "PICTURE.PNG" << QByteArray("png") << png;
    QTest::newRow(".Png") << "Picture.Png" << QByteArray("png") << png;
    QTest::newRow(".bmp") << "picture.bmp" << QByteArray("bmp") << QByteArray("BM");
    // Only a final .png extension, in any letter case, selects PNG. No extension, another
    // extension, .png followed by more text, or png without its dot all fall back to bitmap.
    QTest::newRow("no extension") << "drawing" << QByteArray("bmp") << QByteArray("BM");
    QTest::newRow("other extension") << "drawing.jpg" << QByteArray("bmp") << QByteArray("BM");
    QTest::newRow("png not last") << "drawing.png.old" << QByteArray("bmp") << QByteArray("BM");
    QTest::newRow("png without dot") << "drawingpng" << QByteArray("bmp") << QByteArray("BM");
}

void TestPictureFile::savedFileReadsBackEqual()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, magic);
    QCOMPARE(PictureFormat(name), format);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // An empty string means success; on failure the returned text is the reason, which
    // unwritablePathGivesReason relies on.
    QCOMPARE(WritePictureFile(picture(), path), QString());
    // Exactly the name given, nothing added.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(magic.size()), magic);
    file.close();
    // The format is forced rather than guessed from the name, so a bitmap saved as drawing.jpg
    // still loads. Converting to RGB32 makes the comparison independent of the stored pixel
    // format.
    QImage back(path, format.constData());
    QCOMPARE(back.size(), QSize(481, 271));
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), picture());
}

void TestPictureFile::nameWithoutExtensionIsKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("drawing");
    QCOMPARE(WritePictureFile(picture(), path), QString());
    QVERIFY(QFile::exists(path));
    QVERIFY(!QFile::exists(path + ".bmp"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(2), QByteArray("BM"));
}

void TestPictureFile::existingFileIsReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.txt");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(2'000'000, 'x')); // longer than the bitmap: must be truncated
    old.close();
    // A .txt name gives the bitmap format. The read-back and the size check together show the old
    // content was cut off, not partly overwritten.
    QCOMPARE(WritePictureFile(picture(), path), QString());
    QCOMPARE(QImage(path, "bmp").convertToFormat(QImage::Format_RGB32), picture());
    QVERIFY(QFileInfo(path).size() < 2'000'000);
}

void TestPictureFile::unwritablePathGivesReason_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("missing folder") << "no/such/folder/picture.bmp";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("read-only file") << "locked.bmp";
}

void TestPictureFile::unwritablePathGivesReason()
{
    QFETCH(QString, target);
    const bool readOnlyFile = target == "locked.bmp";
    // An effective root user bypasses file permissions, so the read-only row would not fail there.
    if (readOnlyFile && ::geteuid() == 0)
        QSKIP("root may write read-only files");
    QTemporaryDir dir;
    const QString path = dir.filePath(target);
    // Created for every row; the "a folder" row targets this directory itself, so the write meets
    // an existing directory.
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    if (readOnlyFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
    }
    const QString reason = WritePictureFile(picture(), path);
    QVERIFY(!reason.isEmpty());
    // A failed write must not have truncated or replaced the protected file's content.
    if (readOnlyFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    }
}

void TestPictureFile::dialogAsksForANewName()
{
    QWidget owner;
    QScopedPointer<QFileDialog> dialog(CreateSaveDialog(&owner));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("ファイルに保存"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
    // Overwrite confirmation stays on and no default suffix is added, so a typed name is kept
    // exactly.
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(dialog->defaultSuffix(), QString());
    QCOMPARE(dialog->nameFilters(),
             QStringList({QStringLiteral("ビットマップ (*.bmp)"), QStringLiteral("PNG (*.png)"),
                          QStringLiteral("全てのファイル (*)")}));
    // Bitmap is the filter selected at first, matching the bitmap default for names without a PNG
    // extension.
    QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("ビットマップ (*.bmp)"));
    QCOMPARE(dialog->parentWidget(), &owner);
    QVERIFY(dialog->windowModality() != Qt::NonModal);
}

void TestPictureFile::chosenFilterGivesFormat_data()
{
    QTest::addColumn<int>("filter"); // 0 bitmap, 1 PNG, 2 all files
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const QByteArray bmp("BM");
    // The PNG filter forces PNG whatever the name. With the other filters the name's extension
    // decides, so the bitmap filter with pic5.png still gives PNG.
    QTest::newRow("PNG filter, no extension") << 1 << "pic5" << png;
    QTest::newRow("PNG filter, .png") << 1 << "pic5.png" << png;
    QTest::newRow("PNG filter, other extension") << 1 << "pic5.bmp" << png;
    QTest::newRow("bitmap filter, no extension") << 0 << "pic5" << bmp;
    QTest::newRow("bitmap filter, .png") << 0 << "pic5.png" << png;
    QTest::newRow("all files, no extension") << 2 << "pic5" << bmp;
    QTest::newRow("all files, .PNG") << 2 << "pic5.PNG" << png;
}

// The format follows the filter the user chose in the dialog, PNG whatever the name typed
// with the PNG filter; the name stays exactly as typed.
void TestPictureFile::chosenFilterGivesFormat()
{
    QFETCH(int, filter);
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    QTemporaryDir dir;
    QWidget owner;
    QScopedPointer<QFileDialog> dialog(CreateSaveDialog(&owner));
    // Qt's own widget dialog, so setDirectory, selectFile and accept act on it without any user
    // interaction.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(dir.path());
    dialog->selectNameFilter(dialog->nameFilters().at(filter));
    dialog->selectFile(name);
    // The temporary directory is empty, so no overwrite question interrupts the accept.
    static_cast<QDialog *>(dialog.data())->accept(); // as the Save button does
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    const SaveTarget target = ChosenTarget(*dialog);
    QCOMPARE(QFileInfo(target.path).fileName(), name);
    QCOMPARE(WritePictureFile(picture(), target.path, target.format), QString());

    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(magic.size()), magic);
    file.close();
    QImage back;
    QVERIFY(back.load(dir.filePath(name), target.format.constData()));
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), picture());
}

QTEST_MAIN(TestPictureFile)
#include "tst_picturefile.moc"
