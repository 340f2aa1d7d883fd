#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The files of the browser page, compiled into the program under ":/page/". A request path
// names one of them or nothing: no folders, no dots in front, no escapes, and only kinds of
// file with a fixed type, so nothing outside those resources can ever be served.
class PageFiles
{
public:
    struct File
    {
        QString resource; // ":/page/NAME"; empty when the path names no page file
        QByteArray type;  // the Content-Type sent with it
    };

    // `path` as it came in the request line, still percent-encoded ("/", "/quibbo.js").
    static File find(const QString &path);
    // The Content-Type of a file name by its ending; empty for kinds never served.
    static QByteArray typeOf(const QString &name);
    // The headers every answer carries, pages and errors alike.
    static QList<QPair<QByteArray, QByteArray>> securityHeaders();
    // Whether the page can work: its WebAssembly module (raster.wasm) is compiled in only
    // when the program was built with emscripten (QUIBBO_WEB).
    static bool complete();
};
