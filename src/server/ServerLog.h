#pragma once

// The dedicated server's log: every message of Qt's logging goes to stderr as one line,
// "2026-01-31T12:00:00.123Z info quibbo.peer: 127.0.0.1:40000 joined; count 2", or for log
// shippers one JSON object a line with the same four parts ({"time":..., "level":...,
// "category":..., "message":...}), written with a single write so lines of a crash or a
// signal never interleave.
namespace ServerLog {

enum class Format
{
    Text,
    Json
};

void install(Format format = Format::Text);

} // namespace ServerLog
