#ifndef APPLAUNCHER_TSTRINGS_H
#define APPLAUNCHER_TSTRINGS_H

#include <sstream>
#include <string>
#include <vector>

// Byte-string helpers of the launcher. Nothing here interprets an encoding.
namespace tstrings {

enum CompareType {
    CaseSensitive = 0,
    IgnoreCase = 1,  // both sides go through toLower first
};

enum SplitType {
    KeepEmpty = 0,
    SkipEmpty = 1,
};

typedef std::vector<std::string> string_array;

// Whether a and b are equal under mode; strings of different length never are.
bool equals(const std::string& a, const std::string& b, CompareType mode = CaseSensitive);

// Each byte through tolower() of the default locale; the length never changes.
std::string toLower(const std::string& s);

// False when s is shorter than prefix; an empty prefix matches every string.
bool startsWith(const std::string& s, const std::string& prefix, CompareType mode = CaseSensitive);

// False when s is shorter than suffix; an empty suffix matches every string.
bool endsWith(const std::string& s, const std::string& suffix, CompareType mode = CaseSensitive);

// Appends to out the pieces of s between non-overlapping occurrences of the
// whole delimiter. An empty s or delimiter appends nothing; out is never
// cleared. Linear in the size of s and of what is appended.
void split(string_array& out, const std::string& s, const std::string& delimiter, SplitType mode);

// s with every occurrence of search replaced, left to right; inserted text is
// never searched again. An empty search returns s unchanged. Linear in the
// size of s and of the result.
std::string replace(const std::string& s, const std::string& search,
                    const std::string& replacement);

// The elements of [first, last) with delimiter between neighbours.
template <class It>
std::string join(It first, It last, const std::string& delimiter) {
    std::string result;
    for (It it = first; it != last; ++it) {
        if (it != first) {
            result += delimiter;
        }
        result += *it;
    }
    return result;
}

// Message builder: collects texts byte for byte and numbers and pointers as a
// standard output stream formats them by default.
class any {
public:
    any() {}
    any(const std::string& v) { data << v; }
    any(const char* v) { data << v; }

    template <class T>
    any& operator<<(const T& v) {
        data << v;
        return *this;
    }

    // The text written so far; the builder stays usable.
    std::string str() const { return data.str(); }

private:
    std::ostringstream data;
};

}  // namespace tstrings

#endif
