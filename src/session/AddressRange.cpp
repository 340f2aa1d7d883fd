/*
 * Parses a CIDR network or a single address strictly, tests whether an address lies in it, and
 * prints it back as network/prefix. parse reads the address part with PeerAddress::parse and the
 * prefix as plain decimal digits. It then refuses any address with bits set past the prefix, using
 * hostBitsSet.
 */
#include "AddressRange.h"

#include "net/PeerAddress.h"

namespace {

bool hostBitsSet(const QHostAddress &address, int prefix)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 mask = prefix == 0 ? 0u : ~0u << (32 - prefix);
        return (address.toIPv4Address() & ~mask) != 0;
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    // Walks each bit from the prefix on, most significant bit of each byte first; with prefix 128
    // the loop does nothing.
    for (int bit = prefix; bit < 128; ++bit) {
        if (bytes[bit / 8] & (0x80 >> (bit % 8)))
            return true;
    }
    return false;
}

} // namespace

std::optional<AddressRange> AddressRange::parse(const QString &text)
{
    if (text.size() > 64)
        return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    if (QString::fromLatin1(bytes) != text)
        return std::nullopt; // beyond Latin-1: not an address
    const qsizetype slash = bytes.indexOf('/');
    const std::optional<QHostAddress> address =
        PeerAddress::parse(slash < 0 ? QByteArrayView(bytes) : QByteArrayView(bytes).first(slash));
    if (!address)
        return std::nullopt;
    const int bits = address->protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    int prefix = bits;
    if (slash >= 0) {
        const QByteArrayView digits = QByteArrayView(bytes).sliced(slash + 1);
        // Three digits are enough for 128; a longer run, however written, is refused before it can
        // overflow.
        if (digits.isEmpty() || digits.size() > 3)
            return std::nullopt;
        prefix = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            prefix = prefix * 10 + (c - '0');
        }
        // Leading zeros such as /024 are refused, as are /33 for IPv4 and /129 for IPv6.
        if (prefix > bits || (digits.size() > 1 && digits.front() == '0'))
            return std::nullopt;
    }
    // Bits past the prefix make it a host, not a network.
    if (hostBitsSet(*address, prefix))
        return std::nullopt;
    AddressRange range;
    range.m_network = *address;
    range.m_prefix = prefix;
    return range;
}

bool AddressRange::contains(const QHostAddress &address) const
{
    const QHostAddress plain = PeerAddress::plain(address);
    // An address of the other family never matches, so isInSubnet is asked only within one family.
    return plain.protocol() == m_network.protocol() && plain.isInSubnet(m_network, m_prefix);
}

QString AddressRange::text() const
{
    return m_network.toString() + QLatin1Char('/') + QString::number(m_prefix);
}
