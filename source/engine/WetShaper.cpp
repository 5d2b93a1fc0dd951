#include "WetShaper.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorvane
{

void WetShaper::prepare (double sampleRate) noexcept
{
    fs = (float) design::limitRate (sampleRate);
    attackStep = math::onePoleStep (design::envelopeAttackSeconds, fs);
    releaseStep = math::onePoleStep (design::envelopeReleaseSeconds, fs);
    reset();
}

void WetShaper::reset() noexcept
{
    for (auto& row : state)
        std::fill (std::begin (row), std::end (row), 0.0f);
    std::fill (std::begin (filterInputs), std::end (filterInputs), -1.0f);
    level = 0.0f;
    focusGain = 1.0f;
    focusInputs[0] = focusInputs[1] = -1.0f;
}

void WetShaper::setFilters (float lowCutHz, float highCutHz, float mudFreqHz, float mudGainDb) noexcept
{
    const float inputs[4] = { lowCutHz, highCutHz, mudFreqHz, mudGainDb };
    if (std::equal (std::begin (inputs), std::end (inputs), std::begin (filterInputs)))
        return;
    std::copy (std::begin (inputs), std::end (inputs), std::begin (filterInputs));

    coeffs.lowCut = math::onePolePole (lowCutHz, fs);

    const float highCorner = std::min (highCutHz, design::maxCornerOfRate * fs);
    coeffs.highCut = 1.0f - math::onePolePole (highCorner, fs);
    highCutKeep = 1.0f - coeffs.highCut;

    // RBJ cookbook peaking EQ (alpha = sin (w0) / (2 Q)).
    const float f0 = std::min (mudFreqHz, design::maxCornerOfRate * fs);
    const float w0 = design::twoPi * f0 / fs;
    const float alpha = std::sin (w0) / (2.0f * design::mudQ);
    const float A = std::pow (10.0f, mudGainDb / 40.0f);
    const float a0 = 1.0f + alpha / A;
    const float cosW0 = std::cos (w0);
    coeffs.mud[0] = (1.0f + alpha * A) / a0;
    coeffs.mud[1] = -2.0f * cosW0 / a0;
    coeffs.mud[2] = (1.0f - alpha * A) / a0;
    coeffs.mud[3] = -2.0f * cosW0 / a0;
    coeffs.mud[4] = (1.0f - alpha / A) / a0;
}

void WetShaper::follow (const float* left, const float* right, const float* focus, int count, float* gain) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const float peak = std::max (std::abs (math::finiteOrZero (left[k])), std::abs (math::finiteOrZero (right[k])));
        level += (peak - level) * (peak > level ? attackStep : releaseStep);

        // While the input stays loud the amount holds at 1, and the gain need not be computed again.
        const float amount = std::min (std::max (design::focusThresholdInverse * level, 0.0f), 1.0f);
        if (amount != focusInputs[0] || focus[k] != focusInputs[1])
        {
            focusInputs[0] = amount;
            focusInputs[1] = focus[k];
            focusGain = math::powerOfTen (-design::focusRangeDb * focus[k] * amount / 20.0f);
        }
        gain[k] = focusGain;
    }
}

namespace
{
// One frame of the wet filters for the lanes of V, states in s[state][lane].
template <class V>
V shapeFrame (float (*s)[4], int lane, V late, V early, V earlyLevel, const WetShaper::Coefficients& c,
              float highCutKeep) noexcept
{
    const auto get = [&] (int row) { return simd::loadUnaligned<V> (s[row] + lane); };
    const auto put = [&] (int row, V v) { simd::storeUnaligned (s[row] + lane, v); };
    enum { lowCutPrevInput, lowCut, mudIn1, mudIn2, mudOut1, mudOut2, highCut };

    // Low cut: one-pole high-pass, input difference first as in the DC blocker.
    const V w = V (design::wetGain) * (V (design::lateShare) * late + earlyLevel * early);
    const V y = V (c.lowCut) * (get (lowCut) + (w - get (lowCutPrevInput)));
    put (lowCutPrevInput, w);
    put (lowCut, y);

    // Mud cut: biquad, direct form I.
    const V in1 = get (mudIn1), in2 = get (mudIn2), out1 = get (mudOut1), out2 = get (mudOut2);
    const V z = V (c.mud[0]) * y + V (c.mud[1]) * in1 + V (c.mud[2]) * in2 - V (c.mud[3]) * out1 - V (c.mud[4]) * out2;
    put (mudIn2, in1);
    put (mudIn1, y);
    put (mudOut2, out1);
    put (mudOut1, z);

    // High cut: one-pole low-pass, written as a weighted sum so that a dying tail is multiplied
    // down into the flush-to-zero range instead of stalling just above it (an update k (z - s)
    // smaller than the smallest normal float would be flushed).
    const V high = V (highCutKeep) * get (highCut) + V (c.highCut) * z;
    put (highCut, high);
    return high;
}
} // namespace

void WetShaper::process (const float (*late)[2], const float (*early)[2], const float* earlyLevel, int count,
                         float (*wet)[2]) noexcept
{
    for (int k = 0; k < count; ++k)
    {
#if VELL_VECTOR_CODE
        // Both channels as the low lanes of one vector.
        const auto high = shapeFrame (state, 0, simd::loadPair (late[k]), simd::loadPair (early[k]),
                                      simd::Narrow (earlyLevel[k]), coeffs, highCutKeep);
        simd::storePair (wet[k], high);
#else
        for (int c = 0; c < 2; ++c)
            wet[k][c] = shapeFrame (state, c, late[k][c], early[k][c], earlyLevel[k], coeffs, highCutKeep);
#endif
    }
}

} // namespace quorvane
