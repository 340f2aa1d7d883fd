/*
 * Appends Prometheus text-format lines to one growing buffer: family writes the HELP and TYPE
 * lines, sample writes one value line, single writes both, and text returns the buffer so far.
 * Callers have to write a family's lines before its samples and keep that family's samples
 * together, because nothing here checks names or order.
 */
#include "MetricsText.h"

#include <charconv>
#include <cmath>

namespace {

const char *typeName(MetricsText::Type type)
{
    switch (type) {
    case MetricsText::Type::Counter:
        return "counter";
    case MetricsText::Type::Gauge:
        return "gauge";
    case MetricsText::Type::Histogram:
        return "histogram";
    }
    // Reached only for a value outside the three cases; "untyped" is the format's own word for
    // that.
    return "untyped";
}

} // namespace

void MetricsText::family(QByteArrayView name, Type type, QByteArrayView help)
{
    // Help texts are the program's own: no backslash or line feed to escape.
    m_text += "# HELP ";
    m_text += name;
    m_text += ' ';
    m_text += help;
    m_text += "\n# TYPE ";
    m_text += name;
    m_text += ' ';
    m_text += typeName(type);
    m_text += '\n';
}

void MetricsText::sample(QByteArrayView name, double value, QByteArrayView label,
                         QByteArrayView labelValue)
{
    m_text += name;
    if (!label.isEmpty()) {
        m_text += '{';
        m_text += label;
        m_text += "=\"";
        // Only backslash, double quote and line feed are escaped, the three the format requires;
        // the value a"b is written as a\"b inside the quotes.
        for (const char c : labelValue) {
            if (c == '\\')
                m_text += "\\\\";
            else if (c == '"')
                m_text += "\\\"";
            else if (c == '\n')
                m_text += "\\n";
            else
                m_text += c;
        }
        m_text += "\"}";
    }
    m_text += ' ';
    m_text += number(value);
    m_text += '\n';
}

void MetricsText::single(QByteArrayView name, Type type, QByteArrayView help, double value)
{
    family(name, type, help);
    sample(name, value);
}

QByteArray MetricsText::number(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char buffer[32];
    // Infinities and NaN are handled above because their to_chars spellings differ from the
    // format's. Every other value is the shortest text that reads back the same, for example 0.1
    // as "0.1", and it fits well within 32 bytes.
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, end.ptr - buffer);
}
