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
