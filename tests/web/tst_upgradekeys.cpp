// What the browser's door reads from a WebSocket request before it upgrades: the key (in the
// query or as a subprotocol) and what it admits, the subprotocol answered, and the address a
// trusted proxy forwards (X-Forwarded-For, Forwarded), each read strictly.
#include "gateway/AccessKeys.h"
#include "gateway/ForwardedFor.h"
#include "gateway/PageServer.h"
#include "gateway/RequestHead.h"
#include "net/PeerAddress.h"

#include <QtTest>

namespace {

// Both keys contain "key-0123", the piece the refusal tests look for in reasons and answers.
const QByteArray JoinKey = "join-key-0123456789";
const QByteArray ViewKey = "view-key-0123456789";

// An upgrade request as a browser sends it, at `target`, with further header lines.
RequestHead request(const QByteArray &target, const QByteArray &fields = {})
{
    // A complete upgrade head; each of fields must end its line in "\r\n", and the final "\r\n"
    // ends the head.
    const QByteArray head = "GET " + target +
                            " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
                            "Origin: http://127.0.0.1:8080\r\nUpgrade: websocket\r\n"
                            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                            "Sec-WebSocket-Version: 13\r\n" +
                            fields + "\r\n";
    return RequestHead::parse(head);
}

QString hopText(const std::optional<ForwardedFor::Hop> &hop)
{
    // An absent hop is the empty string, which the data rows use for nobody.
    if (!hop)
        return QString();
    return hop->host.toString() + QLatin1Char(' ') + QString::number(hop->port);
}

} // namespace

class tst_UpgradeKeys : public QObject
{
    Q_OBJECT

private slots:
    void keyOffered_data();
    void keyOffered();
    void verdict_data();
    void verdict();
    void sameKey_data();
    void sameKey();
    void xForwardedFor_data();
    void xForwardedFor();
    void forwarded_data();
    void forwarded();
    void proxyTrusted_data();
    void proxyTrusted();
    void refusalsSayNoKey();
};

void tst_UpgradeKeys::keyOffered_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<int>("source");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("twice");
    QTest::addColumn<bool>("viewOffered");
    // Sources are kept as ints so the data rows can carry them.
    const int none = int(AccessKeys::Offer::Source::None);
    const int query = int(AccessKeys::Offer::Source::Query);
    const int protocol = int(AccessKeys::Offer::Source::Protocol);
    QTest::newRow("nothing") << QByteArray("/ws") << QByteArray() << none << QByteArray() << false
                             << false;
    QTest::newRow("query") << QByteArray("/ws?key=abc") << QByteArray() << query
                           << QByteArray("abc") << false << false;
    QTest::newRow("query among others") << QByteArray("/ws?x=1&key=abc&y=2") << QByteArray()
                                        << query << QByteArray("abc") << false << false;
    // The query value is percent-decoded before it becomes the key.
    QTest::newRow("query percent-encoded") << QByteArray("/ws?key=a%2Db") << QByteArray() << query
                                           << QByteArray("a-b") << false << false;
    // Only a parameter named exactly key counts; keys and mykey do not.
    QTest::newRow("query, another name") << QByteArray("/ws?keys=abc&mykey=d") << QByteArray()
                                         << none << QByteArray() << false << false;
    // With two keys the last one is taken and twice is set, so a caller can refuse it.
    QTest::newRow("query twice") << QByteArray("/ws?key=a&key=b") << QByteArray() << query
                                 << QByteArray("b") << true << false;
    // The page's form: a "key." subprotocol beside the roles; viewOffered is set because view is
    // among them.
    QTest::newRow("subprotocol, as the page sends it")
        << QByteArray("/ws") << QByteArray("Sec-WebSocket-Protocol: key.abc, draw, view\r\n")
        << protocol << QByteArray("abc") << false << true;
    QTest::newRow("subprotocol alone")
        << QByteArray("/ws") << QByteArray("Sec-WebSocket-Protocol: key.abc\r\n") << protocol
        << QByteArray("abc") << false << false;
    // Subprotocols are read together across separate header fields.
    QTest::newRow("subprotocols over two fields")
        << QByteArray("/ws")
        << QByteArray("Sec-WebSocket-Protocol: view\r\nSec-WebSocket-Protocol: key.abc\r\n")
        << protocol << QByteArray("abc") << false << true;
    QTest::newRow("two key subprotocols")
        << QByteArray("/ws") << QByteArray("Sec-WebSocket-Protocol: key.a, key.b\r\n") << protocol
        << QByteArray("b") << true << false;
    // A key in both places counts as twice even when both are equal, and the subprotocol is
    // reported as the source.
    QTest::newRow("query and subprotocol")
        << QByteArray("/ws?key=a") << QByteArray("Sec-WebSocket-Protocol: key.a\r\n") << protocol
        << QByteArray("a") << true << false;
    // Without the "key." prefix a subprotocol named key offers no key.
    QTest::newRow("a subprotocol named key")
        << QByteArray("/ws") << QByteArray("Sec-WebSocket-Protocol: key\r\n") << none
        << QByteArray() << false << false;
}

