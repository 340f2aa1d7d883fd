#pragma once

#include "session/Network.h"
#include "session/Session.h"

// What tests see inside a Session: the network it runs, for the network's own probe.
class SessionProbe
{
public:
    static Network &network(Session &session) { return *session.m_network; }
};
