#include "YvmLauncher.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ErrorHandling.h"
#include "Log.h"
#include "LogRecorder.h"
#include "RawError.h"
#include "SysInfo.h"
#include "TestSupport.h"
#include "YlnFixtureRecord.h"

using testing_support::FixtureCall;
using testing_support::readFixtureCalls;
using testing_support::RecordDefaultLogger;
using testing_support::RecordingLogAppender;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// A recorder whose append throws (a std::runtime_error, or an int when
// throwInt is set) for the records of the given levels, after keeping them.
class ThrowingAppender : public RecordingLogAppender {
public:
    ThrowingAppender(std::vector<std::string> levels, bool throwInt)
        : levels(std::move(levels)), throwInt(throwInt) {}

    void append(const LogEvent& event) override {
        RecordingLogAppender::append(event);
        if (std::find(levels.begin(), levels.end(), event.levelName) == levels.end()) {
            return;
        }
        if (throwInt) {
            throw 42;
        }
        throw std::runtime_error("appender down");
    }

private:
    std::vector<std::string> levels;
    bool throwInt;
};

// The records of the level, as "<function>: <message>".
std::vector<std::string> records(const RecordingLogAppender& recorder, const std::string& level) {
    std::vector<std::string> result;
    for (const LogEvent& e : recorder.events) {
        if (e.levelName == level) {
            result.push_back(e.functionName + ": " + e.message);
        }
    }
    return result;
}

std::string addressText(const void* address) {
    return (tstrings::any() << address).str();
}

struct Description {
    std::string libraryPath;
    tstrings::string_array arguments;
    std::vector<std::pair<std::string, std::string>> env;
};

std::unique_ptr<Yvm> makeYvm(const Description& d) {
    std::unique_ptr<Yvm> yvm(new Yvm());
    yvm->setPath(d.libraryPath);
    for (const std::string& a : d.arguments) {
        yvm->addArgument(a);
    }
    for (const auto& e : d.env) {
        yvm->addEnvVariable(e.first, e.second);
    }
    return yvm;
}

// Owns a launch handle until it is closed through the callback table.
class Handle {
public:
    explicit Handle(const Yvm& yvm) : handle(yvm.exportLauncher()) {}
    ~Handle() { yvmLauncherCallbacks()->closeHandle(handle); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    std::int32_t size() const { return yvmLauncherCallbacks()->getYvmlLauncherDataSize(handle); }
    YvmlLauncherData* fill(void* buffer, std::int32_t bufferSize) const {
        return yvmLauncherCallbacks()->initYvmlLauncherData(
            handle, static_cast<YvmlLauncherData*>(buffer), bufferSize);
    }

private:
    void* handle;
};

const unsigned char pattern = 0xA5;

// An aligned block filled with the pattern.
std::vector<unsigned char> patternBlock(std::size_t size) {
    return std::vector<unsigned char>(size, pattern);
}

template <class T>
T readAt(const unsigned char* block, std::size_t offset) {
    T value;
    std::memcpy(&value, block + offset, sizeof(value));
    return value;
}

// Reads a flat record back through its raw bytes only, checking that every
// address lies inside the block and every string ends inside it.
class FlatReader {
public:
    FlatReader(const unsigned char* block, std::int32_t size) : block(block), size(size) {}

    Description decode() const {
        Description d;
        d.libraryPath = stringAt(readAt<const char*>(block, 0));
        const std::int32_t argCount = readAt<std::int32_t>(block, 8);
        const std::int32_t envCount = readAt<std::int32_t>(block, 12);
        const char* args = inside(readAt<const char*>(block, 16), 8 * (argCount + 1));
        const char* names = inside(readAt<const char*>(block, 24), 8 * envCount);
        const char* values = inside(readAt<const char*>(block, 32), 8 * envCount);
        for (std::int32_t i = 0; i < argCount; ++i) {
            d.arguments.push_back(stringAt(slot(args, i)));
        }
        EXPECT_EQ(slot(args, argCount), nullptr) << "the argument array's last slot";
        for (std::int32_t i = 0; i < envCount; ++i) {
            d.env.emplace_back(stringAt(slot(names, i)), stringAt(slot(values, i)));
        }
        return d;
    }

