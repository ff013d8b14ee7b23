// The macOS alert and how it learns the start against a CoreFoundation and a
// Security of the test's own: these definitions win over the Linux stand-ins
// in applauncher_core (and on macOS over the frameworks' for this
// executable), record what the alert asked for and answer as each case
// wants.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FailureAlert.h"
#include "LogRecorder.h"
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
SInt32 alertResult = 0;

// What the session and the Info.plist answer.
OSStatus sessionStatus = errSessionSuccess;
SessionAttributeBits sessionAttributes = sessionHasGraphicAccess;
bool hasMainBundle = true;

// A property-list value of the Info.plist: a boolean, a string, a number
// (exact: whether a double holds it without rounding) or something else.
struct Value {
    CFTypeID type;
    bool boolean;
    std::string text;
    double number;
    bool exact;
};
constexpr CFTypeID booleanType = 21;
constexpr CFTypeID stringType = 7;
constexpr CFTypeID numberType = 22;
constexpr CFTypeID dateType = 42;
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
    alertResult = 0;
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
    return alertResult;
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

extern "C" CFTypeID CFStringGetTypeID(void) {
    return stringType;
}

extern "C" CFTypeID CFNumberGetTypeID(void) {
    return numberType;
}

// As CoreFoundation does: false for a string that does not fit with its
// terminating zero. The buffer's contents are then undefined; here they are
// the worst they can be, a string that is true.
extern "C" Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize,
                                      CFStringEncoding encoding) {
    const Value* value = reinterpret_cast<const Value*>(string);
    EXPECT_EQ(value->type, stringType);
    EXPECT_EQ(encoding, kCFStringEncodingUTF8);
    if (bufferSize < 2) {
        ADD_FAILURE() << "a buffer of " << bufferSize << " bytes";
        return false;
    }
    if (value->text.size() >= static_cast<size_t>(bufferSize)) {
        std::strcpy(buffer, "1");
        return false;
    }
    std::memcpy(buffer, value->text.c_str(), value->text.size() + 1);
    return true;
}

// The number as a double, rounded where it has more digits than a double
// holds, which CoreFoundation reports as a loss.
extern "C" Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    const Value* value = reinterpret_cast<const Value*>(number);
    EXPECT_EQ(value->type, numberType);
    if (theType != kCFNumberDoubleType) {
        ADD_FAILURE() << "the number asked for as type " << theType;
        return false;
    }
    *static_cast<double*>(valuePtr) = value->number;
    return value->exact;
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
        // Its trace record, which LogsWhatTheAlertReturned reads, kept off the output.
        const testing_support::RecordDefaultLogger logged;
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

