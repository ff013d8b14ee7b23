#include "FailureAlert.h"

#include "SysInfo.h"

namespace FailureAlert {

namespace {

bool shown = false;

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// line cut down to its first and last bytes around " ... ", each cut moved to
// the start of a UTF-8 sequence, so that a line that is UTF-8 stays UTF-8.
std::string shortened(const std::string& line) {
    if (line.size() <= maxLineBytes) {
        return line;
    }
    static constexpr size_t headBytes = maxLineBytes * 2 / 3;
    static constexpr size_t tailBytes = maxLineBytes - headBytes - 5;
    size_t headEnd = headBytes;
    while (headEnd > 0 && isContinuationByte(line[headEnd])) {
        --headEnd;
    }
    size_t tailStart = line.size() - tailBytes;
    while (tailStart < line.size() && isContinuationByte(line[tailStart])) {
        ++tailStart;
    }
    return line.substr(0, headEnd) + " ... " + line.substr(tailStart);
}

}  // namespace

std::string text(const std::string& line, const std::string& name) {
    return shortened(line) + "\n\nMore in Console: search for \"" + name + "\".";
}

void reportFailure(const std::string& line) noexcept {
    if (shown) {
        return;
    }
    try {
        const Start start = howStarted();
        if (start.standardErrorIsTerminal || !start.parentIsFirstProcess) {
            return;
        }
        shown = true;
        const std::string name = SysInfo::getProcessName();
        showStopAlert(name, text(line, name));
    } catch (...) {
    }
}

}  // namespace FailureAlert
