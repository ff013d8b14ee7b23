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
