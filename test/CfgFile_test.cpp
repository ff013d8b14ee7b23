#include "CfgFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ErrnoClobber.h"
#include "ErrorHandling.h"
#include "FailingStream.h"
#include "RawError.h"
#include "TestSupport.h"

using namespace std::string_literals;
using testing_support::callInChild;
using testing_support::errorOf;
using testing_support::repeated;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// A property identifier must never stand where a section identifier is
// expected, and a bare text must never become either by accident.
template <class Id, class = void>
struct CanGetPropertiesBy : std::false_type {};
template <class Id>
struct CanGetPropertiesBy<
    Id, std::void_t<decltype(std::declval<const CfgFile&>().getProperties(std::declval<Id>()))>>
    : std::true_type {};

static_assert(CanGetPropertiesBy<CfgFile::SectionId>::value);
static_assert(!CanGetPropertiesBy<CfgFile::PropertyId>::value);
static_assert(!CanGetPropertiesBy<const char*>::value);
static_assert(!std::is_convertible_v<CfgFile::SectionId, CfgFile::PropertyId>);
static_assert(!std::is_convertible_v<CfgFile::PropertyId, CfgFile::SectionId>);

// The identifier tables are constants: this only compiles if they are
// initialised at compile time.
constexpr CfgFile::SectionId compileTimeSection = SectionName::AppCDSGenerateCacheYelnOptions;
constexpr CfgFile::PropertyId compileTimeProperty = PropertyName::yelnOptions;

const CfgFile::SectionId allSections[] = {
    SectionName::Application,       SectionName::YelnOptions,
    SectionName::AppCDSYelnOptions, SectionName::AppCDSGenerateCacheYelnOptions,
    SectionName::ArgOptions,
};

std::string visible(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\r') {
            result += "\\r";
        } else if (c == '\0') {
            result += "\\0";
        } else {
            result += c;
        }
    }
    return result;
}

// The stored sections as "[Section] key=<value><value> [Section] ...", with
// CR and NUL bytes made visible; a canonical form for comparing whole files.
std::string render(const CfgFile& cfg) {
    std::string result;
    for (const CfgFile::SectionId& section : allSections) {
        const CfgFile::PropertyMap& properties = cfg.getProperties(section);
        if (properties.empty()) {
            continue;
        }
        result += (result.empty() ? "[" : " [") + std::string(section.name()) + "]";
        for (const auto& property : properties) {
            result += " " + std::string(property.first.name()) + "=";
            for (const std::string& value : property.second) {
                result += "<" + visible(value) + ">";
            }
        }
    }
    return result;
}

CfgFile parseText(const std::string& bytes) {
    return CfgFile::parse(bytes, "memory");
}

// bytes fed to a parser pieceSize bytes at a time.
CfgFile parseInPieces(const std::string& bytes, size_t pieceSize) {
    CfgFile::Parser parser("memory");
    for (size_t start = 0; start < bytes.size(); start += pieceSize) {
        parser.feed(std::string_view(bytes).substr(start, pieceSize));
    }
    return parser.finish();
}

}  // namespace

TEST(CfgFileId, IdentityAndOrderAreThoseOfTheText) {
    const std::string copy = "Application";
    const CfgFile::SectionId sameText(copy.c_str());
    EXPECT_TRUE(sameText == SectionName::Application);
    EXPECT_FALSE(CfgFile::SectionId("application") == SectionName::Application);
    EXPECT_TRUE(CfgFile::SectionId("Application ") != SectionName::Application);
    EXPECT_STREQ(compileTimeSection.name(), "AppCDSGenerateCacheYelnOptions");
    EXPECT_STREQ(compileTimeProperty.name(), "yeln-options");

    CfgFile cfg;
    cfg.setPropertyValue(SectionName::Application, PropertyName::mainyar, {"x"});
    EXPECT_EQ(&cfg.getProperties(sameText), &cfg.getProperties(SectionName::Application));

    static const struct {
        const char* left;
        const char* right;
        bool less;
    } cases[] = {
        {"", "A", true},
        {"A", "", false},
        {"", "", false},
        {"app", "app.version", true},  // a prefix sorts first
        {"app.version", "app", false},
        {"a", "\x80", true},  // bytes compare as unsigned values
        {"\x80", "a", false},
        {"Application", "ArgOptions", true},
        {"AppCDSYelnOptions", "Application", true},
        {"Application", "Application", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\""s + c.left + "\" < \"" + c.right + "\"");
        EXPECT_EQ(CfgFile::SectionId(c.left) < CfgFile::SectionId(c.right), c.less);
    }
    for (const CfgFile::SectionId& section : allSections) {
        EXPECT_TRUE(CfgFile::SectionId("") < section) << section.name();
    }
}

