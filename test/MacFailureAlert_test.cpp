// The macOS alert against a CoreFoundation of the test's own: these
// definitions win over the Linux stand-ins in applauncher_core (and on macOS
// over the framework's for this executable), and record what the alert asked
// for.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FailureAlert.h"
#include "MacPlatform.h"
#include "TestSupport.h"

namespace {

// A string that CFStringCreateWithBytes made: its bytes, their encoding, and
// whether they were taken as an external representation, which may begin
// with a byte order mark that is then no character of the string.
struct MadeString {
    std::string bytes;
    CFStringEncoding encoding;
    bool external;
};

struct Alert {
    CFTimeInterval timeout;
    CFOptionFlags flags;
    bool urls;  // any of the three URLs given
    std::optional<MadeString> header, message, defaultButton, alternateButton, otherButton;
};

std::vector<std::unique_ptr<MadeString>> made;
std::map<const void*, int> releases;
std::vector<Alert> alerts;

std::optional<MadeString> contentOf(CFStringRef string) {
    if (!string) {
        return std::nullopt;
    }
    return *reinterpret_cast<const MadeString*>(string);
}

void reset() {
    made.clear();
    releases.clear();
    alerts.clear();
}

}  // namespace

// As CoreFoundation does: no string for bytes that are not in the encoding;
// ISO Latin 1 takes every byte.
extern "C" CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                               CFStringEncoding encoding,
                                               Boolean isExternalRepresentation) {
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(numBytes));
    if (encoding == kCFStringEncodingUTF8 && !testing_support::isUtf8(text)) {
        return nullptr;
    }
    made.push_back(
        std::make_unique<MadeString>(MadeString{text, encoding, isExternalRepresentation != 0}));
    return reinterpret_cast<CFStringRef>(made.back().get());
}

extern "C" void CFRelease(CFTypeRef cf) {
    ++releases[cf];
}

extern "C" SInt32 CFUserNotificationDisplayAlert(
    CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL, CFURLRef soundURL,
    CFURLRef localizationURL, CFStringRef alertHeader, CFStringRef alertMessage,
    CFStringRef defaultButtonTitle, CFStringRef alternateButtonTitle, CFStringRef otherButtonTitle,
    CFOptionFlags* responseFlags) {
    alerts.push_back(Alert{timeout, flags, iconURL || soundURL || localizationURL,
                           contentOf(alertHeader), contentOf(alertMessage),
                           contentOf(defaultButtonTitle), contentOf(alternateButtonTitle),
                           contentOf(otherButtonTitle)});
    *responseFlags = 0;
    return 0;
}

// One stop alert without a time limit, the header and text as UTF-8 when they
// are, else as ISO Latin 1, one button "OK"; every string released once.
TEST(MacFailureAlert, ShowsOneStopAlertUntilItIsDismissed) {
    static const struct {
        const char* what;
        std::string header;
        std::string text;
        CFStringEncoding headerEncoding;
        CFStringEncoding textEncoding;
    } cases[] = {
        {"UTF-8", "D\xc3\xa9mo", "Failed to find YVM in \"/Caf\xc3\xa9.app\" directory.",
         kCFStringEncodingUTF8, kCFStringEncodingUTF8},
        {"a path that is no UTF-8", "Demo", "Failed to find YVM in \"/Caf\xe9.app\" directory.",
         kCFStringEncodingUTF8, kCFStringEncodingISOLatin1},
        {"a name that is no UTF-8", "D\xe9mo", "More in Console: search for \"D\xe9mo\".",
         kCFStringEncodingISOLatin1, kCFStringEncodingISOLatin1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        FailureAlert::showStopAlert(c.header, c.text);
        ASSERT_EQ(alerts.size(), 1u);
        const Alert& alert = alerts[0];
        EXPECT_EQ(alert.timeout, 0.0);
        EXPECT_EQ(alert.flags, kCFUserNotificationStopAlertLevel);
        EXPECT_FALSE(alert.urls);
        ASSERT_TRUE(alert.header && alert.message && alert.defaultButton);
        EXPECT_EQ(alert.header->bytes, c.header);
        EXPECT_EQ(alert.header->encoding, c.headerEncoding);
        EXPECT_EQ(alert.message->bytes, c.text);
        EXPECT_EQ(alert.message->encoding, c.textEncoding);
        EXPECT_EQ(alert.defaultButton->bytes, "OK");
        EXPECT_FALSE(alert.alternateButton);
        EXPECT_FALSE(alert.otherButton);
        ASSERT_EQ(made.size(), 3u);
        for (const auto& string : made) {
            EXPECT_EQ(releases[string.get()], 1) << string->bytes;
            EXPECT_FALSE(string->external) << string->bytes;
        }
    }
}
