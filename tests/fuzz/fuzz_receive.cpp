// Arbitrary bytes arrive on one server slot and go the whole receive path: cutting into
// lines, the reader of every code, drawing on the picture, the relay to the other slot and
// the history ring. Slots 1 and 2 are real loopback connections, made once at start-up; the
// far ends are read through plain non-blocking descriptors, the server's event loop runs
// only while waiting for their bytes.
//
// Besides the sanitizers, each input is checked against a plain model of the rules: slot 2
// gets exactly the complete lines except "600" lines, until a line reaches the line limit
// (which ends slot 1 and everything after it); slot 1 gets one pong per "600" line; the
// receive buffer holds exactly the unfinished rest; the ring holds the relayed lines since
// the last "100"; the canvas pen width is left as it was.
#include "../support/NetworkProbe.h"
#include "canvas/Canvas.h"
#include "net/HistoryRing.h"
#include "protocol/MessageComposer.h"
#include "session/Network.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 10000;
constexpr qint16 Closed = 0;
constexpr qint16 Connected = 7;

[[noreturn]] void fail(const char *what, const QByteArray &got = {}, const QByteArray &want = {})
{
    std::fprintf(stderr, "fuzz_receive: %s\n", what);
    const auto show = [](const char *name, const QByteArray &text) {
        std::fprintf(stderr, "  %s (%lld bytes): %s\n", name, qint64(text.size()),
                     text.left(300).toPercentEncoding(" ").constData());
    };
    show("got", got);
    show("want", want);
    std::abort();
}

void expect(bool ok, const char *what, const QByteArray &got = {}, const QByteArray &want = {})
{
    if (!ok)
        fail(what, got, want);
}

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        fail("cannot connect to the server");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

void readAvailable(int fd, QByteArray &into)
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0)
            into.append(chunk, qsizetype(n));
        else if (!(n < 0 && errno == EINTR))
            return; // drained, or the connection has ended
    }
}

// Lets the server run (accepts, timers, queued writes) until `into` holds `size` bytes.
void await(int fd, QByteArray &into, qsizetype size, const char *what)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        readAvailable(fd, into);
        if (into.size() >= size)
            return;
        if (clock.elapsed() > WaitMs)
            fail(what, into);
        QCoreApplication::processEvents();
        ::usleep(100);
    }
}

void awaitExactly(int fd, QByteArray &into, const QByteArray &want, const char *what)
{
    await(fd, into, want.size(), what);
    expect(into == want, what, into, want);
    into.clear();
}

bool hasCode(const QByteArray &line, const char *code)
{
    return line.startsWith(code);
}

// What the server must do with the bytes fed to one slot, one complete line at a time.
struct Model
{
    int limit = 0;
    QByteArray rest;    // the unfinished line
    QByteArray relayed; // what the other slot gets
    int pongs = 0;      // answers to "600" lines
    bool dropped = false;
    std::deque<QByteArray> ring;

    void feed(const QByteArray &bytes)
    {
        if (dropped)
            return;
        rest += bytes;
        qsizetype lf;
        while ((lf = rest.indexOf('\n')) >= 0) {
            const QByteArray line = rest.left(lf + 1);
            if (line.size() >= limit)
                return drop();
            rest.remove(0, lf + 1);
            handle(line);
        }
        if (rest.size() >= limit)
            drop();
    }

    void handle(const QByteArray &line)
    {
        if (hasCode(line, "600")) {
            ++pongs;
            return;
        }
        relayed += line;
        if (hasCode(line, "100"))
            ring.clear();
        ring.push_back(line);
        if (ring.size() > size_t(HistoryRing::Size))
            ring.pop_front();
    }

    void drop()
    {
        dropped = true;
        rest.clear();
    }

    QByteArray replay() const
    {
        QByteArray text;
        for (const QByteArray &line : ring)
            text += line;
        return text;
    }
};

