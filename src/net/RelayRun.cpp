#include "RelayRun.h"

void RelayRun::addGathered(qsizetype from, qsizetype length)
{
    if (!m_joined) {
        // A gap (a line that is not relayed): from here on the lines are gathered.
        m_text = m_source.mid(m_start, m_length);
        m_joined = true;
    }
    m_text.append(m_source.constData() + from, length);
    m_length += length;
    m_ends.push_back(m_length);
}

QByteArrayView RelayRun::text() const
{
    if (m_joined)
        return m_text;
    return QByteArrayView(m_source.constData() + m_start, m_length);
}

QByteArray RelayRun::line(int n) const
{
    if (n < 0 || n >= count())
        return QByteArray();
    const qsizetype start = n == 0 ? 0 : m_ends[size_t(n) - 1];
    return text().sliced(start, m_ends[size_t(n)] - start).toByteArray();
}
