#ifndef APPLAUNCHER_YLNLAUNCH_H
#define APPLAUNCHER_YLNLAUNCH_H

// The entry point of the runtime's launcher library libyln.dylib, which comes
// with the runtime inside the bundle.
//
// argc and argv: the runtime's argument vector, argv null-terminated, argv[0]
// the launcher executable's path. The launcher passes 0 for the four ints
// after argv, "" for the next two strings, "yeln" for the two after them and
// 0 for the last four ints. Returns 0 when the start succeeded. The library may
// enter the executable's main a second time before it returns.
#ifdef __cplusplus
extern "C" {
#endif

int YLN_Launch(int argc, char** argv, int, int, int, int, const char*, const char*, const char*,
               const char*, int, int, int, int);

typedef int (*YLN_LaunchFuncType)(int argc, char** argv, int, int, int, int, const char*,
                                  const char*, const char*, const char*, int, int, int, int);

#ifdef __cplusplus
}
#endif

#endif
