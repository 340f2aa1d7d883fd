/*
 * Writes each frame as its own PNG file in m_dir through OutputFile; begin only makes the folder,
 * and finish has nothing to flush.
 */
#include "PngFrames.h"

#include "OutputFile.h"
#include "session/PngFile.h"

#include <QDir>
#include <QFileInfo>

bool PngFrames::begin(int, int, int, QString *why)
{
    const QFileInfo info(m_dir);
    // A symbolic link or an existing file at the path is refused before mkpath runs.
    if (info.isSymLink() || (info.exists() && !info.isDir()) || !QDir().mkpath(m_dir)) {
        *why = QStringLiteral("cannot make the folder %1").arg(m_dir);
        return false;
    }
    return true;
}

bool PngFrames::add(const Picture &frame, QString *why)
{
    const QByteArray png = PngFile::encode(frame);
    if (png.isEmpty()) {
        *why = QStringLiteral("cannot encode a frame");
        return false;
    }
    OutputFile file;
    // m_count rises before formatting, so the first file is frame-00001.png; it also rises when
    // the write fails.
    const QString path = QDir(m_dir).filePath(
        QStringLiteral("frame-%1.png").arg(++m_count, 5, 10, QLatin1Char('0')));
    return file.open(path, why) && file.write(png, why) && file.close(why);
}

bool PngFrames::finish(QString *)
{
    return true;
}