    static const char* slot(const char* array, std::int32_t index) {
        const char* value;
        std::memcpy(&value, array + 8 * index, sizeof(value));
        return value;
    }

private:
    // p, or null when [p, p + bytes) is not inside the body of the block.
    const char* inside(const char* p, std::int32_t bytes) const {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block) + 40;
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(block + size);
        const bool ok = bytes >= 0 && at >= begin && at <= end &&
                        static_cast<std::uintptr_t>(bytes) <= end - at;
        EXPECT_TRUE(ok) << "address " << static_cast<const void*>(p) << " (" << bytes
                        << " bytes) outside the block";
        return ok ? p : nullptr;
    }

    std::string stringAt(const char* p) const {
        const char* end = reinterpret_cast<const char*>(block) + size;
        if (!inside(p, 1)) {
            return "<outside>";
        }
        const void* zero = std::memchr(p, 0, static_cast<std::size_t>(end - p));
        EXPECT_NE(zero, nullptr) << "a string runs past the block";
        return zero ? std::string(p) : "<unterminated>";
    }

    const unsigned char* block;
    std::int32_t size;
};

bool operator==(const Description& a, const Description& b) {
    return a.libraryPath == b.libraryPath && a.arguments == b.arguments && a.env == b.env;
}

std::ostream& operator<<(std::ostream& out, const Description& d) {
    out << "{" << d.libraryPath << "; args:";
    for (const std::string& a : d.arguments) {
        out << " [" << a << "]";
    }
    out << "; env:";
    for (const auto& e : d.env) {
        out << " [" << e.first << "=" << e.second << "]";
    }
    return out << "}";
}

}  // namespace

TEST(Yvm, ConstructionAndDestructionAreTraced) {
    RecordDefaultLogger log;
    std::string address;
    {
        Yvm yvm;
        address = addressText(&yvm);
        yvmLauncherCallbacks()->closeHandle(yvm.exportLauncher());
    }
    ASSERT_EQ(log.recorder.events.size(), 2u);
    EXPECT_EQ(records(log.recorder, "TRACE"),
              (std::vector<std::string>{"Yvm: Yvm(" + address + ")::Yvm()",
                                        "~Yvm: Yvm(" + address + ")::~Yvm()"}));
}

