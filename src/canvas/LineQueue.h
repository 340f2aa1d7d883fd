#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <vector>

// Received lines waiting to be drawn, oldest first, copied into one growing text so that a
// line costs no allocation of its own. The owner bounds it; the storage stays within twice
// the bytes held, whatever the pattern of pushes and pops.
class LineQueue
{
public:
    void push(QByteArrayView line);
    // The oldest line, as a view into the queue, valid until the next push or clear.
    QByteArray front() const;
    void pop();
    void clear();

    bool isEmpty() const { return m_head == m_ends.size(); }
    int lines() const { return int(m_ends.size() - m_head); }
    qint64 bytes() const { return qint64(m_text.size()) - start(m_head); }

private:
    qsizetype start(size_t n) const { return n == 0 ? 0 : m_ends[n - 1]; }
    void compact();

    std::vector<char> m_text;
    std::vector<qsizetype> m_ends; // where each line ends in m_text
    size_t m_head = 0;             // the oldest line still queued
};
