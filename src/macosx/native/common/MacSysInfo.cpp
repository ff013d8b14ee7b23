#include <cstdint>
#include <vector>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "MacPlatform.h"
#include "SysInfo.h"

namespace SysInfo {

std::string getProcessModulePath() {
    std::vector<char> buffer;
    uint32_t size = 0;
    for (;;) {
        const int status = _NSGetExecutablePath(buffer.empty() ? nullptr : buffer.data(), &size);
        if (status == 0) {
            break;
        }
        // A "too small" answer that asks for no more room would repeat forever.
        if (status > 0 || size <= buffer.size()) {
            throw makeException("_NSGetExecutablePath() failed", QV_SOURCE_CODE_POS);
        }
        buffer.resize(size);
    }
    return FileUtils::toAbsolutePath(getRealPath(buffer));
}

}  // namespace SysInfo
