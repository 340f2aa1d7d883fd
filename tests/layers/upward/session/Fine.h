#pragma once
// The room's rules on top of transport: allowed.
#include "net/SocketArray.h"
