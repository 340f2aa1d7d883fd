// Who may come in and what a peer may send, as the room's rules read it: addresses and
// networks read strictly, the per-address count kept by joins and leaves, the TCP networks
// a join key leaves open, the lines a viewer or a drawing-only room takes, key files, and the
// options that set all of it.
#include "net/PeerAddress.h"
#include "session/AddressRange.h"
#include "session/KeyFile.h"
#include "session/PeerTable.h"
#include "session/ServerSettings.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A host that fails to parse gives a null QHostAddress, while the text is kept as given; the port
// is always 5000.
PeerOrigin origin(PeerKind kind, const char *host)
{
    const std::optional<QHostAddress> address = PeerAddress::parse(host);
    return {kind, address.value_or(QHostAddress()), 5000, QString::fromLatin1(host)};
}

} // namespace

class tst_PeerRules : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
    void ranges_data();
    void ranges();
    void tcpNetworks_data();
    void tcpNetworks();
    void perAddressCount();
    void churnStaysCheap();
    void lines_data();
    void lines();
    void lineRefusalToldOncePerConnection();
    void keyFiles_data();
    void keyFiles();
    void options_data();
    void options();
};

void tst_PeerRules::addresses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("address"); // empty: refused
    // Only a full dotted-quad IPv4 or a plain IPv6 address is taken, given back in its canonical
    // text, and an IPv4-mapped IPv6 address comes back as IPv4. Shortened forms, leading zeros,
    // octets over 255, blanks, names, zone ids, brackets, ports, NUL bytes, empty and overlong
    // text are all refused.
    QTest::newRow("IPv4") << QByteArray("203.0.113.7") << "203.0.113.7";
    QTest::newRow("IPv6") << QByteArray("2001:db8::7") << "2001:db8::7";
    QTest::newRow("IPv6 loopback") << QByteArray("::1") << "::1";
    QTest::newRow("IPv4-mapped is IPv4") << QByteArray("::ffff:192.0.2.1") << "192.0.2.1";
    QTest::newRow("short IPv4") << QByteArray("127.1") << "";
    QTest::newRow("leading zero") << QByteArray("010.0.0.1") << "";
    QTest::newRow("octet too big") << QByteArray("256.0.0.1") << "";
    QTest::newRow("blank before") << QByteArray(" 192.0.2.1") << "";
    QTest::newRow("blank after") << QByteArray("192.0.2.1 ") << "";
    QTest::newRow("host name") << QByteArray("localhost") << "";
    QTest::newRow("scope id") << QByteArray("fe80::1%eth0") << "";
    QTest::newRow("brackets") << QByteArray("[::1]") << "";
    QTest::newRow("with port") << QByteArray("192.0.2.1:80") << "";
    // The explicit length 10 keeps the NUL as the last byte; without it the literal would stop
    // before the NUL.
    QTest::newRow("NUL inside") << QByteArray("192.0.2.1\0", 10) << "";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("very long") << QByteArray(100, '1') << "";
}

void tst_PeerRules::addresses()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, address);
    const std::optional<QHostAddress> parsed = PeerAddress::parse(text);
    // Compared as text, so a refusal shows as an empty string.
    QCOMPARE(parsed ? parsed->toString() : QString(), address);
}

