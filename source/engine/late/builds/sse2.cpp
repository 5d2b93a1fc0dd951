// The late network four lines per vector, for every x86-64 processor.

#include "engine/Simd.h"
#include "engine/late/LateNetwork.h"

#if VELL_VECTOR_CODE
namespace quorvane
{
namespace
{
using V4 = simd::Vec<xsimd::sse2>;

// Four neighbouring samples of each line in one load, turned into one vector per neighbour.
VELL_ALWAYS_INLINE void readAround (const float* storage, const std::int32_t* at, V4& x0, V4& x1, V4& x2, V4& x3) noexcept
{
    __m128 r0 = _mm_loadu_ps (storage + at[0]);
    __m128 r1 = _mm_loadu_ps (storage + at[1]);
    __m128 r2 = _mm_loadu_ps (storage + at[2]);
    __m128 r3 = _mm_loadu_ps (storage + at[3]);
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    x0 = r0;
    x1 = r1;
    x2 = r2;
    x3 = r3;
}

// Sixteen frames of all sixteen lines: each group of four lines over each four frames turned
// from a vector per frame into a vector per line (a 4 x 4 transpose), then one store per line
// and four frames, in place of a store per sample.
VELL_ALWAYS_INLINE bool writeSixteenFrames (const LateNetworkState& s, std::size_t w, const V4* written) noexcept
{
    constexpr int W = simd::lanes<V4>, G = LateNetworkState::numLines / W; // lanes and vectors per frame
    static_assert (W == 4);
    for (int g = 0; g < G; ++g)
        for (int quarter = 0; quarter < 4; ++quarter)
        {
            const V4* frame = written + quarter * W * G + g;
            __m128 r0 = frame[0], r1 = frame[G], r2 = frame[2 * G], r3 = frame[3 * G];
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            float* const at = s.storage + 1 + w + quarter * W;
            _mm_storeu_ps (at + s.before[g * W], r0);
            _mm_storeu_ps (at + s.before[g * W + 1], r1);
            _mm_storeu_ps (at + s.before[g * W + 2], r2);
            _mm_storeu_ps (at + s.before[g * W + 3], r3);
        }
    return true;
}

// Every x86-64 processor has SSE2.
bool runsHere() noexcept { return true; }
} // namespace
} // namespace quorvane

 #include "engine/late/FrameLoop.h"

VELL_LATE_NETWORK_BUILD (sse2, simd::Vec<xsimd::sse2>, runsHere)
#else
VELL_LATE_NETWORK_BUILD_ABSENT (sse2)
#endif
