# Cross build of the Windows host with Debian's MinGW-w64: 64-bit Windows, the
# POSIX thread model (std::thread and std::mutex need it), and the compiler's own
# run-time libraries linked in, so vessamo.exe needs only system DLLs and the
# WebView2 loader.
#   cmake -S src -B build/windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VESSAMO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VESSAMO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESSAMO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VESSAMO_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VESSAMO_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VESSAMO_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${VESSAMO_MINGW_TRIPLE}-strip CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot only; programs (the embedder,
# wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VESSAMO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes libstdc++, libgcc and winpthread from their archives; system DLLs are
# still imported (MinGW's import libraries are archives too).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine (CTest prefixes each test command with it).
find_program(VESSAMO_WINE wine)
if(VESSAMO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VESSAMO_WINE})
endif()
