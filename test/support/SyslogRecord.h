#ifndef APPLAUNCHER_SYSLOG_RECORD_H
#define APPLAUNCHER_SYSLOG_RECORD_H

#include <map>
#include <optional>
#include <string>
#include <vector>

// What a process with test/fixtures/SyslogRecorder.h loaded sent to the
// system log, from the file that the recorder appends to.
namespace testing_support {

struct SyslogCall {
    std::string function;  // "openlog", "syslog", "setlogmask" or "closelog"
    // The arguments by name, unescaped; nullopt for a null text.
    std::map<std::string, std::optional<std::string>> arguments;
};

// The calls recorded in path, in their order; none when the file does not
// exist. Throws std::runtime_error naming the line for a malformed record.
std::vector<SyslogCall> readSyslogCalls(const std::string& path);

// The messages of the syslog calls among calls.
std::vector<std::string> syslogMessages(const std::vector<SyslogCall>& calls);

}  // namespace testing_support

#endif
