# A configure with the macos preset's toolchain that lacks a package ends at
# the one error that names it (cmake -P):
#   -DSOURCE_DIR=<project> -DWORK_DIR=<scratch directory, removed>
#   -DGENERATOR=<generator> -DMAKE_PROGRAM=<its build program>
# With nothing but the build program on the PATH, clang-14 is the first
# package missing.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
get_filename_component(make_name "${MAKE_PROGRAM}" NAME)
file(MAKE_DIRECTORY "${WORK_DIR}/bin")
file(CREATE_LINK "${MAKE_PROGRAM}" "${WORK_DIR}/bin/${make_name}" SYMBOLIC)
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "PATH=${WORK_DIR}/bin"
            "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
            "-DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/MacOSCross.cmake"
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${WORK_DIR}")

string(REGEX MATCHALL "CMake Error[^\n]*" errors "${output}")
list(LENGTH errors count)
if(NOT failed OR NOT count EQUAL 1
   OR NOT output MATCHES "clang-14 not found: install the Debian package clang-14\n")
    message(FATAL_ERROR "expected one error naming clang-14, the configure printed:\n${output}")
endif()
