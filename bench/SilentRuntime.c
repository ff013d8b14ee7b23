/* The runtime's launcher library for measuring launchers: it accepts the call
 * and returns 0 at once, so that what is measured is the launcher alone. */
#include "YlnLaunch.h"

int YLN_Launch(int argc, char** argv, int a3, int a4, int a5, int a6, const char* s7,
               const char* s8, const char* s9, const char* s10, int a11, int a12, int a13,
               int a14) {
    (void)argc;
    (void)argv;
    (void)a3;
    (void)a4;
    (void)a5;
    (void)a6;
    (void)s7;
    (void)s8;
    (void)s9;
    (void)s10;
    (void)a11;
    (void)a12;
    (void)a13;
    (void)a14;
    return 0;
}
