/*
 * Adapts Qt byte arrays to the DrawExecution executors: each function views the line's bytes
 * without copying and returns the matching executor's result.
 */
#include "canvas/DrawMessages.h"

#include "raster/DrawExecution.h"

#include <string_view>

namespace {

std::string_view view(const QByteArray &line)
{
    // The view borrows the array's storage, so it is used only within the call.
    return std::string_view(line.constData(), std::size_t(line.size()));
}

} // namespace

DrawResult DrawLineMsg(DrawTarget &canvas, const QByteArray &line)
{
    return ExecuteLineMsg(canvas, view(line));
}

DrawResult DrawCircleMsg(DrawTarget &canvas, const QByteArray &line)
{
    return ExecuteCircleMsg(canvas, view(line));
}

DrawResult DrawBoxMsg(DrawTarget &canvas, const QByteArray &line)
{
    return ExecuteBoxMsg(canvas, view(line));
}

DrawResult DrawMessage(DrawTarget &canvas, const QByteArray &line)
{
    return ExecuteDrawingMsg(canvas, view(line));
}
