// Arbitrary bytes as a saved picture.png: the reader must refuse or accept without touching
// memory it should not, and whatever it accepts must survive writing and reading again.
#include "raster/Picture.h"
#include "session/PngFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Picture picture;
    QString why;
    // A small limit keeps each run quick; the checks before it are what is fuzzed.
    if (!PngFile::decode(bytes, &picture, &why, 512 * 512)) {
        if (why.isEmpty() || !picture.isNull())
            std::abort();
        return 0;
    }
    Picture again;
    if (!PngFile::decode(PngFile::encode(picture), &again, &why) || !(again == picture))
        std::abort();
    return 0;
}
