# Cross build for 64-bit Windows with mingw-w64; test programs run under Wine.
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix thread variant of the compiler is used because its libstdc++ has
# std::thread, std::mutex and friends; everything is linked statically, so the
# executables need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QSM_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${QSM_MINGW_PREFIX}-gcc-posix ${QSM_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QSM_MINGW_PREFIX}-g++-posix ${QSM_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QSM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QSM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and gtest_discover_tests' listing at build time) run through
# Wine, in a Wine prefix of their own under the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wineprefix)

# Debian's GoogleTest packages hold Linux libraries only: build it from its
# sources with this compiler, right after project().
set(CMAKE_PROJECT_qsmrefine_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/googletest-from-source.cmake)
