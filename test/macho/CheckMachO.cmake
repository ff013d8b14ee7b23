# One check of a Mach-O file, read with LLVM's tools (cmake -P):
#   -DCHECK=slices     the file's architectures are exactly EXPECTED
#   -DCHECK=exports    each slice's export trie holds exactly EXPECTED
#   -DCHECK=dylibs     each slice loads exactly the libraries EXPECTED
#   -DCHECK=rpaths     each slice's run paths are exactly EXPECTED
#   -DCHECK=min_macos  each slice's minimum macOS is as EXPECTED (arch=version)
#   -DCHECK=pie        each slice is a position-independent executable
#   -DCHECK=imports    each slice binds each symbol EXPECTED to a library
#   -DCHECK=log_imports  each slice's imports of the system log's functions
#                      (openlog, syslog under any name, vsyslog, setlogmask,
#                      closelog) are exactly EXPECTED
#   -DCHECK=interposes each slice's __DATA,__interpose section, which dyld
#                      reads in an inserted library, replaces exactly EXPECTED
# with -DFILE=<Mach-O file>, -DLIPO=<llvm-lipo>, -DOBJDUMP=<llvm-objdump> and
# EXPECTED a comma-separated list. Every finding that differs is reported on
# a line of its own, with what was found, and fails the check.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)

function(run out)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE output
                    ERROR_VARIABLE error)
    if(failed)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed: ${error}")
    endif()
    set(${out} "${output}" PARENT_SCOPE)
endfunction()

# The sorted, comma-separated form of a list, "none" when empty, for messages.
function(shown list out)
    list(SORT list)
    list(JOIN list ", " text)
    if(text STREQUAL "")
        set(text "none")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A finding that fails the check, said of FILE or one of its slices
# (" (arm64)"); CMake's own error messages would wrap it.
function(report where text)
    message("${FILE}${where}: ${text}")
    set_property(GLOBAL PROPERTY check_failed TRUE)
endfunction()

function(expect_exactly where what found)
    list(SORT found)
    if(NOT found STREQUAL expected)
        shown("${found}" found_text)
        shown("${expected}" expected_text)
        report("${where}" "${what} ${found_text} instead of ${expected_text}")
    endif()
endfunction()

# The load commands of one slice, one list element per command.
function(load_commands slice out)
    run(headers "${OBJDUMP}" --macho --private-headers "--arch=${slice}" "${FILE}")
    string(REPLACE ";" "\\;" headers "${headers}")
    string(REPLACE "\nLoad command " ";" commands "${headers}")
    list(POP_FRONT commands)
    set(${out} "${commands}" PARENT_SCOPE)
endfunction()

function(check_slice slice)
    if(CHECK STREQUAL "exports")
        run(trie "${OBJDUMP}" --macho --exports-trie "--arch=${slice}" "${FILE}")
        string(REGEX MATCHALL "\n0x[0-9A-Fa-f]+ +[^ \n]+" entries "${trie}")
        list(TRANSFORM entries REPLACE "^\n0x[0-9A-Fa-f]+ +" "")
        expect_exactly(" (${slice})" "exports" "${entries}")
    elseif(CHECK STREQUAL "dylibs")
        run(used "${OBJDUMP}" --macho --dylibs-used "--arch=${slice}" "${FILE}")
        string(REGEX MATCHALL "\n\t[^\n]+ \\(compatibility version" paths "${used}")
        list(TRANSFORM paths REPLACE "^\n\t(.+) \\(compatibility version$" "\\1")
        expect_exactly(" (${slice})" "loads" "${paths}")
    elseif(CHECK STREQUAL "rpaths")
        load_commands("${slice}" commands)
        list(FILTER commands INCLUDE REGEX "cmd LC_RPATH\n")
        list(TRANSFORM commands REPLACE ".*\n +path (.+) \\(offset [0-9]+\\).*" "\\1")
        expect_exactly(" (${slice})" "has the run paths" "${commands}")
    elseif(CHECK STREQUAL "min_macos")
        # LC_BUILD_VERSION, or LC_VERSION_MIN_MACOSX below macOS 10.14.
        load_commands("${slice}" commands)
        list(FILTER commands INCLUDE REGEX "cmd (LC_BUILD_VERSION|LC_VERSION_MIN_MACOSX)\n")
        list(TRANSFORM commands REPLACE ".*\n +(minos|version) ([0-9.]+)\n.*" "\\2")
        set(wanted "${expected}")
        list(FILTER wanted INCLUDE REGEX "^${slice}=")
        list(TRANSFORM wanted REPLACE "^${slice}=" "")
        if(NOT commands STREQUAL wanted)
            shown("${commands}" found_text)
            report(" (${slice})" "minimum macOS ${found_text} instead of ${wanted}")
        endif()
    elseif(CHECK STREQUAL "imports")
        # The last word of each bind entry is its symbol, lazily bound or not.
        run(binds "${OBJDUMP}" --macho --bind --lazy-bind "--arch=${slice}" "${FILE}")
        string(REGEX MATCHALL "[^ \n]+\n" symbols "${binds}")
        list(TRANSFORM symbols STRIP)
        set(missing "${expected}")
        list(REMOVE_ITEM missing ${symbols})
        if(missing)
            shown("${missing}" missing_text)
            report(" (${slice})" "imports none of ${missing_text}")
        endif()
    elseif(CHECK STREQUAL "log_imports")
        run(binds "${OBJDUMP}" --macho --bind --lazy-bind "--arch=${slice}" "${FILE}")
        string(REGEX MATCHALL "[^ \n]+\n" symbols "${binds}")
        list(TRANSFORM symbols STRIP)
        list(FILTER symbols INCLUDE REGEX "^_(openlog|v?syslog|setlogmask|closelog)($|\\$)")
        expect_exactly(" (${slice})" "imports of the system log" "${symbols}")
    elseif(CHECK STREQUAL "interposes")
        # Each pair's second pointer is bound to the function it replaces.
        run(binds "${OBJDUMP}" --macho --bind "--arch=${slice}" "${FILE}")
        string(REGEX MATCHALL "\n__DATA +__interpose +[^\n]+" entries "${binds}")
        list(TRANSFORM entries REPLACE "^\n__DATA +__interpose +0x[0-9A-Fa-f]+ +[a-z]+ +-?[0-9]+ +[^ ]+ +([^ ]+).*$" "\\1")
        expect_exactly(" (${slice})" "interposes" "${entries}")
    elseif(CHECK STREQUAL "pie")
        run(header "${OBJDUMP}" --macho --private-header "--arch=${slice}" "${FILE}")
        string(REGEX MATCH "\nMH_MAGIC[^\n]*" flags "${header}")
        if(NOT flags MATCHES " EXECUTE .* PIE( |$)")
            string(STRIP "${flags}" flags)
            report(" (${slice})"
                   "not a position-independent executable, its Mach header reads: ${flags}")
        endif()
    else()
        message(FATAL_ERROR "unknown check \"${CHECK}\"")
    endif()
endfunction()

run(archs "${LIPO}" -archs "${FILE}")
string(STRIP "${archs}" archs)
string(REPLACE " " ";" slices "${archs}")

if(CHECK STREQUAL "slices")
    expect_exactly("" "has the slices" "${slices}")
else()
    foreach(slice IN LISTS slices)
        check_slice(${slice})
    endforeach()
endif()

get_property(failed GLOBAL PROPERTY check_failed)
if(failed)
    message(FATAL_ERROR "${CHECK}: failed")
endif()
