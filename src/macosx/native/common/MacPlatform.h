#ifndef APPLAUNCHER_MACPLATFORM_H
#define APPLAUNCHER_MACPLATFORM_H

#include <cstdint>

// The calls of the launcher that exist on macOS alone. macOS provides them;
// on other systems stand-ins under src/linux/native/common keep this
// contract, so that the code around the calls is the same everywhere.

// Copies the path the executable was started with, terminating zero included,
// into buf and returns 0 when *bufsize bytes hold it; the path may be relative
// or name a symbolic link. Otherwise stores the size it needs, terminating
// zero included, in *bufsize and returns -1. A positive result: no path known.
extern "C" int _NSGetExecutablePath(char* buf, uint32_t* bufsize);

// The few of CoreFoundation that show an alert and read the bundle's
// Info.plist, with the types of its C interface, which are the same on both
// slices (an unsigned long is 64 bits on arm64 and x86_64 alike). The objects
// are opaque.
extern "C" {

typedef const void* CFTypeRef;
typedef const struct MacCFAllocator* CFAllocatorRef;
typedef const struct MacCFString* CFStringRef;
typedef const struct MacCFURL* CFURLRef;
typedef struct MacCFBundle* CFBundleRef;
typedef const struct MacCFBoolean* CFBooleanRef;
typedef unsigned long CFTypeID;
typedef long CFIndex;
typedef unsigned long CFOptionFlags;
typedef double CFTimeInterval;
typedef uint32_t CFStringEncoding;
typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef int32_t SInt32;

const CFStringEncoding kCFStringEncodingISOLatin1 = 0x0201;
const CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
const CFOptionFlags kCFUserNotificationStopAlertLevel = 0;

// A new string of numBytes bytes in encoding, which the caller releases; null
// when the bytes are not in that encoding (UTF-8 that is not). A null alloc
// is the default allocator.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);

void CFRelease(CFTypeRef cf);

// The bundle of the running executable, which the caller does not release;
// null when there is none.
CFBundleRef CFBundleGetMainBundle(void);

// The value of key in bundle's Info.plist, which the caller does not release;
// null when the key is absent. The value may be of any property-list type.
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);

// The type of cf, to compare with the type of booleans.
CFTypeID CFGetTypeID(CFTypeRef cf);
CFTypeID CFBooleanGetTypeID(void);

// The value of a boolean (<true/> or <false/> in a property list).
Boolean CFBooleanGetValue(CFBooleanRef boolean);

// Shows an alert of the level in flags and waits for a button, at most timeout
// seconds (0: no limit); null titles leave a button out, a null default button
// title is the system's "OK". Stores the button pressed in *responseFlags and
// returns 0, or returns non-zero when no alert could be shown.
SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL,
                                      CFURLRef soundURL, CFURLRef localizationURL,
                                      CFStringRef alertHeader, CFStringRef alertMessage,
                                      CFStringRef defaultButtonTitle,
                                      CFStringRef alternateButtonTitle,
                                      CFStringRef otherButtonTitle, CFOptionFlags* responseFlags);
}

// The one call of the Security framework that the launcher makes: what the
// security session of a process can reach.
extern "C" {

typedef int32_t OSStatus;
typedef uint32_t SecuritySessionId;
typedef uint32_t SessionAttributeBits;

// The session of the calling process.
const SecuritySessionId callerSecuritySession = static_cast<SecuritySessionId>(-1);
// The session reaches the window server: there is a screen to show an alert
// on. A LaunchDaemon's session does not.
const SessionAttributeBits sessionHasGraphicAccess = 0x0010;
const OSStatus errSessionSuccess = 0;

// Stores the id of session (callerSecuritySession: the caller's) in *sessionId
// and its attribute bits in *attributes, each unless null, and returns
// errSessionSuccess; another result when the session cannot be asked about.
OSStatus SessionGetInfo(SecuritySessionId session, SecuritySessionId* sessionId,
                        SessionAttributeBits* attributes);
}

#endif
