#pragma once

#include "session/PeerKind.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class RequestHead;

// Who may open the WebSocket, and as what: with a join key, only a request that carries it
// (a drawing peer); with a view key, one that carries that (a viewer). A key comes as the
// query "/ws?key=KEY" (for scripts) or as the subprotocol "key.KEY" (what the page sends, so
// the key stays out of the request line that proxies log). A key that matches neither is
// refused also in a room without a join key, so a stale view link never draws. Keys are
// compared in constant time; no answer and no log text ever holds one.
//
// The subprotocol the server answers with tells the page what it is: of what the request
// offers, "view" for a viewer and "draw" for a drawing peer; failing that, the "key.KEY" it
// sent (a client that offers subprotocols needs one back); else none.
class AccessKeys
{
public:
    static constexpr char ViewProtocol[] = "view";
    static constexpr char DrawProtocol[] = "draw";

    void setJoinKey(const QByteArray &key) { m_join = key; }
    void setViewKey(const QByteArray &key) { m_view = key; }
    bool joinKeySet() const { return !m_join.isEmpty(); }
    bool viewKeySet() const { return !m_view.isEmpty(); }

    // What a request carries.
    struct Offer
    {
        enum class Source
        {
            None,
            Query,
            Protocol
        };
        Source source = Source::None;
        QByteArray key;
        bool twice = false; // more than one key: refused whatever they are
        bool drawOffered = false;
        bool viewOffered = false;
    };
    static Offer offered(const RequestHead &request);

    // The verdict on a WebSocket request: status 0 to admit it (as `kind`, answering with
    // `protocol` when not empty), else 403 and why for the log.
    struct Verdict
    {
        int status = 0;
        QString why;
        PeerKind kind = PeerKind::Web;
        QByteArray protocol;
    };
    Verdict check(const RequestHead &request) const;

    // Equal, in a time that depends on the lengths alone, never on where they first differ.
    static bool sameKey(QByteArrayView a, QByteArrayView b);

private:
    QByteArray m_join;
    QByteArray m_view;
};
