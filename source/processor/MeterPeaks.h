#pragma once

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace quorvane
{

// The largest magnitude among n samples, for the meters; a NaN sample is passed over, so one
// bad sample does not blank a meter. Called from the audio callback.
inline float peakMagnitude (const float* x, int n) noexcept
{
    int i = 0;
    float p = 0.0f;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 p4 = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
        p4 = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), magnitude), p4); // NaN gives the second operand
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, p4);
    p = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
#endif
    for (; i < n; ++i)
        p = std::max (p, std::abs (x[i])); // std::max keeps p when the sample is NaN
    return p;
}

} // namespace quorvane
