#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

// quibbo-server --timelapse DIR --out FILE [--from TIME] [--to TIME] [--seconds N]
// [--scale N]: a video, an animated GIF or a folder of PNG frames made from a journal.
struct TimelapseOptions
{
    enum class Kind
    {
        Frames, // a folder of PNG files
        Gif,
        WebM,
        Mp4
    };

    bool wanted = false; // --timelapse given
    QString dir;         // the state folder (or its journal/ folder)
    QString out;
    Kind kind = Kind::Frames;
    qint64 fromMs = -1; // -1: the journal's start
    qint64 toMs = -1;   // -1: its end
    int seconds = 30;
    int scale = 2;

    static QList<QCommandLineOption> options();
    // Whether the parser saw any of them.
    static bool anySet(const QCommandLineParser &parser);
    // An empty text when they are fine, otherwise what is wrong, in one line.
    QString read(const QCommandLineParser &parser, qint64 nowMs);
    // The frames a second of the kind.
    int framesPerSecond() const { return kind == Kind::WebM || kind == Kind::Mp4 ? 25 : 10; }
};
