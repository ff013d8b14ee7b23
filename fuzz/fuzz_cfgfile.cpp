// The configuration reader on arbitrary bytes, compared with a plain reader
// written from the file syntax; then macro expansion of what it read, with
// directory values, with hostile values that hold macro names, and with no
// macros at all.
//
// Input: the configuration text, optionally followed by a NUL byte and macro
// definitions, one "name=value" per line. Without definitions the hostile
// macros "$APPDIR", "$BINDIR" and "$ROOTDIR" take the configuration's own
// values, so that a value naming a macro makes them refer to each other.
// The text is also read from a file, with a comment line in front that puts
// the end of the reader's first 16 KiB read at a place in the text chosen by
// the input's last byte, and fed to a parser in small pieces.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "CfgFile.h"
#include "ErrorHandling.h"
#include "FuzzSupport.h"
#include "tstrings.h"

namespace {

// A configuration by name: section, property, values.
typedef std::map<std::string, std::map<std::string, tstrings::string_array>> Contents;

const CfgFile::SectionId knownSections[] = {
    SectionName::Application,       SectionName::YelnOptions,
    SectionName::AppCDSYelnOptions, SectionName::AppCDSGenerateCacheYelnOptions,
    SectionName::ArgOptions,
};

const char* const knownPropertyNames[] = {
    "app.version",   "app.mainyar",    "app.mainmodule", "app.mainclass",
    "app.classpath", "app.modulepath", "app.runtime",    "app.splash",
    "app.memory",    "arguments",      "yeln-options",
};

const char* const streamName = "fuzz.cfg";
const size_t fileBufferSize = 16 * 1024;

bool isKnownSection(const std::string& name) {
    for (const CfgFile::SectionId& section : knownSections) {
        if (name == section.name()) {
            return true;
        }
    }
    return false;
}

bool isKnownProperty(const std::string& name) {
    for (const char* known : knownPropertyNames) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

struct MissingBracket {
    std::uint64_t line;
};

// The syntax read the plainest way: lines end at '\n' and nothing else,
// kinds by the first byte, the first '=' not after a backslash separates key
// from value, and a section keeps only its last occurrence that collected
// something. Throws MissingBracket for a header without ']'.
Contents referenceRead(const std::string& text) {
    Contents stored;
    std::string current;  // empty: no known section
    std::map<std::string, tstrings::string_array> collected;
    const auto purge = [&]() {
        if (current.empty() || collected.empty()) {
            return;
        }
        stored[current] = collected;
        collected.clear();
        current.clear();
    };

    std::uint64_t number = 0;
    std::string::size_type pos = 0;
    while (pos < text.size()) {
        std::string::size_type end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;

        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            const std::string::size_type close = line.rfind(']');
            if (close == std::string::npos) {
                throw MissingBracket{number};
            }
            purge();
            const std::string name = line.substr(1, close - 1);
            current = isKnownSection(name) ? name : std::string();
            continue;
        }
        std::string::size_type separator = std::string::npos;
        for (std::string::size_type i = 0; i < line.size(); ++i) {
            if (line[i] == '=' && (i == 0 || line[i - 1] != '\\')) {
                separator = i;
                break;
            }
        }
        const std::string key = line.substr(0, separator);
        const std::string value =
            separator == std::string::npos ? std::string() : line.substr(separator + 1);
        if (!current.empty() && isKnownProperty(key)) {
            collected[key].push_back(value);
        }
    }
    purge();
    return stored;
}

// What cfg holds, checking on the way that a stored section is never empty,
// that a stored value list is never empty and that nothing is stored under
// the reader's unknown section.
Contents dump(const CfgFile& cfg) {
    const CfgFile::PropertyMap& absent = cfg.getProperties(CfgFile::SectionId(""));
    FUZZ_CHECK(absent.empty());
    Contents contents;
    for (const CfgFile::SectionId& section : knownSections) {
        const CfgFile::PropertyMap& properties = cfg.getProperties(section);
        if (&properties == &absent) {
            continue;
        }
        FUZZ_CHECK(!properties.empty());
        for (const auto& property : properties) {
            FUZZ_CHECK(!property.second.empty());
            contents[section.name()][property.first.name()] = property.second;
        }
    }
    return contents;
}

CfgFile parse(const std::string& text) {
    return CfgFile::parse(text, streamName);
}

// text fed to a parser pieceSize bytes at a time, as a file arrives.
CfgFile parseInPieces(const std::string& text, size_t pieceSize) {
    CfgFile::Parser parser(streamName);
    for (size_t start = 0; start < text.size(); start += pieceSize) {
        parser.feed(std::string_view(text).substr(start, pieceSize));
    }
    return parser.finish();
}

// What the reader must give for a text: its contents, or the parsing error
// for the line of a header without ']'.
struct Reference {
    Contents contents;
    bool missingBracket = false;
    std::uint64_t missingBracketLine = 0;
};

Reference referenceOf(const std::string& text) {
    Reference reference;
    try {
        reference.contents = referenceRead(text);
    } catch (const MissingBracket& e) {
        reference.missingBracket = true;
        reference.missingBracketLine = e.line;
    }
    return reference;
}

// Checks what read() gives against the reference; source names the input in
// messages, after linesBefore lines in front of the text. Returns whether it
// read a configuration, into cfg.
// The file that CfgFile::load reads: a comment line, then the text. All but
// the last 257 bytes of the comment never change and are written once; each
// input rewrites only the rest, which keeps the runs fast.
class PaddedFile {
public:
    PaddedFile() : path(scratchFile("fuzz.cfg")) {
        writeFile(path, ";" + std::string(fixedSize - 1, '-'));
    }

