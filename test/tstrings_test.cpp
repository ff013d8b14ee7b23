#include "tstrings.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

using tstrings::CaseSensitive;
using tstrings::IgnoreCase;
using tstrings::KeepEmpty;
using tstrings::SkipEmpty;
using tstrings::string_array;

TEST(Tstrings, CompareWithAndWithoutCase) {
    static const struct {
        const char* a;
        const char* b;
        bool caseSensitive;
        bool ignoreCase;
    } cases[] = {
        {"ABC", "abc", false, true},
        {"abc", "abc", true, true},
        {"abc", "abcd", false, false},
        {"", "", true, true},
        {"a1-_", "A1-_", false, true},
        {"\xc3\x84", "\xc3\xa4", false, false},  // bytes above 127 are never folded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(tstrings::equals(c.a, c.b, CaseSensitive), c.caseSensitive);
        EXPECT_EQ(tstrings::equals(c.a, c.b, IgnoreCase), c.ignoreCase);
        EXPECT_EQ(tstrings::equals(c.a, c.b), c.caseSensitive);
    }
}

TEST(Tstrings, ToLowerFoldsOnlyAsciiLetters) {
    const std::string in("AZaz09 -_:[@`{\x80\xc3\x84\xff", 18);
    const std::string expected("azaz09 -_:[@`{\x80\xc3\x84\xff", 18);
    EXPECT_EQ(tstrings::toLower(in), expected);
    EXPECT_EQ(tstrings::toLower(std::string("A\0B", 3)), std::string("a\0b", 3));
    EXPECT_EQ(tstrings::toLower(""), "");
}

TEST(Tstrings, StartsWithAndEndsWith) {
    static const struct {
        const char* s;
        const char* affix;
        tstrings::CompareType mode;
        bool starts;
        bool ends;
    } cases[] = {
        {"", "", CaseSensitive, true, true},        {"abc", "", CaseSensitive, true, true},
        {"abc", "abc", CaseSensitive, true, true},  {"ab", "abc", CaseSensitive, false, false},
        {"abc", "ab", CaseSensitive, true, false},  {"abc", "bc", CaseSensitive, false, true},
        {"ABC", "ab", CaseSensitive, false, false}, {"ABC", "ab", IgnoreCase, true, false},
        {"ABC", "bc", IgnoreCase, false, true},     {"a/.", "/.", CaseSensitive, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.s + "\" with \"" + c.affix + "\" mode " +
                     std::to_string(c.mode));
        EXPECT_EQ(tstrings::startsWith(c.s, c.affix, c.mode), c.starts);
        EXPECT_EQ(tstrings::endsWith(c.s, c.affix, c.mode), c.ends);
    }
}

TEST(Tstrings, SplitInBothModes) {
    static const struct {
        const char* s;
        const char* delimiter;
        string_array keepEmpty;
        string_array skipEmpty;
    } cases[] = {
        {"a::b", ":", {"a", "", "b"}, {"a", "b"}},
        {":a:", ":", {"", "a", ""}, {"a"}},
        {"abc", ":", {"abc"}, {"abc"}},
        {":", ":", {"", ""}, {}},
        {"a", "::", {"a"}, {"a"}},
        {"a:b::c", "::", {"a:b", "c"}, {"a:b", "c"}},
        {":::", "::", {"", ":"}, {":"}},
        {"a::::b", "::", {"a", "", "b"}, {"a", "b"}},
        // Delimiters whose start repeats inside them: each cut is at a whole
        // delimiter, and the search resumes right after it.
        {"aab", "ab", {"a", ""}, {"a"}},
        {"xaabaabx", "aab", {"x", "", "x"}, {"x", "x"}},
        {"abababab", "abab", {"", "", ""}, {}},
        {"ababac", "abac", {"ab", ""}, {"ab"}},
        {"xaaaabx", "aaab", {"xa", "x"}, {"xa", "x"}},
        {"aaabaabbaaabb", "aaabb", {"aaabaabb", ""}, {"aaabaabb"}},
        {"", ":", {}, {}},
        {"abc", "", {}, {}},
        {"", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.s + "\" at \"" + c.delimiter + "\"");
        string_array keep;
        tstrings::split(keep, c.s, c.delimiter, KeepEmpty);
        EXPECT_EQ(keep, c.keepEmpty);
        string_array skip;
        tstrings::split(skip, c.s, c.delimiter, SkipEmpty);
        EXPECT_EQ(skip, c.skipEmpty);
    }
}

TEST(Tstrings, SplitAppendsToWhatOutHolds) {
    string_array out{"x"};
    tstrings::split(out, "a:b", ":", KeepEmpty);
    tstrings::split(out, "", ":", KeepEmpty);
    tstrings::split(out, ":c", ":", SkipEmpty);
    EXPECT_EQ(out, (string_array{"x", "a", "b", "c"}));
}

