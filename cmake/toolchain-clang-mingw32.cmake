# Cross-build for 32-bit Windows with clang and lld, on the same mingw-w64
# headers and libraries as the g++ build (toolchain-mingw32.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
foreach(tool clang++ ld.lld i686-w64-mingw32-windres i686-w64-mingw32-g++)
    find_program(ORVANE_TOOL_${tool} ${tool})
    if(NOT ORVANE_TOOL_${tool})
        message(FATAL_ERROR "${tool} not found: the clang build needs Debian's clang, lld, "
            "binutils-mingw-w64-i686 and g++-mingw-w64-i686-win32 (scripts/deps.sh installs them)")
    endif()
endforeach()
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# llvm-ar comes with Debian's llvm package, not with clang: the archiver
# that ships beside windres does the same job.
set(CMAKE_AR i686-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB i686-w64-mingw32-ranlib CACHE FILEPATH "")
# mingw-w64's headers and import libraries only, never the host's; libgcc
# and libstdc++ from the mingw-w64 g++, whose folder name ("12-win32") clang
# does not recognise by itself.
set(CMAKE_SYSROOT /usr/i686-w64-mingw32)
execute_process(COMMAND i686-w64-mingw32-g++ -print-libgcc-file-name
    OUTPUT_VARIABLE ORVANE_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(ORVANE_GCC_LIB_DIR "${ORVANE_LIBGCC}" DIRECTORY)
# The same g++'s libstdc++ headers, for the test helpers that use them.
set(ORVANE_CXX_INCLUDE "${ORVANE_GCC_LIB_DIR}/include/c++")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${ORVANE_CXX_INCLUDE} -isystem ${ORVANE_CXX_INCLUDE}/i686-w64-mingw32 -isystem ${ORVANE_CXX_INCLUDE}/backward")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${ORVANE_GCC_LIB_DIR}")
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
