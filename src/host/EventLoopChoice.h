#pragma once

// Qt's GLib event loop keeps every socket notifier in one list and walks it on each change,
// so a room with thousands of connections (or a burst of connect/close churn) spends its
// time there. The plain poll() loop keeps them in a hash. Chosen before the application
// object exists; a QT_NO_GLIB already in the environment is left as it is.
namespace EventLoopChoice {

void PreferPlainPoll();

} // namespace EventLoopChoice
