// Writes the window icon as hicolor theme PNGs: OUTDIR/NxN/apps/NAME.png for each size N.
// Run at build time, so the installed icons are always the ones the window draws.
#include "app/Artwork.h"

#include <QDir>
#include <QImageWriter>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fputs("usage: render-icons OUTDIR NAME SIZE...\n", stderr);
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QByteArray(argv[i]).toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            std::fprintf(stderr, "render-icons: bad size '%s'\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
        const QString path = QStringLiteral("%1/%2.png").arg(folder, name);
        QImageWriter writer(path, "png");
        if (!QDir().mkpath(folder) || !writer.write(Artwork::windowIconImage(size))) {
            std::fprintf(stderr, "render-icons: %s: %s\n", qPrintable(path),
                         qPrintable(writer.errorString()));
            return 1;
        }
    }
    return 0;
}
