/*
 * Adapts QByteArray lines to LineFields through a string_view over the same bytes, so positions
 * and errors follow LineFields exactly; GetWord copies its field, as the view points into line.
 */
#include "protocol/FieldReader.h"

#include <string_view>

namespace Protocol {

namespace {

std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

QByteArray GetWord(const QByteArray &line, int &pos)
{
    const std::string_view word = LineFields::GetWord(view(line), pos);
    return QByteArray(word.data(), qsizetype(word.size()));
}

std::optional<qint32> GetNumber(const QByteArray &line, int &pos, ReadError *error)
{
    return LineFields::GetNumber(view(line), pos, error);
}

double LeadingNumber(const QByteArray &field)
{
    return LineFields::LeadingNumber(view(field));
}

} // namespace Protocol