void tst_UpgradeKeys::keyOffered()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, fields);
    QFETCH(int, source);
    QFETCH(QByteArray, key);
    QFETCH(bool, twice);
    QFETCH(bool, viewOffered);
    const RequestHead head = request(target, fields);
    // Status 0 means the head parsed, so any failure below lies in reading the key.
    QCOMPARE(head.status(), 0);
    const AccessKeys::Offer offer = AccessKeys::offered(head);
    QCOMPARE(int(offer.source), source);
    QCOMPARE(offer.key, key);
    QCOMPARE(offer.twice, twice);
    QCOMPARE(offer.viewOffered, viewOffered);
}

void tst_UpgradeKeys::verdict_data()
{
    QTest::addColumn<bool>("joinKey"); // set on the server
    QTest::addColumn<bool>("viewKey");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("protocol");
    const int web = int(PeerKind::Web);
    const int view = int(PeerKind::View);
    const QByteArray join = "/ws?key=" + JoinKey;
    // Builds the subprotocol field as the page sends it: the key first, then both roles.
    const auto offers = [](const QByteArray &key) {
        return "Sec-WebSocket-Protocol: key." + key + ", draw, view\r\n";
    };
    // With no keys set anyone joins as Web, and no subprotocol is answered when none was offered.
    QTest::newRow("open room, no key")
        << false << false << QByteArray("/ws") << QByteArray() << 0 << web << QByteArray();
    // Even in an open room, a key that matches none of its keys is refused with 403.
    QTest::newRow("open room, a key that is none of its")
        << false << true << QByteArray("/ws?key=other-key-0123456") << QByteArray() << 403 << web
        << QByteArray();
    // A join key from the query is accepted with no subprotocol answered, since none was offered.
    QTest::newRow("join key in the query")
        << true << true << join << QByteArray() << 0 << web << QByteArray();
    // Offered as subprotocols, the join key is answered with draw and the view key with view, and
    // the key decides the kind.
    QTest::newRow("join key as the page sends it")
        << true << true << QByteArray("/ws") << offers(JoinKey) << 0 << web << QByteArray("draw");
    QTest::newRow("view key as the page sends it")
        << true << true << QByteArray("/ws") << offers(ViewKey) << 0 << view << QByteArray("view");
    QTest::newRow("view key in the query")
        << true << true << "/ws?key=" + ViewKey << QByteArray() << 0 << view << QByteArray();
    // A view key is accepted even when no join key is set.
    QTest::newRow("view key in an open room")
        << false << true << QByteArray("/ws") << offers(ViewKey) << 0 << view << QByteArray("view");
    // When no role is offered beside it, the answer is the key subprotocol itself.
    QTest::newRow("a key subprotocol alone is answered with itself")
        << true << false << QByteArray("/ws") << "Sec-WebSocket-Protocol: key." + JoinKey + "\r\n"
        << 0 << web << "key." + JoinKey;
    // From here every row is refused: no key, a role alone, a wrong last character, a prefix, one
    // extra character, an empty key, the right key twice and both keys at once.
    QTest::newRow("no key") << true << true << QByteArray("/ws") << QByteArray() << 403 << web
                            << QByteArray();
    QTest::newRow("only the role offered")
        << true << true << QByteArray("/ws") << QByteArray("Sec-WebSocket-Protocol: draw\r\n")
        << 403 << web << QByteArray();
    QTest::newRow("wrong key") << true << true << QByteArray("/ws") << offers("join-key-0123456780")
                               << 403 << web << QByteArray();
    QTest::newRow("a key's beginning") << true << true << "/ws?key=" + JoinKey.left(10)
                                       << QByteArray() << 403 << web << QByteArray();
    QTest::newRow("a key and more")
        << true << true << "/ws?key=" + JoinKey + "x" << QByteArray() << 403 << web << QByteArray();
    QTest::newRow("an empty key") << true << true << QByteArray("/ws?key=") << QByteArray() << 403
                                  << web << QByteArray();
    QTest::newRow("right key twice")
        << true << true << join << offers(JoinKey) << 403 << web << QByteArray();
    QTest::newRow("view and join key at once")
        << true << true << QByteArray("/ws")
        << "Sec-WebSocket-Protocol: key." + JoinKey + ", key." + ViewKey + "\r\n"
        << 403 << web << QByteArray();
}

