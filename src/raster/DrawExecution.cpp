#include "raster/DrawExecution.h"

#include "protocol/LineFields.h"
#include "raster/DrawTarget.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>

using LineFields::ReadError;

namespace {

// Fields are read after the code and its blank.
constexpr int FirstPosition = 4;

// Reads numeric fields in order and remembers why the first one that failed did.
class NumberFields
{
public:
    NumberFields(std::string_view line, int &pos) : m_line(line), m_pos(pos) {}

    bool read(std::initializer_list<std::int32_t *> targets)
    {
        for (std::int32_t *target : targets) {
            ReadError error = ReadError::None;
            const std::optional<std::int32_t> value = LineFields::GetNumber(m_line, m_pos, &error);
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
    std::string_view m_line;
    int &m_pos;
    DrawResult m_result = DrawResult::Dropped;
};

// A word that is the last field of the line (ended by the CR or the end of the line) leaves
// no room for the colour and pen width that must follow it.
bool wordWasLast(std::string_view line, int pos)
{
    return pos >= int(line.size());
}

// Draws with the line's pen width and puts the user's width back whatever happens.
template <typename Draw> DrawResult withPen(DrawTarget &target, std::int32_t penWidth, Draw draw)
{
    if (penWidth < std::numeric_limits<std::int16_t>::min() ||
        penWidth > std::numeric_limits<std::int16_t>::max())
        return DrawResult::Failed;
    const int saved = target.penWidth();
    if (!target.setPenWidth(penWidth))
        return DrawResult::Failed;
    const bool drawn = draw();
    target.setPenWidth(saved);
    return drawn ? DrawResult::Drawn : DrawResult::Failed;
}

// The aspect is not rounded; a value beyond the range of a float becomes infinite.
float aspectValue(std::string_view word)
{
    const double value = LineFields::LeadingNumber(word);
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    if (std::abs(value) > double(std::numeric_limits<float>::max()))
        return value > 0 ? infinity : -infinity;
    return float(value);
}

} // namespace

DrawResult ExecuteLineMsg(DrawTarget &target, std::string_view line)
{
    int pos = FirstPosition;
    // Nearly every line is six plain whole numbers: read them in one pass.
    std::int32_t plain[6];
    if (LineFields::GetPlainNumbers(line, pos, plain, 6))
        return withPen(target, plain[5], [&] {
            return target.line(float(plain[0]), float(plain[1]), float(plain[2]), float(plain[3]),
                               std::uint32_t(plain[4]));
        });
    NumberFields fields(line, pos);
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, colour = 0, penWidth = 0;
    if (!fields.read({&x1, &y1, &x2, &y2, &colour, &penWidth}))
        return fields.result();
    return withPen(target, penWidth, [&] {
        return target.line(float(x1), float(y1), float(x2), float(y2), std::uint32_t(colour));
    });
}

DrawResult ExecuteCircleMsg(DrawTarget &target, std::string_view line)
{
    int pos = FirstPosition;
    NumberFields fields(line, pos);
    std::int32_t centreX = 0, centreY = 0, radius = 0, colour = 0, penWidth = 0;
    if (!fields.read({&centreX, &centreY, &radius}))
        return fields.result();
    const std::string_view word = LineFields::GetWord(line, pos);
    if (wordWasLast(line, pos))
        return DrawResult::Dropped;
    const float aspect = aspectValue(word);
    if (!fields.read({&colour, &penWidth}))
        return fields.result();
    return withPen(target, penWidth, [&] {
        return target.ellipse(float(centreX), float(centreY), float(radius), std::uint32_t(colour),
                              aspect);
    });
}

DrawResult ExecuteBoxMsg(DrawTarget &target, std::string_view line)
{
    int pos = FirstPosition;
    NumberFields fields(line, pos);
    std::int32_t left = 0, top = 0, width = 0, height = 0, colour = 0, penWidth = 0;
    if (!fields.read({&left, &top, &width, &height}))
        return fields.result();
    const std::string_view fill = LineFields::GetWord(line, pos);
    if (wordWasLast(line, pos))
        return DrawResult::Dropped;
    if (!fields.read({&colour, &penWidth}))
        return fields.result();
    const bool filled = fill == "BF";
    return withPen(target, penWidth, [&] {
        return target.box(float(left), float(top), float(width), float(height),
                          std::uint32_t(colour), filled);
    });
}

DrawResult ExecuteDrawingMsg(DrawTarget &target, std::string_view line)
{
    const std::string_view code = line.substr(0, 3);
    if (code == "110")
        return ExecuteLineMsg(target, line);
    if (code == "120")
        return ExecuteCircleMsg(target, line);
    if (code == "130")
        return ExecuteBoxMsg(target, line);
    return DrawResult::Dropped;
}
