// Prints the path that getProcessModulePath gives for this very process, so
// that MacSysInfo_test can start it in different ways.
#include <cstdio>

#include "ErrorHandling.h"
#include "SysInfo.h"

int main() {
    try {
        std::printf("%s\n", SysInfo::getProcessModulePath().c_str());
        return 0;
    } catch (const QvError<std::runtime_error>& e) {
        std::fprintf(stderr, "%s\n", e.rawMessage());
        return 1;
    }
}
