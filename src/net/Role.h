#pragma once

#include <QtGlobal>

// Which end of the room this copy is: the one that listens and relays to everyone, or one
// that connects to it. The values are the ones the role has always been stored as.
enum class Role : qint16
{
    Client = 0,
    Server = 1
};