// Whether the session reaches the window server, as the system answers; an
// executable outside a bundle has no Info.plist to ask.
TEST(MacFailureAlert, StartTellsTheScreenAndTheUserInterface) {
    static const Value yes{booleanType, true, "", 0, true};
    static const struct {
        const char* what;
        OSStatus status;
        SessionAttributeBits attributes;
        bool mainBundle;
        bool reachesWindowServer;
        bool backgroundOnly;
    } cases[] = {
        {"an app at the screen", errSessionSuccess, sessionHasGraphicAccess, true, true, true},
        {"with other bits", errSessionSuccess, 0x1031, true, true, true},
        {"a daemon's session", errSessionSuccess, 0x0021, true, false, true},
        {"a session that cannot be asked about", -60500, sessionHasGraphicAccess, true, false,
         true},
        {"no bundle", errSessionSuccess, sessionHasGraphicAccess, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        sessionStatus = c.status;
        sessionAttributes = c.attributes;
        hasMainBundle = c.mainBundle;
        infoValue = &yes;
        const FailureAlert::Start start = FailureAlert::howStarted();
        EXPECT_EQ(start.reachesWindowServer, c.reachesWindowServer);
        EXPECT_EQ(start.backgroundOnly, c.backgroundOnly);
        EXPECT_EQ(askedKeys, c.mainBundle ? std::vector<std::string>{"LSBackgroundOnly"}
                                          : std::vector<std::string>{});
        for (const auto& string : made) {
            EXPECT_EQ(releases[string.get()], 1) << string->bytes;
        }
    }
}

// LSBackgroundOnly is set as Launch Services reads it: a true boolean, a
// string that is "1", "YES" or "true" in any case, or a number other than
// zero. Shipped Info.plists write <string>1</string>.
TEST(MacFailureAlert, BackgroundOnlyAsLaunchServicesReadsIt) {
    static const struct {
        const char* what;
        std::optional<Value> value;
        bool backgroundOnly;
    } cases[] = {
        {"absent", std::nullopt, false},
        {"<true/>", Value{booleanType, true, "", 0, true}, true},
        {"<false/>", Value{booleanType, false, "", 0, true}, false},
        {"1", Value{stringType, false, "1", 0, true}, true},
        {"YES", Value{stringType, false, "YES", 0, true}, true},
        {"yes", Value{stringType, false, "yes", 0, true}, true},
        {"Yes", Value{stringType, false, "Yes", 0, true}, true},
        {"true", Value{stringType, false, "true", 0, true}, true},
        {"TRUE", Value{stringType, false, "TRUE", 0, true}, true},
        {"tRuE", Value{stringType, false, "tRuE", 0, true}, true},
        {"0", Value{stringType, false, "0", 0, true}, false},
        {"2", Value{stringType, false, "2", 0, true}, false},
        {"NO", Value{stringType, false, "NO", 0, true}, false},
        {"false", Value{stringType, false, "false", 0, true}, false},
        {"empty", Value{stringType, false, "", 0, true}, false},
        {"a word that begins as true", Value{stringType, false, "trueish", 0, true}, false},
        {"the start of a true word", Value{stringType, false, "tru", 0, true}, false},
        {"a space before", Value{stringType, false, " 1", 0, true}, false},
        {"a space after", Value{stringType, false, "yes ", 0, true}, false},
        {"a string longer than any true word", Value{stringType, false, "1111111111", 0, true},
         false},
        {"<integer>1</integer>", Value{numberType, false, "", 1, true}, true},
        {"<integer>0</integer>", Value{numberType, false, "", 0, true}, false},
        {"<integer>-1</integer>", Value{numberType, false, "", -1, true}, true},
        {"<real>0.5</real>", Value{numberType, false, "", 0.5, true}, true},
        {"<real>-0.0</real>", Value{numberType, false, "", -0.0, true}, false},
        {"an integer that a double rounds", Value{numberType, false, "", 9007199254740992.0, false},
         true},
        {"<date>", Value{dateType, true, "true", 1, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        infoValue = c.value ? &*c.value : nullptr;
        EXPECT_EQ(FailureAlert::howStarted().backgroundOnly, c.backgroundOnly);
        EXPECT_EQ(askedKeys, std::vector<std::string>{"LSBackgroundOnly"});
    }
}

// At debug level, what the alert's call returned: 0 once the alert was
// answered or went by itself, another value at once where the session cannot
// show one.
TEST(MacFailureAlert, LogsWhatTheAlertReturned) {
    for (const SInt32 result : {0, -1, 268435459}) {
        SCOPED_TRACE(result);
        reset();
        alertResult = result;
        const testing_support::RecordDefaultLogger logged;
        FailureAlert::showStopAlert("Demo", "Failed.", FailureAlert::alertTimeout);
        ASSERT_EQ(alerts.size(), 1u);
        ASSERT_EQ(logged.recorder.events.size(), 1u);
        const LogEvent& event = logged.recorder.events[0];
        EXPECT_EQ(event.levelName, "TRACE");
        EXPECT_EQ(event.fileName, "MacFailureAlert.cpp");
        EXPECT_EQ(event.message,
                  "CFUserNotificationDisplayAlert returned " + std::to_string(result));
    }
}
