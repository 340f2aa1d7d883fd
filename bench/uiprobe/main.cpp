// Figures that only the program itself can measure: how fast the picture draws, a client
// drawing a full ring's replay, and the server's window repainting while it relays at full
// speed.
//
//   uiprobe [--loadgen PATH] [--receivers 16] [--rounds 50]
#include "DrawTiming.h"
#include "RepaintTiming.h"
#include "ReplayTiming.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption loadgen(
        "loadgen", "The load generator.", "path",
        QDir(QCoreApplication::applicationDirPath()).filePath("loadgen"));
    const QCommandLineOption receivers("receivers", "Receivers of the flood.", "n", "16");
    const QCommandLineOption rounds("rounds", "Rounds of the replay timing.", "n", "50");
    parser.addOptions({loadgen, receivers, rounds});
    parser.process(app);

    DrawTiming::run(std::max(1, parser.value(rounds).toInt() / 10));
    ReplayTiming::run(std::max(1, parser.value(rounds).toInt()));
    const QString generator = parser.value(loadgen);
    if (!QFileInfo(generator).isExecutable()) {
        std::printf("repaint: no load generator at %s\n", qPrintable(generator));
        return 1;
    }
    return RepaintTiming::run(generator, std::max(1, parser.value(receivers).toInt())) ? 0 : 1;
}
