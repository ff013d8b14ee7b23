#include "CfgFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "ErrorHandling.h"
#include "FileUtils.h"

namespace {

// The reader's current section before the first header and after an unknown
// one; never stored.
constexpr CfgFile::SectionId UnknownSection("");

constexpr CfgFile::SectionId knownSections[] = {
    SectionName::Application,       SectionName::YelnOptions,
    SectionName::AppCDSYelnOptions, SectionName::AppCDSGenerateCacheYelnOptions,
    SectionName::ArgOptions,
};

constexpr CfgFile::PropertyId knownProperties[] = {
    PropertyName::version,   PropertyName::mainyar,     PropertyName::mainmodule,
    PropertyName::mainclass, PropertyName::classpath,   PropertyName::modulepath,
    PropertyName::runtime,   PropertyName::splash,      PropertyName::memory,
    PropertyName::arguments, PropertyName::yelnOptions,
};

// Names from the file are compared at their full length: a name holding a NUL
// byte must not match the text that ends at that byte.
template <class Id, size_t N>
const Id* findId(const Id (&ids)[N], std::string_view name) {
    for (const Id& id : ids) {
        if (name == id.name()) {
            return &id;
        }
    }
    return nullptr;
}

// The state of one read shared by the two steps that change it.
struct ReaderState {
    CfgFile::SectionId currentSection = UnknownSection;
    CfgFile::PropertyMap collectedProperties;
};

// Closes the section being collected. An occurrence that collected nothing
// leaves what an earlier occurrence stored; otherwise it replaces it whole.
class PurgeSection {
public:
    PurgeSection(ReaderState& state, std::map<CfgFile::SectionId, CfgFile::PropertyMap>& sections)
        : state(state), sections(sections) {}

    void operator()() const {
        if (state.currentSection == UnknownSection || state.collectedProperties.empty()) {
            return;
        }
        CfgFile::PropertyMap& stored = sections[state.currentSection];
        stored.swap(state.collectedProperties);
        state.currentSection = UnknownSection;
        state.collectedProperties.clear();
    }

private:
    ReaderState& state;
    std::map<CfgFile::SectionId, CfgFile::PropertyMap>& sections;
};

class AddProperty {
public:
    explicit AddProperty(ReaderState& state) : state(state) {}

    void operator()(std::string_view key, std::string_view value) const {
        if (state.currentSection == UnknownSection) {
            return;
        }
        const CfgFile::PropertyId* property = findId(knownProperties, key);
        if (!property) {
            return;
        }
        state.collectedProperties[*property].emplace_back(value);
    }

private:
    ReaderState& state;
};

// The first '=' not preceded by a backslash, or npos.
std::string_view::size_type findSeparator(std::string_view line) {
    std::string_view::size_type pos = line.find('=');
    while (pos != std::string_view::npos && pos > 0 && line[pos - 1] == '\\') {
        pos = line.find('=', pos + 1);
    }
    return pos;
}

// Every byte of file. Throws the reading error when a read fails before the
// end: the file is taken whole or not at all.
std::string readAll(std::FILE* file, const std::string& path) {
    // Read through a buffer that only the bytes read touch: a string resized
    // to the chunk would be zeroed whole, and touching fresh pages costs more
    // than the rest of the reading on some machines.
    static constexpr size_t chunk = 64 * 1024;
    const std::unique_ptr<char[]> buffer(new char[chunk]);
    std::string text;
    for (;;) {
        const size_t n = std::fread(buffer.get(), 1, chunk, file);
        text.append(buffer.get(), n);
        if (n == chunk) {
            continue;
        }
        if (std::ferror(file)) {
            const std::string error = lastCRTError();
            throw makeException(tstrings::any() << "Failed to read \"" << path
                                                << "\" file up to the end: " << error,
                                QV_SOURCE_CODE_POS);
        }
        return text;
    }
}

// Sizes that saturate instead of wrapping, for the bound on expansion.
size_t addSizes(size_t a, size_t b) {
    return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
}

size_t multiplySizes(size_t a, size_t b) {
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a) {
        return std::numeric_limits<size_t>::max();
    }
    return a * b;
}

// Occurrences as tstrings::replace finds them: left to right, not overlapping.
size_t countOccurrences(const std::string& text, const std::string& search) {
    size_t count = 0;
    for (std::string::size_type pos = text.find(search); pos != std::string::npos;
         pos = text.find(search, pos + search.size())) {
        ++count;
    }
    return count;
}

// Expands values in passes until a pass changes nothing, within bounds that
// stop a replacement holding a macro name from looping or growing without end
// (a bundle inside a directory named "$APPDIR" does that).
class MacroExpander {
public:
    explicit MacroExpander(const CfgFile::MacroMap& macros)
        // A chain through every macro settles in one changing pass per macro.
        // A replacement that forms a name together with the text after it
        // takes a pass for each name it forms: a bundle at ".../$ROOTDI" turns
        // "$ROOTDIRRR" into ".../$ROOTDIRR", then ".../.../$ROOTDIR", and so
        // on. Four passes per macro leave room for such values.
        : macros(macros), maxChangingPasses(4 * (macros.size() + 1)) {
        for (const auto& macro : macros) {
            replacementsSize = addSizes(replacementsSize, macro.second.size());
        }
    }

