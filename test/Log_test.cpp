#include "Log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "LogRecorder.h"
#include "TestSupport.h"

using testing_support::RecordingLogAppender;

namespace {

Logger::LogLevel level(int value) {
    return static_cast<Logger::LogLevel>(value);
}

// Counts the flushes of the stream and what it held at the last one.
class FlushRecordingBuf : public std::stringbuf {
public:
    int flushes = 0;
    std::string atLastFlush;

protected:
    int sync() override {
        ++flushes;
        atLastFlush = str();
        return std::stringbuf::sync();
    }
};

}  // namespace

TEST(Log, StreamAppenderWritesTwoLinesPerRecord) {
    static const struct {
        int level;
        const char* file;
        int line;
        const char* function;
        const char* message;
        const char* expected;
    } cases[] = {
        {Logger::Trace, "src/Widget", 42, "run", "ready", "[Widget:42 (run)]\n\tTRACE: ready\n"},
        {Logger::Info, "Main", 7, "main", "Started", "[Main:7 (main)]\n\tINFO: Started\n"},
        {Logger::Warning, "x/y\\z", 0, "f", "w", "[z:0 (f)]\n\tWARNING: w\n"},
        {Logger::Error, "a/b/", 3, "f", "e", "[:3 (f)]\n\tERROR: e\n"},
        {Logger::Trace, "", -1, "", "", "[:-1 ()]\n\tTRACE: \n"},
        {7, "W", 1, "g", "m", "[W:1 (g)]\n\tUNKNOWN: m\n"},
        {Logger::Info, "W", 1, "g", "two\nlines", "[W:1 (g)]\n\tINFO: two\nlines\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        FlushRecordingBuf buf;
        std::ostream stream(&buf);
        StreamLogAppender appender(stream, -1);
        const Logger logger(&appender);
        logger.log(level(c.level), c.file, c.line, c.function, c.message);
        EXPECT_EQ(buf.str(), c.expected);
        EXPECT_EQ(buf.flushes, 1);
        EXPECT_EQ(buf.atLastFlush, c.expected);
    }
}

TEST(Log, LevelLabels) {
    static const struct {
        int level;
        const char* label;
    } cases[] = {
        {Logger::Trace, "TRACE"},
        {Logger::Info, "INFO"},
        {Logger::Warning, "WARNING"},
        {Logger::Error, "ERROR"},
        {4, "UNKNOWN"},
        {7, "UNKNOWN"},
        {-1, "UNKNOWN"},
        {-2147483647 - 1, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_STREQ(logLevelName(level(c.level)), c.label);
        RecordingLogAppender recorder;
        Logger(&recorder).log(level(c.level), "f", 1, "g", "m");
        ASSERT_EQ(recorder.events.size(), 1u);
        EXPECT_EQ(recorder.events[0].levelName, c.label);
    }
}

TEST(Log, IsLoggableFromTheMinimumLevelUp) {
    static const struct {
        int level;
        bool loggable;
    } cases[] = {
        {-1, false},           {Logger::Trace, false},
        {Logger::Info, false}, {Logger::Warning, true},
        {Logger::Error, true}, {7, true},
    };
    RecordingLogAppender recorder;
    const Logger logger(&recorder, Logger::Warning);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(logger.isLoggable(level(c.level)), c.loggable);
    }
}

// log() is the statement's own business to guard; it hands every record on.
TEST(Log, LogPassesEveryFieldAndIgnoresTheLevel) {
    RecordingLogAppender recorder;
    const Logger logger(&recorder, Logger::Error);
    logger.log(Logger::Trace, "x/y\\z", 12, "fn", "msg");
    ASSERT_EQ(recorder.events.size(), 1u);
    const LogEvent& e = recorder.events[0];
    EXPECT_EQ(e.levelName, "TRACE");
    EXPECT_EQ(e.fileName, "z");
    EXPECT_EQ(e.lineNumber, 12);
    EXPECT_EQ(e.functionName, "fn");
    EXPECT_EQ(e.message, "msg");
}

TEST(Log, ScopeTracerWritesEntryAndExit) {
    RecordingLogAppender recorder;
    Logger logger(&recorder);
    {
        // The tracer keeps its own copies of the texts it is given.
        std::string file = "a/b\\Widget";
        std::string function = "run";
        std::string scope = "run";
        const Logger::ScopeTracer tracer(logger, Logger::Info, file.c_str(), 42, function.c_str(),
                                         scope);
        file.assign(40, 'F');
        function.assign(40, 'f');
        scope.assign(40, 's');
    }
    ASSERT_EQ(recorder.events.size(), 2u);
    const LogEvent& entry = recorder.events[0];
    EXPECT_EQ(entry.levelName, "INFO");
    EXPECT_EQ(entry.fileName, "Widget");
    EXPECT_EQ(entry.lineNumber, 42);
    EXPECT_EQ(entry.functionName, "run");
    EXPECT_EQ(entry.message, "Entering run");
    const LogEvent& exit = recorder.events[1];
    EXPECT_EQ(exit.levelName, "INFO");
    EXPECT_EQ(exit.fileName, "Widget");
    EXPECT_EQ(exit.lineNumber, 0);
    EXPECT_EQ(exit.functionName, "run");
    EXPECT_EQ(exit.message, "Exiting run (entered at Widget:42)");
}

// Whether a tracer writes is decided once, when it is made.
TEST(Log, ScopeTracerDecidesAtConstruction) {
    static const struct {
        int loggerLevel;
        int tracerLevel;
        int levelInsideBlock;
        size_t records;
    } cases[] = {
        {Logger::Warning, Logger::Trace, Logger::Trace, 0},
        {Logger::Warning, Logger::Warning, Logger::Error, 2},
        {Logger::Trace, Logger::Trace, 7, 2},
        {Logger::Trace, 7, Logger::Trace, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "logger " << c.loggerLevel << ", tracer "
                                        << c.tracerLevel << ", then " << c.levelInsideBlock);
        RecordingLogAppender recorder;
        Logger logger(&recorder, level(c.loggerLevel));
        {
            const Logger::ScopeTracer tracer(logger, level(c.tracerLevel), "W", 1, "f", "s");
            logger = Logger(&recorder, level(c.levelInsideBlock));
        }
        EXPECT_EQ(recorder.events.size(), c.records);
    }
}

TEST(Log, ScopeTracerExitIsWrittenWhenAnExceptionPasses) {
    RecordingLogAppender recorder;
    Logger logger(&recorder);
    try {
        const Logger::ScopeTracer tracer(logger, Logger::Trace, "W", 5, "f", "block");
        throw std::runtime_error("passing");
    } catch (const std::runtime_error&) {
        ASSERT_EQ(recorder.events.size(), 2u);
        EXPECT_EQ(recorder.events[1].message, "Exiting block (entered at W:5)");
    }
}

TEST(Log, LogMacrosBuildTheMessageOnlyWhenLoggable) {
    int built = 0;
    const auto count = [&built] { return ++built; };
    {
        testing_support::RecordDefaultLogger record(Logger::Warning);
        LOG_TRACE("never " << count());
        LOG_WARNING("value " << count());
        ASSERT_EQ(record.recorder.events.size(), 1u);
        const LogEvent& e = record.recorder.events[0];
        EXPECT_EQ(e.levelName, "WARNING");
        EXPECT_EQ(e.fileName, "Log_test.cpp");
        EXPECT_GT(e.lineNumber, 0);
        EXPECT_EQ(e.functionName, "TestBody");
        EXPECT_EQ(e.message, "value 1");
    }
    EXPECT_EQ(built, 1);
}

TEST(Log, DefaultLoggerIsOneTraceLoggerWritingToStandardOutput) {
    Logger& logger = Logger::defaultLogger();
    EXPECT_EQ(&Logger::defaultLogger(), &logger);
    EXPECT_TRUE(logger.isLoggable(Logger::Trace));
    EXPECT_FALSE(logger.isLoggable(level(-1)));

    const testing_support::ProcessResult r = testing_support::runInChild([] {
        Logger::defaultLogger().log(Logger::Info, "a/Main", 7, "main", "Started");
        return 0;
    });
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "[Main:7 (main)]\n\tINFO: Started\n");
    EXPECT_EQ(r.err, "");
}

TEST(Log, DefaultLoggerWithoutAnAppenderWritesToStandardOutputAgain) {
    const testing_support::ProcessResult r = testing_support::runInChild([] {
        Logger::defaultLogger().setAppender(nullptr);
        Logger::defaultLogger().log(Logger::Error, "a/Main", 8, "main", "Stopped");
        return 0;
    });
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "[Main:8 (main)]\n\tERROR: Stopped\n");
}