void tst_PeerRules::ranges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("inside");
    QTest::addColumn<QStringList>("outside");
    // A /24 also holds the IPv4-mapped IPv6 forms of its addresses, but not the IPv6 loopback.
    QTest::newRow("IPv4 /24") << "192.168.1.0/24" << true
                              << QStringList{"192.168.1.0", "192.168.1.77", "192.168.1.255",
                                             "::ffff:192.168.1.9"}
                              << QStringList{"192.168.2.1", "192.168.0.255", "::1"};
    QTest::newRow("one IPv4 address") << "127.0.0.2/32" << true << QStringList{"127.0.0.2"}
                                      << QStringList{"127.0.0.3", "127.0.0.1"};
    // A bare address is a range of that one address, like /32.
    QTest::newRow("bare address") << "198.51.100.7" << true << QStringList{"198.51.100.7"}
                                  << QStringList{"198.51.100.8"};
    // /0 covers every IPv4 address but no IPv6 one, so the two families never mix.
    QTest::newRow("IPv4 /0: all of IPv4")
        << "0.0.0.0/0" << true << QStringList{"8.8.8.8", "127.0.0.1"} << QStringList{"::1"};
    QTest::newRow("IPv6 /32") << "2001:db8::/32" << true
                              << QStringList{"2001:db8::1", "2001:db8:ffff::9"}
                              << QStringList{"2001:db9::1", "192.0.2.1"};
    // A /127 holds exactly two addresses.
    QTest::newRow("IPv6 /127") << "2001:db8::/127" << true
                               << QStringList{"2001:db8::", "2001:db8::1"}
                               << QStringList{"2001:db8::2"};
    // Bits set past the prefix are refused, not masked away.
    QTest::newRow("host bits set") << "192.168.1.5/24" << false << QStringList() << QStringList();
    QTest::newRow("IPv6 host bits set")
        << "2001:db8::1/64" << false << QStringList() << QStringList();
    QTest::newRow("prefix too long") << "10.0.0.0/33" << false << QStringList() << QStringList();
    QTest::newRow("IPv6 prefix too long")
        << "2001:db8::/129" << false << QStringList() << QStringList();
    // The prefix must be a plain decimal length within the family's bits. Netmasks, empty,
    // leading-zero or signed lengths, short addresses, names and a second slash are all refused.
    QTest::newRow("netmask form") << "10.0.0.0/255.0.0.0" << false << QStringList()
                                  << QStringList();
    QTest::newRow("empty prefix") << "10.0.0.0/" << false << QStringList() << QStringList();
    QTest::newRow("leading zero prefix")
        << "10.0.0.0/08" << false << QStringList() << QStringList();
    QTest::newRow("signed prefix") << "10.0.0.0/+8" << false << QStringList() << QStringList();
    QTest::newRow("short address") << "10/8" << false << QStringList() << QStringList();
    QTest::newRow("host name") << "example.org/24" << false << QStringList() << QStringList();
    QTest::newRow("two slashes") << "10.0.0.0/8/8" << false << QStringList() << QStringList();
    QTest::newRow("empty") << "" << false << QStringList() << QStringList();
}

void tst_PeerRules::ranges()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QStringList, inside);
    QFETCH(QStringList, outside);
    const std::optional<AddressRange> range = AddressRange::parse(text);
    QCOMPARE(range.has_value(), valid);
    if (!range)
        return;
    for (const QString &address : inside)
        QVERIFY2(range->contains(QHostAddress(address)), qPrintable(address));
    for (const QString &address : outside)
        QVERIFY2(!range->contains(QHostAddress(address)), qPrintable(address));
}

void tst_PeerRules::tcpNetworks_data()
{
    QTest::addColumn<bool>("restricted"); // a join key is set
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<bool>("admitted");
    const int tcp = int(PeerKind::Tcp);
    const int web = int(PeerKind::Web);
    // Without a join key, TCP from any network is admitted. With one, TCP comes only from loopback
    // (all of 127/8 and ::1) or a listed network, while browser peers are not limited by networks.
    QTest::newRow("no key: any network")
        << false << QStringList() << tcp << QByteArray("198.51.100.7") << true;
    QTest::newRow("key: loopback")
        << true << QStringList() << tcp << QByteArray("127.0.0.1") << true;
    QTest::newRow("key: all of 127/8 is this machine")
        << true << QStringList() << tcp << QByteArray("127.0.1.1") << true;
    QTest::newRow("key: IPv6 loopback")
        << true << QStringList() << tcp << QByteArray("::1") << true;
    QTest::newRow("key: another network")
        << true << QStringList() << tcp << QByteArray("198.51.100.7") << false;
    QTest::newRow("key: an allowed network") << true << QStringList{"10.0.0.0/8", "198.51.100.0/24"}
                                             << tcp << QByteArray("198.51.100.7") << true;
    // A /25 covers only the lower 128 addresses of its /24, so one in the upper half is refused.
    QTest::newRow("key: next to an allowed network")
        << true << QStringList{"198.51.100.0/25"} << tcp << QByteArray("198.51.100.200") << false;
    QTest::newRow("key: IPv6 allowed")
        << true << QStringList{"2001:db8::/32"} << tcp << QByteArray("2001:db8::5") << true;
    QTest::newRow("key: a browser from anywhere (its key was checked)")
        << true << QStringList() << web << QByteArray("198.51.100.7") << true;
}