void tst_UpgradeKeys::verdict()
{
    QFETCH(bool, joinKey);
    QFETCH(bool, viewKey);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, fields);
    QFETCH(int, status);
    QFETCH(int, kind);
    QFETCH(QByteArray, protocol);
    AccessKeys keys;
    if (joinKey)
        keys.setJoinKey(JoinKey);
    if (viewKey)
        keys.setViewKey(ViewKey);
    const AccessKeys::Verdict verdict = keys.check(request(target, fields));
    QCOMPARE(verdict.status, status);
    QCOMPARE(int(verdict.kind), kind);
    QCOMPARE(verdict.protocol, protocol);
    // Why it was refused is said without any key, right or wrong.
    QVERIFY(!verdict.why.contains(QLatin1String("key-0123")));
    // A reason is given exactly when the request is refused.
    QCOMPARE(verdict.why.isEmpty(), status == 0);
}

void tst_UpgradeKeys::sameKey_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << JoinKey << JoinKey << true;
    QTest::newRow("last character") << JoinKey << JoinKey.left(JoinKey.size() - 1) + "x" << false;
    QTest::newRow("first character") << JoinKey << "x" + JoinKey.mid(1) << false;
    QTest::newRow("shorter") << JoinKey << JoinKey.left(5) << false;
    // One added NUL byte makes it longer, so the comparison must go by the full size and not stop
    // at a zero byte.
    QTest::newRow("longer") << JoinKey << JoinKey + '\0' << false;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    QTest::newRow("one empty") << QByteArray() << JoinKey << false;
}

void tst_UpgradeKeys::sameKey()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    // Checked both ways round, so the answer does not depend on argument order.
    QCOMPARE(AccessKeys::sameKey(a, b), same);
    QCOMPARE(AccessKeys::sameKey(b, a), same);
}

