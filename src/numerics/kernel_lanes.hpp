// Vector lanes of the pair visits: W doubles in a register, their loads and stores, and tiles turned across rows.
#pragma once

#include <cstdint>

#include "numerics/kernel_invariants.hpp"

#if defined(__GNUC__) && defined(__x86_64__)
// The wide path needs run-time dispatch on the processor. GCC for Windows does
// not align the stack for 32- and 64-byte vectors; the Windows build has the
// assembler turn aligned vector moves into unaligned ones (see flags.cmake),
// so its spills may sit at any 16-byte boundary.
#define QSM_WIDE_PATH 1
#else
#define QSM_WIDE_PATH 0
#endif

#define QSM_INLINE inline __attribute__((always_inline))

// Vector lanes keep the scalar operations of their elements: Invariant 2
// (kernel_invariants.hpp).
namespace numerics::kernel {

template <int W>
struct Lanes;

// V: W doubles in a register. Vectors are passed by reference only: by value,
// a 32-byte vector would change the calling convention of functions outside
// the wide path. Memory is read and written through U, which may sit at any
// 8-byte boundary and may alias the doubles it covers.
template <>
struct Lanes<2> {
  typedef double V __attribute__((vector_size(16)));
  typedef double U __attribute__((vector_size(16), aligned(8), may_alias));
  static QSM_INLINE void splat(V& v, double x) { v = V{x, x}; }
  // m[k] holds rows r, r+1 of column j+k; afterwards m[i] holds row r+i of
  // columns j, j+1. Its own inverse.
  static QSM_INLINE void transpose(V (&m)[2]) {
    const V r0 = __builtin_shufflevector(m[0], m[1], 0, 2);
    const V r1 = __builtin_shufflevector(m[0], m[1], 1, 3);
    m[0] = r0;
    m[1] = r1;
  }
};

template <>
struct Lanes<4> {
  typedef double V __attribute__((vector_size(32)));
  typedef double U __attribute__((vector_size(32), aligned(8), may_alias));
  static QSM_INLINE void splat(V& v, double x) { v = V{x, x, x, x}; }
};

template <>
struct Lanes<8> {
  typedef double V __attribute__((vector_size(64)));
  typedef double U __attribute__((vector_size(64), aligned(8), may_alias));
  static QSM_INLINE void splat(V& v, double x) { v = V{x, x, x, x, x, x, x, x}; }
};

// The most doubles one vector holds: the columns and the accumulators are
// padded for one such vector beyond the order.
constexpr std::int64_t widest_lanes = 8;
static_assert(sizeof(Lanes<widest_lanes>::V) == widest_lanes * sizeof(double), "the widest vector is Lanes<8>");

template <int W>
QSM_INLINE void load(typename Lanes<W>::V& v, const double* from) {
  v = *reinterpret_cast<const typename Lanes<W>::U*>(from);
}

template <int W>
QSM_INLINE void store(double* to, const typename Lanes<W>::V& v) {
  *reinterpret_cast<typename Lanes<W>::U*>(to) = v;
}

// A tile of W rows from r by W columns from j, as W vectors that each hold one
// row across the W columns, and back: values moved, never changed (Invariant 2).
template <int W>
struct Tile;

template <>
struct Tile<2> {
  using V = Lanes<2>::V;
  static QSM_INLINE void get(V (&m)[2], const double* at, std::int64_t lda) {
    load<2>(m[0], at);
    load<2>(m[1], at + lda);
    Lanes<2>::transpose(m);
  }
  static QSM_INLINE void put(double* at, std::int64_t lda, V (&m)[2]) {
    Lanes<2>::transpose(m);
    store<2>(at, m[0]);
    store<2>(at + lda, m[1]);
  }
};

// Half-width loads put columns j and j+2 side by side (the second half goes
// in through the load port), so that one interleave of two such vectors gives
// a row; the way back stores the halves separately. Half the shuffles of a
// transpose in registers.
template <>
struct Tile<4> {
  using V = Lanes<4>::V;
  using H = Lanes<2>::V;
  static QSM_INLINE void pair(V& v, const double* low, const double* high) {
    H l;
    H h;
    load<2>(l, low);
    load<2>(h, high);
    v = __builtin_shufflevector(l, h, 0, 1, 2, 3);
  }
  static QSM_INLINE void get(V (&m)[4], const double* at, std::int64_t lda) {
    for (std::int64_t half = 0; half < 4; half += 2) {
      V even;
      V odd;
      pair(even, at + half, at + 2 * lda + half);
      pair(odd, at + lda + half, at + 3 * lda + half);
      m[half] = __builtin_shufflevector(even, odd, 0, 4, 2, 6);
      m[half + 1] = __builtin_shufflevector(even, odd, 1, 5, 3, 7);
    }
  }
  static QSM_INLINE void put(double* at, std::int64_t lda, V (&m)[4]) {
    for (std::int64_t half = 0; half < 4; half += 2) {
      const V even = __builtin_shufflevector(m[half], m[half + 1], 0, 4, 2, 6);
      const V odd = __builtin_shufflevector(m[half], m[half + 1], 1, 5, 3, 7);
      const H even_low = __builtin_shufflevector(even, even, 0, 1);
      const H even_high = __builtin_shufflevector(even, even, 2, 3);
      const H odd_low = __builtin_shufflevector(odd, odd, 0, 1);
      const H odd_high = __builtin_shufflevector(odd, odd, 2, 3);
      store<2>(at + half, even_low);
      store<2>(at + 2 * lda + half, even_high);
      store<2>(at + lda + half, odd_low);
      store<2>(at + 3 * lda + half, odd_high);
    }
  }
};

}  // namespace numerics::kernel