// The record is a pure function of the description: its size follows the
// layout's formula and reading it back gives the description.
TEST(FlatRecord, SizeFollowsTheLayoutAndReadsBackAsTheDescription) {
    static const struct {
        const char* name;
        Description description;
        std::int32_t size;
    } cases[] = {
        {"path only", {"x", {}, {}}, 40 + 2 + 8},
        {"one argument", {"x", {"abc"}, {}}, 62},
        {"one variable", {"x", {"abc"}, {{"N", "V"}}}, 62 + 16 + 2 + 2},
        {"a name twice", {"x", {}, {{"AB", "cde"}, {"AB", ""}}}, 50 + 2 * 16 + 3 + 4 + 3 + 1},
        {"empty strings", {"", {"", ""}, {{"", ""}}}, 40 + 1 + 24 + 2 + 16 + 2},
        {"spaces and bytes",
         {"/a b/libyln.dylib", {"/launcher", "-Dx=a b", "\xc3\xa4\t"}, {{"K", "v w"}}},
         40 + 18 + 32 + 10 + 8 + 4 + 16 + 2 + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Yvm> yvm = makeYvm(c.description);
        const Handle handle(*yvm);
        ASSERT_EQ(handle.size(), c.size);
        std::vector<unsigned char> block = patternBlock(static_cast<std::size_t>(c.size));
        ASSERT_EQ(handle.fill(block.data(), c.size),
                  reinterpret_cast<YvmlLauncherData*>(block.data()));
        EXPECT_EQ(FlatReader(block.data(), c.size).decode(), c.description);
        // Packed: the last value (or the last string before it) ends the block.
        EXPECT_EQ(block.back(), 0);
    }
}

TEST(FlatRecord, HeaderAndArraysSitAtTheirOffsets) {
    {
        SCOPED_TRACE("path of one character");
        const std::unique_ptr<Yvm> yvm = makeYvm({"x", {}, {}});
        const Handle handle(*yvm);
        ASSERT_EQ(handle.size(), 50);
        std::vector<unsigned char> block = patternBlock(50);
        ASSERT_NE(handle.fill(block.data(), 50), nullptr);
        const char* base = reinterpret_cast<const char*>(block.data());
        EXPECT_EQ(readAt<const char*>(block.data(), 0), base + 40);
        EXPECT_EQ(std::string(base + 40, 2), std::string("x\0", 2));
        EXPECT_EQ(readAt<std::int32_t>(block.data(), 8), 0);
        EXPECT_EQ(readAt<std::int32_t>(block.data(), 12), 0);
        EXPECT_EQ(readAt<const char*>(block.data(), 16), base + 42);
        EXPECT_EQ(readAt<const char*>(block.data(), 42), nullptr);
        EXPECT_EQ(readAt<const char*>(block.data(), 24), base + 50);
        EXPECT_EQ(readAt<const char*>(block.data(), 32), base + 50);
    }
    {
        SCOPED_TRACE("one argument and one variable");
        const std::unique_ptr<Yvm> yvm = makeYvm({"x", {"abc"}, {{"N", "VV"}}});
        const Handle handle(*yvm);
        ASSERT_EQ(handle.size(), 83);
        std::vector<unsigned char> block = patternBlock(83);
        ASSERT_NE(handle.fill(block.data(), 83), nullptr);
        const char* base = reinterpret_cast<const char*>(block.data());
        EXPECT_EQ(readAt<std::int32_t>(block.data(), 8), 1);
        EXPECT_EQ(readAt<std::int32_t>(block.data(), 12), 1);
        // The arrays follow odd-length strings: unaligned on purpose.
        EXPECT_EQ(readAt<const char*>(block.data(), 16), base + 42);
        EXPECT_EQ(readAt<const char*>(block.data(), 42), base + 58);
        EXPECT_EQ(readAt<const char*>(block.data(), 50), nullptr);
        EXPECT_EQ(std::string(base + 58, 4), std::string("abc\0", 4));
        EXPECT_EQ(readAt<const char*>(block.data(), 24), base + 62);
        EXPECT_EQ(readAt<const char*>(block.data(), 62), base + 70);
        EXPECT_EQ(readAt<const char*>(block.data(), 32), base + 72);
        EXPECT_EQ(readAt<const char*>(block.data(), 72), base + 80);
        EXPECT_EQ(std::string(base + 70, 2), std::string("N\0", 2));
        EXPECT_EQ(std::string(base + 80, 3), std::string("VV\0", 3));
    }
}

// The fill writes exactly the measured bytes, and nothing at all into a block
// that is too small.
TEST(FlatRecord, FillHonoursTheBufferSize) {
    const std::unique_ptr<Yvm> yvm =
        makeYvm({"/rt/libyln.dylib", {"/l", "-m", "a/b"}, {{"A", "1"}}});
    const Handle handle(*yvm);
    const std::int32_t size = handle.size();
    ASSERT_GT(size, 40);

    std::vector<unsigned char> small = patternBlock(static_cast<std::size_t>(size - 1));
    EXPECT_EQ(handle.fill(small.data(), size - 1), nullptr);
    EXPECT_EQ(small, patternBlock(small.size()));

    std::vector<unsigned char> exact = patternBlock(static_cast<std::size_t>(size));
    EXPECT_EQ(handle.fill(exact.data(), size), reinterpret_cast<YvmlLauncherData*>(exact.data()));

    std::vector<unsigned char> large = patternBlock(static_cast<std::size_t>(size) + 16);
    EXPECT_EQ(handle.fill(large.data(), size + 16),
              reinterpret_cast<YvmlLauncherData*>(large.data()));
    EXPECT_EQ(std::vector<unsigned char>(large.begin() + size, large.end()), patternBlock(16));
    EXPECT_EQ(FlatReader(large.data(), size).decode(), FlatReader(exact.data(), size).decode());
    EXPECT_EQ(FlatReader(exact.data(), size).decode(),
              (Description{"/rt/libyln.dylib", {"/l", "-m", "a/b"}, {{"A", "1"}}}));
}

// One pass of the start library measures twice (once per callback) and fills
// once, and the record it returns outlives the closed handle.
TEST(FlatRecord, StartLibraryPassLogsSizingAndFilling) {
    const std::unique_ptr<Yvm> yvm = makeYvm({"x", {}, {}});
    RecordDefaultLogger log;
    std::int32_t size = 0;
    YvmlLauncherData* record =
        yvmLauncherCreateYvmlLauncherData(yvmLauncherCallbacks(), yvm->exportLauncher(), &size);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(size, 50);
    EXPECT_EQ(
        records(log.recorder, "TRACE"),
        (std::vector<std::string>{
            "initYvmlLauncherData: Need 50 bytes for YvmlLauncherData buffer",
            "initYvmlLauncherData: Need 50 bytes for YvmlLauncherData buffer",
            "initYvmlLauncherData: Initialized 50 bytes at " + addressText(record) + " address",
        }));
    EXPECT_EQ(FlatReader(reinterpret_cast<const unsigned char*>(record), size).decode(),
              (Description{"x", {}, {}}));
    std::free(record);
}

// Nothing thrown inside a callback reaches the C caller: it becomes an ERROR
// record at the callback and a failure value.
TEST(FlatRecord, CallbacksReportWhatIsThrownAndFail) {
    static const struct {
        const char* name;
        bool throwInt;
        const char* report;
    } cases[] = {
        {"runtime error", false, "Exception with message 'appender down' caught"},
        {"anything else", true, "Unknown exception caught"},
    };
    const std::unique_ptr<Yvm> yvm = makeYvm({"x", {"a"}, {}});
    const Handle handle(*yvm);
    std::vector<unsigned char> block = patternBlock(256);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordDefaultLogger log;
        ThrowingAppender appender({"TRACE"}, c.throwInt);
        Logger::defaultLogger().setAppender(&appender);
        EXPECT_EQ(handle.size(), -1);
        EXPECT_EQ(handle.fill(block.data(), 256), nullptr);
        EXPECT_EQ(records(appender, "ERROR"),
                  (std::vector<std::string>{std::string("getYvmlLauncherDataSize: ") + c.report,
                                            std::string("initYvmlLauncherData: ") + c.report}));
    }
}