void tst_PeerRules::tcpNetworks()
{
    QFETCH(bool, restricted);
    QFETCH(QStringList, allowed);
    QFETCH(int, kind);
    QFETCH(QByteArray, from);
    QFETCH(bool, admitted);
    PeerTable table;
    table.setTcpRestricted(restricted);
    QList<AddressRange> networks;
    for (const QString &text : allowed)
        networks << *AddressRange::parse(text);
    table.setTcpAllowed(networks);
    const std::optional<Refusal> refusal = table.refusal(origin(PeerKind(kind), from));
    // Admitted means no refusal at all, and any refusal here must be Refusal::Network.
    QCOMPARE(!refusal.has_value(), admitted);
    if (refusal)
        QCOMPARE(*refusal, Refusal::Network);
}

// The cap counts connected slots per address, TCP and browser alike; a leave makes room again,
// and a slot released twice, or never admitted, changes nothing.
void tst_PeerRules::perAddressCount()
{
    PeerTable table;
    table.setMaxPerAddress(2);
    const PeerOrigin first = origin(PeerKind::Tcp, "203.0.113.7");
    const PeerOrigin browser = origin(PeerKind::Web, "203.0.113.7");
    const PeerOrigin other = origin(PeerKind::Tcp, "203.0.113.8");
    // refusal only checks and records nothing; admit then ties the slot to its origin.
    QVERIFY(!table.refusal(first));
    table.admit(1, first);
    table.admit(2, browser);
    // A TCP slot and a browser slot from the same address count together, which reaches the cap of
    // 2 for both kinds.
    QCOMPARE(table.countOf(first.host), 2);
    QCOMPARE(table.refusal(first), std::optional<Refusal>(Refusal::AddressCap));
    QCOMPARE(table.refusal(browser), std::optional<Refusal>(Refusal::AddressCap));
    // Another address has a count of its own.
    QVERIFY(!table.refusal(other));
    table.admit(3, other);
    QCOMPARE(table.kind(2), PeerKind::Web);
    QCOMPARE(table.origin(3).host, other.host);

    // Releasing slot 1 twice and slot 7, which was never admitted, lowers the count by one only.
    table.release(1);
    table.release(1);
    table.release(7);
    QCOMPARE(table.countOf(first.host), 1);
    QVERIFY(!table.refusal(first));
    // A slot taken again is counted for its new address only.
    table.admit(2, other);
    // Slot 2 held the browser from the first address; taking it for the other address moves its
    // count over: 1 becomes 0 and 1 becomes 2.
    QCOMPARE(table.countOf(first.host), 0);
    QCOMPARE(table.countOf(other.host), 2);
    // A released slot reads back as Tcp with a null host.
    QCOMPARE(table.kind(1), PeerKind::Tcp);
    QVERIFY(table.origin(1).host.isNull());

    // A cap of 0 means no cap, so an address already at 2 is still admitted.
    table.setMaxPerAddress(0);
    QVERIFY(!table.refusal(other));
}