    // Writes text after a comment line that ends the reader's first read
    // bufferEnd (at most 255) bytes into text.
    void write(const std::string& text, size_t bufferEnd) const {
        const std::string tail =
            std::string(fileBufferSize - fixedSize - 1 - bufferEnd, '-') + "\n" + text;
        const int fd = open(path.c_str(), O_WRONLY);
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(pwrite(fd, tail.data(), tail.size(), fixedSize) ==
                   static_cast<ssize_t>(tail.size()));
        FUZZ_CHECK(ftruncate(fd, static_cast<off_t>(fixedSize + tail.size())) == 0);
        FUZZ_CHECK(close(fd) == 0);
    }

    const std::string& path;

private:
    static constexpr size_t fixedSize = fileBufferSize - 257;
};

template <class Read>
bool readsAsReference(Read read, const std::string& source, std::uint64_t linesBefore,
                      const Reference& reference, CfgFile& cfg) {
    try {
        cfg = read();
    } catch (const QvError<std::runtime_error>& e) {
        FUZZ_CHECK(reference.missingBracket);
        const std::string message = (tstrings::any() << "Error parsing [" << source << "] file at "
                                                     << reference.missingBracketLine + linesBefore
                                                     << ": Missing ']' character")
                                        .str();
        FUZZ_CHECK(message == e.rawMessage());
        return false;
    }
    FUZZ_CHECK(!reference.missingBracket);
    FUZZ_CHECK(dump(cfg) == reference.contents);
    return true;
}

std::string naiveReplace(std::string s, const std::string& search, const std::string& replacement) {
    if (search.empty()) {
        return s;
    }
    for (std::string::size_type pos = s.find(search); pos != std::string::npos;
         pos = s.find(search, pos + replacement.size())) {
        s.replace(pos, search.size(), replacement);
    }
    return s;
}

// Expansion in passes until one changes nothing, without any bound: called
// only for values that expandMacros settled, so it ends after as many passes.
std::string referenceExpand(const std::string& value, const CfgFile::MacroMap& macros) {
    std::string current = value;
    for (;;) {
        std::string text = current;
        for (const auto& macro : macros) {
            text = naiveReplace(text, macro.first, macro.second);
        }
        if (text == current) {
            return current;
        }
        current = text;
    }
}

void checkExpansion(const CfgFile& cfg, const Contents& before, const CfgFile::MacroMap& macros,
                    bool mayNotEnd) {
    CfgFile expanded;
    try {
        expanded = cfg.expandMacros(macros);
    } catch (const QvError<std::runtime_error>& e) {
        FUZZ_CHECK(mayNotEnd);
        FUZZ_CHECK(
            tstrings::startsWith(e.rawMessage(), "Macro expansion does not end in value \""));
        FUZZ_CHECK(dump(cfg) == before);
        return;
    }
    FUZZ_CHECK(dump(cfg) == before);

    Contents expected = before;
    for (auto& section : expected) {
        for (auto& property : section.second) {
            for (std::string& value : property.second) {
                value = referenceExpand(value, macros);
            }
        }
    }
    FUZZ_CHECK(dump(expanded) == expected);
}

// "name=value" lines; a line without '=' defines its whole text as a name
// with an empty value.
CfgFile::MacroMap readDefinitions(const std::string& text) {
    CfgFile::MacroMap macros;
    tstrings::string_array lines;
    tstrings::split(lines, text, "\n", tstrings::SkipEmpty);
    for (const std::string& line : lines) {
        const std::string::size_type separator = line.find('=');
        if (separator == std::string::npos) {
            macros[line];
        } else {
            macros[line.substr(0, separator)] = line.substr(separator + 1);
        }
    }
    return macros;
}

// The launcher's own macros over the configuration's values, in turn.
CfgFile::MacroMap macrosFromValues(const Contents& contents) {
    tstrings::string_array values;
    for (const auto& section : contents) {
        for (const auto& property : section.second) {
            values.insert(values.end(), property.second.begin(), property.second.end());
        }
    }
    CfgFile::MacroMap macros;
    if (values.empty()) {
        return macros;
    }
    const char* const names[] = {"$APPDIR", "$BINDIR", "$ROOTDIR"};
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        macros[names[i]] = values[i % values.size()];
    }
    return macros;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string::size_type end = input.find('\0');
    const std::string text = input.substr(0, end);

