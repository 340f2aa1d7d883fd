/*
 * Answers each newcomer with the canvas's current picture text, then a count line whose count is
 * asked anew for every replay.
 */
#include "PictureNewcomerReplay.h"

#include "protocol/MessageComposer.h"

PictureNewcomerReplay::PictureNewcomerReplay(const Canvas &canvas, std::function<int()> count)
    : m_picture(canvas), m_count(std::move(count))
{
}

QList<QByteArray> PictureNewcomerReplay::replayParts()
{
    return {m_picture.text(), Protocol::ComposeCount(m_count())};
}
