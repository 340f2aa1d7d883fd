/*
 * Loads the video module at run time and forwards begin, add and finish to its C functions,
 * turning their reasons into QString. begin must succeed before add or finish is called, since
 * those use the function pointers and the video that begin set up. Reasons pass through a fixed
 * buffer of WhySize bytes, so longer texts are cut.
 */
#include "VideoWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int WhySize = 512;

} // namespace

VideoWriter::~VideoWriter()
{
    // Only a video that begin opened is closed.
    if (m_video)
        m_close(m_video);
}

bool VideoWriter::begin(int width, int height, int framesPerSecond, QString *why)
{
    // Beside the program in a build tree; installed, under the library folder of its prefix.
    const QDir here(QCoreApplication::applicationDirPath());
    // The first existing file that loads is used; if none loads, the lookups below fail and the
    // message names the module.
    for (const QString &path : {here.filePath(QStringLiteral("libquibbo-video.so")),
                                here.filePath(QStringLiteral(QUIBBO_VIDEO_MODULE))}) {
        if (!QFileInfo::exists(path))
            continue;
        m_module.setFileName(path);
        if (m_module.load())
            break;
    }
    const auto open = reinterpret_cast<QuibboVideoOpen>(m_module.resolve("quibbo_video_open"));
    m_add = reinterpret_cast<QuibboVideoAdd>(m_module.resolve("quibbo_video_add"));
    m_finish = reinterpret_cast<QuibboVideoFinish>(m_module.resolve("quibbo_video_finish"));
    m_close = reinterpret_cast<QuibboVideoClose>(m_module.resolve("quibbo_video_close"));
    if (!open || !m_add || !m_finish || !m_close) {
        *why = QStringLiteral("no video module (libquibbo-video.so, FFmpeg's encoders; Debian "
                              "package quibbo-server-video): try .gif or a folder of PNG frames");
        return false;
    }
    char reason[WhySize] = {};
    // The path is encoded with the file system's encoding for the C side.
    m_video = open(QFile::encodeName(m_path).constData(), m_format == Format::WebM ? 1 : 0, width,
                   height, framesPerSecond, reason, WhySize);
    if (!m_video)
        *why = QString::fromLocal8Bit(reason);
    return m_video != nullptr;
}

bool VideoWriter::add(const Picture &frame, QString *why)
{
    char reason[WhySize] = {};
    if (m_add(m_video, frame.constBits(), reason, WhySize) == 0)
        return true;
    *why = QString::fromLocal8Bit(reason);
    return false;
}

bool VideoWriter::finish(QString *why)
{
    char reason[WhySize] = {};
    if (m_finish(m_video, reason, WhySize) == 0)
        return true;
    *why = QString::fromLocal8Bit(reason);
    return false;
}
