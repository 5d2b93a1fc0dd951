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
    for (int c = 0; c < 2; ++c)
    {
        lowCutPrevInput[c] = lowCutState[c] = highCutState[c] = 0.0f;
        mudIn1[c] = mudIn2[c] = mudOut1[c] = mudOut2[c] = 0.0f;
    }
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

void WetShaper::process (const float (*late)[2], const float (*early)[2], const float* earlyLevel, int count,
                         float (*wet)[2]) noexcept
{
    // The high cut is written as a weighted sum so that a dying tail is multiplied down into
    // the flush-to-zero range instead of stalling just above it (an update k (z - s) smaller
    // than the smallest normal float would be flushed).
    const float b0 = coeffs.mud[0], b1 = coeffs.mud[1], b2 = coeffs.mud[2], a1 = coeffs.mud[3], a2 = coeffs.mud[4];
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < 2; ++c)
        {
            const float w = design::wetGain * (design::lateShare * late[k][c] + earlyLevel[k] * early[k][c]);
            const float y = coeffs.lowCut * (lowCutState[c] + (w - lowCutPrevInput[c]));
            lowCutPrevInput[c] = w;
            lowCutState[c] = y;

            const float z = b0 * y + b1 * mudIn1[c] + b2 * mudIn2[c] - a1 * mudOut1[c] - a2 * mudOut2[c];
            mudIn2[c] = mudIn1[c];
            mudIn1[c] = y;
            mudOut2[c] = mudOut1[c];
            mudOut1[c] = z;

            highCutState[c] = highCutKeep * highCutState[c] + coeffs.highCut * z;
            wet[k][c] = highCutState[c];
        }
}

} // namespace quorvane
