#pragma once

// The few vector operations the engine's templated DSP uses, for plain float and for
// xsimd batches, so one body of arithmetic serves every width.
//
// Rounding is chosen here, not by the compiler: the vector builds compile with
// -ffp-contract=off, so a multiply followed by an add is rounded twice unless the code asks
// for mulAdd(), which fuses where the instruction set has FMA and rounds twice where it has not.

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) && ! defined(VELL_NO_VECTOR_CODE)
 #define VELL_VECTOR_CODE 1
 // GCC 12's AVX-512 header starts some results from an undefined vector and warns about it.
 #if defined(__GNUC__) && ! defined(__clang__)
  #pragma GCC diagnostic push
  #pragma GCC diagnostic ignored "-Wuninitialized"
  #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
 #endif
 #include <xsimd/xsimd.hpp>
 #if defined(__GNUC__) && ! defined(__clang__)
  #pragma GCC diagnostic pop
 #endif
#else
 #define VELL_VECTOR_CODE 0
#endif

// For the small per-width pieces each frame loop calls several times a frame: a call there
// would cost more than the piece.
#if defined(__GNUC__) || defined(__clang__)
 #define VELL_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define VELL_ALWAYS_INLINE inline
#endif

namespace quorvane::simd
{
// Internal linkage: every instruction-set build compiles its own copy, so the linker can
// never hand code built for a narrower processor a copy built for a wider one.
namespace
{

// How many floats a V holds.
template <class V> constexpr int lanes = 1;

// ---- Plain float ----------------------------------------------------------------------------
// Aligned load of one vector's worth (for float, one value); V (x) broadcasts x.
template <class V> V load (const float* p) noexcept
{
    if constexpr (std::is_same_v<V, float>)
        return *p;
    else
        return V::load_aligned (p);
}

template <class V> V loadUnaligned (const float* p) noexcept
{
    if constexpr (std::is_same_v<V, float>)
        return *p;
    else
        return V::load_unaligned (p);
}

inline void storeUnaligned (float* p, float v) noexcept { *p = v; }
inline void store (float* p, float v) noexcept { *p = v; }
inline float mulAdd (float a, float b, float c) noexcept { return a * b + c; }
inline float mulSub (float a, float b, float c) noexcept { return a * b - c; }
inline float select (bool condition, float a, float b) noexcept { return condition ? a : b; }
inline float minOf (float a, float b) noexcept { return b < a ? b : a; }
inline float maxOf (float a, float b) noexcept { return a < b ? b : a; }
inline float reduceAdd (float v) noexcept { return v; }
// a's lanes and b's, alternating, from p on: a0 b0 a1 b1 ...
inline void storeInterleaved (float* p, float a, float b) noexcept
{
    p[0] = a;
    p[1] = b;
}
inline void storeIndices (float v, std::int32_t* out) noexcept { *out = (std::int32_t) v; }
// The same, each plus its lane's offset.
inline void storeIndices (float v, const std::int32_t* offset, std::int32_t* out) noexcept
{
    *out = (std::int32_t) v + *offset;
}

// Whether the lanes of `at` (as storeIndices() wrote them) are one run of neighbours.
template <class V> bool neighbours (const std::int32_t* at) noexcept
{
    if constexpr (std::is_same_v<V, float>)
    {
        (void) at;
        return true;
    }
#if VELL_VECTOR_CODE
    else
    {
        using I = xsimd::batch<std::int32_t, typename V::arch_type>;
        alignas (64) static constexpr std::int32_t iota[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
        return xsimd::all (I::load_aligned (at) == I (at[0]) + I::load_aligned (iota));
    }
#endif
}

// floor() without a library call; exact for any value a delay position or a phase can take.
inline float floorOf (float x) noexcept
{
    const float t = (float) (std::int32_t) x; // truncates toward zero
    return t - (float) (t > x);
}

// |x| with the sign of s.
inline float withSignOf (float x, float s) noexcept
{
    std::uint32_t bx, bs;
    std::memcpy (&bx, &x, sizeof x);
    std::memcpy (&bs, &s, sizeof s);
    bx = (bx & 0x7fffffffu) | (bs & 0x80000000u);
    float r;
    std::memcpy (&r, &bx, sizeof r);
    return r;
}

inline float absOf (float x) noexcept { return withSignOf (x, 0.0f); }

// 2^n for a whole n in the normal exponent range, from the exponent bits.
inline float powerOfTwo (float n) noexcept
{
    const auto bits = (std::uint32_t) ((std::int32_t) n + 127) << 23;
    float r;
    std::memcpy (&r, &bits, sizeof r);
    return r;
}

#if VELL_VECTOR_CODE
// ---- xsimd batches --------------------------------------------------------------------------
template <class A> using Vec = xsimd::batch<float, A>;
template <class A> constexpr int lanes<Vec<A>> = (int) Vec<A>::size;

// The width every x86-64 processor has, used outside the late network.
using Narrow = Vec<xsimd::sse2>;

// A left/right pair in the low two lanes (the others zero), and back.
inline Narrow loadPair (const float* p) noexcept
{
    return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p)));
}
inline void storePair (float* p, Narrow v) noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); }
inline void storeInterleaved (float* p, Narrow a, Narrow b) noexcept
{
    xsimd::zip_lo (a, b).store_unaligned (p);
    xsimd::zip_hi (a, b).store_unaligned (p + lanes<Narrow>);
}

