#include "canvas/DrawMessages.h"

#include "canvas/Canvas.h"
#include "protocol/FieldReader.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

using Protocol::ReadError;

namespace {

// Fields are read after the code and its blank.
constexpr int FirstPosition = 4;

// Reads numeric fields in order and remembers why the first one that failed did.
class NumberFields
{
public:
    NumberFields(const QByteArray &line, int &pos) : m_line(line), m_pos(pos) {}

    bool read(std::initializer_list<qint32 *> targets)
    {
        for (qint32 *target : targets) {
            ReadError error = ReadError::None;
            const std::optional<qint32> value = Protocol::GetNumber(m_line, m_pos, &error);
            if (!value) {
                m_result =
                    error == ReadError::OutOfRange ? DrawResult::Failed : DrawResult::Dropped;
                return false;
            }
            *target = *value;
        }
        return true;
    }

    DrawResult result() const { return m_result; }

private:
    const QByteArray &m_line;
    int &m_pos;
    DrawResult m_result = DrawResult::Dropped;
};

// A word that is the last field of the line (ended by the CR or the end of the line) leaves
// no room for the colour and pen width that must follow it.
bool wordWasLast(const QByteArray &line, int pos)
{
    return pos >= line.size();
}

// Draws with the line's pen width and puts the user's width back whatever happens.
template <typename Draw> DrawResult withPen(Canvas &canvas, qint32 penWidth, Draw draw)
{
    if (penWidth < std::numeric_limits<qint16>::min() ||
        penWidth > std::numeric_limits<qint16>::max())
        return DrawResult::Failed;
    const int saved = canvas.penWidth();
    if (!canvas.setPenWidth(penWidth))
        return DrawResult::Failed;
    const bool drawn = draw();
    canvas.setPenWidth(saved);
    return drawn ? DrawResult::Drawn : DrawResult::Failed;
}

// The aspect is not rounded; a value beyond the range of a float becomes infinite.
float aspectValue(const QByteArray &word)
{
    const double value = Protocol::LeadingNumber(word);
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    if (std::abs(value) > double(std::numeric_limits<float>::max()))
        return value > 0 ? infinity : -infinity;
    return float(value);
}

} // namespace

DrawResult DrawLineMsg(Canvas &canvas, const QByteArray &line)
{
    int pos = FirstPosition;
    NumberFields fields(line, pos);
    qint32 x1 = 0, y1 = 0, x2 = 0, y2 = 0, colour = 0, penWidth = 0;
    if (!fields.read({&x1, &y1, &x2, &y2, &colour, &penWidth}))
        return fields.result();
    return withPen(canvas, penWidth, [&] {
        return canvas.line(float(x1), float(y1), float(x2), float(y2), quint32(colour));
    });
}

DrawResult DrawCircleMsg(Canvas &canvas, const QByteArray &line)
{
    int pos = FirstPosition;
    NumberFields fields(line, pos);
    qint32 centreX = 0, centreY = 0, radius = 0, colour = 0, penWidth = 0;
    if (!fields.read({&centreX, &centreY, &radius}))
        return fields.result();
    const QByteArray word = Protocol::GetWord(line, pos);
    if (wordWasLast(line, pos))
        return DrawResult::Dropped;
    const float aspect = aspectValue(word);
    if (!fields.read({&colour, &penWidth}))
        return fields.result();
    return withPen(canvas, penWidth, [&] {
        return canvas.ellipse(float(centreX), float(centreY), float(radius), quint32(colour),
                              aspect);
    });
}

DrawResult DrawBoxMsg(Canvas &canvas, const QByteArray &line)
{
    int pos = FirstPosition;
    NumberFields fields(line, pos);
    qint32 left = 0, top = 0, width = 0, height = 0, colour = 0, penWidth = 0;
    if (!fields.read({&left, &top, &width, &height}))
        return fields.result();
    const QByteArray fill = Protocol::GetWord(line, pos);
    if (wordWasLast(line, pos))
        return DrawResult::Dropped;
    if (!fields.read({&colour, &penWidth}))
        return fields.result();
    const bool filled = fill == "BF";
    return withPen(canvas, penWidth, [&] {
        return canvas.box(float(left), float(top), float(width), float(height), quint32(colour),
                          filled);
    });
}

DrawResult DrawMessage(Canvas &canvas, const QByteArray &line)
{
    if (line.startsWith("110"))
        return DrawLineMsg(canvas, line);
    if (line.startsWith("120"))
        return DrawCircleMsg(canvas, line);
    if (line.startsWith("130"))
        return DrawBoxMsg(canvas, line);
    return DrawResult::Dropped;
}
