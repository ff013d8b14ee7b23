#include <fcntl.h>

#include "MacPlatform.h"

int getNoSigPipe(int fd) {
    return fcntl(fd, F_GETNOSIGPIPE);
}

int setNoSigPipe(int fd, int on) {
    return fcntl(fd, F_SETNOSIGPIPE, on);
}
