#ifndef APPLAUNCHER_ERRORHANDLING_H
#define APPLAUNCHER_ERRORHANDLING_H

#include <stdexcept>
#include <string>

#include "tstrings.h"

// A place in the launcher's own source. The strings are literals that live for
// the whole process.
struct SourceCodePos {
    const char* file;
    const char* function;
    int line;
};

// Position of the statement that uses it, with the unqualified function name.
#define QV_SOURCE_CODE_POS (SourceCodePos{__FILE__, __FUNCTION__, __LINE__})

// Lets a handler catch any of the launcher's own errors and ask for the text
// the thrower wrote, without the position.
class QvErrorBase {
public:
    virtual const char* rawMessage() const = 0;

protected:
    ~QvErrorBase() {}
};

// "<file>(<line>) at <function>(): <error.what()>", file cut after its last
// '/' or '\'.
std::string makeMessage(const std::runtime_error& error, const SourceCodePos& pos);

// The launcher's exception: what() is the composed message, rawMessage() the
// text given at construction.
template <class Base>
class QvError : public QvErrorBase, public Base {
public:
    QvError(const Base& error, const SourceCodePos& pos)
        : Base(error), message(makeMessage(error, pos)) {}

    const char* rawMessage() const override { return Base::what(); }
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

// The error to throw for a failure at pos: throw makeException(... , pos).
QvError<std::runtime_error> makeException(const tstrings::any& message, const SourceCodePos& pos);
QvError<std::runtime_error> makeException(const char* message, const SourceCodePos& pos);

// The error for a failed system call, "<call>(<argument>) failed. Error: "
// followed by the system's text for errno, which is read first thing: pass
// only values that need no allocation to build.
QvError<std::runtime_error> makeSysCallException(const char* call, const std::string& argument,
                                                 const SourceCodePos& pos);

// The same with the error text given, for calls that do not report via errno.
QvError<std::runtime_error> makeSysCallException(const char* call, const std::string& argument,
                                                 const std::string& errorText,
                                                 const SourceCodePos& pos);

// An ERROR record of the default logger, "Exception with message '<what>'
// caught", at the catch position. Always handed to the appender.
void reportError(const SourceCodePos& pos, const std::runtime_error& error);

// An ERROR record "Unknown exception caught" at the catch position.
void reportUnknownError(const SourceCodePos& pos);

// strerror() of errno as it is at the moment of the call.
std::string lastCRTError();

// strerror() of an error number taken earlier.
std::string crtError(int errorNumber);

#endif
