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
    // Four running maxima, so each maximum waits on the one four vectors back, not the last.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto peak = [magnitude] (const float* at, __m128 p4) // NaN gives the second operand
    { return _mm_max_ps (_mm_and_ps (_mm_loadu_ps (at), magnitude), p4); };
    __m128 a = _mm_setzero_ps(), b = a, c = a, d = a;
    for (; i + 16 <= n; i += 16)
    {
        a = peak (x + i, a);
        b = peak (x + i + 4, b);
        c = peak (x + i + 8, c);
        d = peak (x + i + 12, d);
    }
    for (; i + 4 <= n; i += 4)
        a = peak (x + i, a);
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, _mm_max_ps (_mm_max_ps (a, b), _mm_max_ps (c, d)));
    p = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
#endif
    for (; i < n; ++i)
        p = std::max (p, std::abs (x[i])); // std::max keeps p when the sample is NaN
    return p;
}

} // namespace quorvane
