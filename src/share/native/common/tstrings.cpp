#include "tstrings.h"

#include <cctype>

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

void split(string_array& out, const std::string& s, const std::string& delimiter,
           SplitType mode) {
    if (s.empty() || delimiter.empty()) {
        return;
    }
    const bool keepEmpty = (mode == KeepEmpty);
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type pos = s.find(delimiter, start);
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
    std::string result;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type pos = s.find(search, start);
        if (pos == std::string::npos) {
            break;
        }
        result.append(s, start, pos - start);
        result += replacement;
        start = pos + search.size();
    }
    if (start == 0) {
        return s;
    }
    result.append(s, start, std::string::npos);
    return result;
}

}  // namespace tstrings