TEST(Tstrings, Replace) {
    static const struct {
        const char* s;
        const char* search;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},  // inserted text is not searched again
        {"$APPDIR/lib:$APPDIR", "$APPDIR", "/x", "/x/lib:/x"},
        {"abc", "", "x", "abc"},
        {"", "", "x", ""},
        {"", "a", "x", ""},
        {"a-b-c", "-", "", "abc"},
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "abcd", "x", "abc"},
        {"abcabc", "abc", "abc", "abcabc"},
        {"xaabaabx", "aab", "-", "x--x"},
        {"ababac", "abac", "!", "ab!"},
        {"xaaaabx", "aaab", "-", "xa-x"},
        // "aaabb" is not in the text: after "aaab" the search meets "a", falls
        // back to the border "a" of "aaa" and then to nothing; one fallback
        // only would take "baabb" for a match.
        {"aaabaabb", "aaabb", "X", "aaabaabb"},
        {"no match", "z", "y", "no match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.search + "\" -> \"" + c.replacement + "\" in \"" + c.s +
                     "\"");
        EXPECT_EQ(tstrings::replace(c.s, c.search, c.replacement), c.expected);
    }
}

namespace {

// Every string over "ab" of length 0 to maxLength, shortest first.
std::vector<std::string> allStringsOverAB(size_t maxLength) {
    std::vector<std::string> out{""};
    for (size_t begin = 0; out.back().size() < maxLength;) {
        const size_t end = out.size();
        for (size_t i = begin; i < end; ++i) {
            out.push_back(out[i] + 'a');
            out.push_back(out[i] + 'b');
        }
        begin = end;
    }
    return out;
}

// The plain search that the matcher must agree with: std::string::find at
// each position, resuming after the whole occurrence.
std::vector<size_t> occurrences(const std::string& s, const std::string& search) {
    std::vector<size_t> out;
    for (size_t pos = s.find(search); pos != std::string::npos;
         pos = s.find(search, pos + search.size())) {
        out.push_back(pos);
    }
    return out;
}

}  // namespace

// Two letters already give patterns every arrangement of borders that a
// longer alphabet could, so all texts up to 10 bytes against all patterns up
// to 6 bytes walk the fallback chains that a wrong table would cut short.
TEST(Tstrings, SplitAndReplaceAgreeWithAPlainSearchOnEveryShortText) {
    const std::vector<std::string> texts = allStringsOverAB(10);
    const std::vector<std::string> patterns = allStringsOverAB(6);
    for (size_t p = 1; p < patterns.size(); ++p) {
        const std::string& search = patterns[p];
        for (const std::string& s : texts) {
            std::string expected;
            string_array pieces;
            size_t start = 0;
            for (size_t pos : occurrences(s, search)) {
                expected.append(s, start, pos - start).append("<>");
                pieces.emplace_back(s, start, pos - start);
                start = pos + search.size();
            }
            expected.append(s, start, std::string::npos);
            pieces.emplace_back(s, start, std::string::npos);
            if (s.empty()) {
                pieces.clear();
            }

            string_array split;
            tstrings::split(split, s, search, KeepEmpty);
            const std::string replaced = tstrings::replace(s, search, "<>");
            if (replaced != expected || split != pieces) {
                ADD_FAILURE() << "\"" << search << "\" in \"" << s << "\": replace gives \""
                              << replaced << "\", expected \"" << expected << "\"; split gives "
                              << split.size() << " pieces, expected " << pieces.size();
                return;
            }
        }
    }
}

TEST(Tstrings, JoinPutsTheDelimiterBetweenNeighboursOnly) {
    static const struct {
        string_array items;
        const char* delimiter;
        const char* expected;
    } cases[] = {
        {{}, ":", ""},        {{"a"}, ":", "a"},      {{"a", "b", "c"}, ":", "a:b:c"},
        {{"", ""}, ":", ":"}, {{"a", "b"}, "", "ab"}, {{"a", "b"}, ", ", "a, b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(tstrings::join(c.items.begin(), c.items.end(), c.delimiter), c.expected);
    }
    const std::list<std::string> list{"x", "y"};
    EXPECT_EQ(tstrings::join(list.begin(), list.end(), "/"), "x/y");
}

TEST(Tstrings, AnyCollectsMixedPieces) {
    EXPECT_EQ(tstrings::any().str(), "");
    EXPECT_EQ((tstrings::any("abc") << 42 << "x").str(), "abc42x");
    EXPECT_EQ(
        (tstrings::any(std::string("s")) << -7 << ' ' << size_t(3) << std::string("\0z", 2)).str(),
        std::string("s-7 3\0z", 7));

    tstrings::any builder;
    builder << "a" << 1;
    EXPECT_EQ(builder.str(), "a1");
    EXPECT_EQ(builder.str(), "a1");
    builder << "b";
    EXPECT_EQ(builder.str(), "a1b");
}
