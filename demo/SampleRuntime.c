/* A stand-in for the runtime's launcher library that shows what a launcher
 * configuration turns into: it prints the argument vector, the fixed
 * arguments and the environment entries the launcher set, then returns 0.
 * Placed in a bundle as Contents/runtime/Contents/Home/lib/libyln.dylib. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "YlnLaunch.h"

static void printQuoted(const char* s) {
    putchar('"');
    for (; *s; ++s) {
        const unsigned char c = (unsigned char)*s;
        if (c == '"' || c == '\\') {
            printf("\\%c", c);
        } else if (c < 0x20 || c == 0x7f) {
            printf("\\x%02x", c);
        } else {
            putchar(c);
        }
    }
    putchar('"');
}

/* Prints the variable named by each entry of the comma-separated list. */
static void printEnvironment(const char* names) {
    while (*names) {
        const size_t length = strcspn(names, ",");
        char* name = malloc(length + 1);
        if (!name) {
            return;
        }
        memcpy(name, names, length);
        name[length] = 0;
        const char* value = getenv(name);
        printf("  %s=", name);
        if (value) {
            printQuoted(value);
            putchar('\n');
        } else {
            printf("(unset)\n");
        }
        free(name);
        names += length;
        if (*names == ',') {
            ++names;
        }
    }
}

/* The launcher packs the argument array unaligned inside its record, so its
 * slots are read bytewise. */
static const char* argAt(char** argv, int i) {
    const char* arg;
    memcpy(&arg, (const char*)argv + (size_t)i * sizeof arg, sizeof arg);
    return arg;
}

int YLN_Launch(int argc, char** argv, int a3, int a4, int a5, int a6, const char* s7,
               const char* s8, const char* s9, const char* s10, int a11, int a12, int a13,
               int a14) {
    printf("YLN_Launch: %d arguments\n", argc);
    for (int i = 0; i < argc; ++i) {
        printf("  [%d] ", i);
        printQuoted(argAt(argv, i));
        putchar('\n');
    }
    printf("fixed: %d %d %d %d ", a3, a4, a5, a6);
    printQuoted(s7);
    putchar(' ');
    printQuoted(s8);
    putchar(' ');
    printQuoted(s9);
    putchar(' ');
    printQuoted(s10);
    printf(" %d %d %d %d\n", a11, a12, a13, a14);
    printf("environment:\n");
    const char* names = getenv("YLN_SAMPLE_ENV");
    printEnvironment(names && *names ? names : "DYLD_LIBRARY_PATH");
    fflush(stdout);
    return 0;
}
