#include "SyslogRecord.h"

#include <fstream>
#include <stdexcept>

#include "YlnFixtureRecord.h"

namespace testing_support {

std::vector<SyslogCall> readSyslogCalls(const std::string& path) {
    std::vector<SyslogCall> calls;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line == "openlog" || line == "syslog" || line == "setlogmask" || line == "closelog") {
            calls.push_back({line, {}});
            continue;
        }
        const std::string::size_type equals = line.find('=');
        const std::string::size_type blank = line.find(' ');
        std::string value;
        if (!calls.empty() && equals != std::string::npos &&
            unescapeRecordText(line.substr(equals + 1), value)) {
            calls.back().arguments[line.substr(0, equals)] = value;
        } else if (!calls.empty() && blank != std::string::npos &&
                   line.compare(blank, std::string::npos, " null") == 0) {
            calls.back().arguments[line.substr(0, blank)] = std::nullopt;
        } else {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": unexpected line '" +
                                     line + "'");
        }
    }
    return calls;
}

std::vector<std::string> syslogMessages(const std::vector<SyslogCall>& calls) {
    std::vector<std::string> messages;
    for (const SyslogCall& call : calls) {
        if (call.function == "syslog") {
            messages.push_back(call.arguments.at("message").value_or("(null)"));
        }
    }
    return messages;
}

}  // namespace testing_support
