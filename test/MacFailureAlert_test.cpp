// The macOS alert and how it learns the start against a CoreFoundation and a
// Security of the test's own: these definitions win over the Linux stand-ins
// in applauncher_core (and on macOS over the frameworks' for this
// executable), record what the alert asked for and answer as each case
// wants.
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

// What the session and the Info.plist answer.
OSStatus sessionStatus = errSessionSuccess;
SessionAttributeBits sessionAttributes = sessionHasGraphicAccess;
bool hasMainBundle = true;

// A property-list value of the Info.plist: a boolean or something else.
struct Value {
    CFTypeID type;
    bool boolean;
};
constexpr CFTypeID booleanType = 21;
constexpr CFTypeID stringType = 7;
const Value* infoValue = nullptr;
std::vector<std::string> askedKeys;

int mainBundleToken = 0;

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
    sessionStatus = errSessionSuccess;
    sessionAttributes = sessionHasGraphicAccess;
    hasMainBundle = true;
    infoValue = nullptr;
    askedKeys.clear();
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

extern "C" OSStatus SessionGetInfo(SecuritySessionId session, SecuritySessionId* sessionId,
                                   SessionAttributeBits* attributes) {
    EXPECT_EQ(session, callerSecuritySession);
    if (sessionId) {
        *sessionId = 100000;
    }
    if (attributes) {
        *attributes = sessionAttributes;
    }
    return sessionStatus;
}

extern "C" CFBundleRef CFBundleGetMainBundle(void) {
    return hasMainBundle ? reinterpret_cast<CFBundleRef>(&mainBundleToken) : nullptr;
}

extern "C" CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    EXPECT_EQ(bundle, reinterpret_cast<CFBundleRef>(&mainBundleToken));
    askedKeys.push_back(contentOf(key).value_or(MadeString{"(null)", 0, false}).bytes);
    return infoValue;
}

extern "C" CFTypeID CFGetTypeID(CFTypeRef cf) {
    return static_cast<const Value*>(cf)->type;
}

extern "C" CFTypeID CFBooleanGetTypeID(void) {
    return booleanType;
}

extern "C" Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    const Value* value = reinterpret_cast<const Value*>(boolean);
    EXPECT_EQ(value->type, booleanType);
    return value->boolean;
}

// One stop alert that goes by itself after the time given, the header and text as UTF-8 when they
// are, else as ISO Latin 1, one button "OK"; every string released once.
TEST(MacFailureAlert, ShowsOneStopAlertUntilItIsDismissedOrTimesOut) {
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
        FailureAlert::showStopAlert(c.header, c.text, FailureAlert::alertTimeout);
        ASSERT_EQ(alerts.size(), 1u);
        const Alert& alert = alerts[0];
        EXPECT_EQ(alert.timeout, 300.0);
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

// Whether the session reaches the window server, and whether the Info.plist
// declares the app to have no user interface, as the system answers.
TEST(MacFailureAlert, StartTellsTheScreenAndTheUserInterface) {
    static const Value yes{booleanType, true};
    static const Value no{booleanType, false};
    static const Value text{stringType, true};
    static const struct {
        const char* what;
        OSStatus status;
        SessionAttributeBits attributes;
        bool mainBundle;
        const Value* value;
        bool reachesWindowServer;
        bool backgroundOnly;
    } cases[] = {
        {"an app at the screen", errSessionSuccess, sessionHasGraphicAccess, true, nullptr, true,
         false},
        {"with other bits", errSessionSuccess, 0x1031, true, nullptr, true, false},
        {"a daemon's session", errSessionSuccess, 0x0021, true, nullptr, false, false},
        {"a session that cannot be asked about", -60500, sessionHasGraphicAccess, true, nullptr,
         false, false},
        {"LSBackgroundOnly true", errSessionSuccess, sessionHasGraphicAccess, true, &yes, true,
         true},
        {"LSBackgroundOnly false", errSessionSuccess, sessionHasGraphicAccess, true, &no, true,
         false},
        {"LSBackgroundOnly not a boolean", errSessionSuccess, sessionHasGraphicAccess, true, &text,
         true, false},
        {"no bundle", errSessionSuccess, sessionHasGraphicAccess, false, &yes, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        sessionStatus = c.status;
        sessionAttributes = c.attributes;
        hasMainBundle = c.mainBundle;
        infoValue = c.value;
        const FailureAlert::Start start = FailureAlert::howStarted();
        EXPECT_EQ(start.reachesWindowServer, c.reachesWindowServer);
        EXPECT_EQ(start.backgroundOnly, c.backgroundOnly);
        if (c.mainBundle) {
            EXPECT_EQ(askedKeys, std::vector<std::string>{"LSBackgroundOnly"});
        }
        for (const auto& string : made) {
            EXPECT_EQ(releases[string.get()], 1) << string->bytes;
        }
    }
}
