#include "tstrings.h"

#include <cctype>

namespace {

// Finds the non-overlapping occurrences of one pattern from left to right
// (Knuth-Morris-Pratt). std::string::find may compare up to the pattern's
// length at every position of the text; this reads each byte of the text
// once, so split and replace stay linear whatever the pattern.
class Matcher {
public:
    explicit Matcher(const std::string& pattern) : pattern(pattern), fallback(pattern.size(), 0) {
        std::string::size_type k = 0;
        for (std::string::size_type i = 1; i < pattern.size(); ++i) {
            while (k > 0 && pattern[i] != pattern[k]) {
                k = fallback[k - 1];
            }
            if (pattern[i] == pattern[k]) {
                ++k;
            }
            fallback[i] = k;
        }
    }

    // The first occurrence in s that begins at or after start, or npos.
    std::string::size_type find(const std::string& s, std::string::size_type start) const {
        std::string::size_type k = 0;
        for (std::string::size_type i = start; i < s.size(); ++i) {
            while (k > 0 && s[i] != pattern[k]) {
                k = fallback[k - 1];
            }
            if (s[i] == pattern[k]) {
                ++k;
            }
            if (k == pattern.size()) {
                return i + 1 - k;
            }
        }
        return std::string::npos;
    }

private:
    const std::string& pattern;
    // fallback[i]: length of the longest proper prefix of pattern[0..i] that
    // is also its suffix.
    std::vector<std::string::size_type> fallback;
};

}  // namespace

namespace tstrings {

bool equals(const std::string& a, const std::string& b, CompareType mode) {
    if (mode == IgnoreCase) {
        return toLower(a) == toLower(b);
    }
    return a == b;
}

std::string toLower(const std::string& s) {
    std::string result(s);
    for (char& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

bool startsWith(const std::string& s, const std::string& prefix, CompareType mode) {
    if (s.size() < prefix.size()) {
        return false;
    }
    return equals(s.substr(0, prefix.size()), prefix, mode);
}

bool endsWith(const std::string& s, const std::string& suffix, CompareType mode) {
    if (s.size() < suffix.size()) {
        return false;
    }
    return equals(s.substr(s.size() - suffix.size()), suffix, mode);
}

void split(string_array& out, const std::string& s, const std::string& delimiter, SplitType mode) {
    if (s.empty() || delimiter.empty()) {
        return;
    }
    const bool keepEmpty = (mode == KeepEmpty);
    const Matcher matcher(delimiter);
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type pos = matcher.find(s, start);
        const std::string::size_type end = (pos == std::string::npos) ? s.size() : pos;
        if (keepEmpty || end > start) {
            out.emplace_back(s, start, end - start);
        }
        if (pos == std::string::npos) {
            return;
        }
        start = pos + delimiter.size();
    }
}

std::string replace(const std::string& s, const std::string& search,
                    const std::string& replacement) {
    if (search.empty()) {
        return s;
    }
    // Built front to back rather than edited in place, so that each byte of s
    // and of the result is handled once: the cost stays linear even when
    // every byte is a match.
    const Matcher matcher(search);
    std::string::size_type pos = matcher.find(s, 0);
    if (pos == std::string::npos) {
        return s;
    }
    std::string result;
    // Room for one replacement at once: a value rarely holds more.
    result.reserve(s.size() +
                   (replacement.size() > search.size() ? replacement.size() - search.size() : 0));
    std::string::size_type start = 0;
    do {
        result.append(s, start, pos - start);
        result += replacement;
        start = pos + search.size();
        pos = matcher.find(s, start);
    } while (pos != std::string::npos);
    result.append(s, start, std::string::npos);
    return result;
}

}  // namespace tstrings
