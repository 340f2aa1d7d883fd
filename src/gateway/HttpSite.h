#pragma once

#include "PageAnswer.h"

#include <QString>

class RequestHead;

// What one HTTP port answers. HttpConnection reads each request within its bounds and asks
// this for the answer, so every port of the server is held to the same limits.
class HttpSite
{
public:
    // Why an upgrade may not go on: the answer's status and the reason for the log. A status
    // of 0: it may.
    struct Refusal
    {
        int status = 0;
        QString why;
    };

    virtual ~HttpSite() = default;

    // The answer to a request that asks for no WebSocket.
    virtual PageAnswer answer(const RequestHead &request) const = 0;
    // Whether a WebSocket upgrade may go on, and the answer when it may not (the connection
    // ends after it).
    virtual Refusal refusal(const RequestHead &request) const = 0;
    virtual PageAnswer refusalAnswer(const Refusal &refusal) const = 0;
};