TEST(CfgFileModel, AbsentSectionReadsAsTheOneEmptyMap) {
    CfgFile cfg;
    cfg.setPropertyValue(SectionName::Application, PropertyName::mainyar, {"x"});
    const CfgFile::PropertyMap& first = cfg.getProperties(SectionName::AppCDSYelnOptions);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(&first, &cfg.getProperties(SectionName::AppCDSYelnOptions));
    EXPECT_EQ(&first, &cfg.getProperties(SectionName::ArgOptions));
}

TEST(CfgFileModel, SetPropertyValueReplacesTheWholeList) {
    CfgFile cfg;
    EXPECT_EQ(&cfg.setPropertyValue(SectionName::ArgOptions, PropertyName::arguments, {"a"}), &cfg);
    EXPECT_EQ(render(cfg), "[ArgOptions] arguments=<a>");

    cfg.setPropertyValue(SectionName::ArgOptions, PropertyName::arguments, {"x", "y"})
        .setPropertyValue(SectionName::ArgOptions, PropertyName::mainclass, {"M"})
        .setPropertyValue(SectionName::Application, PropertyName::mainyar, {"m"});
    cfg.setPropertyValue(SectionName::ArgOptions, PropertyName::arguments, {"z"});
    EXPECT_EQ(render(cfg),
              "[Application] app.mainyar=<m> [ArgOptions] app.mainclass=<M> arguments=<z>");

    cfg.setPropertyValue(SectionName::ArgOptions, PropertyName::arguments, {});
    EXPECT_EQ(render(cfg),
              "[Application] app.mainyar=<m> [ArgOptions] app.mainclass=<M> arguments=");
}

