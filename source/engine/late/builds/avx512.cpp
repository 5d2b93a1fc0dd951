// The late network with all sixteen lines in one vector, for processors with AVX-512.
// Compiled with that instruction set, and only called where the processor has it.

#include "engine/Simd.h"
#include "engine/late/LateNetwork.h"

#if VELL_VECTOR_CODE
namespace quorvane
{
namespace
{
using V16 = simd::Vec<xsimd::avx512f>;

// Four samples from each of lines j, j + 4, j + 8 and j + 12, one line per 128-bit quarter.
VELL_ALWAYS_INLINE __m512 fourQuarters (const float* storage, const std::int32_t* at, int j) noexcept
{
    const auto around = [&] (int n) { return _mm_loadu_ps (storage + at[n]); };
    __m512 v = _mm512_castps128_ps512 (around (j));
    v = _mm512_insertf32x4 (v, around (j + 4), 1);
    v = _mm512_insertf32x4 (v, around (j + 8), 2);
    return _mm512_insertf32x4 (v, around (j + 12), 3);
}

// Four neighbouring samples of every line: vector j holds lines j, j + 4, j + 8 and j + 12,
// then a 4 x 4 transpose within each quarter puts the lines back in order.
VELL_ALWAYS_INLINE void readAround (const float* storage, const std::int32_t* at, V16& x0, V16& x1, V16& x2, V16& x3) noexcept
{
    const __m512 r0 = fourQuarters (storage, at, 0), r1 = fourQuarters (storage, at, 1);
    const __m512 r2 = fourQuarters (storage, at, 2), r3 = fourQuarters (storage, at, 3);
    const __m512 t0 = _mm512_unpacklo_ps (r0, r1), t1 = _mm512_unpackhi_ps (r0, r1);
    const __m512 t2 = _mm512_unpacklo_ps (r2, r3), t3 = _mm512_unpackhi_ps (r2, r3);
    x0 = _mm512_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
    x1 = _mm512_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    x2 = _mm512_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
    x3 = _mm512_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
}

// All sixteen lines in one scatter.
VELL_ALWAYS_INLINE void writeLines (const LateNetworkState& s, std::ptrdiff_t position, const V16* written) noexcept
{
    const __m512i at = _mm512_add_epi32 (_mm512_load_si512 (s.before), _mm512_set1_epi32 ((std::int32_t) position + 1));
    _mm512_i32scatter_ps (s.storage, at, written[0], 4);
}
// Only on processors that also have VBMI2 (Ice Lake and later, Zen 4): the first AVX-512
// generations lower the core's clock for wide arithmetic, which would slow every other
// plug-in on the same core more than these sixteen lanes gain. The reads and the reduction
// use DQ; the rest of the file is compiled for AVX2 and FMA as well.
bool runsHere() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx512f")
           && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512vbmi2");
}
} // namespace
} // namespace quorvane

 #include "engine/late/FrameLoop.h"

VELL_LATE_NETWORK_BUILD (avx512, simd::Vec<xsimd::avx512f>, runsHere)
#else
VELL_LATE_NETWORK_BUILD_ABSENT (avx512)
#endif
