#ifndef APPLAUNCHER_FILEUTILS_H
#define APPLAUNCHER_FILEUTILS_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Path arithmetic on byte strings. Both '/' and '\' count as separators; the
// only separator written is '/'. No operation resolves "." or ".." or collapses
// repeated separators inside a path.
namespace FileUtils {

// Separates the entries of a path list (a search path, a class path).
const char pathSeparator = ':';

bool isDirSeparator(char c);

// The part after the last separator, or the whole path when it has none.
std::string basename(const std::string& path);

// The directory part, never ending in a separator; empty when the only
// separators lead the path (the root is never returned). A trailing "/." is
// ignored.
std::string dirname(const std::string& path);

// path without its trailing run of separators.
std::string removeTrailingSlash(const std::string& path);

// first and second joined with exactly one '/'. An empty part yields the other
// part unchanged; only one leading separator of second is dropped.
std::string combinePath(const std::string& first, const std::string& second);

// Whether stat() of path succeeds: directories count, a dangling link does not,
// and neither does a path holding a NUL byte, which names no file.
bool isFileExists(const std::string& path);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// An open stream, closed when the handle goes.
typedef std::unique_ptr<std::FILE, FileCloser> FileHandle;

// What path is when it is an entry that a read or the dynamic loader could
// wait on or never finish with: "FIFO", "socket", "character device" or
// "block device". Null for any other entry (a regular file, a directory) and
// when stat() cannot reach it.
const char* specialFileKind(const std::string& path);

// One of the launcher's text files (configuration, package file) opened for
// reading bytes. A regular file opens as any reader opens it, waiting for a
// lease that another process holds on it where the system lets a reader wait
// for one (Linux); what specialFileKind names is
// refused at once, without waiting. Throws QvError "Error opening \"<path>\"
// file: <reason>": the system's text when it cannot be opened, "not a regular
// file but a <kind>" for those kinds. A directory opens; reading it fails.
FileHandle openTextFile(const std::string& path);

// Hands the bytes of file to consume in order, a piece at a time through one
// buffer of a fixed size, until consume returns false or the end is reached.
// Returns 0, or the error number of a read that failed, taken before consume
// is given the bytes that came before the failure. Exceptions of consume pass.
int readPieces(std::FILE* file, const std::function<bool(std::string_view)>& consume);

// path made absolute against the current directory (no normalisation); an
// empty path gives the current directory. Throws QvError when getcwd fails.
std::string toAbsolutePath(const std::string& path);

// path without the platform's executable suffix; unchanged on this platform.
std::string stripExeSuffix(const std::string& path);

}  // namespace FileUtils

#endif
