#include <fcntl.h>

#include <set>

#include "MacPlatform.h"

// This system sends a write's SIGPIPE to the writing thread, so blocking it
// there is all a writer needs, and its descriptors have no switch that would
// keep it from being raised. The stand-in keeps the setting that the launcher
// asks for, per descriptor number, so that what it asked for can be read back;
// it changes nothing else.

namespace {

// Never destroyed: the launcher still writes while statics are torn down.
std::set<int>& switchedOn() {
    static std::set<int>* const descriptors = new std::set<int>;
    return *descriptors;
}

bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

}  // namespace

int getNoSigPipe(int fd) {
    if (!isOpen(fd)) {
        return -1;
    }
    return switchedOn().count(fd) == 1 ? 1 : 0;
}

int setNoSigPipe(int fd, int on) {
    if (!isOpen(fd)) {
        return -1;
    }
    if (on) {
        switchedOn().insert(fd);
    } else {
        switchedOn().erase(fd);
    }
    return 0;
}