// Thousands of joins and leaves cost a hash update each, never a scan of the slots: the
// figures are printed, and what is asserted is the count, which a scan would get right too.
void tst_PeerRules::churnStaysCheap()
{
    PeerTable table;
    // The cap of 64 is above the 50 slots each address gets, so every admit goes through.
    table.setMaxPerAddress(64);
    constexpr int Slots = 20000;
    constexpr int Rounds = 10;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < Rounds; ++round) {
        for (int slot = 1; slot <= Slots; ++slot) {
            // slot / 50 gives each address 50 consecutive slots; for example slots 50 to 99 share
            // the base address + 1.
            const PeerOrigin from{PeerKind::Tcp, QHostAddress(quint32(0x0A000000 + slot / 50)),
                                  quint16(slot), QString()};
            if (!table.refusal(from))
                table.admit(slot, from);
        }
        // Checked every round, so leftovers from the previous round's releases would show up as a
        // count above 50.
        QCOMPARE(table.countOf(QHostAddress(quint32(0x0A000000 + 1))), 50);
        for (int slot = 1; slot <= Slots; ++slot)
            table.release(slot);
    }
    QCOMPARE(table.countOf(QHostAddress(quint32(0x0A000000 + 1))), 0);
    // 2 × 20000 × 10 = 400000 joins and leaves; the time is printed but not asserted.
    qInfo("%d joins and leaves in %lld ms", 2 * Slots * Rounds, qint64(clock.elapsed()));
}

void tst_PeerRules::lines_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("refusal"); // -1: taken
    const int all = int(PeerLines::All);
    const int drawing = int(PeerLines::Drawing);
    const int tcp = int(PeerKind::Tcp);
    const int view = int(PeerKind::View);
    const int viewer = int(LineRefusal::Viewer);
    const int notDrawing = int(LineRefusal::NotDrawing);
    // Under All, a TCP peer may send any line, even free text.
    QTest::newRow("all: a count") << all << tcp << QByteArray("300 9999\r\n") << -1;
    QTest::newRow("all: free text") << all << tcp << QByteArray("hello\r\n") << -1;
    // Under Drawing, a TCP peer may send strokes (110), ellipses (120), boxes (130), Clear all
    // (100) and the ping (600). Counts, pongs, free text, empty and too-short lines are refused as
    // NotDrawing.
    QTest::newRow("drawing: a stroke") << drawing << tcp << QByteArray("110 1 2 3 4 0 1\r\n") << -1;
    QTest::newRow("drawing: an ellipse")
        << drawing << tcp << QByteArray("120 5 5 3 1 0 1\r\n") << -1;
    QTest::newRow("drawing: a box") << drawing << tcp << QByteArray("130 1 1 5 5 B 0 1\r\n") << -1;
    QTest::newRow("drawing: Clear all") << drawing << tcp << QByteArray("100 Cls\r\n") << -1;
    QTest::newRow("drawing: the keep-alive") << drawing << tcp << QByteArray("600 Ping\r\n") << -1;
    QTest::newRow("drawing: a count") << drawing << tcp << QByteArray("300 9999\r\n") << notDrawing;
    QTest::newRow("drawing: a pong") << drawing << tcp << QByteArray("610 Pong\r\n") << notDrawing;
    QTest::newRow("drawing: free text") << drawing << tcp << QByteArray("hello\r\n") << notDrawing;
    QTest::newRow("drawing: an empty line") << drawing << tcp << QByteArray("\r\n") << notDrawing;
    // Two characters and a bare LF are refused as well.
    QTest::newRow("drawing: two characters") << drawing << tcp << QByteArray("11\n") << notDrawing;
    // A view peer is refused as Viewer under either rule, except for the ping, which it may send.
    QTest::newRow("viewer: a stroke") << all << view << QByteArray("110 1 2 3 4 0 1\r\n") << viewer;
    QTest::newRow("viewer: Clear all") << drawing << view << QByteArray("100 Cls\r\n") << viewer;
    QTest::newRow("viewer: a count") << all << view << QByteArray("300 2\r\n") << viewer;
    QTest::newRow("viewer: the keep-alive") << drawing << view << QByteArray("600 Ping\r\n") << -1;
}

