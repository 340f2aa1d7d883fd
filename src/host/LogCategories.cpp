/*
 * Defines the three categories; their debug lines stay off unless logging rules enable them.
 */
#include "LogCategories.h"

Q_LOGGING_CATEGORY(logServer, "quibbo.server", QtInfoMsg)
Q_LOGGING_CATEGORY(logPeer, "quibbo.peer", QtInfoMsg)
Q_LOGGING_CATEGORY(logState, "quibbo.state", QtInfoMsg)
