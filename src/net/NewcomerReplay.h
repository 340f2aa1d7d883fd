#pragma once

#include <QByteArray>
#include <QList>

// What a newcomer is sent in place of the ring, when the room keeps something better than
// its latest lines (the whole picture). The sockets know nothing of pictures: whoever keeps
// one implements this and hands it to the sender.
class NewcomerReplay
{
public:
    virtual ~NewcomerReplay() = default;
    // The parts to send, shared and never copied; the last is the current count line.
    virtual QList<QByteArray> replayParts() = 0;
};