TEST(CfgFileModel, AsStringIsTheLastValueAndAsPathListJoinsAll) {
    static const struct {
        tstrings::string_array values;
        std::string string;
        std::string pathList;
    } cases[] = {
        {{"a"}, "a", "a"},      {{"a", "b"}, "b", "a:b"}, {{"a", "b", "c"}, "c", "a:b:c"},
        {{"", "b"}, "b", ":b"}, {{"a", ""}, "", "a:"},    {{}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        const CfgFile::PropertyMap::value_type entry(PropertyName::classpath, c.values);
        EXPECT_EQ(CfgFile::asString(entry), c.string);
        EXPECT_EQ(CfgFile::asPathList(entry), c.pathList);
    }
}

namespace {

// The launcher's three macros for a bundle at root.
CfgFile::MacroMap launcherMacros(const std::string& root) {
    return {{"$APPDIR", root + "/Contents/app"},
            {"$BINDIR", root + "/Contents/MacOS"},
            {"$ROOTDIR", root}};
}

}  // namespace

TEST(CfgFileMacros, ExpandsInPassesUntilNothingChanges) {
    static const struct {
        const char* name;
        CfgFile::MacroMap macros;
        std::string value;
        std::string expected;
    } cases[] = {
        {"prefix",
         {{"$APPDIR", "/A/Contents/app"}},
         "$APPDIR/lib/x.yar",
         "/A/Contents/app/lib/x.yar"},
        {"twice",
         {{"$APPDIR", "/A/Contents/app"}},
         "$APPDIR:$APPDIR",
         "/A/Contents/app:/A/Contents/app"},
        {"case-sensitive", {{"$APPDIR", "/A"}}, "$appdir", "$appdir"},
        {"no word boundary", {{"$APPDIR", "/A"}}, "$APPDIRX", "/AX"},
        {"chain in name order", {{"$APPDIR", "/A"}, {"$ROOTDIR", "$APPDIR/R"}}, "$ROOTDIR", "/A/R"},
        {"chain against name order, four passes",
         {{"$APPDIR", "/a"}, {"$BINDIR", "$APPDIR/b"}, {"$ROOTDIR", "$BINDIR/r"}},
         "[$ROOTDIR]",
         "[/a/b/r]"},
        {"replacement keeps its own name but settles",
         {{"$APPDIR", "$APPDIR"}},
         "$APPDIR/x",
         "$APPDIR/x"},
        {"replacements that undo each other in one pass settle",
         {{"$A", "$B"}, {"$B", "$A"}},
         "[$A]",
         "[$A]"},
        {"replacement forms a name with the text after it, four passes",
         {{"$A", "$"}},
         "$AAAA",
         "$"},
        {"root ending in the beginning of a name, sixteen passes", launcherMacros("/x/$ROOTDI"),
         "$ROOTDIR" + std::string(15, 'R'), repeated("/x/", 16) + "$ROOTDI"},
        {"as many replacements as the growth bound allows",
         {{"$A", "$B$B$B"}, {"$B", "$C$C$C"}, {"$C", std::string(51, 'y')}},
         "$A",
         std::string(459, 'y')},
        {"replacement removes", {{"$A", ""}}, "x$Ay$A", "xy"},
        {"empty name ignored", {{"", "x"}, {"$A", "a"}}, "$A", "a"},
        {"no macros", {}, "$APPDIR", "$APPDIR"},
        {"empty value", {{"$A", "a"}}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CfgFile cfg;
        cfg.setPropertyValue(SectionName::Application, PropertyName::classpath, {c.value, "$none"});
        const CfgFile expanded = cfg.expandMacros(c.macros);
        const CfgFile::PropertyMap& properties = expanded.getProperties(SectionName::Application);
        ASSERT_EQ(properties.size(), 1u);
        EXPECT_EQ(properties.begin()->second, (tstrings::string_array{c.expected, "$none"}));
    }
}

TEST(CfgFileMacros, ExpandsACopyInEverySection) {
    CfgFile cfg;
    cfg.setPropertyValue(SectionName::AppCDSGenerateCacheYelnOptions, PropertyName::yelnOptions,
                         {"-Dx=$APPDIR", "-Dy=$BINDIR"})
        .setPropertyValue(SectionName::ArgOptions, PropertyName::arguments, {"$BINDIR"});
    const std::string before = render(cfg);

    const CfgFile expanded = cfg.expandMacros({{"$APPDIR", "/a"}, {"$BINDIR", "/b"}});

    EXPECT_EQ(render(expanded),
              "[AppCDSGenerateCacheYelnOptions] yeln-options=<-Dx=/a><-Dy=/b> "
              "[ArgOptions] arguments=</b>");
    EXPECT_EQ(render(cfg), before);
}

// A bundle inside a directory named "$APPDIR" gives a replacement that holds
// its macro's name: expansion must stop with an error, quickly and without
// building ever longer strings.
TEST(CfgFileMacros, ExpansionThatDoesNotEndFails) {
    const std::string huge = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) {
            s += "$A";
        }
        return s;
    }();
    const std::string longValue = std::string(199, 'a') + "\xC3\xA9$A";
    static const struct {
        const char* name;
        CfgFile::MacroMap macros;
        std::string value;
        std::string quoted;
    } cases[] = {
        {"directory named $APPDIR",
         {{"$APPDIR", "/x/$APPDIR/Demo.app/Contents/app"}, {"$ROOTDIR", "/x/$APPDIR/Demo.app"}},
         "$APPDIR/lib/demo.yar",
         "$APPDIR/lib/demo.yar"},
        {"cycle of two", {{"$A", "x$B"}, {"$B", "$A"}}, "$A", "$A"},
        {"cycle that does not grow", {{"a", "c"}, {"b", "a"}, {"c", "b"}}, "a", "a"},
        {"root ending in the beginning of a name, seventeen passes", launcherMacros("/x/$ROOTDI"),
         "$ROOTDIR" + std::string(16, 'R'), "$ROOTDIR" + std::string(16, 'R')},
        {"doubling", {{"$A", "$A$A"}}, "-D=$A", "-D=$A"},
        {"hostile replacement", {{"$A", huge}}, "$A", "$A"},
        {"long value cut between characters",
         {{"$A", "$A$A"}},
         longValue,
         std::string(199, 'a') + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CfgFile cfg;
        cfg.setPropertyValue(SectionName::Application, PropertyName::mainyar, {"$none"})
            .setPropertyValue(SectionName::YelnOptions, PropertyName::yelnOptions,
                              {"-Xss1m", c.value});
        const std::string before = render(cfg);
        EXPECT_EQ(errorOf([&] { cfg.expandMacros(c.macros); }),
                  "Macro expansion does not end in value \"" + c.quoted + "\"");
        EXPECT_EQ(render(cfg), before);
    }
}

TEST(CfgFileReader, ReadsTheFileByteForByte) {
    static const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"sections, keys and repeated values",
         "; written by the packaging tool\n[Application]\napp.mainyar=$APPDIR/hello.yar\n"
         "app.classpath=$APPDIR/a.yar\napp.classpath=$APPDIR/b.yar\napp.other=1\n"
         "[YelnOptions]\nyeln-options=-Dmode=fast\nyeln-options=-Xss1m\n[Extra]\n"
         "arguments=ignored\n[ArgOptions]\narguments=--verbose\n",
         "[Application] app.classpath=<$APPDIR/a.yar><$APPDIR/b.yar> "
         "app.mainyar=<$APPDIR/hello.yar> [YelnOptions] yeln-options=<-Dmode=fast><-Xss1m> "
         "[ArgOptions] arguments=<--verbose>"},
        {"every key in every section",
         "[AppCDSYelnOptions]\napp.version=1\napp.mainyar=2\napp.mainmodule=3\napp.mainclass=4\n"
         "app.classpath=5\napp.modulepath=6\napp.runtime=7\napp.splash=8\napp.memory=9\n"
         "arguments=10\nyeln-options=11\n[AppCDSGenerateCacheYelnOptions]\narguments=a\n"
         "[Application]\narguments=b\n[YelnOptions]\napp.runtime=c\n[ArgOptions]\napp.splash=d\n",
         "[Application] arguments=<b> [YelnOptions] app.runtime=<c> [AppCDSYelnOptions] "
         "app.classpath=<5> app.mainclass=<4> app.mainmodule=<3> app.mainyar=<2> app.memory=<9> "
         "app.modulepath=<6> app.runtime=<7> app.splash=<8> app.version=<1> arguments=<10> "
         "yeln-options=<11> [AppCDSGenerateCacheYelnOptions] arguments=<a> "
         "[ArgOptions] app.splash=<d>"},
        {"empty file", "", ""},
        {"last line without line feed", "[Application]\napp.mainyar=x",
         "[Application] app.mainyar=<x>"},
        {"CRLF keeps the CR", "[Application]\r\napp.mainyar=x\r\narguments\r\narguments=\r\n",
         "[Application] app.mainyar=<x\\r> arguments=<\\r>"},
        {"byte-order mark hides the first header",
         "\xEF\xBB\xBF[Application]\napp.mainyar=x\n[ArgOptions]\narguments=a\n",
         "[ArgOptions] arguments=<a>"},
        {"text after the last ]", "[Application] ; main section\napp.mainyar=x\n",
         "[Application] app.mainyar=<x>"},
        {"name up to the last ]", "[Application]]\napp.mainyar=x\n", ""},
        {"case and blanks in a header",
         "[application]\napp.mainyar=x\n[ Application ]\napp.mainyar=y\n", ""},
        {"empty header name", "[Application]\napp.mainyar=a\n[]\napp.mainyar=b\n",
         "[Application] app.mainyar=<a>"},
        {"indented header is a property line",
         "[ArgOptions]\narguments=a\n [Application]\napp.mainyar=x\n",
         "[ArgOptions] app.mainyar=<x> arguments=<a>"},
        {"blanks belong to the key", "[Application]\napp.mainyar = x\n\tapp.mainyar=y\n \n", ""},
        {"first = splits", "[YelnOptions]\nyeln-options=-Dkey=value\n",
         "[YelnOptions] yeln-options=<-Dkey=value>"},
        {"no = gives an empty value", "[ArgOptions]\narguments\narguments=\narguments=x\n",
         "[ArgOptions] arguments=<><><x>"},
        {"backslash keeps = in the key",
         "[ArgOptions]\na\\=b=c\n=x\narguments\\=y=z\narguments=a\\=b\\\n",
         "[ArgOptions] arguments=<a\\=b\\>"},
        {"comments only at the start", "[Application]\n;app.mainyar=x\napp.splash=a;b\n",
         "[Application] app.splash=<a;b>"},
        {"lines before the first header", "app.mainyar=x\n[Application]\n", ""},
        {"occurrences replace, never merge",
         "[Application]\napp.mainyar=a\n[YelnOptions]\nyeln-options=-x\n[Application]\n"
         "app.classpath=b\n",
         "[Application] app.classpath=<b> [YelnOptions] yeln-options=<-x>"},
        {"an occurrence that collects nothing keeps the earlier",
         "[Application]\napp.mainyar=a\n[Application]\napp.other=b\n",
         "[Application] app.mainyar=<a>"},
        {"unknown header closes the section",
         "[Application]\napp.mainyar=a\n[Extra]\napp.classpath=b\n",
         "[Application] app.mainyar=<a>"},
        {"NUL bytes end neither key nor name",
         "[Application]\napp.mainyar\0junk=x\napp.splash=a\0b\n[ArgOptions\0]\narguments=y\n"s,
         "[Application] app.splash=<a\\0b>"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "app.cfg";
        writeFile(path, c.bytes);
        EXPECT_EQ(render(CfgFile::load(path)), c.expected);
        EXPECT_EQ(render(parseText(c.bytes)), c.expected);
        // A line may arrive in pieces cut anywhere: inside a key, between a
        // backslash and its '=', before a line feed.
        for (const size_t pieceSize : {size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
            SCOPED_TRACE(pieceSize);
            EXPECT_EQ(render(parseInPieces(c.bytes, pieceSize)), c.expected);
        }
    }
}

TEST(CfgFileReader, LinesHaveNoLimitOfLengthOrCount) {
    const std::string longValue(4 << 20, 'x');
    std::string bytes = "[YelnOptions]\n";
    for (int i = 0; i < 200000; ++i) {
        bytes += "yeln-options=-X" + std::to_string(i) + "\n";
    }
    bytes += "app.splash=" + longValue;
    TempDir dir;
    writeFile(dir / "big.cfg", bytes);

    const CfgFile cfg = CfgFile::load(dir / "big.cfg");

    const CfgFile::PropertyMap& properties = cfg.getProperties(SectionName::YelnOptions);
    const tstrings::string_array& options = properties.at(PropertyName::yelnOptions);
    ASSERT_EQ(options.size(), 200000u);
    EXPECT_EQ(options.front(), "-X0");
    EXPECT_EQ(options.back(), "-X199999");
    EXPECT_EQ(properties.at(PropertyName::splash).front(), longValue);
}

// Lines that the reader ignores may be longer than anything it reads at once;
// what follows them is read as ever. Each is longer than the reader's buffer.
TEST(CfgFileReader, IgnoredLinesOfAnyLengthLeaveTheRestAsItIs) {
    const std::string filler(200 * 1024, 'x');
    static const struct {
        const char* name;
        std::string line;
        const char* expected;
    } cases[] = {
        {"comment", ";" + filler, "[Application] app.mainyar=<a> app.splash=<s>"},
        {"unknown key", "app.other=" + filler, "[Application] app.mainyar=<a> app.splash=<s>"},
        {"unknown key without =", filler, "[Application] app.mainyar=<a> app.splash=<s>"},
        {"header with a long name", "[Application" + filler + "]", "[Application] app.mainyar=<a>"},
        {"header with a long tail", "[Application]" + filler, "[Application] app.splash=<s>"},
        {"header whose last ] is far", "[Application]" + filler + "]",
         "[Application] app.mainyar=<a>"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = "[Application]\napp.mainyar=a\n" + c.line + "\napp.splash=s\n";
        writeFile(dir / "long.cfg", bytes);
        EXPECT_EQ(render(CfgFile::load(dir / "long.cfg")), c.expected);
        EXPECT_EQ(render(parseInPieces(bytes, 1000)), c.expected);
    }
}

TEST(CfgFileReader, FailuresNameThePathAndTheCause) {
    TempDir dir;
    const std::string missing = dir / "missing.cfg";
    const std::string broken = dir / "broken.cfg";
    writeFile(broken, "; comment\n\n[Application\n[Application]\napp.mainyar=x\n");

    EXPECT_EQ(errorOf([&] { CfgFile::load(missing); }),
              "Error opening \"" + missing + "\" file: " + std::strerror(ENOENT));
    EXPECT_EQ(errorOf([&] { CfgFile::load(broken); }),
              "Error parsing [" + broken + "] file at 3: Missing ']' character");
    // A header without ']' fails wherever it stands, the last line too, with
    // or without a line feed, however short.
    static const struct {
        const char* bytes;
        int line;
    } missingBracket[] = {
        {"[Application]\n[ArgOptions", 2},
        {"[Application]\napp.mainclass=A\n[", 3},
        {"[Application]\napp.mainclass=A\n[\n", 3},
        {"[", 1},
        {"\n\n[x\n[Application]\n", 3},
    };
    for (const auto& c : missingBracket) {
        SCOPED_TRACE(c.bytes);
        const std::string expected =
            "Error parsing [memory] file at " + std::to_string(c.line) + ": Missing ']' character";
        EXPECT_EQ(errorOf([&] { parseText(c.bytes); }), expected);
        EXPECT_EQ(errorOf([&] { parseInPieces(c.bytes, 1); }), expected);
    }
    // A directory opens on POSIX systems but cannot be read: it is no empty file.
    EXPECT_EQ(errorOf([&] { CfgFile::load(dir.path()); }),
              "Failed to read \"" + dir.path() + "\" file up to the end: " + std::strerror(EISDIR));
}

// A writer could come a moment later: taking the FIFO as an empty
// configuration would start the runtime without one.
TEST(CfgFileReader, FifoIsRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    testing_support::makeFifo(dir / "Demo.cfg");

    EXPECT_EQ(errorOf([&] { CfgFile::load(dir / "Demo.cfg"); }),
              "Error opening \"" + dir / "Demo.cfg" + "\" file: not a regular file but a FIFO");
}

TEST(CfgFileReader, FileThatCannotBeOpenedFails) {
    TempDir dir;
    const std::string path = dir / "locked.cfg";
    testing_support::writeFileOthersCannotRead(dir, path, "[Application]\napp.mainyar=x\n");

    const std::string message =
        callInChild([&] { return errorOf([&] { CfgFile::load(path); }); }, true);

    EXPECT_EQ(message, "Error opening \"" + path + "\" file: " + std::strerror(EACCES));
}

// A read that fails on the way is no end of the file: nothing of the file is
// taken. A process's own memory is a regular file whose first read fails.
TEST(CfgFileReader, ReadErrorIsNotTheEndOfTheFile) {
    const std::string path = "/proc/self/mem";
    if (!std::filesystem::is_regular_file(path)) {
        GTEST_SKIP() << "no " << path << " on this system";
    }
    EXPECT_EQ(errorOf([&] { CfgFile::load(path); }),
              "Failed to read \"" + path + "\" file up to the end: " + std::strerror(EIO));
}

// The reader meets what a file holds in its order: a header without ']' before
// a read that fails later is that header's error, and a read that fails after
// good lines is the read's error, with its own cause even though the parser
// allocates after the failure.
TEST(CfgFileReader, FailuresComeInTheOrderOfTheFile) {
    static const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"[Application]\napp.mainyar=x\n[ArgOptions\narguments=a\n",
         "Error parsing [stream] file at 3: Missing ']' character"},
        {"[Application]\napp.mainyar=x\n" + std::string(100000, ';') + "\n[ArgOptions\n",
         "Error parsing [stream] file at 4: Missing ']' character"},
        // A last line that the failure cuts short has not ended.
        {"[Application]\napp.mainyar=x\n[ArgOptions",
         "Failed to read \"stream\" file up to the end: " + std::string(std::strerror(EIO))},
        {"[Application]\napp.mainyar=x\n[ArgOptions]\narguments=a\n",
         "Failed to read \"stream\" file up to the end: " + std::string(std::strerror(EIO))},
        {"", "Failed to read \"stream\" file up to the end: " + std::string(std::strerror(EIO))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        const FileUtils::FileHandle stream = testing_support::openFailingStream(c.bytes, EIO, 1000);
        std::string message;
        {
            const testing_support::ClobberErrnoOnAllocation clobber;
            message = errorOf([&] { CfgFile::read(stream.get(), "stream"); });
        }
        EXPECT_EQ(message, c.expected);
    }
}
