#include <memory>
#include <type_traits>

#include "FailureAlert.h"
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

}  // namespace

// A C call of CoreFoundation that needs neither an application object nor a
// run loop: the launcher has neither when it fails.
void FailureAlert::showStopAlert(const std::string& header, const std::string& text) {
    const String alertHeader = decode(header);
    const String alertMessage = decode(text);
    const String ok = decode("OK");
    if (!alertHeader || !alertMessage || !ok) {
        return;
    }
    CFOptionFlags response = 0;
    CFUserNotificationDisplayAlert(0, kCFUserNotificationStopAlertLevel, nullptr, nullptr, nullptr,
                                   alertHeader.get(), alertMessage.get(), ok.get(), nullptr,
                                   nullptr, &response);
}
