# The installed package, used as a packaging tool's build would (cmake -P):
#   -DBINARY_DIR=<this build> -DSOURCE_DIR=<this project> -DLAUNCHER=<the launcher built>
#   -DVERSION=<the project's version> -DWORK_DIR=<scratch directory, removed first>
#   -DGENERATOR=<generator> -DMAKE_PROGRAM=<its build program>
# Installs the components launcher and packaging into a prefix, moves the
# prefix, then configures and builds test/fixtures/PackageConsumer against the
# moved tree: every path the package gives lies in it and exists, the launcher
# it imports is the one built, and the bundle made with the kit passes the
# kit's check.
cmake_minimum_required(VERSION 3.25)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    if(failed)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command} failed:\n${output}")
    endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
foreach(component launcher packaging)
    run("${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${WORK_DIR}/installed"
        --component ${component})
endforeach()
file(RENAME "${WORK_DIR}/installed" "${WORK_DIR}/moved")
set(prefix "${WORK_DIR}/moved")

# No CMake file installed names the build or the source tree.
file(GLOB_RECURSE config_files "${prefix}/*.cmake")
if(NOT config_files)
    message(FATAL_ERROR "no CMake package installed under ${prefix}")
endif()
foreach(file IN LISTS config_files)
    file(READ "${file}" text)
    foreach(dir "${BINARY_DIR}" "${SOURCE_DIR}" "${WORK_DIR}")
        string(FIND "${text}" "${dir}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "${file} names ${dir}")
        endif()
    endforeach()
endforeach()

run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/test/fixtures/PackageConsumer" -B "${WORK_DIR}/consumer"
    -G "${GENERATOR}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_PREFIX_PATH=${prefix}"
    "-DEXPECTED_VERSION=${VERSION}")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/consumer")

file(STRINGS "${WORK_DIR}/consumer/package.txt" lines)
set(names "")
foreach(line IN LISTS lines)
    string(REGEX MATCH "^([A-Z_]+)=(.*)$" pair "${line}")
    list(APPEND names ${CMAKE_MATCH_1})
    set(found_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
set(paths INCLUDE_DIR DATA_DIR ENTITLEMENTS MINIMAL_ENTITLEMENTS INFO_PLIST_TEMPLATE SIGN_BUNDLE
          CHECK_INFO_PLIST ASSEMBLE_BUNDLE LAUNCHER)
if(NOT names STREQUAL "VERSION;MINIMUM_MACOS;${paths}")
    message(FATAL_ERROR "the package gave ${names}")
endif()
if(NOT found_VERSION STREQUAL VERSION)
    message(FATAL_ERROR "the package's version is ${found_VERSION} instead of ${VERSION}")
endif()
if(NOT found_MINIMUM_MACOS MATCHES "^[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "the package's oldest macOS is '${found_MINIMUM_MACOS}'")
endif()
foreach(name IN LISTS paths)
    cmake_path(IS_PREFIX prefix "${found_${name}}" NORMALIZE inside)
    if(NOT inside OR NOT EXISTS "${found_${name}}")
        message(FATAL_ERROR "the package's ${name} ${found_${name}} is not a path in ${prefix}")
    endif()
endforeach()

# What the package finds are the project's own files, and what the consumer
# copied is the launcher built.
set(kit "${SOURCE_DIR}/src/macosx/native/applauncher")
foreach(pair "${LAUNCHER}|${found_LAUNCHER}"
             "${LAUNCHER}|${WORK_DIR}/consumer/Hello.app/Contents/MacOS/Hello"
             "${SOURCE_DIR}/src/share/native/applauncher/YlnLaunch.h|${found_INCLUDE_DIR}/applauncher/YlnLaunch.h"
             "${kit}/Entitlements.plist|${found_ENTITLEMENTS}"
             "${kit}/MinimalEntitlements.plist|${found_MINIMAL_ENTITLEMENTS}"
             "${kit}/Info.plist.in|${found_INFO_PLIST_TEMPLATE}"
             "${kit}/sign-bundle|${found_SIGN_BUNDLE}"
             "${kit}/check-info-plist|${found_CHECK_INFO_PLIST}"
             "${kit}/assemble-bundle|${found_ASSEMBLE_BUNDLE}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 copy)
    run("${CMAKE_COMMAND}" -E compare_files "${source}" "${copy}")
endforeach()
# The scripts are installed as programs: started without arguments, each
# prints its usage.
foreach(script SIGN_BUNDLE ASSEMBLE_BUNDLE)
    execute_process(COMMAND "${found_${script}}" RESULT_VARIABLE status ERROR_VARIABLE usage)
    get_filename_component(name "${found_${script}}" NAME)
    if(NOT status EQUAL 2 OR NOT usage MATCHES "(^|\n)usage: ${name} ")
        message(FATAL_ERROR "${found_${script}} exited with ${status}: ${usage}")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
