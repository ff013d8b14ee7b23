#ifndef APPLAUNCHER_CFGFILE_H
#define APPLAUNCHER_CFGFILE_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "tstrings.h"

// The launcher configuration in memory: known sections, each holding known
// properties, each an ordered list of values. A plain value: copies are deep.
class CfgFile {
public:
    // An identifier over a name text in static storage, which it does not own.
    // Identity and order are those of the text (memcmp order, a prefix sorts
    // first), never of the pointer. Tag makes section and property
    // identifiers distinct types.
    template <class Tag>
    class Id {
    public:
        explicit constexpr Id(const char* name) : theName(name) {}

        constexpr const char* name() const { return theName; }

        bool operator==(const Id& other) const { return std::strcmp(theName, other.theName) == 0; }
        bool operator!=(const Id& other) const { return !(*this == other); }
        bool operator<(const Id& other) const {
            // strcmp compares as unsigned char and sorts a prefix first.
            return std::strcmp(theName, other.theName) < 0;
        }

    private:
        const char* theName;
    };

    struct SectionNameTag {};
    struct PropertyNameTag {};
    typedef Id<SectionNameTag> SectionId;
    typedef Id<PropertyNameTag> PropertyId;

    typedef std::map<PropertyId, tstrings::string_array> PropertyMap;
    typedef std::map<std::string, std::string> MacroMap;

    class Parser;

    // Opens the file at path and reads it. Throws QvError when it cannot be
    // opened ("Error opening \"<path>\" file: <reason>",
    // FileUtils::openTextFile), else what read throws.
    static CfgFile load(const std::string& path);

    // Reads file to its end as it parses it, through a buffer of a fixed size;
    // path only names it in messages. Throws QvError when a header has no ']'
    // (Parser) or when reading stops before the end ("Failed to read
    // \"<path>\" file up to the end: <system text>"; a directory is such a
    // file), whichever the reading reaches first.
    static CfgFile read(std::FILE* file, const std::string& path);

    // The configuration that text holds; path only names it in messages.
    // Throws what Parser throws.
    static CfgFile parse(std::string_view text, const std::string& path);

    // The section's properties, or one shared empty map when it is absent.
    const PropertyMap& getProperties(const SectionId& section) const;

    // Replaces the property's whole value list, creating the section if needed.
    CfgFile& setPropertyValue(const SectionId& section, const PropertyId& property,
                              const tstrings::string_array& values);

    // The last value of the entry; the empty string for an empty list.
    static std::string asString(const PropertyMap::value_type& property);

    // All values of the entry joined with FileUtils::pathSeparator.
    static std::string asPathList(const PropertyMap::value_type& property);

    // A copy with every value expanded: each macro name, in ascending name
    // order, replaced in passes until a pass changes nothing. Throws QvError
    // when a value does not settle (a replacement that contains a macro name
    // in a cycle), naming the value. This object is left unchanged.
    CfgFile expandMacros(const MacroMap& macros) const;

private:
    std::map<SectionId, PropertyMap> sections;
    PropertyMap emptyProperties;
};

// Parses a configuration from its bytes as they arrive, in pieces of any size
// cut anywhere. It holds the values that the configuration keeps and a few
// bytes of the line being read, whatever the length or number of the lines
// that it ignores. Throws QvError "Error parsing [<path>] file at <line>:
// Missing ']' character" for a header line without ']', as soon as the line
// has ended; the parser is of no further use then.
class CfgFile::Parser {
public:
    // path only names the file in messages.
    explicit Parser(std::string path);

    // The next bytes of the text.
    void feed(std::string_view bytes);

    // The configuration of all the bytes fed; the last line needs no line
    // feed. Called once.
    CfgFile finish();

private:
    // What the line being read is, as far as its bytes so far tell.
    enum class Line { Start, Ignored, Header, Key, Value };

    // piece: the next bytes of the current line; lineEnds: whether they are
    // its last.
    void take(std::string_view piece, bool lineEnds);
    void takeHeader(std::string_view piece, bool lineEnds);
    void takeKey(std::string_view piece, bool lineEnds);
    // Adds bytes to head up to limit bytes in all.
    void keep(std::string_view bytes, size_t limit);

    std::string path;
    CfgFile cfg;
    SectionId currentSection;
    PropertyMap collectedProperties;
    // 64 bits, so that no file is long enough to wrap the number in a message.
    std::uint64_t lineNumber = 0;
    bool inLine = false;
    Line line = Line::Start;
    // The first bytes of a header or a key that arrived in several pieces;
    // truncated: there were more than any known name has.
    std::string head;
    bool truncated = false;
    // Header: its length so far, and where its last ']' is (npos: none yet).
    std::uint64_t lineLength = 0;
    std::uint64_t lastClose = 0;
    // Key: whether the piece before ended in a backslash, which escapes an
    // '=' that starts the next.
    bool afterBackslash = false;
    // Value: the property it belongs to, and its bytes so far.
    const PropertyId* property = nullptr;
    std::string value;
};

namespace SectionName {
constexpr CfgFile::SectionId Application("Application");
constexpr CfgFile::SectionId YelnOptions("YelnOptions");
constexpr CfgFile::SectionId AppCDSYelnOptions("AppCDSYelnOptions");
constexpr CfgFile::SectionId AppCDSGenerateCacheYelnOptions("AppCDSGenerateCacheYelnOptions");
constexpr CfgFile::SectionId ArgOptions("ArgOptions");
}  // namespace SectionName

namespace PropertyName {
constexpr CfgFile::PropertyId version("app.version");
constexpr CfgFile::PropertyId mainyar("app.mainyar");
constexpr CfgFile::PropertyId mainmodule("app.mainmodule");
constexpr CfgFile::PropertyId mainclass("app.mainclass");
constexpr CfgFile::PropertyId classpath("app.classpath");
constexpr CfgFile::PropertyId modulepath("app.modulepath");
constexpr CfgFile::PropertyId runtime("app.runtime");
constexpr CfgFile::PropertyId splash("app.splash");
constexpr CfgFile::PropertyId memory("app.memory");
constexpr CfgFile::PropertyId arguments("arguments");
constexpr CfgFile::PropertyId yelnOptions("yeln-options");
}  // namespace PropertyName

#endif
