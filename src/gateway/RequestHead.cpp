/*
 * Reads an HTTP/1.x request head in two steps. scan() looks at the bytes received so far and says
 * whether the head is whole (giving its length), still unfinished, or already refused with a
 * status, so a bad start is caught early; parse() then splits a whole head into the request line
 * and lowercased fields, stopping at the first fault, and checkFields() refuses what needs every
 * field at once. A refusal stays in m_status and m_why.
 */
#include "RequestHead.h"

#include <algorithm>

namespace {

// A character of a method or a field name (RFC 9110's tchar).
bool tokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool token(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!tokenChar(c))
            return false;
    }
    return true;
}

// Empty lines before a request line are skipped, as RFC 9112 asks of a server.
qsizetype afterEmptyLines(QByteArrayView bytes)
{
    qsizetype at = 0;
    // For example "\r\n\r\nGET" gives 4.
    while (bytes.sliced(at).startsWith("\r\n"))
        at += 2;
    return at;
}

} // namespace

RequestHead::Scan RequestHead::scan(QByteArrayView bytes)
{
    const qsizetype start = afterEmptyLines(bytes);
    // Whatever does not begin like a request line is refused at once, not after 16 KiB.
    for (qsizetype i = start; i < bytes.size() && bytes[i] != ' '; ++i) {
        // Only bytes before the first space are checked, so "GET\r\n" is refused at once while
        // "GET /x" may still be arriving.
        if (!tokenChar(bytes[i]))
            return {0, 400, QStringLiteral("not an HTTP request")};
    }
    // Lines end with CR LF alone; a bare LF would leave the head unfinished until its timeout.
    for (qsizetype lf = bytes.indexOf('\n', start); lf >= 0; lf = bytes.indexOf('\n', lf + 1)) {
        // lf == start is an LF with no byte before it after the skip; a lone CR is left to
        // parse(), which refuses it.
        if (lf == start || bytes[lf - 1] != '\r')
            return {0, 400, QStringLiteral("bare CR or LF in the request head")};
    }
    const qsizetype lineEnd = bytes.indexOf("\r\n", start);
    // With no CR LF yet, all bytes since start are the request line, so an overlong one is refused
    // before it ends.
    if ((lineEnd < 0 ? bytes.size() : lineEnd) - start > LineLimit)
        return {0, 414, QStringLiteral("request line too long")};
    const qsizetype end = bytes.indexOf("\r\n\r\n", start);
    if (end < 0) {
        if (bytes.size() > HeadLimit)
            return {0, 431, QStringLiteral("request head too large")};
        return {};
    }
    // end + 4 takes in the skipped empty lines too, so HeadLimit bounds every byte up to the blank
    // line.
    if (end + 4 > HeadLimit)
        return {0, 431, QStringLiteral("request head too large")};
    return {end + 4, 0, QString()};
}

RequestHead RequestHead::parse(QByteArrayView head)
{
    RequestHead request;
    qsizetype at = afterEmptyLines(head);
    bool first = true;
    while (at < head.size()) {
        const qsizetype end = head.indexOf("\r\n", at);
        if (end < 0) {
            request.refuse(400, QStringLiteral("unfinished request head"));
            return request;
        }
        const QByteArrayView line = head.sliced(at, end - at);
        at = end + 2;
        if (line.isEmpty())
            break;
        if (line.contains('\r') || line.contains('\n')) {
            request.refuse(400, QStringLiteral("bare CR or LF in the request head"));
            return request;
        }
        if (!(first ? request.readRequestLine(line) : request.readField(line)))
            return request;
        first = false;
    }
    // A head of only empty lines, such as "\r\n\r\n", is skipped whole and leaves first true.
    if (first) {
        request.refuse(400, QStringLiteral("no request line"));
        return request;
    }
    request.checkFields();
    return request;
}

void RequestHead::refuse(int status, const QString &why)
{
    m_status = status;
    m_why = why;
}

