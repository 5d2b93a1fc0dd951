#include "WetShaper.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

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
    // Each filter's coefficients only when its own settings moved: a sweep of one of them costs
    // one filter's transcendental functions, not all five.
    enum { lowCutInput, highCutInput, mudFreqInput, mudGainInput };
    const float inputs[4] = { lowCutHz, highCutHz, mudFreqHz, mudGainDb };
    const auto moved = [&] (int i) { return inputs[i] != filterInputs[i]; };

    if (moved (lowCutInput))
        coeffs.lowCut = math::onePolePole (lowCutHz, fs);

    if (moved (highCutInput))
    {
        const float highCorner = std::min (highCutHz, design::maxCornerOfRate * fs);
        coeffs.highCut = 1.0f - math::onePolePole (highCorner, fs);
        highCutKeep = 1.0f - coeffs.highCut;
    }

    if (moved (mudFreqInput) || moved (mudGainInput))
    {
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
    std::copy (std::begin (inputs), std::end (inputs), std::begin (filterInputs));
}

// The focus envelope and gain, frame by frame, in locals for the loop: the stores of the
// results could otherwise alias the members.
struct WetShaper::Focus
{
    float envelope, gain, lastAmount, lastFocus, attackStep, releaseStep;

    explicit Focus (const WetShaper& w) noexcept
        : envelope (w.level), gain (w.focusGain), lastAmount (w.focusInputs[0]), lastFocus (w.focusInputs[1]),
          attackStep (w.attackStep), releaseStep (w.releaseStep)
    {
    }

    void keepIn (WetShaper& w) const noexcept
    {
        w.level = envelope;
        w.focusGain = gain;
        w.focusInputs[0] = lastAmount;
        w.focusInputs[1] = lastFocus;
    }

    // One frame of the envelope; the focus amount it gives (0 .. 1).
    float amountAfter (float left, float right) noexcept
    {
        const float peak = std::max (std::abs (math::finiteOrZero (left)), std::abs (math::finiteOrZero (right)));
        // Both steps at once and the one that applies chosen after: the envelope's recursion is
        // then a multiply and an add long, not a comparison, a multiply and two adds.
        const float attacked = envelope * (1.0f - attackStep) + peak * attackStep;
        const float released = envelope * (1.0f - releaseStep) + peak * releaseStep;
        envelope = peak > envelope ? attacked : released;
        return std::min (std::max (design::focusThresholdInverse * envelope, 0.0f), 1.0f);
    }

    // The gains of a run whose amounts and focus settings are given, frame by frame. While the
    // input stays loud (the amount holds at 1) and the setting holds, the gain need not be
    // computed again; otherwise (a quieter input, whose amount follows the envelope, or a
    // moving setting) the run's gains are computed side by side.
    void gains (const float* amount, const float* focus, float* out, int count) noexcept
    {
        bool moved = false;
        for (int k = 0; k < count && ! moved; ++k)
            moved = amount[k] != (k == 0 ? lastAmount : amount[k - 1]) || focus[k] != (k == 0 ? lastFocus : focus[k - 1]);
        if (moved)
        {
            // Whole vectors straight from the frames; a last part vector through a padded copy.
            using V = simd::Narrow;
            constexpr int W = simd::lanes<V>;
            const auto gainsOf = [] (V f, V a) { return math::powerOfTen (V (-design::focusRangeDb) * f * a / V (20.0f)); };
            int k = 0;
            for (; k + W <= count; k += W)
                simd::storeUnaligned (out + k, gainsOf (simd::loadUnaligned<V> (focus + k), simd::loadUnaligned<V> (amount + k)));
            if (k < count)
            {
                alignas (16) float a[W] {}, f[W] {}, g[W];
                std::copy (amount + k, amount + count, a);
                std::copy (focus + k, focus + count, f);
                simd::store (g, gainsOf (simd::load<V> (f), simd::load<V> (a)));
                std::copy (g, g + (count - k), out + k);
            }
            gain = out[count - 1];
            lastAmount = amount[count - 1];
            lastFocus = focus[count - 1];
        }
        else
            std::fill (out, out + count, gain);
    }
};

