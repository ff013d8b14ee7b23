/* yln-exec <library> <argument>...: the runtime binary that a launcher written
 * as a shell script execs. It opens the runtime's launcher library and calls
 * YLN_Launch with the arguments that follow the library's path. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "YlnLaunch.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: yln-exec <library> <argument>...\n", stderr);
        return 1;
    }
    void* library = dlopen(argv[1], RTLD_LAZY);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    void* symbol = dlsym(library, "YLN_Launch");
    if (!symbol) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    /* ISO C has no cast from an object pointer to a function pointer. */
    YLN_LaunchFuncType launch;
    memcpy(&launch, &symbol, sizeof launch);
    return launch(argc - 2, argv + 2, 0, 0, 0, 0, "", "", "yeln", "yeln", 0, 0, 0, 0) == 0 ? 0 : 1;
}