class Rig
{
public:
    Rig()
    {
        m_lineLimit = m_probe.lineLimit();
        m_net.setRole(Role::Server);
        m_net.setPort(0); // the system chooses
        m_net.SockStart();
        m_port = m_net.ListeningPort();
        expect(m_port != 0, "the server does not listen");

        // Slot 1 first, then slot 2: each newcomer gets the count, then the ring's replay.
        m_sender = connectTo(m_port);
        awaitExactly(m_sender, m_fromSender, "300 2\r\n300 2\r\n", "slot 1 joins");
        m_receiver = connectTo(m_port);
        awaitExactly(m_sender, m_fromSender, "300 3\r\n", "slot 1 hears of slot 2");
        // The ring holds one count line: the newest took the place of the one before it.
        awaitExactly(m_receiver, m_fromReceiver, "300 3\r\n300 3\r\n", "slot 2 joins");
    }

    void run(const QByteArray &input)
    {
        rejoinSender();
        m_net.HistoryClear();
        m_canvas.clear();

        Model model;
        model.limit = m_lineLimit;
        model.feed(input);
        m_probe.Receive(1, input);
        expect(m_probe.RecvBuf(1) == model.rest, "receive buffer", m_probe.RecvBuf(1), model.rest);
        if (!model.dropped && !model.rest.isEmpty()) {
            // Ending the unfinished line leaves the slot clean for the next input.
            model.feed("\n");
            m_probe.Receive(1, "\n");
            expect(m_probe.RecvBuf(1) == model.rest, "buffer after LF", m_probe.RecvBuf(1));
        }
        expect(m_probe.SlotState(1) == (model.dropped ? Closed : Connected), "slot 1 state");
        expect(m_probe.SlotState(2) == Connected, "slot 2 state");
        expect(m_canvas.penWidth() == 1, "pen width not restored");
        expect(m_probe.historyReplay() == model.replay(), "history ring", m_probe.historyReplay(),
               model.replay());

        await(m_receiver, m_fromReceiver, model.relayed.size(), "relayed lines");
        const QByteArray relayed = m_fromReceiver.left(model.relayed.size());
        expect(relayed == model.relayed, "relayed lines", relayed, model.relayed);
        m_fromReceiver.remove(0, model.relayed.size());
        // Once slot 1 is dropped the new count may already be on its way; nothing else is.
        expect(model.dropped ? QByteArray("300 2\r\n").startsWith(m_fromReceiver)
                             : m_fromReceiver.isEmpty(),
               "unexpected bytes on slot 2", m_fromReceiver);

        if (model.dropped) {
            m_fromSender.clear(); // pongs die with the reset; the connection is replaced
            return;
        }
        QByteArray pongs;
        for (int i = 0; i < model.pongs; ++i)
            pongs += Protocol::ComposePong();
        awaitExactly(m_sender, m_fromSender, pongs, "pongs");
    }

private:
    // A slot ended by a too-long line is counted as gone, and its client comes back.
    void rejoinSender()
    {
        if (m_probe.SlotState(1) == Connected)
            return;
        awaitExactly(m_receiver, m_fromReceiver, "300 2\r\n", "count after the drop");
        ::close(m_sender);
        m_net.HistoryClear();
        m_sender = connectTo(m_port);
        awaitExactly(m_sender, m_fromSender, "300 3\r\n300 3\r\n", "slot 1 rejoins");
        awaitExactly(m_receiver, m_fromReceiver, "300 3\r\n", "slot 2 hears of it");
        expect(m_probe.SlotState(1) == Connected, "slot 1 not taken again");
        // No event loop runs here, so sockets given up with deleteLater go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Canvas m_canvas;
    Network m_net{m_canvas};
    NetworkProbe m_probe{m_net};
    int m_lineLimit = 0;
    quint16 m_port = 0;
    int m_sender = -1;   // far end of slot 1: the bytes are fed in its name, it gets pongs
    int m_receiver = -1; // far end of slot 2: gets the relayed lines
    QByteArray m_fromSender;
    QByteArray m_fromReceiver;
};

Rig *rig = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    rig = new Rig;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A deep copy: the server may keep the unfinished rest after this call.
    rig->run(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
