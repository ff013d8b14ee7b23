#include "YlnFixtureRecord.h"

#include <fstream>
#include <stdexcept>

namespace testing_support {

const char* const launcherFixedArgs = "0,0,0,0,,,yeln,yeln,0,0,0,0";

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

bool unescapeRecordText(const std::string& text, std::string& value) {
    value.clear();
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            value += text[i];
            continue;
        }
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
            case '\\':
                value += '\\';
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 'x': {
                const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    return false;
                }
                value += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

namespace {

bool takePrefix(const std::string& line, const std::string& prefix, std::string& rest) {
    if (line.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    rest = line.substr(prefix.size());
    return true;
}

bool toInt(const std::string& text, int& number) {
    try {
        size_t used = 0;
        number = std::stoi(text, &used);
        return used == text.size();
    } catch (const std::logic_error&) {
        return false;
    }
}

// Applies one line inside a call block; false when it does not belong there.
bool parseCallLine(const std::string& line, FixtureCall& call) {
    std::string rest;
    std::string value;
    if (takePrefix(line, "argc=", rest)) {
        return toInt(rest, call.argc);
    }
    const std::string index = "argv[" + std::to_string(call.argv.size()) + "]";
    if (takePrefix(line, index + "=", rest)) {
        if (call.argvTerminated || !unescapeRecordText(rest, value)) {
            return false;
        }
        call.argv.push_back(value);
        return true;
    }
    if (line == index + " null") {
        call.argvTerminated = static_cast<int>(call.argv.size()) == call.argc;
        return true;
    }
    if (takePrefix(line, "fixed=", rest)) {
        call.fixed = rest;
        return true;
    }
    if (takePrefix(line, "env ", rest)) {
        const std::string::size_type eq = rest.find('=');
        if (eq == std::string::npos || !unescapeRecordText(rest.substr(eq + 1), value)) {
            return false;
        }
        call.env[rest.substr(0, eq)] = value;
        return true;
    }
    if (takePrefix(line, "unset ", rest)) {
        call.env[rest] = std::nullopt;
        return true;
    }
    if (takePrefix(line, "sigpipe=", rest)) {
        call.pipeSignal = rest;
        return true;
    }
    if (line == "reenter") {
        call.reentered = true;
        return true;
    }
    return false;
}

// The reentering call that has not yet learned how its second entry ended.
FixtureCall* pendingReentry(std::vector<FixtureCall>& calls) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->reentered && !it->reentryStatus && !it->reentryError) {
            return &*it;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<FixtureCall> readFixtureCalls(const std::string& path) {
    std::vector<FixtureCall> calls;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return calls;
    }
    bool inCall = false;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string rest;
        bool understood = true;
        if (inCall) {
            if (line == "end") {
                inCall = false;
            } else {
                understood = parseCallLine(line, calls.back());
            }
        } else if (line == "call") {
            calls.emplace_back();
            inCall = true;
        } else if (takePrefix(line, "reentry-status=", rest)) {
            FixtureCall* call = pendingReentry(calls);
            int status = 0;
            understood = call && toInt(rest, status);
            if (understood) {
                call->reentryStatus = status;
            }
        } else if (takePrefix(line, "reentry-error=", rest)) {
            FixtureCall* call = pendingReentry(calls);
            std::string text;
            understood = call && unescapeRecordText(rest, text);
            if (understood) {
                call->reentryError = text;
            }
        } else {
            understood = false;
        }
        if (!understood) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": unexpected line '" +
                                     line + "'");
        }
    }
    if (inCall) {
        throw std::runtime_error(path + ": the last call has no end line");
    }
    return calls;
}

}  // namespace testing_support
