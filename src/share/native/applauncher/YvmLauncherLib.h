#ifndef APPLAUNCHER_YVMLAUNCHERLIB_H
#define APPLAUNCHER_YVMLAUNCHERLIB_H

#include <stdint.h>

#include "YlnLaunch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A launch description as one flat block: this 40-byte header, then packed
 * with no padding the library path, the argument pointer array (argCount + 1
 * slots, the last null), the argument strings, the name pointer array, the
 * names, the value pointer array and the values. Every address points into the
 * block. The pointer arrays are unaligned: read their slots with memcpy. */
typedef struct YvmlLauncherData {
    char* libraryPath;
    int32_t argCount;
    int32_t envVariableCount;
    char** arguments;
    char** envVariableNames;
    char** envVariableValues;
} YvmlLauncherData;

/* How the start library reaches a launch handle without knowing its type.
 * getYvmlLauncherDataSize returns the record's size, or -1 after reporting a
 * failure. initYvmlLauncherData fills buffer (aligned for the header) when
 * bufferSize holds the record and returns it; otherwise it returns null and
 * writes nothing. closeHandle destroys the handle. */
typedef struct YvmlLauncherCallbacks {
    void (*closeHandle)(void* handle);
    int32_t (*getYvmlLauncherDataSize)(void* handle);
    YvmlLauncherData* (*initYvmlLauncherData)(void* handle, YvmlLauncherData* buffer,
                                              int32_t bufferSize);
} YvmlLauncherCallbacks;

/* Takes over handle and closes it once through callbacks, unless it is null.
 * Returns a new record that the caller releases with free(), or null when the
 * handle is null, the size is not positive, malloc fails or filling fails.
 * When size is not null it receives the record's size on success. */
YvmlLauncherData* yvmLauncherCreateYvmlLauncherData(const YvmlLauncherCallbacks* callbacks,
                                                    void* handle, int32_t* size);

/* Sets the record's environment variables, overwriting, and calls ylnLaunch
 * with its argument vector; returns ylnLaunch's result unchanged. A failed
 * setenv does not stop the start. */
int32_t yvmLauncherStartYvm(const YvmlLauncherData* record, YLN_LaunchFuncType ylnLaunch);

/* When QUORVANE_DEBUG is exactly "true", writes "<base name of file>:<line>: ",
 * the printf-formatted message and a newline to standard error. */
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void yvmLauncherLog(const char* file, int line, const char* format, ...);

/* yvmLauncherLog from the calling statement. */
#define YVM_LAUNCHER_LOG(...) yvmLauncherLog(__FILE__, __LINE__, __VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif
