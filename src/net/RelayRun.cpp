#include "RelayRun.h"

void RelayRun::add(const QByteArray &line)
{
    m_text.append(line);
    m_ends.push_back(m_text.size());
}

QByteArray RelayRun::line(int n) const
{
    if (n < 0 || n >= count())
        return QByteArray();
    const qsizetype start = n == 0 ? 0 : m_ends[size_t(n) - 1];
    return m_text.mid(start, m_ends[size_t(n)] - start);
}
