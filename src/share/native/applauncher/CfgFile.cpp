#include "CfgFile.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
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

// Closes the section being collected. An occurrence that collected nothing
// leaves what an earlier occurrence stored; otherwise it replaces it whole.
class PurgeSection {
public:
    PurgeSection(CfgFile::SectionId& currentSection, CfgFile::PropertyMap& collectedProperties,
                 std::map<CfgFile::SectionId, CfgFile::PropertyMap>& sections)
        : currentSection(currentSection),
          collectedProperties(collectedProperties),
          sections(sections) {}

    void operator()() const {
        if (currentSection == UnknownSection || collectedProperties.empty()) {
            return;
        }
        CfgFile::PropertyMap& stored = sections[currentSection];
        stored.swap(collectedProperties);
        currentSection = UnknownSection;
        collectedProperties.clear();
    }

private:
    CfgFile::SectionId& currentSection;
    CfgFile::PropertyMap& collectedProperties;
    std::map<CfgFile::SectionId, CfgFile::PropertyMap>& sections;
};

// Appends a value of a known property of a known section.
class AddProperty {
public:
    explicit AddProperty(CfgFile::PropertyMap& collectedProperties)
        : collectedProperties(collectedProperties) {}

    template <class Value>
    void operator()(const CfgFile::PropertyId& property, Value&& value) const {
        collectedProperties[property].emplace_back(std::forward<Value>(value));
    }

private:
    CfgFile::PropertyMap& collectedProperties;
};

template <class Id, size_t N>
constexpr size_t longestName(const Id (&ids)[N]) {
    size_t longest = 0;
    for (const Id& id : ids) {
        const size_t length = std::char_traits<char>::length(id.name());
        longest = length > longest ? length : longest;
    }
    return longest;
}

// A header is known when its name lies wholly in the bytes kept of it: the
// '[' and the longest section name.
constexpr size_t headerBytesKept = 1 + longestName(knownSections);
// One byte more than the longest property name tells a longer key apart.
constexpr size_t keyBytesKept = longestName(knownProperties) + 1;

constexpr std::uint64_t noClose = std::numeric_limits<std::uint64_t>::max();

// The first '=' of piece that no backslash precedes, or npos; afterBackslash:
// the byte before piece was one.
std::string_view::size_type findSeparator(std::string_view piece, bool afterBackslash) {
    std::string_view::size_type pos = piece.find('=');
    while (pos != std::string_view::npos && (pos > 0 ? piece[pos - 1] == '\\' : afterBackslash)) {
        pos = piece.find('=', pos + 1);
    }
    return pos;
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
    return read(file.get(), path);
}

CfgFile CfgFile::read(std::FILE* file, const std::string& path) {
    Parser parser(path);
    // The bytes before a failed read are parsed first: an error in them is
    // the one the reading reached first.
    const int error = FileUtils::readPieces(file, [&parser](std::string_view piece) {
        parser.feed(piece);
        return true;
    });
    if (error != 0) {
        throw makeException(tstrings::any() << "Failed to read \"" << path
                                            << "\" file up to the end: " << crtError(error),
                            QV_SOURCE_CODE_POS);
    }
    return parser.finish();
}

CfgFile CfgFile::parse(std::string_view text, const std::string& path) {
    Parser parser(path);
    parser.feed(text);
    return parser.finish();
}

CfgFile::Parser::Parser(std::string path) : path(std::move(path)), currentSection(UnknownSection) {}

void CfgFile::Parser::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        if (!inLine) {
            inLine = true;
            ++lineNumber;
            line = Line::Start;
        }
        const std::string_view::size_type newline = bytes.find('\n');
        if (newline == std::string_view::npos) {
            take(bytes, false);
            return;
        }
        take(bytes.substr(0, newline), true);
        inLine = false;
        bytes.remove_prefix(newline + 1);
    }
}

CfgFile CfgFile::Parser::finish() {
    if (inLine) {
        take(std::string_view(), true);
        inLine = false;
    }
    PurgeSection{currentSection, collectedProperties, cfg.sections}();
    return std::move(cfg);
}

void CfgFile::Parser::take(std::string_view piece, bool lineEnds) {
    switch (line) {
        case Line::Start:
            // Empty only for a blank line: feed gives no empty piece that
            // leaves the line open.
            if (piece.empty()) {
                return;
            }
            head.clear();
            truncated = false;
            if (piece[0] == ';') {
                line = Line::Ignored;
            } else if (piece[0] == '[') {
                line = Line::Header;
                lineLength = 0;
                lastClose = noClose;
                takeHeader(piece, lineEnds);
            } else if (currentSection == UnknownSection) {
                line = Line::Ignored;
            } else {
                line = Line::Key;
                afterBackslash = false;
                takeKey(piece, lineEnds);
            }
            return;
        case Line::Ignored:
            return;
        case Line::Header:
            takeHeader(piece, lineEnds);
            return;
        case Line::Key:
            takeKey(piece, lineEnds);
            return;
        case Line::Value:
            value.append(piece);
            if (lineEnds) {
                AddProperty{collectedProperties}(*property, std::move(value));
                value.clear();
            }
            return;
    }
}

void CfgFile::Parser::keep(std::string_view bytes, size_t limit) {
    const size_t room = head.size() < limit ? limit - head.size() : 0;
    head.append(bytes.substr(0, room));
    truncated = truncated || bytes.size() > room;
}

void CfgFile::Parser::takeHeader(std::string_view piece, bool lineEnds) {
    const std::string_view::size_type close = piece.rfind(']');
    if (close != std::string_view::npos) {
        lastClose = lineLength + close;
    }
    lineLength += piece.size();
    keep(piece, headerBytesKept);
    if (!lineEnds) {
        return;
    }
    if (lastClose == noClose) {
        throw makeException(tstrings::any() << "Error parsing [" << path << "] file at "
                                            << lineNumber << ": Missing ']' character",
                            QV_SOURCE_CODE_POS);
    }
    // An unknown header closes the previous section too.
    PurgeSection{currentSection, collectedProperties, cfg.sections}();
    const SectionId* section =
        lastClose <= head.size()
            ? findId(knownSections, std::string_view(head).substr(1, lastClose - 1))
            : nullptr;
    currentSection = section ? *section : UnknownSection;
}

void CfgFile::Parser::takeKey(std::string_view piece, bool lineEnds) {
    const std::string_view::size_type separator = findSeparator(piece, afterBackslash);
    const std::string_view keyBytes = piece.substr(0, separator);
    if (separator == std::string_view::npos && !lineEnds) {
        keep(keyBytes, keyBytesKept);
        afterBackslash = !piece.empty() && piece.back() == '\\';
        return;
    }
    // A key that came in one piece is read where it lies.
    std::string_view key = keyBytes;
    if (!head.empty()) {
        keep(keyBytes, keyBytesKept);
        key = head;
    }
    const PropertyId* found = truncated ? nullptr : findId(knownProperties, key);
    if (!found) {
        line = Line::Ignored;
        return;
    }
    const std::string_view rest =
        separator == std::string_view::npos ? std::string_view() : piece.substr(separator + 1);
    if (lineEnds) {
        AddProperty{collectedProperties}(*found, rest);
        return;
    }
    line = Line::Value;
    property = found;
    value.assign(rest);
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
