# Cross build of the Windows x64 product with mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Tests and the build's own tools run under wine64, with a prefix of the
# build's own; scripts/test creates it and keeps one wineserver running for
# the whole test run. Debian keeps the 64-bit loader out of PATH.
find_program(NBX_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin
             DOC "The wine loader of 64-bit programs")
if(NOT NBX_WINE64)
  message(FATAL_ERROR "wine64 was not found: install wine64 (scripts/setup) or set NBX_WINE64")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all ${NBX_WINE64}
    CACHE STRING "" FORCE)
