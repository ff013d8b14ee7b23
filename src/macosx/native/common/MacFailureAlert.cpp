#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "FailureAlert.h"
#include "Log.h"
#include "MacPlatform.h"

namespace {

struct Release {
    void operator()(CFStringRef string) const { CFRelease(string); }
};

typedef std::unique_ptr<std::remove_pointer_t<CFStringRef>, Release> String;

String makeString(const std::string& bytes, CFStringEncoding encoding) {
    return String(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                          static_cast<CFIndex>(bytes.size()), encoding, false));
}

// The bytes as UTF-8, or, as a bundle path may hold any bytes, as ISO Latin 1,
// which takes every byte.
String decode(const std::string& bytes) {
    String string = makeString(bytes, kCFStringEncodingUTF8);
    return string ? std::move(string) : makeString(bytes, kCFStringEncodingISOLatin1);
}

// A session that cannot be asked about is taken for one without a screen: no
// alert then, and the line is still on standard error and in the system log.
bool reachesWindowServer() {
    SessionAttributeBits attributes = 0;
    return SessionGetInfo(callerSecuritySession, nullptr, &attributes) == errSessionSuccess &&
           (attributes & sessionHasGraphicAccess) != 0;
}

// Whether a string of the Info.plist is one that Launch Services takes as
// true: "1", "YES" or "true", in any case. Every longer string is false, so a
// few bytes hold each one that may be true.
bool isTrueString(CFStringRef string) {
    char word[8];
    if (!CFStringGetCString(string, word, sizeof(word), kCFStringEncodingUTF8)) {
        return false;
    }
    return std::strcmp(word, "1") == 0 || strcasecmp(word, "yes") == 0 ||
           strcasecmp(word, "true") == 0;
}

// Whether LSBackgroundOnly is set, as Launch Services reads it: a true
// boolean, a true string or a number other than zero. Shipped Info.plists
// write <string>1</string>.
bool isBackgroundOnly() {
    const CFBundleRef bundle = CFBundleGetMainBundle();
    const String key = decode("LSBackgroundOnly");
    if (!bundle || !key) {
        return false;
    }
    const CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, key.get());
    if (!value) {
        return false;
    }
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFBooleanGetTypeID()) {
        return CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    }
    if (type == CFStringGetTypeID()) {
        return isTrueString(static_cast<CFStringRef>(value));
    }
    if (type == CFNumberGetTypeID()) {
        // A rounded value is zero only for zero, so whether it was exact
        // does not matter.
        double number = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &number);
        return number != 0;
    }
    return false;
}

}  // namespace

// launchd, which starts every app that the system opens, is process 1; a
// shell, a script or the packaging tool is some other process.
FailureAlert::Start FailureAlert::howStarted() {
    return Start{isatty(STDERR_FILENO) == 1, getppid() == 1, reachesWindowServer(),
                 isBackgroundOnly()};
}

// A C call of CoreFoundation that needs neither an application object nor a
// run loop: the launcher has neither when it fails.
void FailureAlert::showStopAlert(const std::string& header, const std::string& text,
                                 double timeout) {
    const String alertHeader = decode(header);
    const String alertMessage = decode(text);
    const String ok = decode("OK");
    if (!alertHeader || !alertMessage || !ok) {
        return;
    }
    CFOptionFlags response = 0;
    const SInt32 result = CFUserNotificationDisplayAlert(
        timeout, kCFUserNotificationStopAlertLevel, nullptr, nullptr, nullptr, alertHeader.get(),
        alertMessage.get(), ok.get(), nullptr, nullptr, &response);
    // It returns at once where the session cannot show an alert: the result
    // tells that from an alert that was shown and answered.
    LOG_TRACE("CFUserNotificationDisplayAlert returned " << result);
}
