/* The floor of a launcher's cost: open the runtime's launcher library of
 * Bench.app, look up YLN_Launch and call it with the argument vector that the
 * launcher builds from Bench.cfg, and nothing else. The vector is written out
 * here rather than read, so that the floor does no work of its own; run.sh
 * checks that it still equals what the launcher passes. */
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

#include "YlnLaunch.h"

#define BIN BENCH_BUNDLE "/Contents/MacOS"
#define APP BENCH_BUNDLE "/Contents/app"

static char* arguments[] = {
    BIN "/Bench",
    "--module-path",
    APP "/mods",
    "--module-path",
    BENCH_BUNDLE "/Contents/runtime/mods",
    "-classpath",
    APP "/lib/core.yar:" BIN "/../app/lib/extra.yar",
    "-splash:" APP "/splash.png",
    "-Xmx512m",
    "-Ddemo.bindir=" BIN,
    "-Ddemo.title=Sample Application",
    "-Dquorvane.app-path=" BIN "/Bench",
    "-m",
    "demo.app/demo.Main",
    "demo.Main",
    "-yar",
    APP "/demo.yar",
    "--greeting",
    "Hello, World",
    NULL,
};

int main(void) {
    void* library =
        dlopen(BENCH_BUNDLE "/Contents/runtime/Contents/Home/lib/libyln.dylib", RTLD_LAZY);
    if (!library) {
        return 1;
    }
    void* symbol = dlsym(library, "YLN_Launch");
    if (!symbol) {
        return 1;
    }
    /* ISO C has no cast from an object pointer to a function pointer. */
    YLN_LaunchFuncType launch;
    memcpy(&launch, &symbol, sizeof launch);
    const int argc = (int)(sizeof arguments / sizeof arguments[0]) - 1;
    return launch(argc, arguments, 0, 0, 0, 0, "", "", "yeln", "yeln", 0, 0, 0, 0) == 0 ? 0 : 1;
}
