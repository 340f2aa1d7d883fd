/*
 * Decides whether a WebSocket request may be admitted, and as what kind of peer. offered collects
 * every key and known subprotocol the request carries without judging them. check then holds that
 * offer against the room's join and view keys and picks the subprotocol to answer with, comparing
 * keys with sameKey.
 */
#include "AccessKeys.h"

#include "RequestHead.h"

AccessKeys::Offer AccessKeys::offered(const RequestHead &request)
{
    Offer offer;
    // Each key found replaces the one before and sets twice, so even two equal keys
    // ("?key=a&key=a") are refused.
    const auto take = [&offer](Offer::Source source, const QByteArray &key) {
        if (offer.source != Offer::Source::None)
            offer.twice = true;
        offer.source = source;
        offer.key = key;
    };
    // The query of the request target: "key=KEY" among its "&"-separated parts.
    const QByteArray target = request.target();
    const qsizetype query = target.indexOf('?');
    if (query >= 0) {
        // The query ends at a fragment, when there is one, so "#..." is never read as part of a
        // key.
        qsizetype end = target.indexOf('#', query);
        if (end < 0)
            end = target.size();
        const QByteArray parameters = target.mid(query + 1, end - query - 1);
        for (const QByteArray &parameter : parameters.split('&')) {
            // A key in the query is percent-decoded; one in a subprotocol is taken as it stands.
            if (parameter.startsWith("key="))
                take(Offer::Source::Query, QByteArray::fromPercentEncoding(parameter.sliced(4)));
        }
    }
    // The subprotocols, in every Sec-WebSocket-Protocol field.
    for (const QByteArray &field : request.fieldValues("sec-websocket-protocol")) {
        for (const QByteArray &part : field.split(',')) {
            const QByteArrayView protocol = RequestHead::trimmed(part);
            if (protocol.startsWith("key."))
                take(Offer::Source::Protocol, protocol.sliced(4).toByteArray());
            else if (protocol == QByteArrayView(ViewProtocol))
                offer.viewOffered = true;
            else if (protocol == QByteArrayView(DrawProtocol))
                offer.drawOffered = true;
        }
    }
    return offer;
}

AccessKeys::Verdict AccessKeys::check(const RequestHead &request) const
{
    const Offer offer = offered(request);
    const auto refused = [](const QString &why) { return Verdict{403, why, PeerKind::Web, {}}; };
    if (offer.twice)
        return refused(QStringLiteral("more than one key"));
    Verdict verdict;
    if (offer.source == Offer::Source::None) {
        // With no key offered and no join key set, the request is admitted as a drawing peer,
        // since kind defaults to Web; this holds even when a view key is set.
        if (joinKeySet())
            return refused(QStringLiteral("no key"));
    } else {
        // Both compared, whichever matches, so the time does not tell which key it was.
        const bool join = joinKeySet() && sameKey(offer.key, m_join);
        const bool view = viewKeySet() && sameKey(offer.key, m_view);
        if (!join && !view)
            return refused(QStringLiteral("wrong key"));
        // When the offered key matches both keys, the join key wins and the peer may draw.
        verdict.kind = join ? PeerKind::Web : PeerKind::View;
    }
    const bool viewer = verdict.kind == PeerKind::View;
    if (viewer && offer.viewOffered)
        verdict.protocol = ViewProtocol;
    else if (!viewer && offer.drawOffered)
        verdict.protocol = DrawProtocol;
    else if (offer.source == Offer::Source::Protocol)
        verdict.protocol = "key." + offer.key;
    return verdict;
}

bool AccessKeys::sameKey(QByteArrayView a, QByteArrayView b)
{
    const qsizetype longer = qMax(a.size(), b.size());
    // A length mismatch sets a bit before the loop, because the zero padding alone would make "ab"
    // equal "ab" followed by a zero byte.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < longer; ++i) {
        const unsigned x = i < a.size() ? uchar(a[i]) : 0u;
        const unsigned y = i < b.size() ? uchar(b[i]) : 0u;
        difference |= x ^ y;
    }
    return difference == 0;
}
