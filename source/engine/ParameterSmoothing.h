#pragma once

#include "EngineDesign.h"

#include <algorithm>

namespace quorvane
{

// The values that glide toward the settings: the user's (in engine units, the pre-delay in
// samples) and the four of the voicing. Each is one lane of a row, so one frame's step of all
// of them is a few vector operations.
namespace glide
{
enum Index : int
{
    decay, predelaySamples, tone, focus, mix, lowCutHz, mudFreqHz, mudGainDb, highCutHz,
    sizeScale, diffusion, modDepthMs, earlyLevel,
    count
};

// The values whose effect reaches the audio through the grid of ControlClock: what they drive
// (the wet filters' coefficients, the band gains, the high split) is computed on the grid's
// frames and held or ramped between. The others are taken frame by frame, so while only they
// glide the grid has nothing to do.
constexpr bool isRefreshed (Index g) noexcept
{
    return g == decay || g == tone || g == sizeScale || g == lowCutHz || g == mudFreqHz || g == mudGainDb
           || g == highCutHz;
}
} // namespace glide

// One frame's values, a lane per glide::Index.
struct alignas (16) GlideRow
{
    static_assert (glide::count <= 16);
    float value[16];
    float operator[] (glide::Index g) const noexcept { return value[g]; }
};

// Every value glides toward its target with a one-pole step per frame (the smoothing time
// constant). A value that has arrived stays exactly where it is: a step of zero, or one too
// small to change it, leaves the same value every frame after.
class ParameterSmoothing
{
public:
    void prepare (double sampleRate) noexcept;

    // Targets from a limited parameter record; the current values are left alone. True when
    // the target of a refreshed value changed.
    bool setTargets (const VocalVerbParameters& p) noexcept;

    // Every value straight to its target.
    void snapToTargets() noexcept;

    // Steps every value `count` frames on; rows[k] holds the values after frame k's step.
    void advance (GlideRow* rows, int count) noexcept;

    // True once a frame's step moved no value: then none moves until a target changes, and
    // advance() need not be called (the rows would all equal the current values).
    bool holds() const noexcept { return still; }
    // The same for the refreshed values alone (glide::isRefreshed).
    bool refreshedHold() const noexcept { return refreshedStill; }

    // Where the values of `from` will be `frames` (0..rampFrames) frames later if the
    // targets stay.
    GlideRow ahead (const GlideRow& from, int frames) const noexcept;

    float current (glide::Index g) const noexcept { return now.value[g]; }
    float target (glide::Index g) const noexcept { return goal.value[g]; }

    // The voicing of an algorithm 0..numAlgorithms - 1 at a macro step 1..numMacroSteps (as the
    // engine's limits leave them).
    static design::Voicing voicingFor (int algorithm, int macroStep) noexcept;

private:
    float fs = 48000.0f;
    float step = 0.0f;
    float aheadFactor[design::rampFrames + 1] {}; // what is left of a distance after n steps
    GlideRow now {};
    GlideRow goal {};
    bool still = false;
    bool refreshedStill = false;

    // Whether the refreshed values of a and b are the same.
    static bool sameRefreshed (const GlideRow& a, const GlideRow& b) noexcept;
};

// The bypass fade: 1 plays the reverb, 0 bypasses it, gliding between with its own time constant.
class BypassFade
{
public:
    void prepare (double sampleRate) noexcept;
    void snapTo (bool bypassed) noexcept { level = bypassed ? 0.0f : 1.0f; }

    // The fade of each of `count` frames, moving toward bypassed or playing.
    void advance (bool bypassed, float* fade, int count) noexcept
    {
        const float target = bypassed ? 0.0f : 1.0f;
        int k = 0;
        for (; k < count; ++k)
        {
            const float next = level + (target - level) * step;
            if (next == level)
                break; // settled: no later step moves it either
            level = next;
            fade[k] = level;
        }
        std::fill (fade + k, fade + count, level);
    }

private:
    float step = 0.0f;
    float level = 1.0f;
};

} // namespace quorvane
