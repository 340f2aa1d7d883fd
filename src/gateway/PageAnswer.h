#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// One answer of the page server: a status, its fields and a body. Every answer, pages and
// errors alike, carries the page's security headers and its exact length.
struct PageAnswer
{
    int status = 200;
    QByteArray type = "text/plain; charset=utf-8"; // Content-Type
    QByteArray body;                               // shared with the page's cache, not copied
    QList<QPair<QByteArray, QByteArray>> fields;   // besides the ones every answer has
    bool headOnly = false; // HEAD: the body's length is given, the body is not sent
    bool close = false;    // "Connection: close", and the connection ends after it

    // A short text for a refusal or an error ("not found\n").
    static PageAnswer text(int status, const QByteArray &text, bool close);
    static QByteArray reason(int status);

    // The status line and every header field, with the empty line that ends them.
    QByteArray head() const;
    // Bytes of the body that go on the wire.
    qsizetype bodyToSend() const { return headOnly ? 0 : body.size(); }
};
