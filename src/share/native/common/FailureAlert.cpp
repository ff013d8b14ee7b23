#include "FailureAlert.h"

#include <new>

#include "SysInfo.h"

namespace FailureAlert {

namespace {

bool shown = false;

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Whether bytes are well-formed UTF-8: no stray continuation byte, no
// sequence cut short, too long for its character, for a surrogate or past
// U+10FFFF.
bool isUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i++]);
        if (lead < 0x80) {
            continue;
        }
        size_t more;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            low = lead == 0xE0 ? 0xA0 : low;
            high = lead == 0xED ? 0x9F : high;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            low = lead == 0xF0 ? 0x90 : low;
            high = lead == 0xF4 ? 0x8F : high;
        } else {
            return false;
        }
        if (bytes.size() - i < more) {
            return false;
        }
        // Only the second byte of a sequence has narrower bounds.
        for (size_t k = 0; k < more; ++k, low = 0x80, high = 0xBF) {
            const unsigned char next = static_cast<unsigned char>(bytes[i++]);
            if (next < low || next > high) {
                return false;
            }
        }
    }
    return true;
}

// line cut down to its first and last bytes around " ... ". In a line that
// is UTF-8 each cut moves to the start of a character, so that it stays
// UTF-8; any other line is shown byte by byte, as ISO Latin 1, where every
// byte is a character.
std::string shortened(const std::string& line) {
    if (line.size() <= maxLineBytes) {
        return line;
    }
    static constexpr size_t headBytes = maxLineBytes * 2 / 3;
    static constexpr size_t tailBytes = maxLineBytes - headBytes - 5;
    size_t headEnd = headBytes;
    size_t tailStart = line.size() - tailBytes;
    if (isUtf8(line)) {
        while (headEnd > 0 && isContinuationByte(line[headEnd])) {
            --headEnd;
        }
        while (tailStart < line.size() && isContinuationByte(line[tailStart])) {
            ++tailStart;
        }
    }
    return line.substr(0, headEnd) + " ... " + line.substr(tailStart);
}

bool isSwitchedOff() {
    return SysInfo::getEnvVariable(std::nothrow, "QUORVANE_NO_ALERT", std::string()) == "true";
}

}  // namespace

std::string text(const std::string& line, const std::string& name) {
    return shortened(line) + "\n\nMore in Console: search for \"" + name + "\".";
}

bool isShown(const Start& start, bool switchedOff) {
    return !switchedOff && !start.standardErrorIsTerminal && start.parentIsFirstProcess &&
           start.reachesWindowServer && !start.backgroundOnly;
}

void reportFailure(const std::string& line) noexcept {
    if (shown) {
        return;
    }
    try {
        if (!isShown(howStarted(), isSwitchedOff())) {
            return;
        }
        shown = true;
        const std::string name = SysInfo::getProcessName();
        showStopAlert(name, text(line, name), alertTimeout);
    } catch (...) {
    }
}

}  // namespace FailureAlert