namespace
{
// The filters' states for the lanes of V.
template <class V> struct Filters
{
    V state[WetShaper::numStates];
    V& operator[] (WetShaper::State s) noexcept { return state[s]; }
};

// One frame of the wet filters.
template <class V>
V shapeFrame (Filters<V>& f, V late, V early, V earlyLevel, const WetShaper::Coefficients& c, float highCutKeep) noexcept
{
    using S = WetShaper;

    // Low cut: one-pole high-pass, input difference first as in the DC blocker.
    const V w = V (design::wetGain) * (V (design::lateShare) * late + earlyLevel * early);
    const V y = V (c.lowCut) * (f[S::lowCut] + (w - f[S::lowCutPrevInput]));
    f[S::lowCutPrevInput] = w;
    f[S::lowCut] = y;

    // Mud cut: biquad, direct form I, the last output's term added last so the recursion is
    // one multiply and one add long.
    const V z = V (c.mud[0]) * y + V (c.mud[1]) * f[S::mudIn1] + V (c.mud[2]) * f[S::mudIn2]
                - V (c.mud[4]) * f[S::mudOut2] - V (c.mud[3]) * f[S::mudOut1];
    f[S::mudIn2] = f[S::mudIn1];
    f[S::mudIn1] = y;
    f[S::mudOut2] = f[S::mudOut1];
    f[S::mudOut1] = z;

    // High cut: one-pole low-pass, written as a weighted sum so that a dying tail is multiplied
    // down into the flush-to-zero range instead of stalling just above it (an update k (z - s)
    // smaller than the smallest normal float would be flushed).
    f[S::highCut] = V (highCutKeep) * f[S::highCut] + V (c.highCut) * z;
    return f[S::highCut];
}

// The states of lanes lane.. from the rows, and back.
// (Written as folds rather than loops, so the compiler keeps every state in a register.)
template <class V, std::size_t... row>
Filters<V> loadFilters (const float (*s)[4], int lane, std::index_sequence<row...>) noexcept
{
    return { { simd::loadUnaligned<V> (s[row] + lane)... } };
}

template <class V> Filters<V> loadFilters (const float (*s)[4], int lane) noexcept
{
    return loadFilters<V> (s, lane, std::make_index_sequence<WetShaper::numStates>());
}

template <class V, std::size_t... row>
void storeFilters (float (*s)[4], int lane, const Filters<V>& f, std::index_sequence<row...>) noexcept
{
    (simd::storeUnaligned (s[row] + lane, f.state[row]), ...);
}

template <class V> void storeFilters (float (*s)[4], int lane, const Filters<V>& f) noexcept
{
    storeFilters (s, lane, f, std::make_index_sequence<WetShaper::numStates>());
}
} // namespace

void WetShaper::process (const Run& run) noexcept
{
    // The engine's runs are never longer than design::maxRunFrames; longer ones (a test's) are
    // taken in such pieces, which gives the same samples.
    for (int first = 0; first < run.count; first += design::maxRunFrames)
        processPiece (run.piece (first, std::min (run.count - first, design::maxRunFrames)));
}

void WetShaper::processPiece (const Run& run) noexcept
{
    Focus focus (*this);
    alignas (16) float amount[design::maxRunFrames];
#if VELL_VECTOR_CODE
    // Both channels as the low lanes of one vector.
    auto f = loadFilters<simd::Narrow> (state, 0);
    for (int k = 0; k < run.count; ++k)
    {
        amount[k] = focus.amountAfter (run.dryLeft[k], run.dryRight[k]);
        simd::storePair (run.wet[k], shapeFrame (f, simd::loadPair (run.late[k]), simd::loadPair (run.early[k]),
                                                 simd::Narrow (run.earlyLevel[k]), coeffs, highCutKeep));
    }
    storeFilters (state, 0, f);
#else
    for (int c = 0; c < 2; ++c)
    {
        auto f = loadFilters<float> (state, c);
        for (int k = 0; k < run.count; ++k)
        {
            if (c == 0)
                amount[k] = focus.amountAfter (run.dryLeft[k], run.dryRight[k]);
            run.wet[k][c] = shapeFrame (f, run.late[k][c], run.early[k][c], run.earlyLevel[k], coeffs, highCutKeep);
        }
        storeFilters (state, c, f);
    }
#endif
    focus.gains (amount, run.focus, run.focusGain, run.count);
    focus.keepIn (*this);
}

} // namespace quorvane