void tst_PeerRules::lines()
{
    QFETCH(int, rule);
    QFETCH(int, kind);
    QFETCH(QByteArray, line);
    QFETCH(int, refusal);
    PeerTable table;
    table.setPeerLines(PeerLines(rule));
    // Lines are judged by the slot, so the peer is admitted first under slot 4.
    table.admit(4, origin(PeerKind(kind), "192.0.2.4"));
    const std::optional<LineRefusal> refused = table.lineRefusal(4, line);
    QCOMPARE(refused ? int(*refused) : -1, refusal);
}

void tst_PeerRules::lineRefusalToldOncePerConnection()
{
    PeerTable table;
    table.admit(3, origin(PeerKind::View, "192.0.2.4"));
    // Only the first refusal of a connection is reported as first. A slot never admitted gives
    // false, and a slot released and taken again counts as a new connection.
    QVERIFY(table.firstLineRefusal(3));
    QVERIFY(!table.firstLineRefusal(3));
    QVERIFY(!table.firstLineRefusal(9)); // no such connection
    table.release(3);
    table.admit(3, origin(PeerKind::View, "192.0.2.5"));
    QVERIFY(table.firstLineRefusal(3)); // another connection in the same slot
}

void tst_PeerRules::keyFiles_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("key"); // empty: refused
    // The key is the file's first line, whether it ends in LF, CRLF or nothing. The accepted rows
    // use only letters, digits, '.', '_', '~' and '-'.
    QTest::newRow("one line") << QByteArray("abcdefgh-12345678\n")
                              << QByteArray("abcdefgh-12345678");
    QTest::newRow("CR LF, more lines")
        << QByteArray("Abc.Def_Ghi~jkl-mno\r\nsecond line\n") << QByteArray("Abc.Def_Ghi~jkl-mno");
    QTest::newRow("no line end") << QByteArray("0123456789abcdef")
                                 << QByteArray("0123456789abcdef");
    // Length bounds: 256 characters are taken and 257 refused; at the short end, 16 characters are
    // taken and 15 refused.
    QTest::newRow("256 characters") << QByteArray(256, 'k') << QByteArray(256, 'k');
    QTest::newRow("too short") << QByteArray("0123456789abcde\n") << QByteArray();
    QTest::newRow("too long") << QByteArray(257, 'k') << QByteArray();
    QTest::newRow("blank inside") << QByteArray("0123456789 abcdef\n") << QByteArray();
    QTest::newRow("blank after") << QByteArray("0123456789abcdef \n") << QByteArray();
    QTest::newRow("comma (splits a subprotocol list)")
        << QByteArray("0123456789,abcdef\n") << QByteArray();
    QTest::newRow("ampersand (splits a query)")
        << QByteArray("0123456789&abcdef\n") << QByteArray();
    QTest::newRow("beyond ASCII") << QByteArray("0123456789abcdef\xc3\xa9\n") << QByteArray();
    QTest::newRow("empty first line") << QByteArray("\n0123456789abcdef\n") << QByteArray();
    QTest::newRow("empty file") << QByteArray() << QByteArray();
    // The first line alone is a good key, but the 5017-byte file is too large and is refused as a
    // whole.
    QTest::newRow("larger than the bound")
        << QByteArray("0123456789abcdef\n") + QByteArray(5000, '#') << QByteArray();
}

void tst_PeerRules::keyFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, key);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    QString why;
    const std::optional<QByteArray> read = KeyFile::read(path, &why);
    QCOMPARE(read.value_or(QByteArray()), key);
    // A key was read, so there is no reason text to check.
    if (!key.isEmpty())
        return;
    QVERIFY(!why.isEmpty());
    // What is wrong is said without the file's contents.
    QVERIFY2(!why.contains(QLatin1String("0123456789")), qPrintable(why));
}

