#ifndef APPLAUNCHER_MACPLATFORM_H
#define APPLAUNCHER_MACPLATFORM_H

#include <spawn.h>

#include <cstddef>
#include <cstdint>

// The calls of the launcher that exist on macOS alone. macOS provides them,
// or src/macosx/native/common where the call is a command of a system call
// that other systems lack; on other systems stand-ins under
// src/linux/native/common keep this contract, so that the code around the
// calls is the same everywhere.

// Copies the path the executable was started with, terminating zero included,
// into buf and returns 0 when *bufsize bytes hold it; the path may be relative
// or name a symbolic link. Otherwise stores the size it needs, terminating
// zero included, in *bufsize and returns -1. A positive result: no path known.
extern "C" int _NSGetExecutablePath(char* buf, uint32_t* bufsize);

// A descriptor's switch that keeps a write to it from raising SIGPIPE (fcntl's
// F_GETNOSIGPIPE and F_SETNOSIGPIPE): while it is on, a write that finds no
// reader fails with EPIPE and no thread of the process is sent the signal.
// It belongs to the open file description, which duplicates of the descriptor
// and processes that inherited it share. getNoSigPipe returns the setting, 0
// or 1; setNoSigPipe sets it to on (0 or 1) and returns 0. Either returns -1
// with errno set when fd has no such switch (EBADF: not open).
int getNoSigPipe(int fd);
int setNoSigPipe(int fd, int on);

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

// What Launch Services also takes for LSBackgroundOnly besides a boolean: a
// string (<string>1</string>) or a number (<integer>, <real>).
extern "C" {

typedef const struct MacCFNumber* CFNumberRef;
typedef CFIndex CFNumberType;

const CFNumberType kCFNumberDoubleType = 13;

// The types of cf that CFGetTypeID tells, for strings and for numbers.
CFTypeID CFStringGetTypeID(void);
CFTypeID CFNumberGetTypeID(void);

// Copies string in encoding, terminating zero included, into the bufferSize
// bytes at buffer and returns true; false when it does not fit or cannot be
// written in encoding, the buffer's contents then undefined.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);

// Stores number as theType at valuePtr and returns whether that lost nothing;
// a value that did not fit exactly is still stored, rounded.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
}

// The few of CoreFoundation that read an array of the Info.plist
// (LSArchitecturePriority): its length and items, which the caller does not
// release, and whether an item equals a string.
extern "C" {

typedef const struct MacCFArray* CFArrayRef;

// The type of arrays, to compare with CFGetTypeID's.
CFTypeID CFArrayGetTypeID(void);

// The number of items of array.
CFIndex CFArrayGetCount(CFArrayRef array);

// The item at index, which lies below CFArrayGetCount(array).
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

// Whether two objects are equal: of the same type and value (two strings of
// the same characters); false for objects of different types.
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
}

// The start of a process's code under Rosetta 2: macOS's values, which a check
// compiled for macOS compares with the system's own names.

// A cputype: 64-bit Intel.
const int macCpuTypeX86_64 = 0x01000007;
// posix_spawn's flag that replaces the calling process's image, in place of a
// new process, as exec does.
const short macSpawnSetExec = 0x0040;
// The error of an exec or a spawn of an executable that holds no slice the
// machine can run: on Apple silicon, x86_64 code without Rosetta 2 installed.
const int macBadArchError = 86;

extern "C" {

// Reads the system value name into the *oldlenp bytes at oldp (newp null, no
// value set) and returns 0, storing the size read in *oldlenp. -1 with errno
// otherwise: ENOENT when the system has no value of that name, ENOMEM when it
// does not fit. The launcher reads "sysctl.proc_translated", an int, and
// "kern.osrelease", the kernel's release as text with its terminating zero
// ("18.7.0" for macOS 10.14.6).
int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen);

// Sets the machines whose slice a spawn with attr prefers, in order: the
// first count of pref. Returns 0 and stores in *ocount how many were taken,
// or an error number.
int posix_spawnattr_setbinpref_np(posix_spawnattr_t* attr, size_t count, int* pref, size_t* ocount);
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
