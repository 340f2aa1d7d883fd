/*
 * Builds the bytes of an HTTP/1.1 answer head from a PageAnswer: a status line with its reason
 * phrase, the shared security headers, the answer's own fields, then the type, the length and,
 * when asked, a close.
 */
#include "PageAnswer.h"

#include "PageFiles.h"

PageAnswer PageAnswer::text(int status, const QByteArray &text, bool close)
{
    PageAnswer answer;
    answer.status = status;
    answer.body = text;
    answer.close = close;
    return answer;
}

QByteArray PageAnswer::reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 426:
        return "Upgrade Required";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        // A status with no phrase listed here still gets one, so the status line keeps its three
        // parts.
        return "Error";
    }
}

QByteArray PageAnswer::head() const
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    const auto add = [&head](const QByteArray &name, const QByteArray &value) {
        head += name + ": " + value + "\r\n";
    };
    for (const auto &[name, value] : PageFiles::securityHeaders())
        add(name, value);
    for (const auto &[name, value] : fields)
        add(name, value);
    add("Content-Type", type);
    // Content-Length is the body's size even for HEAD, where bodyToSend() is 0, so the peer learns
    // the size without the bytes.
    add("Content-Length", QByteArray::number(body.size()));
    if (close)
        add("Connection", "close");
    return head + "\r\n";
}
