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

// Four neighbouring samples of every line, as two pairs of samples per line: the lines' pairs
// gathered as 64-bit lanes, then split into the even and the odd samples.
VELL_ALWAYS_INLINE void readAround (const float* storage, const std::int32_t* at, V16& x0, V16& x1, V16& x2, V16& x3) noexcept
{
    const __m512i index = _mm512_load_si512 (at);
    const __m256i low = _mm512_castsi512_si256 (index), high = _mm512_extracti64x4_epi64 (index, 1);
    const __m256i two = _mm256_set1_epi32 (2);
    const auto pairs = [storage] (__m256i i) { return _mm512_castsi512_ps (_mm512_i32gather_epi64 (i, storage, 4)); };
    const __m512 first0 = pairs (low), first8 = pairs (high);                                              // x0 x1
    const __m512 second0 = pairs (_mm256_add_epi32 (low, two)), second8 = pairs (_mm256_add_epi32 (high, two)); // x2 x3
    const __m512i even = _mm512_setr_epi32 (0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32 (1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    x0 = _mm512_permutex2var_ps (first0, even, first8);
    x1 = _mm512_permutex2var_ps (first0, odd, first8);
    x2 = _mm512_permutex2var_ps (second0, even, second8);
    x3 = _mm512_permutex2var_ps (second0, odd, second8);
}

// All sixteen lines in one scatter.
VELL_ALWAYS_INLINE void writeLines (const LateNetworkState& s, std::ptrdiff_t position, const V16* written) noexcept
{
    const __m512i at = _mm512_add_epi32 (_mm512_load_si512 (s.before), _mm512_set1_epi32 ((std::int32_t) position + 1));
    _mm512_i32scatter_ps (s.storage, at, written[0], 4);
}
// Sixteen frames of all sixteen lines: turned from a vector per frame into a vector per line
// (a 16 x 16 transpose, in four rounds of shuffles), then one store per line. Each line's
// sixteen samples are neighbours, so this costs a fraction of sixteen scatters.
VELL_ALWAYS_INLINE bool writeSixteenFrames (const LateNetworkState& s, std::size_t w, const V16* written) noexcept
{
    static_assert (LateNetworkState::numLines == simd::lanes<V16>); // one vector per frame
    __m512 r[16], t[16];
    for (int k = 0; k < 16; ++k)
        r[k] = written[k];
    // Pairs of frames, then pairs of pairs, interleaved lane by lane...
    for (int i = 0; i < 8; ++i)
    {
        t[2 * i] = _mm512_unpacklo_ps (r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_ps (r[2 * i], r[2 * i + 1]);
    }
    const auto pd = [] (__m512 x) { return _mm512_castps_pd (x); };
    for (int i = 0; i < 4; ++i)
    {
        r[4 * i] = _mm512_castpd_ps (_mm512_unpacklo_pd (pd (t[4 * i]), pd (t[4 * i + 2])));
        r[4 * i + 1] = _mm512_castpd_ps (_mm512_unpackhi_pd (pd (t[4 * i]), pd (t[4 * i + 2])));
        r[4 * i + 2] = _mm512_castpd_ps (_mm512_unpacklo_pd (pd (t[4 * i + 1]), pd (t[4 * i + 3])));
        r[4 * i + 3] = _mm512_castpd_ps (_mm512_unpackhi_pd (pd (t[4 * i + 1]), pd (t[4 * i + 3])));
    }
    // ...then the 128-bit quarters gathered across them, twice.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j)
        {
            t[8 * i + j] = _mm512_shuffle_f32x4 (r[8 * i + j], r[8 * i + 4 + j], 0x88);
            t[8 * i + 4 + j] = _mm512_shuffle_f32x4 (r[8 * i + j], r[8 * i + 4 + j], 0xdd);
        }
    for (int j = 0; j < 8; ++j)
    {
        r[j] = _mm512_shuffle_f32x4 (t[j], t[j + 8], 0x88);
        r[j + 8] = _mm512_shuffle_f32x4 (t[j], t[j + 8], 0xdd);
    }
    for (int i = 0; i < 16; ++i) // r[i]: line i's sixteen frames
        _mm512_storeu_ps (s.storage + s.before[i] + 1 + w, r[i]);
    return true;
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
