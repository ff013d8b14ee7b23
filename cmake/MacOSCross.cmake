# Toolchain of the macos preset: builds the macOS launcher on Linux through
# the project's own Apple settings (CMAKE_OSX_ARCHITECTURES, the deployment
# target, the if(APPLE) branch), so that what a Mac builds is compiled and
# linked here too. MacOSSdk.cmake assembles the SDK in the build tree.
#
# Debian's clang-14 is the driver rather than zig cc: given several -arch
# flags, as CMake passes them for CMAKE_OSX_ARCHITECTURES, it compiles and
# links each slice and joins them with lipo, as Apple's clang does, and it
# links through ld64.lld, which knows -exported_symbol and -bundle.
set(CMAKE_SYSTEM_NAME Darwin)

# try_compile projects read this file again, in a directory of their own;
# they are handed the SDK rather than assembling another.
if(NOT APPLAUNCHER_MACOS_SDK)
    set(APPLAUNCHER_MACOS_DIR "${CMAKE_BINARY_DIR}/macos-sdk")
    set(APPLAUNCHER_MACOS_SDK "${APPLAUNCHER_MACOS_DIR}/MacOSX.sdk")
    set(APPLAUNCHER_MACOS_TOOLS "${APPLAUNCHER_MACOS_DIR}/bin")
    set(_applauncher_prepare_sdk ON)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
     APPLAUNCHER_MACOS_SDK APPLAUNCHER_MACOS_TOOLS APPLAUNCHER_LIBTOOL)

set(CMAKE_C_COMPILER "${APPLAUNCHER_MACOS_TOOLS}/clang")
set(CMAKE_CXX_COMPILER "${APPLAUNCHER_MACOS_TOOLS}/clang++")
# A missing package stops the configure here. CMake then still checks the
# compilers, named above, and the generator's build program, which it would
# look for only after this file: either one unknown would add an error that
# points away from the package. The build program is looked for first, by
# CMake's own module for the generator.
if(_applauncher_prepare_sdk)
    if(CMAKE_GENERATOR MATCHES "^Ninja")
        include(CMakeNinjaFindMake)
    elseif(CMAKE_GENERATOR STREQUAL "Unix Makefiles")
        include(CMakeUnixFindMake)
    endif()
    include("${CMAKE_CURRENT_LIST_DIR}/MacOSSdk.cmake")
    applauncher_prepare_macos_sdk("${APPLAUNCHER_MACOS_SDK}" "${APPLAUNCHER_MACOS_TOOLS}"
                                  "${APPLAUNCHER_MACOS_DIR}/downloads" "${APPLAUNCHER_MACOS_DIR}/tmp")
endif()

# Only the operating system counts: each -arch flag sets the architecture.
set(CMAKE_C_COMPILER_TARGET x86_64-apple-macos)
set(CMAKE_CXX_COMPILER_TARGET x86_64-apple-macos)
set(CMAKE_OSX_SYSROOT "${APPLAUNCHER_MACOS_SDK}")
# Debian's clang defaults to libstdc++ on every system; macOS has libc++.
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld")
endforeach()

# A static library of universal objects becomes a universal archive, as
# Apple's ranlib makes it; Debian's ar does not read Mach-O.
foreach(lang C CXX)
    set(CMAKE_${lang}_CREATE_STATIC_LIBRARY "${APPLAUNCHER_LIBTOOL} -static -o <TARGET> <OBJECTS>")
endforeach()
find_program(CMAKE_INSTALL_NAME_TOOL llvm-install-name-tool-14)
# CMake gives run paths only when sw_vers reports macOS 10.5 or later, which
# it cannot here; this file gives them after CMake's own platform settings.
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/MacOSCrossRules.cmake")

set(CMAKE_FIND_ROOT_PATH "${APPLAUNCHER_MACOS_SDK}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
