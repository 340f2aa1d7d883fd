#pragma once

#include "PictureReplay.h"
#include "net/NewcomerReplay.h"

#include <functional>

class Canvas;

// A newcomer of a picture-replay room is sent the whole picture so far, shared while it is
// unchanged, then the count line the ring would have ended with.
class PictureNewcomerReplay : public NewcomerReplay
{
public:
    PictureNewcomerReplay(const Canvas &canvas, std::function<int()> count);

    QList<QByteArray> replayParts() override;

private:
    PictureReplay m_picture;
    std::function<int()> m_count;
};
