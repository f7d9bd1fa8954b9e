# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-thread
# variant, which has std::thread), and wine to run the programs: CTest starts
# every test program through it.
#
# Libraries built for Windows (libjpeg-turbo, libpng, Qt) are looked for under
# the folders listed in PIXTRIM_WINDOWS_PREFIX as well as the cross
# compiler's own tree (zlib). The compiler's runtime is linked in, unless
# PIXTRIM_WINDOWS_SHARED_RUNTIME is on: with Qt's DLLs, which use the runtime's
# DLLs, the programs use those too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PIXTRIM_WINDOWS_PREFIX PIXTRIM_WINDOWS_SHARED_RUNTIME)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
if(PIXTRIM_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${PIXTRIM_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only for the libraries found by name (libjpeg, libpng, zlib;
# zlib's import library libz.dll.a would need zlib1.dll beside the programs).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)

# libgcc, libstdc++ and winpthread linked in, so a program without Qt runs
# without any DLL beside it.
if(NOT PIXTRIM_WINDOWS_SHARED_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

find_program(PIXTRIM_WINE NAMES wine wine64)
if(PIXTRIM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PIXTRIM_WINE})
endif()
