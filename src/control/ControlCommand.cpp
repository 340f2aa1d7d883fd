/*
 * Turns control requests into ControlCommand values and writes them back out as lines. The Forms
 * table gives each command word its kind, the number of arguments it may take and its usage text.
 * The byte-line parse checks the characters and the blanks, splits the line into words and hands
 * them to the word parse. The word parse finds the form, checks the argument count, then checks
 * and stores each argument according to the kind. line() writes the words again from the same
 * table, and synopses() lists the usage texts in table order.
 */
#include "ControlCommand.h"

#include "session/MomentText.h"
#include "session/PeerName.h"
#include "session/ServerSettings.h"

namespace {

struct Form
{
    const char *name;
    ControlCommand::Kind kind;
    // With least and most together, "ban" accepts one or two arguments; "ban" alone or a ban with
    // three arguments gets its synopsis back as the usage text.
    int least; // arguments
    int most;
    const char *synopsis;
};

// The order here is the order synopses() lists. Each kind appears in exactly one row, so line()
// finds a single name for any command.
const Form Forms[] = {
    {"peers", ControlCommand::Kind::Peers, 0, 0, "peers"},
    {"kick", ControlCommand::Kind::Kick, 1, 1, "kick ID"},
    {"ban", ControlCommand::Kind::Ban, 1, 2, "ban ADDRESS [MINUTES]"},
    {"unban", ControlCommand::Kind::Unban, 1, 1, "unban ADDRESS"},
    {"bans", ControlCommand::Kind::Bans, 0, 0, "bans"},
    {"undo-clear", ControlCommand::Kind::UndoClear, 0, 0, "undo-clear"},
    {"rewind", ControlCommand::Kind::Rewind, 1, 1, "rewind TIME"},
};

// Fills why only when the caller passed one. It returns nothing in every case, so each failed
// check in parse ends in one statement.
std::optional<ControlCommand> wrong(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return std::nullopt;
}

// Words for a message: at most 40 characters of printable ASCII, the rest cut or replaced.
QString shown(const QString &word)
{
    QString text;
    // Keeps user text that is echoed in a message to one printable line. A tab or a non-ASCII
    // letter becomes '?', and a 50-character word shows as its first 40 characters followed by
    // "...".
    for (QChar c : word.left(40))
        text += c.unicode() >= 0x20 && c.unicode() < 0x7f ? c : QChar(u'?');
    return word.size() > 40 ? text + QStringLiteral("...") : text;
}

} // namespace

std::optional<ControlCommand> ControlCommand::parse(const QStringList &words, QString *why)
{
    if (words.isEmpty())
        return wrong(why, QStringLiteral("no command given"));
    const Form *form = nullptr;
    // The match is exact and case-sensitive, so "Peers" is an unknown command. The names are
    // distinct, so at most one row matches.
    for (const Form &candidate : Forms) {
        if (words.first() == QLatin1String(candidate.name))
            form = &candidate;
    }
    if (!form)
        return wrong(why, QStringLiteral("unknown command '%1'").arg(shown(words.first())));
    // Counts the words after the command word: ["ban", "A", "30"] gives 2.
    const int arguments = int(words.size()) - 1;
    if (arguments < form->least || arguments > form->most)
        return wrong(why, QStringLiteral("usage: %1").arg(QLatin1String(form->synopsis)));

    ControlCommand command;
    command.kind = form->kind;
    switch (command.kind) {
    case Kind::Kick:
        command.id = wholeNumberIn(words[1], 1, 999999999);
        // Any negative result from wholeNumberIn is taken as a rejected word.
        if (command.id < 0)
            return wrong(why, QStringLiteral("invalid peer id '%1': expected a number from 1 "
                                             "(the first column of peers)")
                                  .arg(shown(words[1])));
        break;
    case Kind::Ban:
    case Kind::Unban:
        // A null address means the word was not accepted. The address stored here is the form that
        // line() writes back.
        command.address = canonicalHost(words[1]);
        if (command.address.isNull())
            return wrong(why, QStringLiteral("invalid address '%1': expected an IPv4 or IPv6 "
                                             "address such as 192.0.2.7")
                                  .arg(shown(words[1])));
        // Without a third word, minutes keeps DefaultBanMinutes. Unban never gets here with two
        // arguments, because its most is 1.
        if (arguments == 2) {
            command.minutes = wholeNumberIn(words[2], 1, MaxBanMinutes);
            if (command.minutes < 0)
                return wrong(why, QStringLiteral("invalid minutes '%1': expected 1 to %2")
                                      .arg(shown(words[2]))
                                      .arg(MaxBanMinutes));
        }
        break;
    case Kind::Rewind:
        // Only the form here: a relative time counts from when the server runs it.
        if (!MomentText::parse(words[1], 0))
            return wrong(why, QStringLiteral("invalid time '%1': expected ISO-8601 UTC such as "
                                             "2026-12-13T17:00:00Z, or -30s, -10m, -2h, -1d")
                                  .arg(shown(words[1])));
        // The text is stored as it was typed rather than the checked instant, so line() sends
        // exactly those words and ControlDesk parses them again when the command runs.
        command.moment = words[1];
        break;
    // Peers, Bans and UndoClear take no arguments, and the table has already checked their counts.
    default:
        break;
    }
    return command;
}

std::optional<ControlCommand> ControlCommand::parse(const QByteArray &line, QString *why)
{
    // Printable ASCII alone, single blanks between words: nothing else ever comes from
    // quibbo-ctl, so nothing else is guessed at.
    for (char c : line) {
        // A byte of 0x80 or more fails one test or the other whether char is signed or not; a tab
        // fails too.
        if (c < 0x20 || c > 0x7e)
            return wrong(why, QStringLiteral("a request is one line of printable ASCII"));
    }
    const QString text = QString::fromLatin1(line);
    QStringList words = text.split(QLatin1Char(' '));
    // Splitting on single blanks leaves empty words for a leading, trailing or doubled blank, so
    // "ban  A" becomes ["ban", "", "A"] and is refused.
    if (text.isEmpty() || words.contains(QString()))
        return wrong(why, QStringLiteral("a request is words separated by single blanks"));
    return parse(words, why);
}

QByteArray ControlCommand::line() const
{
    QByteArray text;
    for (const Form &form : Forms) {
        if (form.kind == kind)
            text = form.name;
    }
    if (kind == Kind::Kick)
        text += ' ' + QByteArray::number(id);
    if (kind == Kind::Ban || kind == Kind::Unban)
        text += ' ' + address.toString().toLatin1();
    // Minutes are written even when they are the default, so a parsed "ban A" goes out as "ban A
    // 60".
    if (kind == Kind::Ban)
        text += ' ' + QByteArray::number(minutes);
    if (kind == Kind::Rewind)
        text += ' ' + moment.toLatin1();
    // The newline ends the request, which is what the connection reads up to.
    return text + '\n';
}

QStringList ControlCommand::synopses()
{
    QStringList list;
    for (const Form &form : Forms)
        list << QLatin1String(form.synopsis);
    return list;
}