void tst_PeerRules::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<int>("peerLines");
    QTest::addColumn<int>("proxies");
    QTest::addColumn<int>("networks");
    const int all = int(PeerLines::All);
    const int drawing = int(PeerLines::Drawing);
    // JOIN, VIEW, SAME, LINK, FIFO, BAD: files made by the test.
    QTest::newRow("defaults") << QStringList() << QString() << 64 << all << 0 << 0;
    QTest::newRow("no cap") << QStringList{"--max-per-address", "0"} << QString() << 0 << all << 0
                            << 0;
    QTest::newRow("cap of 3") << QStringList{"--max-per-address=3"} << QString() << 3 << all << 0
                              << 0;
    // A negative cap is invalid; the message quotes the value given.
    QTest::newRow("cap not a number") << QStringList{"--max-per-address", "-1"}
                                      << "invalid --max-per-address '-1'" << 0 << all << 0 << 0;
    QTest::newRow("cap twice") << QStringList{"--max-per-address", "1", "--max-per-address", "2"}
                               << "--max-per-address given more than once" << 0 << all << 0 << 0;
    // A join key switches the rule to drawing lines only, unless --peer-lines all asks for every
    // line.
    QTest::newRow("join key: drawing lines only")
        << QStringList{"--web", "0", "--join-key-file", "JOIN"} << QString() << 64 << drawing << 0
        << 0;
    QTest::newRow("join key, all lines asked for")
        << QStringList{"--web", "0", "--join-key-file", "JOIN", "--peer-lines", "all"} << QString()
        << 64 << all << 0 << 0;
    QTest::newRow("drawing lines without a key")
        << QStringList{"--peer-lines", "drawing"} << QString() << 64 << drawing << 0 << 0;
    QTest::newRow("lines unknown") << QStringList{"--peer-lines", "some"}
                                   << "invalid --peer-lines 'some'" << 0 << all << 0 << 0;
    // A view key alone leaves all lines allowed.
    QTest::newRow("view key alone")
        << QStringList{"--web", "0", "--view-key-file", "VIEW"} << QString() << 64 << all << 0 << 0;
    // Key files and trusted proxies both need --web.
    QTest::newRow("join key without --web") << QStringList{"--join-key-file", "JOIN"}
                                            << "--join-key-file needs --web" << 0 << all << 0 << 0;
    // SAME holds the join key with CRLF, which reads as the same key, so the two options are
    // refused together.
    QTest::newRow("the same key twice")
        << QStringList{"--web", "0", "--join-key-file", "JOIN", "--view-key-file", "SAME"}
        << "--join-key-file and --view-key-file hold the same key" << 0 << all << 0 << 0;
    QTest::newRow("key file missing")
        << QStringList{"--web", "0", "--join-key-file", "/nonexistent/key"}
        << "cannot use --join-key-file '/nonexistent/key': no such file" << 0 << all << 0 << 0;
    // Only the start of the message is compared, so its wording about why the file is unusable is
    // left free.
    QTest::newRow("key file a symbolic link")
        << QStringList{"--web", "0", "--join-key-file", "LINK"} << "cannot use --join-key-file" << 0
        << all << 0 << 0;
    QTest::newRow("key file a FIFO") << QStringList{"--web", "0", "--view-key-file", "FIFO"}
                                     << "cannot use --view-key-file" << 0 << all << 0 << 0;
    QTest::newRow("key file without a key") << QStringList{"--web", "0", "--join-key-file", "BAD"}
                                            << "cannot use --join-key-file" << 0 << all << 0 << 0;
    // Two networks with a join key give two ranges, and the rule becomes drawing only.
    QTest::newRow("networks") << QStringList{"--web",           "0",
                                             "--join-key-file", "JOIN",
                                             "--tcp-allow",     "10.0.0.0/8",
                                             "--tcp-allow",     "2001:db8::/32"}
                              << QString() << 64 << drawing << 0 << 2;
    QTest::newRow("network without a join key")
        << QStringList{"--tcp-allow", "10.0.0.0/8"} << "--tcp-allow needs --join-key-file" << 0
        << all << 0 << 0;
    QTest::newRow("network with host bits")
        << QStringList{"--web", "0", "--join-key-file", "JOIN", "--tcp-allow", "10.0.0.1/8"}
        << "invalid --tcp-allow '10.0.0.1/8'" << 0 << all << 0 << 0;
    // Three --trust-proxy values with one repeated give 2 proxies, so a repeat is not counted
    // twice.
    QTest::newRow("proxies") << QStringList{"--web",         "0",   "--trust-proxy", "127.0.0.1",
                                            "--trust-proxy", "::1", "--trust-proxy", "127.0.0.1"}
                             << QString() << 64 << all << 2 << 0;
    QTest::newRow("proxy by name") << QStringList{"--web", "0", "--trust-proxy", "localhost"}
                                   << "invalid --trust-proxy 'localhost'" << 0 << all << 0 << 0;
    QTest::newRow("proxy as a network")
        << QStringList{"--web", "0", "--trust-proxy", "10.0.0.0/8"}
        << "invalid --trust-proxy '10.0.0.0/8'" << 0 << all << 0 << 0;
    QTest::newRow("proxy without --web") << QStringList{"--trust-proxy", "127.0.0.1"}
                                         << "--trust-proxy needs --web" << 0 << all << 0 << 0;
}

