#include "canvas/LineQueue.h"

#include <algorithm>

void LineQueue::push(QByteArrayView line)
{
    // Popped lines are let go once they are the larger part, so a queue that is never quite
    // empty does not grow without end.
    if (m_head > 0 && start(m_head) > bytes())
        compact();
    m_text.insert(m_text.end(), line.begin(), line.end());
    m_ends.push_back(qsizetype(m_text.size()));
}

QByteArray LineQueue::front() const
{
    if (isEmpty())
        return QByteArray();
    const qsizetype from = start(m_head);
    return QByteArray::fromRawData(m_text.data() + from, m_ends[m_head] - from);
}

void LineQueue::pop()
{
    if (isEmpty())
        return;
    if (++m_head == m_ends.size())
        clear(); // keeps the capacity for the next lines
}

void LineQueue::clear()
{
    m_text.clear();
    m_ends.clear();
    m_head = 0;
}

void LineQueue::compact()
{
    const qsizetype gone = start(m_head);
    m_text.erase(m_text.begin(), m_text.begin() + gone);
    m_ends.erase(m_ends.begin(), m_ends.begin() + qsizetype(m_head));
    for (qsizetype &end : m_ends)
        end -= gone;
    m_head = 0;
}
