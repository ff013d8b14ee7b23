#include "MacPlatform.h"

// Nothing on this system shows an alert: the strings are tokens that stand
// for themselves, and the alert is dismissed before it is shown. The main
// bundle's Info.plist holds no key.

namespace {

const char token = 0;

}  // namespace

extern "C" CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8*, CFIndex,
                                               CFStringEncoding, Boolean) {
    return reinterpret_cast<CFStringRef>(&token);
}

extern "C" void CFRelease(CFTypeRef) {}

extern "C" SInt32 CFUserNotificationDisplayAlert(CFTimeInterval, CFOptionFlags, CFURLRef, CFURLRef,
                                                 CFURLRef, CFStringRef, CFStringRef, CFStringRef,
                                                 CFStringRef, CFStringRef,
                                                 CFOptionFlags* responseFlags) {
    if (responseFlags) {
        *responseFlags = 0;
    }
    return 0;
}

extern "C" CFBundleRef CFBundleGetMainBundle(void) {
    return nullptr;
}

extern "C" CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef, CFStringRef) {
    return nullptr;
}

extern "C" CFTypeID CFGetTypeID(CFTypeRef) {
    return 0;
}

extern "C" CFTypeID CFBooleanGetTypeID(void) {
    return 1;
}

extern "C" Boolean CFBooleanGetValue(CFBooleanRef) {
    return false;
}

// The string and number types of LSBackgroundOnly: no value has them here,
// and no string or number is ever read.

extern "C" CFTypeID CFStringGetTypeID(void) {
    return 2;
}

extern "C" CFTypeID CFNumberGetTypeID(void) {
    return 3;
}

extern "C" Boolean CFStringGetCString(CFStringRef, char*, CFIndex, CFStringEncoding) {
    return false;
}

extern "C" Boolean CFNumberGetValue(CFNumberRef, CFNumberType, void*) {
    return false;
}

// Arrays of the Info.plist: there are none to read.

extern "C" CFTypeID CFArrayGetTypeID(void) {
    return 4;
}

extern "C" CFIndex CFArrayGetCount(CFArrayRef) {
    return 0;
}

extern "C" const void* CFArrayGetValueAtIndex(CFArrayRef, CFIndex) {
    return nullptr;
}

extern "C" Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
    return cf1 == cf2;
}
