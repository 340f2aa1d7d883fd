/*
 * Sets QT_NO_GLIB to 1, but only when the environment has not set it.
 */
#include "EventLoopChoice.h"

#include <QByteArray>
#include <QtGlobal>

namespace EventLoopChoice {

void PreferPlainPoll()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
}

} // namespace EventLoopChoice
