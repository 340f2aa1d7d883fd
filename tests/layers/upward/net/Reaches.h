#pragma once
// Transport that reaches up into the room's rules: the layer check must refuse it.
#include "net/SocketArray.h"
#include "session/Session.h"
