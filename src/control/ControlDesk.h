#pragma once

#include "ControlCommand.h"
#include "ControlReply.h"

class Session;

// What each control command does to the room, and its reply: the listings as lines of
// blank-separated fields, the changes as "ok" or why they failed.
//
//     peers:  ID KIND ADDRESS JOINED LINES THROTTLED   (3 tcp 127.0.0.1:40312
//             2026-12-13T00:36:14Z 120 0.0; KIND tcp, web or view; JOINED in UTC;
//             THROTTLED in seconds)
//     bans:   ADDRESS UNTIL                             (192.0.2.7 2026-12-13T01:36:14Z)
class ControlDesk
{
public:
    explicit ControlDesk(Session &session) : m_session(session) {}

    ControlReply run(const ControlCommand &command);

private:
    ControlReply peers() const;
    ControlReply bans() const;

    Session &m_session;
};
