# Windows x64 with Debian's mingw-w64 (the -posix compilers, which give
# std::thread). Programs built with it run here under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELTOR_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VELTOR_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTOR_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTOR_MINGW_HOST}-windres)

# The cross-built libraries: scripts/install-windows-deps.sh prints their
# folder, and scripts/test-windows.sh hands it on as VELTOR_MINGW_PREFIX.
if("$ENV{VELTOR_MINGW_PREFIX}" STREQUAL "")
  message(FATAL_ERROR "VELTOR_MINGW_PREFIX is not set: it names the folder that "
                      "scripts/install-windows-deps.sh prints (scripts/test-windows.sh sets it)")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VELTOR_MINGW_HOST} $ENV{VELTOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()

# One self-contained program: the compiler's own runtime linked in.
# The driver names some system libraries in mixed case; their links live
# beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -L$ENV{VELTOR_MINGW_PREFIX}/lib")
# The installer's action DLL links the same libraries, as self-contained.
set(CMAKE_SHARED_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -L$ENV{VELTOR_MINGW_PREFIX}/lib")
