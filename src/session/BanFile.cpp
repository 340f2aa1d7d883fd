/*
 * Writes a ban list as a sealed text file and reads one back strictly. encode lists the bans in
 * force, one address and end time a line, and seals the body. decode checks the header, lets
 * SealedText::open verify the seal, and parses every line into a fresh BanList. A file that fails
 * anywhere therefore leaves the caller's list untouched.
 */
#include "BanFile.h"

#include "PeerName.h"
#include "SealedText.h"

namespace {

const QByteArray BansMagic = QByteArrayLiteral("QUIBBO-BANS 1\n");
// The header without its version, so a file of another version is told apart from one that is no
// ban file at all.
const QByteArray BansMagicName = QByteArrayLiteral("QUIBBO-BANS ");
// 9999-12-31T23:59:59.999Z: later ends are no ends this program writes.
constexpr qint64 LatestEnd = 253402300799999;

// Always returns false, so each failure is a single return statement.
bool failBans(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

namespace BanFile {

QByteArray encode(const BanList &bans, const QDateTime &now)
{
    QByteArray body = BansMagic;
    // Ended bans are left out, and the lines follow list()'s order, the soonest end first.
    for (const BanList::Ban &ban : bans.list(now)) {
        body += ban.address.toString().toLatin1() + ' ' +
                QByteArray::number(ban.until.toMSecsSinceEpoch()) + '\n';
    }
    return SealedText::seal(body);
}

bool decode(const QByteArray &data, BanList *bans, const QDateTime &now, QString *why)
{
    if (!data.startsWith(BansMagicName))
        return failBans(why, QStringLiteral("not a ban file"));
    if (!data.startsWith(BansMagic))
        return failBans(why, QStringLiteral("unknown version"));
    QByteArray body;
    if (!SealedText::open(data, &body, why))
        return false;
    BanList read;
    int count = 0;
    const QList<QByteArray> lines = body.mid(BansMagic.size()).split('\n');
    // The body ends with a newline, so the last piece is empty.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype blank = line.indexOf(' ');
        const QByteArray digits = line.mid(blank + 1);
        // A line with no blank, or with the blank first, gives a null address and is refused;
        // canonicalHost gives the form the connection check looks bans up by.
        const QHostAddress address =
            blank > 0 ? canonicalHost(QString::fromLatin1(line.left(blank))) : QHostAddress();
        // At most 15 digits keeps toLongLong far from overflow; a sign or any other character
        // gives -1 and the line is refused.
        bool ok = !digits.isEmpty() && digits.size() <= 15;
        for (char c : digits)
            ok = ok && c >= '0' && c <= '9';
        const qint64 until = ok ? digits.toLongLong() : -1;
        if (address.isNull() || until < 0 || until > LatestEnd)
            return failBans(why, QStringLiteral("malformed ban on line %1").arg(i + 2));
        // Every line counts, ended bans included, so a file of more than MaxBans lines is refused
        // however few are still in force.
        if (++count > BanList::MaxBans)
            return failBans(why, QStringLiteral("more than %1 bans").arg(BanList::MaxBans));
        // An ended ban is taken in but never reported as in force, and the next add forgets it.
        read.add(address, QDateTime::fromMSecsSinceEpoch(until, Qt::UTC), now);
    }
    // A body not ending in a newline leaves a non-empty last piece, which the loop above skipped.
    if (!lines.isEmpty() && !lines.last().isEmpty())
        return failBans(why, QStringLiteral("cut short"));
    if (bans)
        *bans = read;
    return true;
}

} // namespace BanFile
