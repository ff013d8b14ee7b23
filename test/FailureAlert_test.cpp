#include "FailureAlert.h"

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

using testing_support::isUtf8;
using testing_support::repeated;

namespace {

const std::string more = "\n\nMore in Console: search for \"Demo\".";

}  // namespace

TEST(FailureAlert, TextIsTheLineAndWhereToReadMore) {
    static const struct {
        const char* what;
        std::string line;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"short", "Failed to launch YVM", "Failed to launch YVM"},
        {"as long as is shown", std::string(1000, 'x'), std::string(1000, 'x')},
        {"a byte longer", std::string(1001, 'x'),
         std::string(666, 'x') + " ... " + std::string(329, 'x')},
        {"bytes that are no UTF-8 stay", "/Caf\xe9.app", "/Caf\xe9.app"},
        // ISO Latin 1 characters that would be UTF-8 continuation bytes.
        {"a long line that is no UTF-8", std::string(1001, '\xa9'),
         std::string(666, '\xa9') + " ... " + std::string(329, '\xa9')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FailureAlert::text(c.line, "Demo"), c.expected + more);
    }
}

// A long line keeps its start and its end, cut between characters.
TEST(FailureAlert, LongLineIsShortenedBetweenCharacters) {
    static const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"two-byte characters", repeated("\xc3\xa9", 600)},
        {"three-byte characters off by one", "a" + repeated("\xe2\x82\xac", 400)},
        {"four-byte characters off by two", "ab" + repeated("\xf0\x9f\x98\x80", 300)},
        {"a path and its end",
         "Failed to find YVM in \"" + repeated("/d\xc3\xa9j\xc3\xa0", 300) + "\" directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = FailureAlert::text(c.line, "Demo");
        ASSERT_EQ(text.substr(text.size() - more.size()), more);
        const std::string shown = text.substr(0, text.size() - more.size());
        const size_t cut = shown.find(" ... ");
        ASSERT_NE(cut, std::string::npos);
        EXPECT_LE(shown.size(), FailureAlert::maxLineBytes);
        EXPECT_GE(shown.size(), FailureAlert::maxLineBytes - 6);
        EXPECT_TRUE(isUtf8(shown));
        EXPECT_EQ(c.line.substr(0, cut), shown.substr(0, cut));
        const std::string tail = shown.substr(cut + 5);
        EXPECT_EQ(c.line.substr(c.line.size() - tail.size()), tail);
    }
}

// A line that is not UTF-8 throughout is cut at the byte, keeping all of its
// first and last bytes: UTF-8 characters it holds may be split, as it is shown
// as ISO Latin 1 anyway.
TEST(FailureAlert, LongLineThatIsNoUtf8IsShortenedAtTheByte) {
    static const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"ISO Latin 1 text", "Caf\xe9 " + repeated("\xe0 la cr\xe8me ", 100)},
        {"UTF-8 text with one stray byte", repeated("\xc3\xa9", 600) + "\xe9"},
        {"a stray byte first", "\xa9" + repeated("\xe2\x82\xac", 400)},
        {"the lowest stray byte", "\x80" + repeated("\xe2\x82\xac", 400)},
        {"a sequence cut short at the end", repeated("\xc3\xa9", 600) + "\xe2\x82"},
        {"an overlong form", repeated("\xc0\xaf", 600)},
        {"an overlong three-byte form", repeated("\xe0\x80\xaf", 400)},
        {"an overlong four-byte form", repeated("\xf0\x80\x80\xaf", 300)},
        {"surrogates", repeated("\xed\xa0\x80", 400)},
        {"past U+10FFFF", repeated("\xf4\x90\x80\x80", 300)},
        {"a lead byte that no character has", repeated("\xf8\x88\x80\x80\x80", 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.line.size(), FailureAlert::maxLineBytes);
        EXPECT_EQ(FailureAlert::text(c.line, "Demo"),
                  c.line.substr(0, 666) + " ... " + c.line.substr(c.line.size() - 329) + more);
    }
}

// A long line that is UTF-8 up to the highest character and its edges in each
// length is still cut between characters.
TEST(FailureAlert, EdgesOfUtf8AreUtf8) {
    for (const std::string& character :
         {std::string("\xc2\x80"), std::string("\xdf\xbf"), std::string("\xe0\xa0\x80"),
          std::string("\xed\x9f\xbf"), std::string("\xee\x80\x80"), std::string("\xf0\x90\x80\x80"),
          std::string("\xf4\x8f\xbf\xbf")}) {
        SCOPED_TRACE(testing::PrintToString(character));
        const std::string line = "a" + repeated(character, 1200 / character.size());
        const std::string text = FailureAlert::text(line, "Demo");
        EXPECT_TRUE(isUtf8(text.substr(0, text.size() - more.size())));
        EXPECT_LT(text.size() - more.size(), FailureAlert::maxLineBytes);
    }
}

TEST(FailureAlert, ShownOnlyWhereAPersonCanAnswerIt) {
    using FailureAlert::Start;
    const Start atTheScreen{false, true, true, false};
    static const struct {
        const char* what;
        Start start;
        bool switchedOff;
        bool shown;
    } cases[] = {
        {"opened from the Finder", atTheScreen, false, true},
        {"switched off", atTheScreen, true, false},
        {"from a terminal", {true, true, true, false}, false, false},
        {"by another program", {false, false, true, false}, false, false},
        {"a LaunchDaemon", {false, true, false, false}, false, false},
        {"an app without a user interface", {false, true, true, true}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FailureAlert::isShown(c.start, c.switchedOff), c.shown);
    }
}