void tst_UpgradeKeys::xForwardedFor_data()
{
    QTest::addColumn<QByteArrayList>("values");
    QTest::addColumn<QString>("hop"); // "address port"; empty: nobody
    // The result is the last address of the last field, with port 0 meaning none was given.
    QTest::newRow("one IPv4") << QByteArrayList{"203.0.113.7"} << "203.0.113.7 0";
    QTest::newRow("the last of a list")
        << QByteArrayList{"198.51.100.1, 10.0.0.1,203.0.113.7"} << "203.0.113.7 0";
    QTest::newRow("the last of several fields")
        << QByteArrayList{"198.51.100.1", "203.0.113.7"} << "203.0.113.7 0";
    QTest::newRow("IPv4 with a port") << QByteArrayList{"203.0.113.7:41234"} << "203.0.113.7 41234";
    QTest::newRow("IPv6") << QByteArrayList{"2001:db8::7"} << "2001:db8::7 0";
    QTest::newRow("IPv6 in brackets") << QByteArrayList{"[2001:db8::7]"} << "2001:db8::7 0";
    QTest::newRow("IPv6 with a port") << QByteArrayList{"[2001:db8::7]:443"} << "2001:db8::7 443";
    // An IPv4-mapped IPv6 address is reported as plain IPv4.
    QTest::newRow("IPv4-mapped") << QByteArrayList{"::ffff:203.0.113.7"} << "203.0.113.7 0";
    QTest::newRow("blanks around") << QByteArrayList{"1.1.1.1 ,\t203.0.113.7 "} << "203.0.113.7 0";
    QTest::newRow("a forged first hop does not count")
        << QByteArrayList{"127.0.0.1, 203.0.113.7"} << "203.0.113.7 0";
    // A last hop that is no address gives nobody instead of falling back to an earlier hop.
    QTest::newRow("garbage last") << QByteArrayList{"203.0.113.7, evil"} << "";
    QTest::newRow("unknown") << QByteArrayList{"unknown"} << "";
    QTest::newRow("a host name") << QByteArrayList{"client.example.org"} << "";
    QTest::newRow("empty last hop") << QByteArrayList{"203.0.113.7,"} << "";
    QTest::newRow("empty") << QByteArrayList{""} << "";
    // A port must be 1 to 65535, written in plain digits.
    QTest::newRow("port 0") << QByteArrayList{"203.0.113.7:0"} << "";
    QTest::newRow("port too big") << QByteArrayList{"203.0.113.7:65536"} << "";
    QTest::newRow("port with a sign") << QByteArrayList{"203.0.113.7:+80"} << "";
    // An IPv6 address can carry a port only in brackets, and brackets hold only IPv6 with nothing
    // after them but a port.
    QTest::newRow("IPv6 port without brackets") << QByteArrayList{"2001:db8::7:443x"} << "";
    QTest::newRow("IPv4 in brackets") << QByteArrayList{"[203.0.113.7]"} << "";
    QTest::newRow("unclosed bracket") << QByteArrayList{"[2001:db8::7"} << "";
    QTest::newRow("bracket and garbage") << QByteArrayList{"[2001:db8::7]x"} << "";
    // IPv4 must have all four parts; scope ids, quotes and a 70-character value are refused.
    QTest::newRow("short IPv4") << QByteArrayList{"127.1"} << "";
    QTest::newRow("scope id") << QByteArrayList{"fe80::1%eth0"} << "";
    QTest::newRow("quoted") << QByteArrayList{"\"203.0.113.7\""} << "";
    QTest::newRow("too long") << QByteArrayList{QByteArray(70, '1')} << "";
    QTest::newRow("no field") << QByteArrayList{} << "";
}

void tst_UpgradeKeys::xForwardedFor()
{
    QFETCH(QByteArrayList, values);
    QFETCH(QString, hop);
    QCOMPARE(hopText(ForwardedFor::lastXForwardedFor(values)), hop);
}

