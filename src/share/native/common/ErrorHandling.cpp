#include "ErrorHandling.h"

#include <cerrno>
#include <cstring>

#include "Log.h"

namespace {

// The part of a recorded source path after its last '/' or '\'.
const char* getFilename(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    return name;
}

void reportErrorMsg(const SourceCodePos& pos, const std::string& msg) {
    Logger::defaultLogger().log(Logger::Error, getFilename(pos.file), pos.line, pos.function, msg);
}

}  // namespace

std::string makeMessage(const std::runtime_error& error, const SourceCodePos& pos) {
    return (tstrings::any() << getFilename(pos.file) << "(" << pos.line << ") at " << pos.function
                            << "(): " << error.what())
        .str();
}

QvError<std::runtime_error> makeException(const tstrings::any& message, const SourceCodePos& pos) {
    return QvError<std::runtime_error>(std::runtime_error(message.str()), pos);
}

QvError<std::runtime_error> makeException(const char* message, const SourceCodePos& pos) {
    return QvError<std::runtime_error>(std::runtime_error(message), pos);
}

QvError<std::runtime_error> makeSysCallException(const char* call, const std::string& argument,
                                                 const SourceCodePos& pos) {
    const std::string error = lastCRTError();
    return makeSysCallException(call, argument, error, pos);
}

QvError<std::runtime_error> makeSysCallException(const char* call, const std::string& argument,
                                                 const std::string& errorText,
                                                 const SourceCodePos& pos) {
    return makeException(
        tstrings::any() << call << "(" << argument << ") failed. Error: " << errorText, pos);
}

void reportError(const SourceCodePos& pos, const std::runtime_error& error) {
    reportErrorMsg(
        pos, (tstrings::any() << "Exception with message '" << error.what() << "' caught").str());
}

void reportUnknownError(const SourceCodePos& pos) {
    reportErrorMsg(pos, "Unknown exception caught");
}

std::string lastCRTError() {
    return crtError(errno);
}

std::string crtError(int errorNumber) {
    return std::strerror(errorNumber);
}
