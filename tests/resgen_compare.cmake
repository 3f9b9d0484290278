# Runs the resource generator into OUT and fails unless it makes exactly the
# files committed in COMMITTED, byte for byte.
#   cmake -DRESGEN=<resgen> -DCOMMITTED=<dir> -DOUT=<dir> -P resgen_compare.cmake

cmake_minimum_required(VERSION 3.18)

foreach(var RESGEN COMMITTED OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "resgen_compare: -D${var}= is required")
    endif()
    get_filename_component(${var} "${${var}}" ABSOLUTE)
endforeach()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${RESGEN}" "${OUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "resgen_compare: ${RESGEN} failed (${result})")
endif()

file(GLOB committed_files RELATIVE "${COMMITTED}" "${COMMITTED}/*")
file(GLOB generated_files RELATIVE "${OUT}" "${OUT}/*")
list(SORT committed_files)
list(SORT generated_files)
if(NOT committed_files)
    message(FATAL_ERROR "resgen_compare: nothing committed in ${COMMITTED}")
endif()

set(problems "")
foreach(name IN LISTS generated_files)
    if(NOT name IN_LIST committed_files)
        string(APPEND problems "\n  ${name}: generated but not committed")
    endif()
endforeach()
foreach(name IN LISTS committed_files)
    if(NOT name IN_LIST generated_files)
        string(APPEND problems "\n  ${name}: committed but no longer generated")
        continue()
    endif()
    file(SHA256 "${COMMITTED}/${name}" committed_hash)
    file(SHA256 "${OUT}/${name}" generated_hash)
    if(NOT committed_hash STREQUAL generated_hash)
        string(APPEND problems "\n  ${name}: differs from a fresh run (${OUT}/${name})")
    endif()
endforeach()

if(problems)
    message(FATAL_ERROR "resgen_compare: res/generated is out of date; run resgen "
                        "into res/generated and commit the result:${problems}")
endif()
list(LENGTH generated_files count)
message(STATUS "resgen_compare: all ${count} files match ${COMMITTED}")