void tst_UpgradeKeys::forwarded_data()
{
    QTest::addColumn<QByteArrayList>("values");
    QTest::addColumn<QString>("hop");
    QTest::newRow("IPv4") << QByteArrayList{"for=203.0.113.7"} << "203.0.113.7 0";
    // The parameter name is matched without regard to case.
    QTest::newRow("name in capitals") << QByteArrayList{"For=203.0.113.7"} << "203.0.113.7 0";
    QTest::newRow("with other parameters")
        << QByteArrayList{"by=10.0.0.1;for=203.0.113.7;proto=https"} << "203.0.113.7 0";
    QTest::newRow("the last element")
        << QByteArrayList{"for=198.51.100.1, for=203.0.113.7"} << "203.0.113.7 0";
    QTest::newRow("the last field")
        << QByteArrayList{"for=198.51.100.1", "for=203.0.113.7"} << "203.0.113.7 0";
    QTest::newRow("quoted IPv4") << QByteArrayList{"for=\"203.0.113.7\""} << "203.0.113.7 0";
    // Quoting allows an IPv4 port and a bracketed IPv6 address with or without a port.
    QTest::newRow("quoted IPv4 with a port")
        << QByteArrayList{"for=\"203.0.113.7:47011\""} << "203.0.113.7 47011";
    QTest::newRow("quoted IPv6") << QByteArrayList{"for=\"[2001:db8:cafe::17]\""}
                                 << "2001:db8:cafe::17 0";
    QTest::newRow("quoted IPv6 with a port")
        << QByteArrayList{"for=\"[2001:db8:cafe::17]:4711\""} << "2001:db8:cafe::17 4711";
    // A comma or escaped quote inside a quoted value neither splits elements nor ends the value.
    QTest::newRow("a comma inside quotes is no separator")
        << QByteArrayList{"for=203.0.113.7;host=\"a,b\""} << "203.0.113.7 0";
    QTest::newRow("escaped quote inside quotes")
        << QByteArrayList{"for=203.0.113.7;host=\"a\\\"b\""} << "203.0.113.7 0";
    QTest::newRow("a forged first element does not count")
        << QByteArrayList{"for=127.0.0.1, for=\"[2001:db8::7]\""} << "2001:db8::7 0";
    // The last element itself must carry for; the for of an earlier element is not used.
    QTest::newRow("the last element without for")
        << QByteArrayList{"for=203.0.113.7, proto=https"} << "";
    // An element with for twice is refused rather than one of them being picked.
    QTest::newRow("for twice in an element")
        << QByteArrayList{"for=203.0.113.7;for=198.51.100.1"} << "";
    // IPv6 and ports must be quoted here; unquoted they give nobody.
    QTest::newRow("unquoted IPv6") << QByteArrayList{"for=[2001:db8::7]"} << "";
    QTest::newRow("unquoted port") << QByteArrayList{"for=203.0.113.7:80"} << "";
    // unknown and a name starting with '_' are not addresses.
    QTest::newRow("unknown") << QByteArrayList{"for=unknown"} << "";
    QTest::newRow("obfuscated") << QByteArrayList{"for=_hidden"} << "";
    // Broken quoting, an empty parameter, a missing name or value and a trailing comma all give
    // nobody.
    QTest::newRow("unclosed quote") << QByteArrayList{"for=\"203.0.113.7"} << "";
    QTest::newRow("escape at the end") << QByteArrayList{"for=\"203.0.113.7\\\""} << "";
    QTest::newRow("quote inside a token") << QByteArrayList{"for=203.0\"113.7"} << "";
    QTest::newRow("empty parameter") << QByteArrayList{"for=203.0.113.7;"} << "";
    QTest::newRow("no value") << QByteArrayList{"for="} << "";
    QTest::newRow("no name") << QByteArrayList{"=203.0.113.7"} << "";
    QTest::newRow("trailing comma") << QByteArrayList{"for=203.0.113.7,"} << "";
    QTest::newRow("no field") << QByteArrayList{} << "";
}

void tst_UpgradeKeys::forwarded()
{
    QFETCH(QByteArrayList, values);
    QFETCH(QString, hop);
    QCOMPARE(hopText(ForwardedFor::lastForwarded(values)), hop);
}

