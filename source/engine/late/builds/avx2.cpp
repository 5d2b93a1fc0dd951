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

// Four neighbouring samples of every line, as two pairs of samples per line: the lines' pairs
// gathered as 64-bit lanes, then split into the even and the odd samples.
VELL_ALWAYS_INLINE void readAround (const float* storage, const std::int32_t* at, V8& x0, V8& x1, V8& x2, V8& x3) noexcept
{
    const __m256i index = _mm256_load_si256 (reinterpret_cast<const __m256i*> (at));
    const __m128i low = _mm256_castsi256_si128 (index), high = _mm256_extracti128_si256 (index, 1);
    const __m128i two = _mm_set1_epi32 (2);
    const auto pairs = [storage] (__m128i i)
    { return _mm256_castsi256_ps (_mm256_i32gather_epi64 (reinterpret_cast<const long long*> (storage), i, 4)); };
    // Lines 0..3 and 4..7; within each 128-bit half the shuffle takes lines 0, 1, 4, 5, then
    // 2, 3, 6, 7, which the permutation puts back in order.
    const __m256 first0 = pairs (low), first4 = pairs (high);
    const __m256 second0 = pairs (_mm_add_epi32 (low, two)), second4 = pairs (_mm_add_epi32 (high, two));
    const auto even = [] (__m256 a, __m256 b)
    { return _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0))), _MM_SHUFFLE (3, 1, 2, 0))); };
    const auto odd = [] (__m256 a, __m256 b)
    { return _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1))), _MM_SHUFFLE (3, 1, 2, 0))); };
    x0 = even (first0, first4);
    x1 = odd (first0, first4);
    x2 = even (second0, second4);
    x3 = odd (second0, second4);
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
