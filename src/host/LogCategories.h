#pragma once

#include <QLoggingCategory>

// The server's log, one category per subject so that QT_LOGGING_RULES can pick them.
Q_DECLARE_LOGGING_CATEGORY(logServer) // "quibbo.server": listening, shutting down
Q_DECLARE_LOGGING_CATEGORY(logPeer)   // "quibbo.peer": joined, left, ended, turned away
Q_DECLARE_LOGGING_CATEGORY(logState)  // "quibbo.state": saved, restored, damaged
