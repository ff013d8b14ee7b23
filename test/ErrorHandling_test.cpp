#include "ErrorHandling.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "LogRecorder.h"
#include "TestSupport.h"

using testing_support::RecordDefaultLogger;

namespace {

const SourceCodePos widgetPos{"a/b/Widget", "run", 42};

// Above every real level, so that nothing is loggable.
const Logger::LogLevel nothingLoggable = static_cast<Logger::LogLevel>(Logger::Error + 1);

}  // namespace

TEST(ErrorHandling, ExceptionComposesPositionAndMessage) {
    static const struct {
        SourceCodePos pos;
        const char* message;
        const char* what;
    } cases[] = {
        {{"a/b/Widget", "run", 42}, "boom", "Widget(42) at run(): boom"},
        {{"a\\b\\Widget.cpp", "run", 42}, "boom", "Widget.cpp(42) at run(): boom"},
        {{"a\\b/c\\Widget", "f", 1}, "boom", "Widget(1) at f(): boom"},
        {{"Widget.cpp", "run", 7}, "boom", "Widget.cpp(7) at run(): boom"},
        {{"a/b/", "run", 7}, "boom", "(7) at run(): boom"},
        {{"", "", 0}, "boom", "(0) at (): boom"},
        {{"a/b/Widget", "run", 42}, "", "Widget(42) at run(): "},
        {{"W", "g", -1}, "it's \"x\"\nnext", "W(-1) at g(): it's \"x\"\nnext"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pos.file) + " / " + c.message);
        const QvError<std::runtime_error> fromText = makeException(c.message, c.pos);
        EXPECT_STREQ(fromText.what(), c.what);
        EXPECT_STREQ(fromText.rawMessage(), c.message);

        const QvError<std::runtime_error> fromBuilder =
            makeException(tstrings::any() << c.message, c.pos);
        EXPECT_STREQ(fromBuilder.what(), c.what);
        EXPECT_STREQ(fromBuilder.rawMessage(), c.message);

        EXPECT_EQ(makeMessage(std::runtime_error(c.message), c.pos), c.what);
    }
}

// The error's what() is asked as a virtual call, so a QvError passed in is
// composed a second time.
TEST(ErrorHandling, MakeMessageUsesTheComposedTextOfAQvError) {
    const QvError<std::runtime_error> inner = makeException("boom", widgetPos);
    EXPECT_EQ(makeMessage(inner, SourceCodePos{"x/Outer", "wrap", 1}),
              "Outer(1) at wrap(): Widget(42) at run(): boom");
}

TEST(ErrorHandling, QvErrorKeepsBothTextsWhenCopiedAndThrown) {
    const QvError<std::runtime_error> original =
        makeException(tstrings::any() << "n=" << 5, widgetPos);
    const QvError<std::runtime_error> copy(original);
    EXPECT_STREQ(copy.what(), "Widget(42) at run(): n=5");
    EXPECT_STREQ(copy.rawMessage(), "n=5");

    try {
        throw makeException("boom", widgetPos);
    } catch (const QvErrorBase& e) {
        EXPECT_STREQ(e.rawMessage(), "boom");
    }
    try {
        throw makeException("boom", widgetPos);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Widget(42) at run(): boom");
    }
}

TEST(ErrorHandling, SysCallExceptionWording) {
    errno = ENOENT;
    const QvError<std::runtime_error> fromErrno =
        makeSysCallException("lstat", "/no such/file", widgetPos);
    EXPECT_EQ(std::string(fromErrno.rawMessage()),
              std::string("lstat(/no such/file) failed. Error: ") + std::strerror(ENOENT));
    EXPECT_EQ(std::string(fromErrno.what()),
              std::string("Widget(42) at run(): lstat(/no such/file) failed. Error: ") +
                  std::strerror(ENOENT));

    errno = EACCES;
    EXPECT_EQ(std::string(makeSysCallException("getcwd", "", widgetPos).rawMessage()),
              std::string("getcwd() failed. Error: ") + std::strerror(EACCES));

    EXPECT_STREQ(
        makeSysCallException("dlopen", "libyln.dylib", "no such image", widgetPos).rawMessage(),
        "dlopen(libyln.dylib) failed. Error: no such image");
}

TEST(ErrorHandling, LastCRTErrorReadsErrnoWhenCalled) {
    testing_support::TempDir tmp;
    struct stat info;
    ASSERT_NE(lstat((tmp / "missing").c_str(), &info), 0);
    EXPECT_EQ(lastCRTError(), std::strerror(ENOENT));

    for (int error : {EACCES, ERANGE, EINVAL, 0}) {
        SCOPED_TRACE(error);
        errno = error;
        EXPECT_EQ(lastCRTError(), std::strerror(error));
    }
}

// Reports reach the appender even when the logger would let nothing through.
TEST(ErrorHandling, ReportsAreErrorRecordsAtTheCatchPosition) {
    static const struct {
        const char* what;
        const char* message;
    } cases[] = {
        {"boom", "Exception with message 'boom' caught"},
        {"", "Exception with message '' caught"},
        {"it's \"q\"\nline", "Exception with message 'it's \"q\"\nline' caught"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordDefaultLogger record(nothingLoggable);
        reportError(SourceCodePos{"src\\x/Catcher.cpp", "handle", 9}, std::runtime_error(c.what));
        ASSERT_EQ(record.recorder.events.size(), 1u);
        const LogEvent& e = record.recorder.events[0];
        EXPECT_EQ(e.levelName, "ERROR");
        EXPECT_EQ(e.fileName, "Catcher.cpp");
        EXPECT_EQ(e.lineNumber, 9);
        EXPECT_EQ(e.functionName, "handle");
        EXPECT_EQ(e.message, c.message);
    }

    RecordDefaultLogger record(nothingLoggable);
    reportError(SourceCodePos{"Catcher", "handle", 9}, makeException("boom", widgetPos));
    reportUnknownError(SourceCodePos{"a/Other", "guard", 3});
    ASSERT_EQ(record.recorder.events.size(), 2u);
    EXPECT_EQ(record.recorder.events[0].message,
              "Exception with message 'Widget(42) at run(): boom' caught");
    const LogEvent& unknown = record.recorder.events[1];
    EXPECT_EQ(unknown.levelName, "ERROR");
    EXPECT_EQ(unknown.fileName, "Other");
    EXPECT_EQ(unknown.lineNumber, 3);
    EXPECT_EQ(unknown.functionName, "guard");
    EXPECT_EQ(unknown.message, "Unknown exception caught");
}