void tst_PeerRules::options()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(int, perAddress);
    QFETCH(int, peerLines);
    QFETCH(int, proxies);
    QFETCH(int, networks);
    QTemporaryDir dir;
    // True only if the file opened and every byte was written.
    const auto write = [&dir](const char *name, const QByteArray &contents) {
        QFile file(dir.filePath(QLatin1String(name)));
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    };
    const QByteArray joinKey = "join-key-0123456789";
    QVERIFY(write("JOIN", joinKey + "\n"));
    QVERIFY(write("VIEW", "view-key-0123456789\n"));
    QVERIFY(write("SAME", joinKey + "\r\n"));
    QVERIFY(write("BAD", "short\n"));
    // LINK points at a good key file, yet it is refused as a link.
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("JOIN")), dir.filePath(QStringLiteral("LINK"))));
    // A named pipe with owner-only access, refused as a key file.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("FIFO"))).constData(), 0600),
             0);
    // Placeholder names in the arguments become paths in the temporary folder; every other
    // argument is left as it is.
    for (QString &arg : args) {
        if (QStringList{"JOIN", "VIEW", "SAME", "LINK", "FIFO", "BAD"}.contains(arg))
            arg = dir.filePath(arg);
    }

    QCommandLineParser parser;
    parser.addOptions(ServerSettings::options());
    // The program's name goes first, as QCommandLineParser reads the first entry as the program.
    QVERIFY(parser.parse(QStringList{QStringLiteral("quibbo-server")} + args));
    ServerSettings settings;
    // read returns the reason the options are wrong, or an empty string if they are fine.
    const QString wrong = settings.read(parser);
    if (!error.isEmpty()) {
        QVERIFY2(wrong.startsWith(error), qPrintable(wrong));
        // However it fails, the join key's text must not appear in the message.
        QVERIFY(!wrong.contains(QLatin1String(joinKey))); // a key never in a message
        return;
    }
    QCOMPARE(wrong, QString());
    QCOMPARE(settings.maxPerAddress, perAddress);
    QCOMPARE(int(settings.peerLinesRule()), peerLines);
    QCOMPARE(settings.trustedProxies.size(), proxies);
    QCOMPARE(settings.tcpAllow.size(), networks);
    // The join key is set exactly when JOIN's path was passed, and then it equals the file's first
    // line without its newline.
    QCOMPARE(settings.joinKey.isEmpty(), !args.contains(dir.filePath(QStringLiteral("JOIN"))));
    if (!settings.joinKey.isEmpty())
        QCOMPARE(settings.joinKey, joinKey);
    // anySet is true exactly when some option was given; every row with arguments uses only
    // options.
    QCOMPARE(ServerSettings::anySet(parser), !args.isEmpty());
}

QTEST_GUILESS_MAIN(tst_PeerRules)
#include "tst_peerrules.moc"
