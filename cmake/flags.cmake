# Compile flags shared by every target: exact IEEE double arithmetic and fatal warnings.
#
# Results are specified to the last bit, so the compiler may neither fuse a*b+c
# into one rounding (-ffp-contract=off) nor reassociate (no -ffast-math / -Ofast),
# and doubles must live in SSE2 registers, never in x87 80-bit ones.
add_library(qsm_flags INTERFACE)
target_compile_options(qsm_flags INTERFACE
  -ffp-contract=off -fno-fast-math -msse2 -mfpmath=sse
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
  -Wdouble-promotion -Wmissing-declarations -Werror)

# GCC 12 at -O3 reports impossible overlapping copies inside std::string
# concatenation such as "text" + std::to_string(n) (a known false positive of
# -Wrestrict, GCC bug 105651).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qsm_flags INTERFACE -Wno-restrict)
endif()

# GCC for 64-bit Windows keeps the stack aligned to 16 bytes only, yet spills
# 32- and 64-byte vectors with aligned moves, which fault there. The assembler
# (binutils 2.38 or later) writes every aligned vector move as its unaligned
# form, which is as fast on aligned data.
if(WIN32)
  target_compile_options(qsm_flags INTERFACE -Wa,-muse-unaligned-vector-move)
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "64-bit targets only: 32-bit x86 risks x87 excess precision")
endif()

if(QSM_SANITIZE)
  target_compile_options(qsm_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(qsm_flags INTERFACE -fsanitize=address,undefined)
endif()

# ThreadSanitizer, for the eigenvalue routine's helper threads. -Wno-tsan: GCC
# warns that it cannot instrument atomic_thread_fence, which the test
# framework's headers use.
if(QSM_TSAN)
  target_compile_options(qsm_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  target_link_options(qsm_flags INTERFACE -fsanitize=thread)
endif()

# The kernel's tuning that tests and benchmarks set (numerics/jadiag_hooks.hpp)
# exists only in builds that have them: the program alone carries none of it.
if(QSM_TESTS OR QSM_BENCH)
  target_compile_definitions(qsm_flags INTERFACE QSM_TEST_HOOKS=1)
endif()