// Even the report fails, as it may when memory is exhausted: the callbacks
// still return their failure values to the start library, which cannot unwind.
TEST(FlatRecord, CallbacksFailAlsoWhenTheirReportFails) {
    for (const bool throwInt : {false, true}) {
        SCOPED_TRACE(throwInt ? "anything else" : "runtime error");
        const testing_support::ProcessResult r = testing_support::runInChild([throwInt] {
            const std::unique_ptr<Yvm> yvm = makeYvm({"x", {"a"}, {}});
            const Handle handle(*yvm);
            std::vector<unsigned char> block = patternBlock(256);
            RecordDefaultLogger log;
            ThrowingAppender appender({"TRACE", "ERROR"}, throwInt);
            Logger::defaultLogger().setAppender(&appender);
            const bool failed = handle.size() == -1 && handle.fill(block.data(), 256) == nullptr;
            return failed && records(appender, "ERROR").size() == 2 ? 0 : 1;
        });
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
    }
}

// A record that would pass INT32_MAX bytes cannot state its size: measuring
// must fail instead of wrapping to a small or negative number.
TEST(FlatRecord, OffsetsBeyondTheSignedSizeFail) {
    static const struct {
        std::int32_t offset;
        std::size_t bytes;
        std::int32_t next;  // -1: fails
    } cases[] = {
        {40, 10, 50},
        {40, 0, 40},
        {INT32_MAX - 1, 1, INT32_MAX},
        {0, INT32_MAX, INT32_MAX},
        {INT32_MAX, 1, -1},
        {40, INT32_MAX, -1},
        {40, std::size_t(1) << 31, -1},
        {40, (std::size_t(1) << 32) + 10, -1},  // would wrap to 50 in 32 bits
        {0, SIZE_MAX, -1},
        {-1, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " + " << c.bytes);
        if (c.next >= 0) {
            EXPECT_EQ(advanceYvmlLauncherDataOffset(c.offset, c.bytes), c.next);
            continue;
        }
        EXPECT_EQ(
            testing_support::errorOf([&] { advanceYvmlLauncherDataOffset(c.offset, c.bytes); }),
            "YvmlLauncherData buffer would need more than 2147483647 bytes");
    }
}

