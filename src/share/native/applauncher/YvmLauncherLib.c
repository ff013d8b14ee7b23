/* setenv is POSIX, not C11. */
#define _POSIX_C_SOURCE 200112L

#include "YvmLauncherLib.h"

#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "PipeSignal.h"

/* The runtime reads the record with the layout it was built for. */
_Static_assert(offsetof(YvmlLauncherData, libraryPath) == 0, "libraryPath at 0");
_Static_assert(offsetof(YvmlLauncherData, argCount) == 8, "argCount at 8");
_Static_assert(offsetof(YvmlLauncherData, envVariableCount) == 12, "envVariableCount at 12");
_Static_assert(offsetof(YvmlLauncherData, arguments) == 16, "arguments at 16");
_Static_assert(offsetof(YvmlLauncherData, envVariableNames) == 24, "envVariableNames at 24");
_Static_assert(offsetof(YvmlLauncherData, envVariableValues) == 32, "envVariableValues at 32");
_Static_assert(sizeof(YvmlLauncherData) == 40, "a 40-byte header");

/* Slot index of a packed pointer array, which is in general not aligned. */
static char* loadSlot(char* const* array, int32_t index) {
    char* value;
    memcpy(&value, (const char*)array + (size_t)index * sizeof(value), sizeof(value));
    return value;
}

YvmlLauncherData* yvmLauncherCreateYvmlLauncherData(const YvmlLauncherCallbacks* callbacks,
                                                    void* handle, int32_t* size) {
    YvmlLauncherData* block = NULL;
    YvmlLauncherData* record = NULL;
    int32_t n;

    if (!handle) {
        return NULL;
    }

    n = callbacks->getYvmlLauncherDataSize(handle);
    if (n > 0) {
        block = (YvmlLauncherData*)malloc((size_t)n);
        if (!block) {
            YVM_LAUNCHER_LOG("%s", strerror(errno));
        } else {
            record = callbacks->initYvmlLauncherData(handle, block, n);
            if (record && size) {
                *size = n;
            }
        }
    }

    callbacks->closeHandle(handle);

    if (block && !record) {
        free(block);
    }
    return record;
}

int32_t yvmLauncherStartYvm(const YvmlLauncherData* record, YLN_LaunchFuncType ylnLaunch) {
    int32_t i;

    /* The listing shows what is about to be set, before anything is. */
    YVM_LAUNCHER_LOG("yln lib: [%s]", record->libraryPath);
    for (i = 0; i < record->argCount; ++i) {
        YVM_LAUNCHER_LOG("yln arg[%d]: [%s]", (int)i, loadSlot(record->arguments, i));
    }
    for (i = 0; i < record->envVariableCount; ++i) {
        /* One line of source: compilers differ on the line of a call that spans several. */
        const char* name = loadSlot(record->envVariableNames, i);
        const char* value = loadSlot(record->envVariableValues, i);
        YVM_LAUNCHER_LOG("env var[%d]: %s=[%s]", (int)i, name, value);
    }

    for (i = 0; i < record->envVariableCount; ++i) {
        if (setenv(loadSlot(record->envVariableNames, i), loadSlot(record->envVariableValues, i),
                   1) != 0) {
            YVM_LAUNCHER_LOG("setenv(%d) failed", (int)i);
        }
    }

    return ylnLaunch(record->argCount, record->arguments, 0, 0, 0, 0, "", "", "yeln", "yeln", 0, 0,
                     0, 0);
}

/* One debug line: where it was printed from, and the formatted message. */
typedef struct DebugLine {
    const char* name;
    int line;
    const char* message;
} DebugLine;

static void writeDebugLine(void* context) {
    const DebugLine* debugLine = (const DebugLine*)context;
    fprintf(stderr, "%s:%d: %s\n", debugLine->name, debugLine->line, debugLine->message);
}

void yvmLauncherLog(const char* file, int line, const char* format, ...) {
    const char* debug = getenv("QUORVANE_DEBUG");
    const char* name;
    va_list args;
    char shortMessage[256];
    char* longMessage = NULL;
    int size;
    DebugLine debugLine;

    if (!debug || strcmp(debug, "true") != 0) {
        return;
    }

    name = strrchr(file, '/');
    name = name ? name + 1 : file;
    /* Formatted here, where the format is checked, and written whole. A line
     * too long for the buffer on the stack is formatted again on the heap,
     * or, when memory has run out, shown as far as it fits. */
    va_start(args, format);
    size = vsnprintf(shortMessage, sizeof shortMessage, format, args);
    va_end(args);
    if (size < 0) {
        return;
    }
    if ((size_t)size >= sizeof shortMessage) {
        longMessage = (char*)malloc((size_t)size + 1);
        if (longMessage) {
            va_start(args, format);
            vsnprintf(longMessage, (size_t)size + 1, format, args);
            va_end(args);
        }
    }
    debugLine.name = name;
    debugLine.line = line;
    debugLine.message = longMessage ? longMessage : shortMessage;
    withoutPipeSignal(STDERR_FILENO, writeDebugLine, &debugLine);
    free(longMessage);
}
