# APPLAUNCHER_SANITIZE takes a comma-separated list for -fsanitize=, e.g.
# "address,undefined". Findings abort the process so that a test cannot pass
# over them.
set(APPLAUNCHER_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize= list)")

add_library(sanitizers INTERFACE)
if(APPLAUNCHER_SANITIZE)
    target_compile_options(sanitizers INTERFACE
        -fsanitize=${APPLAUNCHER_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(sanitizers INTERFACE -fsanitize=${APPLAUNCHER_SANITIZE})
endif()