void tst_UpgradeKeys::proxyTrusted_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("host"); // the peer's address for caps, bans and the log
    QTest::addColumn<int>("port");
    // Every connection here comes from socket port 5000; a forwarded hop without a port keeps
    // 5000, one with a port replaces it.
    QTest::newRow("trusted, X-Forwarded-For")
        << "127.0.0.1" << QByteArray("X-Forwarded-For: 198.51.100.1, 203.0.113.7\r\n")
        << "203.0.113.7" << 5000;
    QTest::newRow("trusted, X-Forwarded-For with a port")
        << "127.0.0.1" << QByteArray("X-Forwarded-For: 203.0.113.7:41234\r\n") << "203.0.113.7"
        << 41234;
    QTest::newRow("trusted, Forwarded")
        << "127.0.0.1" << QByteArray("Forwarded: for=\"[2001:db8::7]:443\"\r\n") << "2001:db8::7"
        << 443;
    // X-Forwarded-For wins even when Forwarded comes first in the head.
    QTest::newRow("trusted, X-Forwarded-For before Forwarded")
        << "127.0.0.1"
        << QByteArray("Forwarded: for=198.51.100.1\r\nX-Forwarded-For: 203.0.113.7\r\n")
        << "203.0.113.7" << 5000;
    // A trusted address arriving as IPv4-mapped IPv6 is still trusted.
    QTest::newRow("trusted over IPv4-mapped IPv6")
        << "::ffff:127.0.0.1" << QByteArray("X-Forwarded-For: 203.0.113.7\r\n") << "203.0.113.7"
        << 5000;
    // An unreadable forwarded header does not refuse the request: the peer is the proxy itself.
    QTest::newRow("trusted, garbage: the proxy itself")
        << "127.0.0.1" << QByteArray("X-Forwarded-For: nobody\r\n") << "127.0.0.1" << 5000;
    QTest::newRow("trusted, no header") << "127.0.0.1" << QByteArray() << "127.0.0.1" << 5000;
    // From an untrusted address forwarding headers are ignored and the socket's address is the
    // peer.
    QTest::newRow("untrusted: the header is ignored")
        << "127.0.0.2" << QByteArray("X-Forwarded-For: 203.0.113.7\r\n") << "127.0.0.2" << 5000;
    QTest::newRow("untrusted: Forwarded is ignored")
        << "192.0.2.9" << QByteArray("Forwarded: for=203.0.113.7\r\n") << "192.0.2.9" << 5000;
}

void tst_UpgradeKeys::proxyTrusted()
{
    QFETCH(QString, from);
    QFETCH(QByteArray, fields);
    QFETCH(QString, host);
    QFETCH(int, port);
    PageServer pages;
    pages.setTrustedProxies({QHostAddress(QStringLiteral("127.0.0.1"))});
    const PageServer::Upgrade upgrade =
        pages.upgrade(request("/ws", fields), QHostAddress(from), 5000);
    QCOMPARE(upgrade.status, 0);
    QCOMPARE(upgrade.origin.kind, PeerKind::Web);
    QCOMPARE(upgrade.origin.host.toString(), host);
    QCOMPARE(int(upgrade.origin.port), port);
    QCOMPARE(upgrade.origin.name,
             QStringLiteral("web ") + PeerAddress::text(QHostAddress(host), quint16(port)));
}

// A refused key learns its 403 and nothing else; the log names the forwarded peer and why,
// never the key.
void tst_UpgradeKeys::refusalsSayNoKey()
{
    PageServer pages;
    AccessKeys keys;
    keys.setJoinKey(JoinKey);
    pages.setKeys(keys);
    pages.setTrustedProxies({QHostAddress(QStringLiteral("127.0.0.1"))});
    // The key differs from the join key only in its last character.
    const PageServer::Upgrade refused =
        pages.upgrade(request("/ws?key=join-key-0123456788", "X-Forwarded-For: 203.0.113.7\r\n"),
                      QHostAddress(QStringLiteral("127.0.0.1")), 5000);
    QCOMPARE(refused.status, 403);
    QCOMPARE(refused.why, QStringLiteral("wrong key"));
    // The refusal is still logged under the forwarded host, with the socket's port 5000.
    QCOMPARE(refused.origin.name, QStringLiteral("web 203.0.113.7:5000"));
    // The answer sent for the refusal must carry 403, no key piece in head or body, and close the
    // connection.
    const PageAnswer answer = PageServer::answer(refused);
    QCOMPARE(answer.status, 403);
    QVERIFY(!answer.head().contains("key-0123"));
    QVERIFY(!answer.body.contains("key-0123"));
    QVERIFY(answer.close);
}

QTEST_GUILESS_MAIN(tst_UpgradeKeys)
#include "tst_upgradekeys.moc"
