#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <optional>

class RequestHead;

// The browser's own address as a proxy in front of the page names it: the last hop of
// X-Forwarded-For ("203.0.113.7", "203.0.113.7:41234", "2001:db8::7", "[2001:db8::7]:443"),
// or the "for" parameter of the last element of Forwarded (RFC 7239: for=203.0.113.7,
// for="[2001:db8::7]:443"). Only the last hop counts: it is the one the proxy added itself;
// what came before it is whatever the browser chose to send. Read strictly and within
// bounds: anything but one IPv4 or IPv6 address with an optional port (a host name,
// "unknown", an obfuscated node, a stray character, a parameter given twice) names nobody.
namespace ForwardedFor {

struct Hop
{
    QHostAddress host; // plain: IPv4-mapped addresses as IPv4
    quint16 port = 0;  // 0: none given
};

// A hop longer than this names nobody.
inline constexpr qsizetype HopLimit = 64;

// Of every value of the field, in order (a list may be split over several fields).
std::optional<Hop> lastXForwardedFor(const QList<QByteArray> &values);
std::optional<Hop> lastForwarded(const QList<QByteArray> &values);
// X-Forwarded-For when the request has it, else Forwarded.
std::optional<Hop> lastHop(const RequestHead &request);

} // namespace ForwardedFor
