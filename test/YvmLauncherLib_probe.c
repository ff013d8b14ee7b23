/* Drives the start library in a process of its own, so that
 * YvmLauncherLib_test can read its debug output on standard error. Written in
 * C: the start library's header must serve C callers as well. */
#define _POSIX_C_SOURCE 200112L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "YvmLauncherLib.h"

static char libraryPath[] = "/rt/lib/libyln.dylib";
static char arg0[] = "/app/Contents/MacOS/launcher";
static char arg1[] = "a b";
static char name0[] = "YVMLIB_PROBE_A";
static char name1[] = "YVMLIB=PROBE";
static char name2[] = "YVMLIB_PROBE_C";
static char value0[] = "1";
static char value1[] = "2";
static char value2[] = "x y";

/* Prints what the runtime would see; its status becomes the exit status. */
static int printingLaunch(int argc, char** argv, int a3, int a4, int a5, int a6, const char* s7,
                          const char* s8, const char* s9, const char* s10, int a11, int a12,
                          int a13, int a14) {
    const char* a = getenv(name0);
    const char* c = getenv(name2);
    int i;
    for (i = 0; i < argc; ++i) {
        printf("argv[%d]=%s\n", i, argv[i]);
    }
    printf("fixed=%d %d %d %d [%s] [%s] [%s] [%s] %d %d %d %d\n", a3, a4, a5, a6, s7, s8, s9, s10,
           a11, a12, a13, a14);
    printf("%s=%s\n", name0, a ? a : "(unset)");
    printf("%s=%s\n", name2, c ? c : "(unset)");
    return 3;
}

static int startYvm(int envCount) {
    char* arguments[] = {arg0, arg1, NULL};
    char* names[] = {name0, name1, name2};
    char* values[] = {value0, value1, value2};
    YvmlLauncherData record;
    record.libraryPath = libraryPath;
    record.argCount = 2;
    record.envVariableCount = envCount;
    record.arguments = arguments;
    record.envVariableNames = names;
    record.envVariableValues = values;
    return yvmLauncherStartYvm(&record, printingLaunch);
}

static void logLines(void) {
    yvmLauncherLog("/a/b/probe_source.c", 12, "value %d [%s]", 7, "x y");
    yvmLauncherLog("plain.c", 3, "%s", "no directory");
    yvmLauncherLog("a\\b.c", 5, "only slashes cut");
    yvmLauncherLog("dir/", 6, "nothing after the slash");
    YVM_LAUNCHER_LOG("from the macro");
}

/* The switch is read afresh for every line. */
static void toggle(void) {
    yvmLauncherLog("t.c", 1, "first");
    setenv("QUORVANE_DEBUG", "false", 1);
    yvmLauncherLog("t.c", 2, "hidden");
    setenv("QUORVANE_DEBUG", "true", 1);
    yvmLauncherLog("t.c", 3, "shown again");
}

/* Messages of 255, 256 and 300 bytes: the longest that the buffer on the
 * stack holds, and two that it does not. Each ends in its length. */
static void longLines(void) {
    static const int lengths[] = {255, 256, 300};
    char filler[300];
    size_t i;
    for (i = 0; i < sizeof lengths / sizeof lengths[0]; ++i) {
        memset(filler, 'x', (size_t)lengths[i] - 5);
        filler[lengths[i] - 5] = 0;
        yvmLauncherLog("long.c", lengths[i], "%s<%d>", filler, lengths[i]);
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    if (strcmp(argv[1], "log") == 0) {
        logLines();
        return 0;
    }
    if (strcmp(argv[1], "long") == 0) {
        longLines();
        return 0;
    }
    if (strcmp(argv[1], "toggle") == 0) {
        toggle();
        return 0;
    }
    if (strcmp(argv[1], "start") == 0) {
        return startYvm(3);
    }
    if (strcmp(argv[1], "start-noenv") == 0) {
        return startYvm(0);
    }
    return 2;
}
