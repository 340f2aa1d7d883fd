/*
 * Finds the address, with an optional port, of the hop nearest the server: from X-Forwarded-For,
 * or from Forwarded when that field is absent. Only the last field line, and within it only the
 * last element, is read. node parses an address and port, while split and value apply Forwarded's
 * quoted-string rules. Any malformed piece gives no result instead of a fall back to an earlier
 * hop.
 */
#include "ForwardedFor.h"

#include "RequestHead.h"
#include "net/PeerAddress.h"

namespace ForwardedFor {

namespace {

// 1 to 65535 in plain digits.
std::optional<quint16> port(QByteArrayView text)
{
    // A leading zero is refused, so "0" and "080" both fail. Five digits keep the value within an
    // int before the range test: "70000" passes the digit loop and fails below.
    if (text.isEmpty() || text.size() > 5 || text.front() == '0')
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 65535)
        return std::nullopt;
    return quint16(value);
}

// "a.b.c.d", "a.b.c.d:port", "v6", "[v6]", "[v6]:port".
std::optional<Hop> node(QByteArrayView text)
{
    // HopLimit bounds the text before any parsing.
    if (text.isEmpty() || text.size() > HopLimit)
        return std::nullopt;
    QByteArrayView address = text;
    std::optional<quint16> given;
    if (text.front() == '[') {
        const qsizetype close = text.indexOf(']');
        if (close < 0)
            return std::nullopt;
        address = text.sliced(1, close - 1);
        const QByteArrayView rest = text.sliced(close + 1);
        if (!rest.isEmpty()) {
            if (rest.front() != ':' || !(given = port(rest.sliced(1))))
                return std::nullopt;
        }
        if (!address.contains(':'))
            return std::nullopt; // brackets hold an IPv6 address only
    } else if (const qsizetype colon = text.indexOf(':'); colon >= 0 && text.count(':') == 1) {
        address = text.first(colon);
        if (!(given = port(text.sliced(colon + 1))))
            return std::nullopt;
    }
    const std::optional<QHostAddress> host = PeerAddress::parse(address);
    if (!host)
        return std::nullopt;
    // A colon and a port after an IPv6 address need its brackets; "v4:port" is IPv4 alone.
    if (given && text.front() != '[' && host->protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    // A port of 0 means that no port was given, since port() never returns 0.
    return Hop{*host, given.value_or(0)};
}

bool tokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// The parts of `text` between top-level `separator`s; a separator inside a quoted string
// does not count. Nothing when a quoted string is left open or holds what it may not.
std::optional<QList<QByteArrayView>> split(QByteArrayView text, char separator)
{
    QList<QByteArrayView> parts;
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\') {
                // A backslash skips the character after it, so an escaped quote does not close the
                // string; a backslash at the very end is refused.
                if (++i >= text.size())
                    return std::nullopt;
            } else if (c == '"') {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            // The parts are views into text, so they stay valid only while the bytes they point
            // into live.
            parts << text.sliced(start, i - start);
            start = i + 1;
        }
    }
    if (quoted)
        return std::nullopt;
    // The last part is added even when empty: "a," gives "a" and an empty part.
    parts << text.sliced(start);
    return parts;
}

// A parameter's value: a token as it is, or a quoted string without its quotes and escapes.
std::optional<QByteArray> value(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (text.front() != '"') {
        for (const char c : text) {
            if (!tokenChar(c))
                return std::nullopt;
        }
        return text.toByteArray();
    }
    if (text.size() < 2 || text.back() != '"')
        return std::nullopt;
    QByteArray plain;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            // For the 5-byte text quote, a, b, backslash, quote, the backslash sits at 3 and 3 + 2
            // reaches the size, so the escape would eat the closing quote.
            if (i + 2 >= text.size())
                return std::nullopt; // the escape would take the closing quote
            c = text[++i];
        } else if (c == '"') {
            return std::nullopt;
        }
        plain += c;
    }
    return plain;
}

} // namespace

std::optional<Hop> lastXForwardedFor(const QList<QByteArray> &values)
{
    if (values.isEmpty())
        return std::nullopt;
    const QByteArrayView last = values.last();
    const qsizetype comma = last.lastIndexOf(',');
    return node(RequestHead::trimmed(comma < 0 ? last : last.sliced(comma + 1)));
}

std::optional<Hop> lastForwarded(const QList<QByteArray> &values)
{
    if (values.isEmpty())
        return std::nullopt;
    // Commas inside quoted strings do not separate elements.
    const std::optional<QList<QByteArrayView>> elements = split(values.last(), ',');
    if (!elements)
        return std::nullopt;
    const std::optional<QList<QByteArrayView>> pairs =
        split(RequestHead::trimmed(elements->last()), ';');
    if (!pairs)
        return std::nullopt;
    std::optional<QByteArray> forValue;
    for (const QByteArrayView pair : *pairs) {
        const QByteArrayView part = RequestHead::trimmed(pair);
        const qsizetype equals = part.indexOf('=');
        // An equals sign at 0, or none at all, means an empty name or no value, and the whole
        // field is refused.
        if (equals <= 0)
            return std::nullopt;
        const QByteArrayView name = part.first(equals);
        for (const char c : name) {
            if (!tokenChar(c))
                return std::nullopt;
        }
        const std::optional<QByteArray> text = value(part.sliced(equals + 1));
        if (!text)
            return std::nullopt;
        // Other parameters must still be well formed but are otherwise ignored; the name is
        // matched regardless of case.
        if (name.compare("for", Qt::CaseInsensitive) == 0) {
            if (forValue)
                return std::nullopt; // a parameter occurs once per element
            forValue = text;
        }
    }
    if (!forValue)
        return std::nullopt;
    // A quoted value such as "[2001:db8::1]:4711" loses its quotes in value() before node parses
    // it.
    return node(*forValue);
}

std::optional<Hop> lastHop(const RequestHead &request)
{
    const QList<QByteArray> forwardedFor = request.fieldValues("x-forwarded-for");
    // Whenever X-Forwarded-For is present, Forwarded is never consulted, even if the last
    // X-Forwarded-For entry fails to parse.
    if (!forwardedFor.isEmpty())
        return lastXForwardedFor(forwardedFor);
    return lastForwarded(request.fieldValues("forwarded"));
}

} // namespace ForwardedFor
