# Cross-compiling for 64-bit Windows on Debian with MinGW-w64 (package
# g++-mingw-w64-x86-64-posix). The posix thread model gives std::thread and
# std::mutex; the executables are linked statically (libgcc, libstdc++,
# winpthread), so they need no MinGW DLLs beside them. Test programs run
# under Wine, which ctest uses as the emulator.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SYLVADEX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SYLVADEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SYLVADEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SYLVADEX_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW tree only, never from the host's
# /usr; programs (wine, the build tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SYLVADEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The wide-character Windows API by default (CreateFile is CreateFileW):
# the program converts its UTF-8 paths to UTF-16 for every call.
set(CMAKE_C_FLAGS_INIT "-DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and add_test run the .exe files through Wine.
find_program(SYLVADEX_WINE wine)
if(SYLVADEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SYLVADEX_WINE})
endif()
