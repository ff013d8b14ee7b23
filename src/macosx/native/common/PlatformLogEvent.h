#ifndef APPLAUNCHER_PLATFORMLOGEVENT_H
#define APPLAUNCHER_PLATFORMLOGEVENT_H

// The platform's part of a log record. macOS adds nothing to a record; the
// hooks that fill and format it (LogEvent::init, LogEvent::appendFormatted)
// and the logging start-up hooks are empty there.
class PlatformLogEvent {};

#endif
