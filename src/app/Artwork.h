#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>

// The program's pictures, drawn in code so that no image files need to be kept in step.
class Artwork
{
public:
    static constexpr int ToolPictureSize = 29;
    static constexpr int PointerSize = 32;
    static constexpr int PointerHotX = 10, PointerHotY = 23;

    // A white speech balloon with a pencil in it, at 32 x 32 and 16 x 16.
    static QIcon windowIcon();
    static QImage windowIconImage(int size);

    // The canvas pointer: a black pencil with a white outline, tip at the hot spot.
    static QCursor canvasCursor();
    // Only opaque black, opaque white and fully transparent pixels.
    static QImage canvasPointerImage();

    // The picture of tool 0 (freehand) to 3 (box); 29 x 29, black on transparent.
    static QImage toolPicture(int tool);
};
