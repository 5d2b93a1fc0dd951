// The late network eight lines per vector with fused multiply-adds, for processors with AVX2
// and FMA. Compiled with those instruction sets, and only called where the processor has them.

#include "engine/Simd.h"
#include "engine/late/LateNetwork.h"

#if VELL_VECTOR_CODE
namespace quorvane
{
namespace
{
using V8 = simd::Vec<xsimd::fma3<xsimd::avx2>>;

// Four neighbouring samples of each line in one load; the first four lines in the low half,
// the next four in the high half, then a 4 x 4 transpose within each half.
VELL_ALWAYS_INLINE void readAround (const float* storage, const std::int32_t* at, V8& x0, V8& x1, V8& x2, V8& x3) noexcept
{
    const auto around = [&] (int n) { return _mm_loadu_ps (storage + at[n]); };
    const __m256 r0 = _mm256_insertf128_ps (_mm256_castps128_ps256 (around (0)), around (4), 1);
    const __m256 r1 = _mm256_insertf128_ps (_mm256_castps128_ps256 (around (1)), around (5), 1);
    const __m256 r2 = _mm256_insertf128_ps (_mm256_castps128_ps256 (around (2)), around (6), 1);
    const __m256 r3 = _mm256_insertf128_ps (_mm256_castps128_ps256 (around (3)), around (7), 1);
    const __m256 t0 = _mm256_unpacklo_ps (r0, r1), t1 = _mm256_unpackhi_ps (r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps (r2, r3), t3 = _mm256_unpackhi_ps (r2, r3);
    x0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
    x1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    x2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
    x3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
}

bool runsHere() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}
} // namespace
} // namespace quorvane

 #include "engine/late/FrameLoop.h"

VELL_LATE_NETWORK_BUILD (avx2, simd::Vec<xsimd::fma3<xsimd::avx2>>, runsHere)
#else
VELL_LATE_NETWORK_BUILD_ABSENT (avx2)
#endif
