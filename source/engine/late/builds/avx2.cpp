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

// Sixteen frames of all sixteen lines: each group of eight lines over each eight frames turned
// from a vector per frame into a vector per line (an 8 x 8 transpose, in three rounds of
// shuffles), then one store per line and eight frames, in place of a store per sample.
VELL_ALWAYS_INLINE bool writeSixteenFrames (const LateNetworkState& s, std::size_t w, const V8* written) noexcept
{
    constexpr int W = simd::lanes<V8>, G = LateNetworkState::numLines / W; // lanes and vectors per frame
    static_assert (W == 8);
    for (int g = 0; g < G; ++g)
        for (int half = 0; half < 2; ++half)
        {
            __m256 r[8], t[8];
            for (int k = 0; k < 8; ++k)
                r[k] = written[(half * 8 + k) * G + g];
            for (int i = 0; i < 4; ++i)
            {
                t[2 * i] = _mm256_unpacklo_ps (r[2 * i], r[2 * i + 1]);
                t[2 * i + 1] = _mm256_unpackhi_ps (r[2 * i], r[2 * i + 1]);
            }
            for (int i = 0; i < 2; ++i)
            {
                r[4 * i] = _mm256_shuffle_ps (t[4 * i], t[4 * i + 2], _MM_SHUFFLE (1, 0, 1, 0));
                r[4 * i + 1] = _mm256_shuffle_ps (t[4 * i], t[4 * i + 2], _MM_SHUFFLE (3, 2, 3, 2));
                r[4 * i + 2] = _mm256_shuffle_ps (t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE (1, 0, 1, 0));
                r[4 * i + 3] = _mm256_shuffle_ps (t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE (3, 2, 3, 2));
            }
            for (int j = 0; j < 4; ++j)
            {
                t[j] = _mm256_permute2f128_ps (r[j], r[j + 4], 0x20);
                t[j + 4] = _mm256_permute2f128_ps (r[j], r[j + 4], 0x31);
            }
            for (int i = 0; i < 8; ++i) // t[i]: line g * W + i's eight frames
                _mm256_storeu_ps (s.storage + s.before[g * W + i] + 1 + w + half * W, t[i]);
        }
    return true;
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
