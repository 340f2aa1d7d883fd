#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

// A network in CIDR form ("192.168.1.0/24", "2001:db8::/32"), or one address ("192.0.2.7",
// as /32 or /128). Read strictly: the address as PeerAddress::parse reads it, a prefix of
// plain digits within the family's bits, and no bits set past the prefix, so that
// "192.168.1.5/24" is refused rather than silently read as another network.
class AddressRange
{
public:
    static std::optional<AddressRange> parse(const QString &text);

    // Whether `address` (plain: IPv4-mapped ones as IPv4) lies in the range.
    bool contains(const QHostAddress &address) const;
    QString text() const;

    QHostAddress network() const { return m_network; }
    int prefix() const { return m_prefix; }

private:
    QHostAddress m_network;
    int m_prefix = 0;
};
