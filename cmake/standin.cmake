# The program built against the Win32 stand-in of tests/win32, for the native
# tests and the benchmarks alike: the compiled resource script (the same one
# that goes into orvane.exe, read by the stand-in as the module's
# resources), the stand-in library `<sim>` and the program library
# `<program>` linked to it, both of `<type>` (STATIC or SHARED). Compile
# options come from the caller's directory.
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)

function(orvane_standin_build sim program type)
    find_program(ORVANE_WINDRES NAMES i686-w64-mingw32-windres)
    if(NOT ORVANE_WINDRES)
        message(FATAL_ERROR "i686-w64-mingw32-windres not found: install binutils-mingw-w64-i686 (scripts/test.sh does)")
    endif()
    set(res ${CMAKE_CURRENT_BINARY_DIR}/orvane.res)
    file(GLOB res_inputs ${ORVANE_ROOT}/res/*.rc ${ORVANE_ROOT}/res/*.h
         ${ORVANE_ROOT}/res/*.manifest ${ORVANE_ROOT}/res/generated/*)
    add_custom_command(OUTPUT ${res}
        COMMAND ${ORVANE_WINDRES} -I ${ORVANE_ROOT}/res -O res ${ORVANE_ROOT}/res/orvane.rc ${res}
        WORKING_DIRECTORY ${ORVANE_ROOT}/res
        DEPENDS ${res_inputs}
        COMMENT "Compiling the resource script for the stand-in")
    add_custom_target(${sim}_res ALL DEPENDS ${res})

    file(GLOB sim_sources CONFIGURE_DEPENDS ${ORVANE_ROOT}/tests/win32/*.cpp)
    add_library(${sim} ${type} ${sim_sources})
    target_include_directories(${sim} PUBLIC ${ORVANE_ROOT}/tests/win32)
    target_compile_definitions(${sim} PRIVATE ORVANE_RES_PATH="${res}")
    add_dependencies(${sim} ${sim}_res)

    add_library(${program} ${type} ${ORVANE_SOURCES})
    target_include_directories(${program} PUBLIC ${ORVANE_ROOT})
    target_link_libraries(${program} PUBLIC ${sim})
    set(ORVANE_RES ${res} PARENT_SCOPE)
endfunction()
