# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 compilers, with
# Wine as the emulator so that ctest runs the test programs.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
#
# The -posix compilers use POSIX threads underneath and so provide
# std::mutex and std::thread, which GoogleTest needs; the default (win32
# threads) ones do not.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KIV_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KIV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KIV_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KIV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's run-time libraries (libgcc, libstdc++, winpthread) are
# linked in, so that the programs and the DLL run under Wine without copying
# the compiler's DLLs next to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Wine keeps its state in a prefix of its own inside the build tree (created
# on first use, which takes a while), quiet, and without offering to install
# its .NET and HTML components.
if(NOT DEFINED KIV_WINEPREFIX)
  set(KIV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()
find_program(KIV_WINE wine)
find_program(KIV_ENV env)
if(KIV_WINE AND KIV_ENV)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${KIV_ENV} WINEPREFIX=${KIV_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${KIV_WINE})
endif()
