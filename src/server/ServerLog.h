#pragma once

// The dedicated server's log: every message of Qt's logging goes to stderr as one line,
// "2026-01-31T12:00:00.123Z info quibbo.peer: 127.0.0.1:40000 joined; count 2", written
// with a single write so lines of a crash or a signal never interleave.
namespace ServerLog {

void install();

} // namespace ServerLog
