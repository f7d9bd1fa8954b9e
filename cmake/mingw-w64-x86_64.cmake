# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-thread
# variant, which has std::thread), a static runtime, and wine to run the
# programs: CTest starts every test program through it.
#
# Libraries built for Windows (libjpeg-turbo, libpng) are looked for under
# PIXTRIM_WINDOWS_PREFIX as well as the cross compiler's own tree (zlib).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PIXTRIM_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
if(PIXTRIM_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${PIXTRIM_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: the programs must run without any DLL beside them.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# libgcc, libstdc++ and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(PIXTRIM_WINE NAMES wine wine64)
if(PIXTRIM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PIXTRIM_WINE})
endif()
