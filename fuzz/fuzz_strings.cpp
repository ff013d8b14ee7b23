// The string and path helpers on arbitrary bytes: split and replace against
// plain reference versions, split round-trips through join, and the textual
// invariants of the path arithmetic.
//
// Input: up to four fields separated by NUL bytes: a text (also a path), a
// delimiter (also the search text and a second path), a replacement and one
// more path. Missing fields are empty.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FileUtils.h"
#include "FuzzSupport.h"
#include "tstrings.h"

namespace {

std::string currentDirectory;

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool hasSeparator(const std::string& s) {
    return std::any_of(s.begin(), s.end(), isSeparator);
}

bool isPrefix(const std::string& prefix, const std::string& s) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool isSuffix(const std::string& suffix, const std::string& s) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

tstrings::string_array naiveSplit(const std::string& s, const std::string& delimiter) {
    tstrings::string_array pieces;
    if (s.empty() || delimiter.empty()) {
        return pieces;
    }
    std::string::size_type start = 0;
    for (std::string::size_type pos = s.find(delimiter); pos != std::string::npos;
         pos = s.find(delimiter, start)) {
        pieces.push_back(s.substr(start, pos - start));
        start = pos + delimiter.size();
    }
    pieces.push_back(s.substr(start));
    return pieces;
}

std::string naiveReplace(std::string s, const std::string& search, const std::string& replacement) {
    if (search.empty()) {
        return s;
    }
    for (std::string::size_type pos = s.find(search); pos != std::string::npos;
         pos = s.find(search, pos + replacement.size())) {
        s.erase(pos, search.size());
        s.insert(pos, replacement);
    }
    return s;
}

std::string naiveLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

void checkSplit(const std::string& s, const std::string& delimiter) {
    // Pieces are appended after what the list holds.
    tstrings::string_array kept{"held"};
    tstrings::split(kept, s, delimiter, tstrings::KeepEmpty);
    FUZZ_CHECK(!kept.empty() && kept.front() == "held");
    const tstrings::string_array pieces(kept.begin() + 1, kept.end());
    FUZZ_CHECK(pieces == naiveSplit(s, delimiter));
    if (!s.empty() && !delimiter.empty()) {
        FUZZ_CHECK(tstrings::join(pieces.begin(), pieces.end(), delimiter) == s);
        for (const std::string& piece : pieces) {
            FUZZ_CHECK(piece.find(delimiter) == std::string::npos);
        }
    }

    tstrings::string_array skipped;
    tstrings::split(skipped, s, delimiter, tstrings::SkipEmpty);
    tstrings::string_array nonEmpty;
    std::copy_if(pieces.begin(), pieces.end(), std::back_inserter(nonEmpty),
                 [](const std::string& piece) { return !piece.empty(); });
    FUZZ_CHECK(skipped == nonEmpty);
}

void checkReplace(const std::string& s, const std::string& search, const std::string& replacement) {
    FUZZ_CHECK(tstrings::replace(s, search, replacement) == naiveReplace(s, search, replacement));
    FUZZ_CHECK(tstrings::replace(s, search, search) == s);
}

void checkCompare(const std::string& a, const std::string& b) {
    FUZZ_CHECK(tstrings::toLower(a) == naiveLower(a));
    FUZZ_CHECK(tstrings::equals(a, b, tstrings::CaseSensitive) == (a == b));
    FUZZ_CHECK(tstrings::equals(a, b, tstrings::IgnoreCase) == (naiveLower(a) == naiveLower(b)));
    FUZZ_CHECK(tstrings::startsWith(a, b) == isPrefix(b, a));
    FUZZ_CHECK(tstrings::endsWith(a, b) == isSuffix(b, a));
    FUZZ_CHECK(tstrings::startsWith(a, b, tstrings::IgnoreCase) ==
               isPrefix(naiveLower(b), naiveLower(a)));
    FUZZ_CHECK(tstrings::endsWith(a, b, tstrings::IgnoreCase) ==
               isSuffix(naiveLower(b), naiveLower(a)));
}

void checkPath(const std::string& path) {
    const std::string dir = FileUtils::dirname(path);
    FUZZ_CHECK(isPrefix(dir, path));
    if (!dir.empty()) {
        FUZZ_CHECK(!isSeparator(dir.back()));
        FUZZ_CHECK(isSeparator(path[dir.size()]));
    }

    const std::string trimmed = FileUtils::removeTrailingSlash(path);
    FUZZ_CHECK(isPrefix(trimmed, path));
    FUZZ_CHECK(trimmed.empty() || !isSeparator(trimmed.back()));
    const std::string_view removed = std::string_view(path).substr(trimmed.size());
    FUZZ_CHECK(std::all_of(removed.begin(), removed.end(), isSeparator));

    const std::string base = FileUtils::basename(path);
    FUZZ_CHECK(isSuffix(base, path));
    FUZZ_CHECK(!hasSeparator(base));
    if (base.size() < path.size()) {
        FUZZ_CHECK(isSeparator(path[path.size() - base.size() - 1]));
    }

    const std::string absolute = FileUtils::toAbsolutePath(path);
    if (path.empty()) {
        FUZZ_CHECK(absolute == currentDirectory);
    } else if (isSeparator(path[0])) {
        FUZZ_CHECK(absolute == path);
    } else {
        FUZZ_CHECK(absolute == FileUtils::combinePath(currentDirectory, path));
    }
}

void checkCombine(const std::string& first, const std::string& second) {
    const std::string combined = FileUtils::combinePath(first, second);
    if (first.empty()) {
        FUZZ_CHECK(combined == second);
        return;
    }
    if (second.empty()) {
        FUZZ_CHECK(combined == first);
        return;
    }
    const std::string head = FileUtils::removeTrailingSlash(first);
    FUZZ_CHECK(combined == head + "/" + (isSeparator(second[0]) ? second.substr(1) : second));

    // A last component that is not "." comes back out whole.
    if (!hasSeparator(second) && second != ".") {
        FUZZ_CHECK(FileUtils::dirname(combined) == head);
        FUZZ_CHECK(FileUtils::basename(combined) == second);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char buffer[4096];
    FUZZ_CHECK(getcwd(buffer, sizeof(buffer)) != nullptr);
    currentDirectory = buffer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    tstrings::string_array fields;
    std::string::size_type start = 0;
    while (fields.size() < 4) {
        const std::string::size_type end = std::min(input.find('\0', start), input.size());
        fields.push_back(start < input.size() ? input.substr(start, end - start) : std::string());
        start = end == input.size() ? end : end + 1;
    }
    const std::string& text = fields[0];
    const std::string& delimiter = fields[1];
    const std::string& replacement = fields[2];
    const std::string& other = fields[3];

    checkSplit(text, delimiter);
    checkReplace(text, delimiter, replacement);
    checkCompare(text, delimiter);
    for (const std::string* path : {&text, &delimiter, &other}) {
        checkPath(*path);
    }
    checkCombine(text, other);
    checkCombine(other, text);
    checkCombine(delimiter, text);
    return 0;
}
