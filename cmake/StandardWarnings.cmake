# Warnings every target of the project is built with; linked PRIVATE so that
# they never leak into GoogleTest or other code we do not own. The sources
# build clean with all of them, and they stay so: the development presets and
# CI make warnings errors.
add_library(standard_warnings INTERFACE)
target_compile_options(standard_warnings INTERFACE
    -Wall -Wextra -Wpedantic
    -Wconversion -Wsign-conversion -Wformat=2 -Wnull-dereference
    "$<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast;-Wnon-virtual-dtor>"
    "$<$<OR:$<COMPILE_LANG_AND_ID:C,GNU>,$<COMPILE_LANG_AND_ID:CXX,GNU>>:-Wlogical-op;-Wduplicated-cond>")