namespace {

struct Property {
    CfgFile::SectionId section;
    CfgFile::PropertyId property;
    tstrings::string_array values;
};

CfgFile makeCfg(const std::vector<Property>& properties) {
    CfgFile cfg;
    for (const Property& p : properties) {
        cfg.setPropertyValue(p.section, p.property, p.values);
    }
    return cfg;
}

// The arguments appended after the launcher path for a configuration; "@APP"
// stands for the application path option.
tstrings::string_array argumentsFor(const CfgFile& cfg) {
    Yvm yvm;
    yvm.addArgument("/launcher");
    yvm.initFromConfigFile(cfg);
    tstrings::string_array args = yvm.getArguments();
    EXPECT_EQ(args.at(0), "/launcher");
    args.erase(args.begin());
    const std::string appPath = "-Dquorvane.app-path=" + SysInfo::getProcessModulePath();
    for (std::string& a : args) {
        if (a == appPath) {
            a = "@APP";
        }
    }
    return args;
}

}  // namespace

TEST(Yvm, InitFromConfigFileAppendsInTheRuntimeOrder) {
    using namespace SectionName;
    using namespace PropertyName;
    static const struct {
        const char* name;
        std::vector<Property> cfg;
        tstrings::string_array expected;
    } cases[] = {
        {"no sections", {}, {"@APP"}},
        {"only keys that are not arguments",
         {{Application, memory, {"1g"}},
          {Application, version, {"1.0"}},
          {Application, runtime, {"/rt"}},
          {AppCDSYelnOptions, yelnOptions, {"-cds"}},
          {AppCDSGenerateCacheYelnOptions, yelnOptions, {"-gen"}}},
         {"@APP"}},
        {"module path values make pairs",
         {{Application, modulepath, {"/m1", "/m 2"}}},
         {"--module-path", "/m1", "--module-path", "/m 2", "@APP"}},
        {"class path joined",
         {{Application, classpath, {"a.yar", "b.yar"}}},
         {"-classpath", "a.yar:b.yar", "@APP"}},
        {"options stay one argument each",
         {{YelnOptions, yelnOptions, {"-Dx=a b", "-Xmx1g"}}},
         {"-Dx=a b", "-Xmx1g", "@APP"}},
        {"module and class without archive",
         {{Application, mainmodule, {"com.m/com.m.Main"}},
          {Application, mainclass, {"com.Main"}},
          {ArgOptions, arguments, {"a1", "a 2"}}},
         {"@APP", "-m", "com.m/com.m.Main", "com.Main", "a1", "a 2"}},
        {"archive", {{Application, mainyar, {"app.yar"}}}, {"@APP", "-yar", "app.yar"}},
        {"empty values are passed on",
         {{Application, mainclass, {""}}, {ArgOptions, arguments, {"", "x"}}},
         {"@APP", "", "", "x"}},
        {"a property without values",
         {{Application, modulepath, {}}, {Application, mainyar, {}}},
         {"@APP", "-yar", ""}},
        {"everything but the splash",
         {{ArgOptions, arguments, {"arg"}},
          {Application, mainyar, {"app.yar"}},
          {Application, mainclass, {"Main"}},
          {Application, mainmodule, {"mod"}},
          {YelnOptions, yelnOptions, {"-opt"}},
          {Application, classpath, {"cp"}},
          {Application, modulepath, {"mp"}}},
         {"--module-path", "mp", "-classpath", "cp", "-opt", "@APP", "-m", "mod", "Main", "-yar",
          "app.yar", "arg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(argumentsFor(makeCfg(c.cfg)), c.expected);
    }
}

// A missing splash file drops the option with a warning, which is only
// logged when warnings are loggable; the arguments are the same either way.
TEST(Yvm, SplashIsPassedOnlyForAnExistingFile) {
    const TempDir dir;
    testing_support::writeFile(dir / "splash image.png", "png");
    static const struct {
        const char* name;
        const char* file;
        Logger::LogLevel level;
        bool passed;
        bool warned;
    } cases[] = {
        {"existing", "splash image.png", Logger::Trace, true, false},
        {"missing", "missing.png", Logger::Trace, false, true},
        {"missing, warnings loggable", "missing.png", Logger::Warning, false, true},
        {"missing, warnings not loggable", "missing.png", Logger::Error, false, false},
    };
    using namespace SectionName;
    using namespace PropertyName;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / c.file;
        tstrings::string_array expected{"-classpath", "cp", "-opt", "@APP"};
        if (c.passed) {
            expected.insert(expected.begin() + 2, "-splash:" + file);
        }
        RecordDefaultLogger log(c.level);
        EXPECT_EQ(argumentsFor(makeCfg({{Application, splash, {file}},
                                        {YelnOptions, yelnOptions, {"-opt"}},
                                        {Application, classpath, {"cp"}}})),
                  expected);
        std::vector<std::string> warnings;
        if (c.warned) {
            warnings.push_back("initFromConfigFile: Splash property ignored. File \"" + file +
                               "\" not found");
        }
        EXPECT_EQ(records(log.recorder, "WARNING"), warnings);
    }
}

TEST(Yvm, EnvironmentPairsAreKeptInOrder) {
    Yvm yvm;
    yvm.addEnvVariable("A", "1").addEnvVariable("B", "x y").addEnvVariable("A", "2");
    EXPECT_EQ(yvm.getEnvVariableNames(), (tstrings::string_array{"A", "B", "A"}));
    EXPECT_EQ(yvm.getEnvVariableValues(), (tstrings::string_array{"1", "x y", "2"}));
}

// When the record cannot be made there is nothing to start: launch fails with
// its own error after the callback reported the cause.
TEST(YvmLaunch, FailsWhenTheRecordCannotBeMade) {
    const std::unique_ptr<Yvm> yvm = makeYvm({"/nonexistent/libyln.dylib", {"/l"}, {}});
    RecordDefaultLogger log;
    ThrowingAppender appender({"TRACE"}, false);
    Logger::defaultLogger().setAppender(&appender);
    EXPECT_EQ(testing_support::errorOf([&] { yvm->launch(); }),
              "Failed to create YVM launcher data");
    EXPECT_EQ(records(appender, "ERROR"),
              (std::vector<std::string>{
                  "getYvmlLauncherDataSize: Exception with message 'appender down' caught"}));
}

namespace {

// A copy of the stand-in library of the test's own, so that whether it is
// still loaded tells about this test's launches alone.
std::string fixtureCopy(const TempDir& dir, const std::string& library) {
    const std::string path = dir / "lib/libyln.dylib";
    testing_support::copyExecutable(library, path);
    return path;
}

// A launch against the stand-in runtime library: its record goes to a fresh
// file, it returns status, and the test process's environment is put back
// afterwards. YVM_TEST_A is set before the launch, YVM_TEST_B is not.
struct FixtureLaunch {
    explicit FixtureLaunch(const std::string& status = "0")
        : library(fixtureCopy(dir, YLN_FIXTURE_LIB)),
          recordFile(dir / "calls"),
          record("YLN_FIXTURE_RECORD", recordFile),
          watched("YLN_FIXTURE_ENV", std::string("YVM_TEST_A,YVM_TEST_B")),
          fixtureStatus("YLN_FIXTURE_STATUS", status),
          a("YVM_TEST_A", std::string("old")),
          b("YVM_TEST_B", std::nullopt) {}

    // The description every launch test starts.
    static Description description(const std::string& library) {
        return {library,
                {"/app/Contents/MacOS/launcher", "-m", "a b", ""},
                {{"YVM_TEST_A", "1"}, {"YVM_TEST_B", "x y"}}};
    }

    std::vector<FixtureCall> calls() const { return readFixtureCalls(recordFile); }

    const TempDir dir;
    const std::string library;
    const std::string recordFile;
    const ScopedEnv record;
    const ScopedEnv watched;
    const ScopedEnv fixtureStatus;
    const ScopedEnv a;
    const ScopedEnv b;
};

void expectStartedWith(const FixtureCall& call, const Description& d) {
    EXPECT_EQ(call.argc, static_cast<int>(d.arguments.size()));
    EXPECT_EQ(call.argv, d.arguments);
    EXPECT_TRUE(call.argvTerminated);
    EXPECT_EQ(call.fixed, testing_support::launcherFixedArgs);
    EXPECT_EQ(call.env.at("YVM_TEST_A"), std::optional<std::string>("1"));
    EXPECT_EQ(call.env.at("YVM_TEST_B"), std::optional<std::string>("x y"));
}

}  // namespace

// A successful start sets the environment, passes the argument vector and the
// fixed values, and returns with the library released and the description
// unchanged; the record is built and logged before the library is named.
TEST(YvmLaunch, StartsTheRuntimeAndReleasesTheLibrary) {
    FixtureLaunch fixture;
    const Description d = FixtureLaunch::description(fixture.library);
    const std::unique_ptr<Yvm> yvm = makeYvm(d);
    RecordDefaultLogger log;
    EXPECT_NO_THROW(yvm->launch());

    const std::vector<FixtureCall> calls = fixture.calls();
    ASSERT_EQ(calls.size(), 1u);
    expectStartedWith(calls[0], d);
    EXPECT_FALSE(testing_support::isLibraryLoaded(fixture.library));
    EXPECT_EQ(yvm->getArguments(), d.arguments);
    EXPECT_EQ(yvm->getEnvVariableNames(), (tstrings::string_array{"YVM_TEST_A", "YVM_TEST_B"}));

    const std::vector<std::string> traces = records(log.recorder, "TRACE");
    ASSERT_EQ(traces.size(), 4u);
    EXPECT_EQ(traces[0].rfind("initYvmlLauncherData: Need ", 0), 0u) << traces[0];
    EXPECT_EQ(traces[1], traces[0]);
    EXPECT_EQ(traces[2].rfind("initYvmlLauncherData: Initialized ", 0), 0u) << traces[2];
    EXPECT_EQ(traces[3], "launch: YVM library: \"" + fixture.library + "\"");
}

TEST(YvmLaunch, LaunchesTheSameDescriptionTwice) {
    FixtureLaunch fixture;
    const Description d = FixtureLaunch::description(fixture.library);
    const std::unique_ptr<Yvm> yvm = makeYvm(d);
    EXPECT_NO_THROW(yvm->launch());
    EXPECT_NO_THROW(yvm->launch());
    const std::vector<FixtureCall> calls = fixture.calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const FixtureCall& call : calls) {
        expectStartedWith(call, d);
    }
    EXPECT_FALSE(testing_support::isLibraryLoaded(fixture.library));
}

