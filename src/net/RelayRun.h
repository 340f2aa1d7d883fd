#pragma once

#include <QByteArray>
#include <vector>

// The lines of one delivery that are to be relayed, joined in arrival order. Every other
// client gets them in one write, and the ring records them as if one by one.
class RelayRun
{
public:
    void reserve(qsizetype bytes) { m_text.reserve(bytes); }
    void add(const QByteArray &line);
    // The ring was cleared: the lines so far are relayed but no longer recorded.
    void forgetRecorded() { m_recordFrom = m_ends.size(); }

    bool isEmpty() const { return m_ends.empty(); }
    const QByteArray &text() const { return m_text; }
    // Number of lines, and line n of them (0 is the first), CR LF included.
    int count() const { return int(m_ends.size()); }
    QByteArray line(int n) const;
    // The first line that the ring still has to record.
    int recordFrom() const { return int(m_recordFrom); }

private:
    QByteArray m_text;
    std::vector<qsizetype> m_ends; // where each line ends in m_text
    size_t m_recordFrom = 0;
};