bool RequestHead::readRequestLine(QByteArrayView line)
{
    const qsizetype first = line.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    // Exactly two spaces, not at the start: "GET  / HTTP/1.1" has a third and is refused.
    if (first <= 0 || second < 0 || line.indexOf(' ', second + 1) >= 0) {
        refuse(400, QStringLiteral("malformed request line"));
        return false;
    }
    const QByteArrayView method = line.first(first);
    const QByteArrayView target = line.sliced(first + 1, second - first - 1);
    const QByteArrayView version = line.sliced(second + 1);
    if (!token(method)) {
        refuse(400, QStringLiteral("malformed method"));
        return false;
    }
    for (const char c : target) {
        // Only visible ASCII passes; percent escapes stay as sent.
        if (c <= ' ' || c > '~') {
            refuse(400, QStringLiteral("malformed request target"));
            return false;
        }
    }
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // "HTTP/1.1" passes; "HTTP/1.10" or "HTTP/11" fails the fixed eight-byte shape.
    if (version.size() != 8 || !version.startsWith("HTTP/") || !digit(version[5]) ||
        version[6] != '.' || !digit(version[7])) {
        refuse(400, QStringLiteral("malformed HTTP version"));
        return false;
    }
    // A well-formed other major, such as "HTTP/2.0", gets 505 rather than 400.
    if (version[5] != '1') {
        refuse(505, QStringLiteral("HTTP version %1 not supported")
                        .arg(QString::fromLatin1(version.sliced(5))));
        return false;
    }
    // Only the origin form ("/path?query"): no proxy requests, no "*".
    if (target.isEmpty() || target.front() != '/') {
        refuse(400, QStringLiteral("request target is not a path"));
        return false;
    }
    m_method = method.toByteArray();
    m_target = target.toByteArray();
    // Minor 0 is HTTP/1.0: no Host field needed and no keep-alive.
    m_minor = version[7] - '0';
    return true;
}

bool RequestHead::readField(QByteArrayView line)
{
    // Checked before the line is read, so the field after the FieldLimit-th is the one refused.
    if (m_fields.size() >= FieldLimit) {
        refuse(431, QStringLiteral("more than %1 header fields").arg(FieldLimit));
        return false;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        refuse(400, QStringLiteral("folded header field"));
        return false;
    }
    const qsizetype colon = line.indexOf(':');
    // A blank before the colon, as in "Host :", fails the token check.
    if (colon <= 0 || !token(line.first(colon))) {
        refuse(400, QStringLiteral("malformed header field"));
        return false;
    }
    const QByteArrayView value = trimmed(line.sliced(colon + 1));
    for (const char c : value) {
        const uchar u = uchar(c);
        // Tab is the one control byte a value may hold; bytes from 0x80 up pass.
        if ((u < 0x20 && c != '\t') || u == 0x7f) {
            refuse(400, QStringLiteral("control character in a header field"));
            return false;
        }
    }
    // Repeated names are all kept, in the order they came.
    m_fields.append({line.first(colon).toByteArray().toLower(), value.toByteArray()});
    return true;
}

void RequestHead::checkFields()
{
    const int hosts = fieldCount("host");
    // HTTP/1.1 must send Host exactly once; HTTP/1.0 may leave it out but not repeat it.
    if (hosts > 1 || (hosts == 0 && m_minor >= 1)) {
        refuse(400, hosts ? QStringLiteral("more than one Host field")
                          : QStringLiteral("no Host field"));
        return;
    }
    // The page takes no bodies: a request that announces one is refused before it is read.
    if (fieldCount("transfer-encoding") > 0) {
        refuse(413, QStringLiteral("request with a body"));
        return;
    }
    const int lengths = fieldCount("content-length");
    if (lengths > 1) {
        refuse(400, QStringLiteral("more than one Content-Length field"));
        return;
    }
    if (lengths == 1) {
        const QByteArray length = field("content-length");
        if (length.isEmpty() || !std::all_of(length.begin(), length.end(),
                                             [](char c) { return c >= '0' && c <= '9'; })) {
            refuse(400, QStringLiteral("malformed Content-Length"));
            return;
        }
        // Only zeros, "0" or "000", mean no body and pass; any other digit is refused with 413.
        if (length.count('0') != length.size())
            refuse(413, QStringLiteral("request with a body"));
    }
}

QByteArray RequestHead::path() const
{
    qsizetype end = m_target.indexOf('?');
    const qsizetype fragment = m_target.indexOf('#');
    // Whichever of '?' and '#' comes first ends the path: "/a#b?c" gives "/a".
    if (fragment >= 0 && (end < 0 || fragment < end))
        end = fragment;
    return end < 0 ? m_target : m_target.left(end);
}

QByteArray RequestHead::field(QByteArrayView name) const
{
    for (const auto &[fieldName, value] : m_fields) {
        // The first field of the name wins; a missing one gives a null array.
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

int RequestHead::fieldCount(QByteArrayView name) const
{
    int count = 0;
    for (const auto &entry : m_fields) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

QList<QByteArray> RequestHead::fieldValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto &[fieldName, value] : m_fields) {
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0)
            values << value;
    }
    return values;
}

bool RequestHead::hasToken(QByteArrayView name, QByteArrayView wanted) const
{
    for (const auto &[fieldName, value] : m_fields) {
        if (fieldName.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Parts are trimmed and matched whole without case: "keep-alive, Upgrade" holds "upgrade",
        // while "upgrades" would not.
        for (const QByteArray &part : value.split(',')) {
            if (trimmed(part).compare(wanted, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

bool RequestHead::keepsAlive() const
{
    return m_minor >= 1 && !hasToken("connection", "close");
}

QByteArrayView RequestHead::trimmed(QByteArrayView text)
{
    // Only space and tab, the blanks allowed around a field value.
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}
