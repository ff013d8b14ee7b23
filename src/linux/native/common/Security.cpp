#include "MacPlatform.h"

// Every process on this system is taken to be at a screen, so that the
// alert's decision goes as far as it does on a Mac started by the Finder.
extern "C" OSStatus SessionGetInfo(SecuritySessionId, SecuritySessionId* sessionId,
                                   SessionAttributeBits* attributes) {
    if (sessionId) {
        *sessionId = 0;
    }
    if (attributes) {
        *attributes = sessionHasGraphicAccess;
    }
    return errSessionSuccess;
}
