# Shared compiler settings for every target of the project.
function(fb_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Wold-style-cast -Wcast-align -Woverloaded-virtual)
    if(FIELDBOOK_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(FIELDBOOK_SANITIZE)
        # GCC 12's flow analysis gives false "maybe uninitialized" warnings under the sanitizers.
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                 -Wno-maybe-uninitialized)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    if(FIELDBOOK_SANITIZE_THREAD)
        target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer
                                                 -Wno-maybe-uninitialized -Wno-tsan)
        target_link_options(${target} PRIVATE -fsanitize=thread)
    endif()
endfunction()

# fb_add_library(name SOURCES ... [DEPS ...]) — one static library per source folder.
function(fb_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    fb_target_defaults(${name})
endfunction()

# fb_add_test(name LABEL label SOURCES ... DEPS ...) — one GoogleTest executable per folder,
# run headless inside a QGuiApplication (see tests/support).
function(fb_add_test name)
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE fieldbook_testsupport ${ARG_DEPS})
    fb_target_defaults(${name})
    fb_export_for_modules(${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABEL}"
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;FIELDBOOK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# A program that may load the camera module exports the few symbols the module uses.
function(fb_export_for_modules target)
    target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${FIELDBOOK_MODULE_EXPORTS}")
endfunction()
