#ifndef APPLAUNCHER_CFGFILE_H
#define APPLAUNCHER_CFGFILE_H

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

        const char* name() const { return theName; }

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

    // Reads the file at path. Throws QvError when it cannot be opened ("Error
    // opening \"<path>\" file: <reason>", FileUtils::openTextFile), when
    // reading stops before the end ("Failed to read \"<path>\" file up to the
    // end: <system text>"; a directory is such a file) or when a header has no
    // ']' (parse).
    static CfgFile load(const std::string& path);

    // The configuration that text holds; path only names it in messages.
    // Throws QvError "Error parsing [<path>] file at <line>: Missing ']'
    // character" for a header line without ']'.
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
