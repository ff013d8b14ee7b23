# Warnings every target of the project is built with; linked PRIVATE so that
# they never leak into GoogleTest or other code we do not own.
add_library(standard_warnings INTERFACE)
target_compile_options(standard_warnings INTERFACE -Wall -Wextra -Wpedantic)
