#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// The lines of one delivery that are to be relayed, in arrival order. Every other client gets
// them in one write, and the ring records them as if one by one. While the lines follow each
// other in the received text (no ping between them), they are not copied at all.
class RelayRun
{
public:
    // Lines are cut from `source`, which is shared, not copied.
    explicit RelayRun(const QByteArray &source) : m_source(source) {}

    // The line at [from, from + length) of the source. Inline: it runs once per relayed line.
    void add(qsizetype from, qsizetype length)
    {
        if (m_ends.empty())
            m_start = from;
        if (m_joined || from != m_start + m_length) {
            addGathered(from, length);
            return;
        }
        m_length += length;
        m_ends.push_back(m_length);
    }
    // The ring was cleared: the lines so far are relayed but no longer recorded.
    void forgetRecorded() { m_recordFrom = m_ends.size(); }

    bool isEmpty() const { return m_ends.empty(); }
    // All lines, joined.
    QByteArrayView text() const;
    // The buffer that holds text() and where text() begins in it, for a sender to share.
    const QByteArray &textBuffer() const { return m_joined ? m_text : m_source; }
    qsizetype textOffset() const { return m_joined ? 0 : m_start; }
    // Number of lines, and line n of them (0 is the first), CR LF included.
    int count() const { return int(m_ends.size()); }
    QByteArray line(int n) const;
    // Where each line ends in text().
    const std::vector<qsizetype> &ends() const { return m_ends; }
    // The first line that the ring still has to record.
    int recordFrom() const { return int(m_recordFrom); }

private:
    // add() once the lines are no longer contiguous in the source.
    void addGathered(qsizetype from, qsizetype length);

    QByteArray m_source;
    qsizetype m_start = 0;  // where the lines begin in the source, while they are contiguous
    qsizetype m_length = 0; // bytes of all lines
    bool m_joined = false;  // the lines are not contiguous in the source: m_text holds them
    QByteArray m_text;
    std::vector<qsizetype> m_ends; // where each line ends in text()
    size_t m_recordFrom = 0;
};
