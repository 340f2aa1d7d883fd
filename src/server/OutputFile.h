#pragma once

#include <QByteArray>
#include <QString>

// A file a timelapse writes: created or emptied, owner-writable, never through a symbolic
// link in its place (O_NOFOLLOW).
class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool open(const QString &path, QString *why);
    bool write(const QByteArray &bytes, QString *why);
    bool close(QString *why);

private:
    int m_fd = -1;
    QString m_path;
};
