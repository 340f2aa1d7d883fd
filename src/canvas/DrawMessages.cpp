#include "canvas/DrawMessages.h"

#include "canvas/Canvas.h"
#include "canvas/DrawExecution.h"

#include <string_view>

namespace {

std::string_view view(const QByteArray &line)
{
    return std::string_view(line.constData(), std::size_t(line.size()));
}

} // namespace

DrawResult DrawLineMsg(Canvas &canvas, const QByteArray &line)
{
    return ExecuteLineMsg(canvas, view(line));
}

DrawResult DrawCircleMsg(Canvas &canvas, const QByteArray &line)
{
    return ExecuteCircleMsg(canvas, view(line));
}

DrawResult DrawBoxMsg(Canvas &canvas, const QByteArray &line)
{
    return ExecuteBoxMsg(canvas, view(line));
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