template <class A> void store (float* p, Vec<A> v) noexcept { v.store_aligned (p); }
template <class A> void storeUnaligned (float* p, Vec<A> v) noexcept { v.store_unaligned (p); }

// xsimd 8.1 has no fused multiply-add for AVX-512 (it would round twice), and sums a
// 256-bit vector's lanes with two slow horizontal adds: those two steps use the instructions
// directly where the file is compiled for them.
template <class A> Vec<A> mulAdd (Vec<A> a, Vec<A> b, Vec<A> c) noexcept
{
#if defined(__AVX512F__)
    if constexpr (std::is_same_v<A, xsimd::avx512f>)
        return _mm512_fmadd_ps (a, b, c);
#endif
    return xsimd::fma (a, b, c);
}

template <class A> Vec<A> mulSub (Vec<A> a, Vec<A> b, Vec<A> c) noexcept
{
#if defined(__AVX512F__)
    if constexpr (std::is_same_v<A, xsimd::avx512f>)
        return _mm512_fmsub_ps (a, b, c);
#endif
    return xsimd::fms (a, b, c);
}
template <class A> Vec<A> select (xsimd::batch_bool<float, A> m, Vec<A> a, Vec<A> b) noexcept { return xsimd::select (m, a, b); }
template <class A> Vec<A> minOf (Vec<A> a, Vec<A> b) noexcept { return xsimd::min (a, b); }
template <class A> Vec<A> maxOf (Vec<A> a, Vec<A> b) noexcept { return xsimd::max (a, b); }
// The sum of the lanes, halving the vector each step: the same order of additions at every width.
template <class A> float reduceAdd (Vec<A> v) noexcept
{
#if defined(__AVX512F__)
    if constexpr (std::is_same_v<A, xsimd::avx512f>)
        return _mm512_reduce_add_ps (v);
#endif
#if defined(__AVX__)
    if constexpr (Vec<A>::size == 8)
    {
        const __m256 x = v;
        const __m128 quad = _mm_add_ps (_mm256_castps256_ps128 (x), _mm256_extractf128_ps (x, 1));
        return xsimd::hadd (xsimd::batch<float, xsimd::sse2> (quad));
    }
#endif
    return xsimd::hadd (v);
}
template <class A> Vec<A> absOf (Vec<A> x) noexcept { return xsimd::abs (x); }
template <class A> Vec<A> withSignOf (Vec<A> x, Vec<A> s) noexcept { return xsimd::abs (x) | xsimd::bitofsign (s); }

template <class A> void storeIndices (Vec<A> v, std::int32_t* out) noexcept
{
    xsimd::to_int (v).store_aligned (out); // truncates toward zero
}

template <class A> void storeIndices (Vec<A> v, const std::int32_t* offset, std::int32_t* out) noexcept
{
    (xsimd::to_int (v) + xsimd::batch<std::int32_t, A>::load_aligned (offset)).store_aligned (out);
}

template <class A> Vec<A> floorOf (Vec<A> x) noexcept
{
    if constexpr (std::is_same_v<A, xsimd::sse2>)
    {
        // SSE2 has no rounding instruction: truncate, then step down where that rounded up.
        const Vec<A> t = xsimd::to_float (xsimd::to_int (x));
        return t - xsimd::select (t > x, Vec<A> (1.0f), Vec<A> (0.0f));
    }
    else
        return xsimd::floor (x);
}

template <class A> Vec<A> powerOfTwo (Vec<A> n) noexcept
{
    return xsimd::bitwise_cast<Vec<A>> ((xsimd::to_int (n) + 127) << 23);
}
#else
using Narrow = float;
#endif

} // namespace
} // namespace quorvane::simd
