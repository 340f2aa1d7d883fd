#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

// Which of a peer's spells (of being throttled) the log tells one by one: the first of each
// minute, its start and its end; the ones that end after it in that minute are counted and
// summed up in one line when the minute is over (or when the peer leaves). So a peer that keeps
// hitting its limit costs the log at most one pair of lines and one summary a minute.
class SpellLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int WindowMs = 60000;

    // `summary` writes the line for a peer's spells that were counted, not told.
    using Summary = std::function<void(const QString &address, int spells, double seconds)>;
    explicit SpellLog(Summary summary, QObject *parent = nullptr);

    // A spell of the peer begins: true when it is to be logged.
    bool started(int id, const QString &address);
    // The spell ends after `seconds` held: true when its end is to be logged.
    bool ended(int id, double seconds);
    // The peer has gone: what was counted is summed up now.
    void forget(int id);

private:
    struct Peer
    {
        QString address;
        QTimer *window = nullptr; // running: the minute of the spell told in full
        bool told = false;        // the spell going on now is the told one
        int counted = 0;
        double countedSeconds = 0;
    };
    void windowOver(int id);
    void summarise(Peer &peer);

    Summary m_summary;
    QHash<int, Peer> m_peers;
};