// Every failure is an error that leaves the library released (and, as the
// asan preset's leak checker sees, the record freed).
TEST(YvmLaunch, FailuresThrowWithEverythingReleased) {
    const TempDir dir;
    const std::string missing = dir / "missing/libyln.dylib";
    enum Library { Fixture, Missing, NoEntry, NullEntry };
    static const struct {
        const char* name;
        const char* status;
        Library library;
        size_t calls;
    } cases[] = {
        {"status 1", "1", Fixture, 1},
        {"status -3", "-3", Fixture, 1},
        {"missing library", "0", Missing, 0},
        {"no entry point", "0", NoEntry, 0},
        {"entry point at address 0", "0", NullEntry, 0},
    };
    // A loader that finds the entry point of the value 0 with an error (dyld
    // may) has it reported as missing.
    const bool nullEntryFound =
        testing_support::loaderFindsSymbol(YLN_FIXTURE_NULL_ENTRY_LIB, "YLN_Launch");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureLaunch fixture(c.status);
        const std::string library = c.library == Fixture   ? fixture.library
                                    : c.library == Missing ? missing
                                    : c.library == NoEntry ? YLN_FIXTURE_NO_ENTRY_LIB
                                                           : YLN_FIXTURE_NULL_ENTRY_LIB;
        const std::unique_ptr<Yvm> yvm = makeYvm(FixtureLaunch::description(library));
        RecordDefaultLogger log;
        const std::string error = testing_support::errorOf([&] { yvm->launch(); });
        if (c.library == Fixture) {
            EXPECT_EQ(error, "Failed to launch YVM");
        } else if (c.library == NullEntry && nullEntryFound) {
            EXPECT_EQ(error, "YLN_Launch() function is not available in " + library);
        } else {
            const std::string prefix = c.library == Missing
                                           ? "dlopen(" + missing + ") failed. Error: "
                                           : "dlsym(" + library + ", YLN_Launch) failed. Error: ";
            EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
            EXPECT_GT(error.size(), prefix.size()) << "the loader's text";
        }
        EXPECT_EQ(fixture.calls().size(), c.calls);
        EXPECT_FALSE(testing_support::isLibraryLoaded(library));
        // The record was built, and the library named, before it was opened.
        const std::vector<std::string> traces = records(log.recorder, "TRACE");
        ASSERT_EQ(traces.size(), 4u);
        EXPECT_EQ(traces[3], "launch: YVM library: \"" + library + "\"");
    }
}