    const Reference reference = referenceOf(text);

    static const PaddedFile file;
    file.write(text, (size > 0 ? data[size - 1] : 0) % (text.size() + 1));
    CfgFile cfg;
    readsAsReference([&]() { return CfgFile::load(file.path); }, file.path, 1, reference, cfg);
    // Pieces of one to eight bytes, chosen by the input's first byte, cut
    // lines at every place: in a key, after a backslash, before a line feed.
    const size_t pieceSize = 1 + (size > 0 ? data[0] : 0) % 8;
    readsAsReference([&]() { return parseInPieces(text, pieceSize); }, streamName, 0, reference,
                     cfg);
    if (!readsAsReference([&]() { return parse(text); }, streamName, 0, reference, cfg)) {
        return 0;
    }
    const Contents contents = dump(cfg);
    FUZZ_CHECK(dump(parse(text)) == contents);

    // Copies are deep: setting a property of a copy leaves the original.
    CfgFile copy(cfg);
    copy.setPropertyValue(SectionName::ArgOptions, PropertyName::arguments, {"x"});
    FUZZ_CHECK(dump(cfg) == contents);
    const CfgFile::PropertyMap& arguments = copy.getProperties(SectionName::ArgOptions);
    const auto set = arguments.find(PropertyName::arguments);
    FUZZ_CHECK(set != arguments.end() && set->second == tstrings::string_array{"x"});

    // Replacement texts without '$' can never form a macro name, so these
    // expansions must settle.
    checkExpansion(cfg, contents, CfgFile::MacroMap(), false);
    checkExpansion(
        cfg, contents,
        {{"$APPDIR", "/A/Contents/app"}, {"$BINDIR", "/A/Contents/MacOS"}, {"$ROOTDIR", "/A"}},
        false);
    checkExpansion(cfg, contents,
                   end == std::string::npos ? macrosFromValues(contents)
                                            : readDefinitions(input.substr(end + 1)),
                   true);
    return 0;
}
