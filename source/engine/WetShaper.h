#pragma once

#include "EngineDesign.h"

namespace quorvane
{

// The wet path after the late network: the late / early blend, then per channel a low cut
// (one-pole high-pass), a mud cut (peaking biquad) and a high cut (one-pole low-pass); and
// vocal focus, which ducks the wet signal while the dry input is loud.
class WetShaper
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // The filter coefficients from the smoothed settings; nothing is computed when none moved.
    void setFilters (float lowCutHz, float highCutHz, float mudFreqHz, float mudGainDb) noexcept;
    // Whether the coefficients are those of these settings already.
    bool filtersAre (float lowCutHz, float highCutHz, float mudFreqHz, float mudGainDb) const noexcept
    {
        return lowCutHz == filterInputs[0] && highCutHz == filterInputs[1] && mudFreqHz == filterInputs[2]
               && mudGainDb == filterInputs[3];
    }

    // A run of frames: the late pair, the early pair, the early level, the dry input and the
    // focus amount of each frame in; each frame's shaped wet pair and focus gain out.
    struct Run
    {
        const float (*late)[2];
        const float (*early)[2];
        const float* earlyLevel;
        const float* dryLeft;
        const float* dryRight;
        const float* focus;
        int count;
        float (*wet)[2];
        float* focusGain;

        // Frames first .. first + n - 1 of this run.
        Run piece (int first, int n) const noexcept
        {
            return { late + first, early + first, earlyLevel + first, dryLeft + first, dryRight + first, focus + first,
                     n, wet + first, focusGain + first };
        }
    };

    // Shapes the wet pairs, and follows the dry input's peak (fast attack, slow release) for
    // each frame's focus gain at that frame's focus amount; non-finite input counts as silence.
    // The two are independent recursions, run in one loop so that their latencies overlap.
    void process (const Run& run) noexcept;

    struct Coefficients
    {
        float lowCut;   // high-pass pole
        float highCut;  // low-pass step
        float mud[5];   // b0, b1, b2, a1, a2 over a0
    };
    Coefficients coefficients() const noexcept { return coeffs; }
    float envelope() const noexcept { return level; }

    // The filters' states.
    enum State { lowCutPrevInput, lowCut, mudIn1, mudIn2, mudOut1, mudOut2, highCut, numStates };

private:
    struct Focus;
    void processPiece (const Run& run) noexcept; // at most design::maxRunFrames frames

    float fs = 48000.0f;
    float attackStep = 0.0f;
    float releaseStep = 0.0f;
    Coefficients coeffs {};
    float highCutKeep = 1.0f; // 1 - the high cut's step
    float filterInputs[4] { -1.0f, -1.0f, -1.0f, -1.0f };

    // The filters' states, each a row of [left, right] (and two lanes that ride along when
    // both channels run as one vector).
    alignas (16) float state[numStates][4] {};

    float level = 0.0f;        // the dry input's peak envelope
    float focusGain = 1.0f;
    float focusInputs[2] { -1.0f, -1.0f }; // the amount and setting the gain was computed from
};

} // namespace quorvane