    // The value expanded; throws QvError naming the value when it does not
    // settle.
    std::string expand(const std::string& value) const {
        size_t occurrences = 0;
        for (const auto& macro : macros) {
            if (!macro.first.empty()) {
                occurrences = addSizes(occurrences, countOccurrences(value, macro.first));
            }
        }
        if (occurrences == 0) {
            return value;
        }
        // Each occurrence of a name in the value may become a whole chain of
        // replacements. A chain that does not loop, through replacements that
        // hold one name each, is at most as long as all of them together; the
        // factor leaves room for replacements that hold several.
        const size_t maxSize =
            addSizes(value.size(),
                     multiplySizes(multiplySizes(growthFactor, occurrences), replacementsSize));

        // A pass reads the text it starts from until a macro occurs, then the
        // text it builds: a macro that does not occur costs one search and no
        // copy.
        std::string current;
        const std::string* passStart = &value;
        // The changing passes and the one that finds nothing more to change.
        for (size_t pass = 0; pass <= maxChangingPasses; ++pass) {
            std::string text;
            const std::string* passText = passStart;
            for (const auto& macro : macros) {
                const std::string& name = macro.first;
                const std::string& replacement = macro.second;
                if (name.empty()) {
                    continue;
                }
                const size_t count = countOccurrences(*passText, name);
                if (count == 0) {
                    continue;
                }
                // Checked before the replacement is built, so a hostile
                // macro map cannot exhaust memory within the allowed passes.
                if (replacement.size() > name.size()) {
                    const size_t growth = replacement.size() - name.size();
                    if (count > (maxSize - passText->size()) / growth) {
                        throw notEnding(value);
                    }
                }
                text = tstrings::replace(*passText, name, replacement);
                passText = &text;
            }
            if (passText == passStart || text == *passStart) {
                if (passStart == &value) {
                    return value;
                }
                return current;
            }
            current.swap(text);
            passStart = &current;
        }
        throw notEnding(value);
    }

private:
    static constexpr size_t growthFactor = 8;
    static constexpr size_t maxQuotedSize = 200;

    static QvError<std::runtime_error> notEnding(const std::string& value) {
        size_t cut = value.size();
        if (cut > maxQuotedSize) {
            cut = maxQuotedSize;
            // Never split a UTF-8 sequence of a path.
            while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) {
                --cut;
            }
        }
        return makeException(tstrings::any() << "Macro expansion does not end in value \""
                                             << value.substr(0, cut)
                                             << (cut < value.size() ? "..." : "") << "\"",
                             QV_SOURCE_CODE_POS);
    }

    const CfgFile::MacroMap& macros;
    const size_t maxChangingPasses;
    size_t replacementsSize = 0;
};

}  // namespace

CfgFile CfgFile::load(const std::string& path) {
    const FileUtils::FileHandle file = FileUtils::openTextFile(path);
    return parse(readAll(file.get(), path), path);
}

CfgFile CfgFile::parse(std::string_view text, const std::string& path) {
    CfgFile cfg;
    ReaderState state;
    const PurgeSection purgeSection(state, cfg.sections);
    const AddProperty addProperty(state);

    // 64 bits, so that no file is long enough to wrap the number in a message.
    std::uint64_t lineNumber = 0;
    for (std::string_view::size_type start = 0; start < text.size();) {
        std::string_view::size_type end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;

        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            const std::string_view::size_type close = line.rfind(']');
            if (close == std::string_view::npos) {
                throw makeException(tstrings::any() << "Error parsing [" << path << "] file at "
                                                    << lineNumber << ": Missing ']' character",
                                    QV_SOURCE_CODE_POS);
            }
            // An unknown header closes the previous section too.
            purgeSection();
            const SectionId* section = findId(knownSections, line.substr(1, close - 1));
            state.currentSection = section ? *section : UnknownSection;
            continue;
        }
        const std::string_view::size_type separator = findSeparator(line);
        if (separator == std::string_view::npos) {
            addProperty(line, std::string_view());
        } else {
            addProperty(line.substr(0, separator), line.substr(separator + 1));
        }
    }
    purgeSection();
    return cfg;
}

const CfgFile::PropertyMap& CfgFile::getProperties(const SectionId& section) const {
    const auto found = sections.find(section);
    return found == sections.end() ? emptyProperties : found->second;
}

CfgFile& CfgFile::setPropertyValue(const SectionId& section, const PropertyId& property,
                                   const tstrings::string_array& values) {
    sections[section][property] = values;
    return *this;
}

std::string CfgFile::asString(const PropertyMap::value_type& property) {
    return property.second.empty() ? std::string() : property.second.back();
}

std::string CfgFile::asPathList(const PropertyMap::value_type& property) {
    return tstrings::join(property.second.begin(), property.second.end(),
                          std::string(1, FileUtils::pathSeparator));
}

CfgFile CfgFile::expandMacros(const MacroMap& macros) const {
    const MacroExpander expander(macros);
    // Built value by value, in order, rather than copied and then expanded:
    // each value is written once.
    CfgFile expanded;
    for (const auto& section : sections) {
        PropertyMap& properties =
            expanded.sections.emplace_hint(expanded.sections.end(), section.first, PropertyMap())
                ->second;
        for (const auto& property : section.second) {
            tstrings::string_array& values =
                properties.emplace_hint(properties.end(), property.first, tstrings::string_array())
                    ->second;
            values.reserve(property.second.size());
            for (const std::string& value : property.second) {
                values.push_back(expander.expand(value));
            }
        }
    }
    return expanded;
}
