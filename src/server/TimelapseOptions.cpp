/*
 * Declares the timelapse command-line options and turns a parser's results into the fields of
 * TimelapseOptions. options() builds the list afresh on each call, and anySet and read both walk
 * it, using each option's first name as its name. read checks for repeats and for companions given
 * without --timelapse before anything else. It leaves the struct untouched when --timelapse is
 * absent, and otherwise fills the fields, stopping at the first problem with a one-line message.
 * Checks against the journal itself are left to the run.
 */
#include "TimelapseOptions.h"

#include "session/MomentText.h"
#include "session/ServerSettings.h"

#include <QCommandLineParser>

namespace {

const QString TimelapseOption = QStringLiteral("timelapse");
const QString OutOption = QStringLiteral("out");
const QString FromOption = QStringLiteral("from");
const QString ToOption = QStringLiteral("to");
const QString SecondsOption = QStringLiteral("seconds");
const QString ScaleOption = QStringLiteral("scale");

} // namespace

QList<QCommandLineOption> TimelapseOptions::options()
{
    return {
        QCommandLineOption(TimelapseOption,
                           QStringLiteral("make a timelapse from the journal of the state folder "
                                          "DIR (a server's --state DIR --journal), write it to "
                                          "--out and exit"),
                           QStringLiteral("DIR")),
        QCommandLineOption(OutOption,
                           QStringLiteral("with --timelapse: the file to write, by its ending: "
                                          ".webm (VP9 or VP8), .mp4 (H.264), .gif, or a "
                                          "folder of numbered PNG frames (no ending)"),
                           QStringLiteral("FILE")),
        QCommandLineOption(FromOption,
                           QStringLiteral("with --timelapse: start at TIME, ISO-8601 UTC or back "
                                          "from now (-2h) (default the journal's start)"),
                           QStringLiteral("TIME")),
        QCommandLineOption(ToOption,
                           QStringLiteral("with --timelapse: end at TIME (default the journal's "
                                          "end)"),
                           QStringLiteral("TIME")),
        QCommandLineOption(SecondsOption,
                           QStringLiteral("with --timelapse: last N seconds, 1 to 3600 (default "
                                          "30): 25 frames a second for a video, 10 for a GIF "
                                          "or PNG frames"),
                           QStringLiteral("N")),
        QCommandLineOption(ScaleOption,
                           QStringLiteral("with --timelapse: every pixel N x N, 1 to 8, without "
                                          "smoothing (default 2)"),
                           QStringLiteral("N")),
    };
}

// True as soon as any option, --timelapse or a companion, was given.
bool TimelapseOptions::anySet(const QCommandLineParser &parser)
{
    for (const QCommandLineOption &option : options()) {
        if (parser.isSet(option.names().first()))
            return true;
    }
    return false;
}

QString TimelapseOptions::read(const QCommandLineParser &parser, qint64 nowMs)
{
    for (const QCommandLineOption &option : options()) {
        const QString name = option.names().first();
        // Repeats are refused for every option, and so is a companion without --timelapse, before
        // --timelapse itself is read.
        if (parser.values(name).size() > 1)
            return QStringLiteral("--%1 given more than once").arg(name);
        if (name != TimelapseOption && parser.isSet(name) && !parser.isSet(TimelapseOption))
            return QStringLiteral("--%1 needs --timelapse").arg(name);
    }
    // Without --timelapse nothing is set and no error is reported; wanted stays false.
    if (!parser.isSet(TimelapseOption))
        return QString();
    wanted = true;
    dir = parser.value(TimelapseOption);
    if (dir.isEmpty())
        return QStringLiteral("--timelapse needs a folder");
    out = parser.value(OutOption);
    if (out.isEmpty())
        return QStringLiteral("--timelapse needs --out FILE");
    // The ending is matched case-insensitively, so clip.MP4 gives Mp4. Without a known ending,
    // only the last path part is checked for a dot: a.b/frames gives a folder of PNG frames (the
    // Kind left at its default), while clip.avi is refused.
    const QString lower = out.toLower();
    if (lower.endsWith(QLatin1String(".gif")))
        kind = Kind::Gif;
    else if (lower.endsWith(QLatin1String(".webm")))
        kind = Kind::WebM;
    else if (lower.endsWith(QLatin1String(".mp4")))
        kind = Kind::Mp4;
    else if (out.section(QLatin1Char('/'), -1).contains(QLatin1Char('.')))
        return QStringLiteral("invalid --out '%1': expected .webm, .mp4, .gif or a folder "
                              "name without an ending")
            .arg(out);
    // --from and --to are parsed the same way, relative forms against nowMs, and only when given;
    // otherwise the field keeps -1, meaning the journal's bound.
    for (const auto &[name, value] : {std::pair{FromOption, &fromMs}, std::pair{ToOption, &toMs}}) {
        if (!parser.isSet(name))
            continue;
        const std::optional<qint64> at = MomentText::parse(parser.value(name), nowMs);
        if (!at)
            return QStringLiteral("invalid --%1 '%2': expected ISO-8601 UTC such as "
                                  "2026-12-13T17:00:00Z, or -30s, -10m, -2h, -1d")
                .arg(name, parser.value(name));
        *value = *at;
    }
    // The order is checked here only when both are given; a single bound is checked against the
    // journal's span by the run.
    if (fromMs >= 0 && toMs >= 0 && toMs <= fromMs)
        return QStringLiteral("--to must be later than --from");
    // --seconds and --scale share one range check, each against its own upper bound; a negative
    // result from wholeNumberIn counts as rejection, so --scale 9 is refused with "from 1 to 8".
    for (const auto &[name, value, high] :
         {std::tuple{SecondsOption, &seconds, 3600}, std::tuple{ScaleOption, &scale, 8}}) {
        if (!parser.isSet(name))
            continue;
        *value = wholeNumberIn(parser.value(name), 1, high);
        if (*value < 0)
            return QStringLiteral("invalid --%1 '%2': expected a whole number from 1 to %3")
                .arg(name, parser.value(name))
                .arg(high);
    }
    return QString();
}
