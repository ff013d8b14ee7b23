# applauncher_add_bundle(): a target that assembles an application bundle
# around the launcher with the kit's assemble-bundle, and one that signs it
# with sign-bundle. Installed beside applauncherConfig.cmake, which includes
# it after setting the applauncher_* variables that the function reads where
# it is called.

# The function keeps the policies of this file wherever it is called.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# applauncher_add_bundle(<target> NAME <name> IDENTIFIER <bundle id>
#     VERSION <major.minor[.patch]> CONFIG <file> RUNTIME <dir> [BUILD_VERSION <n>]
#     [APP_FILES <file or directory>...] [ICON <file.icns>] [ENTITLEMENTS <plist>]
#     [INFO_PLIST_KEYS <key> <value>...] [OUTPUT_DIRECTORY <dir>]
#     [MINIMUM_MACOS <version>])
# Adds <target>, built by default, which assembles and checks
# <dir>/<name>.app, and <target>_sign, which signs it as
# APPLAUNCHER_SIGN_IDENTITY. Refused arguments stop the configure with one
# error that names the argument.
function(applauncher_add_bundle target)
    cmake_parse_arguments(PARSE_ARGV 1 arg ""
        "NAME;IDENTIFIER;VERSION;CONFIG;RUNTIME;BUILD_VERSION;ICON;ENTITLEMENTS;OUTPUT_DIRECTORY;MINIMUM_MACOS"
        "APP_FILES;INFO_PLIST_KEYS")
    set(call "applauncher_add_bundle(${target})")
    if(NOT DEFINED applauncher_ASSEMBLE_BUNDLE)
        message(FATAL_ERROR "${call}: no applauncher package here: call "
                            "find_package(applauncher) in this directory or one above it")
    endif()
    if(arg_UNPARSED_ARGUMENTS)
        list(GET arg_UNPARSED_ARGUMENTS 0 unknown)
        message(FATAL_ERROR "${call}: unknown argument \"${unknown}\"")
    endif()
    if(arg_KEYWORDS_MISSING_VALUES)
        list(GET arg_KEYWORDS_MISSING_VALUES 0 keyword)
        message(FATAL_ERROR "${call}: ${keyword} needs a value")
    endif()
    foreach(keyword NAME IDENTIFIER VERSION CONFIG RUNTIME)
        if(NOT DEFINED arg_${keyword} OR arg_${keyword} STREQUAL "")
            message(FATAL_ERROR "${call}: ${keyword} is missing")
        endif()
    endforeach()
    # The name names the launcher, its configuration and the bundle.
    if(arg_NAME MATCHES "/" OR arg_NAME STREQUAL "." OR arg_NAME STREQUAL "..")
        message(FATAL_ERROR "${call}: NAME \"${arg_NAME}\" is not a file name")
    endif()
    list(LENGTH arg_INFO_PLIST_KEYS count)
    math(EXPR odd "${count} % 2")
    if(odd)
        list(GET arg_INFO_PLIST_KEYS -1 key)
        message(FATAL_ERROR "${call}: INFO_PLIST_KEYS gives no value for ${key}")
    endif()
    set(minimum "${applauncher_MINIMUM_MACOS}")
    if(DEFINED arg_MINIMUM_MACOS)
        if(arg_MINIMUM_MACOS VERSION_LESS minimum)
            message(FATAL_ERROR "${call}: MINIMUM_MACOS ${arg_MINIMUM_MACOS} is older than the "
                                "launcher's oldest macOS, ${minimum}")
        endif()
        set(minimum "${arg_MINIMUM_MACOS}")
    endif()

    # Input paths are taken from the current source directory, as
    # add_custom_command takes its DEPENDS; a generator expression, such as
    # $<TARGET_FILE:...> of a library the project builds, stays as it is, and
    # has that library built first. An app file's trailing slash, which
    # places what a directory holds, stays too.
    foreach(keyword CONFIG RUNTIME ICON ENTITLEMENTS APP_FILES)
        if(NOT DEFINED arg_${keyword})
            continue()
        endif()
        set(paths "")
        foreach(path IN LISTS arg_${keyword})
            if(NOT path MATCHES "^\\$<")
                cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
            endif()
            list(APPEND paths "${path}")
        endforeach()
        set(arg_${keyword} "${paths}")
    endforeach()
    set(libraries "${arg_RUNTIME}/Contents/Home/lib/libyln.dylib"
                  "${arg_RUNTIME}/Contents/Home/lib/yln/libyln.dylib")
    set(bundle_form FALSE)
    foreach(library IN LISTS libraries)
        if(EXISTS "${library}" AND NOT IS_DIRECTORY "${library}")
            set(bundle_form TRUE)
        endif()
    endforeach()
    if(NOT bundle_form)
        list(JOIN libraries " nor " tried)
        message(FATAL_ERROR "${call}: RUNTIME ${arg_RUNTIME} holds no runtime in bundle form: "
                            "neither ${tried} is a file")
    endif()
    if(NOT DEFINED arg_ENTITLEMENTS)
        set(arg_ENTITLEMENTS "${applauncher_ENTITLEMENTS}")
    endif()
    set(output "${CMAKE_CURRENT_BINARY_DIR}")
    if(DEFINED arg_OUTPUT_DIRECTORY)
        set(output "${arg_OUTPUT_DIRECTORY}")
        cmake_path(ABSOLUTE_PATH output BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE)
        string(REGEX REPLACE "(.)/+$" "\\1" output "${output}")
    endif()
    set(bundle "${output}/${arg_NAME}.app")
    set(launcher "${bundle}/Contents/MacOS/${arg_NAME}")

    set(command "${applauncher_ASSEMBLE_BUNDLE}" --launcher "${applauncher_EXECUTABLE}"
                --minimum-macos "${minimum}" --name "${arg_NAME}" --identifier "${arg_IDENTIFIER}"
                --version "${arg_VERSION}" --config "${arg_CONFIG}" --runtime "${arg_RUNTIME}"
                --entitlements "${arg_ENTITLEMENTS}" --output-directory "${output}")
    foreach(option BUILD_VERSION ICON)
        if(DEFINED arg_${option})
            string(TOLOWER "--${option}" flag)
            string(REPLACE "_" "-" flag "${flag}")
            list(APPEND command ${flag} "${arg_${option}}")
        endif()
    endforeach()
    foreach(path IN LISTS arg_APP_FILES)
        list(APPEND command --app-file "${path}")
    endforeach()
    while(count GREATER 0)
        list(POP_FRONT arg_INFO_PLIST_KEYS key value)
        list(APPEND command --info-plist-key "${key}" "${value}")
        math(EXPR count "${count} - 2")
    endwhile()
    # <target>_inputs lists what the bundle is made from at every build, and
    # rewrites its list only when something changed, whether a file, a
    # directory's entries or an argument; the bundle is assembled again then,
    # and only then. An input missing fails there, with the script's line.
    # No dependency file: the Makefile generators of CMake 3.25 keep a file
    # once listed, and rebuild at every build once it is removed.
    set(inputs_file "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.inputs")
    add_custom_target(${target}_inputs
        COMMAND ${command} --list-inputs "${inputs_file}"
        BYPRODUCTS "${inputs_file}"
        VERBATIM)
    add_custom_command(OUTPUT "${launcher}"
        COMMAND ${command}
        DEPENDS "${inputs_file}"
        COMMENT "Assembling ${arg_NAME}.app"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${launcher}")

    set(APPLAUNCHER_SIGN_IDENTITY "-" CACHE STRING
        "codesign identity that the <target>_sign targets sign bundles as; \"-\" signs ad hoc")
    add_custom_target(${target}_sign
        COMMAND "${applauncher_SIGN_BUNDLE}" "${APPLAUNCHER_SIGN_IDENTITY}" "${bundle}"
                "${arg_ENTITLEMENTS}"
        COMMENT "Signing ${arg_NAME}.app"
        VERBATIM)
    add_dependencies(${target}_sign ${target})
endfunction()

cmake_policy(POP)
