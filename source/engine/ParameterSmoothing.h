#pragma once

#include "EngineDesign.h"

#include <algorithm>

namespace quorvane
{

// The values that glide toward the settings: the user's (in engine units, the pre-delay in
// samples) and the four of the voicing.
namespace glide
{
enum Index : int
{
    // Glided by the closed form of the step (see ParameterSmoothing).
    decay, tone, focus, mix, lowCutHz, mudFreqHz, mudGainDb, highCutHz,
    // Stepped frame by frame.
    predelaySamples, sizeScale, diffusion, modDepthMs, earlyLevel,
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

// The values that take the one-pole's step frame by frame, rounding and all: the pre-delay,
// where the glide's last fraction of a sample shows, and the voicing, whose size moves the
// lines' lengths (the others of the voicing move only with it). The rest glide by the closed
// form of the same step (see ParameterSmoothing), which any frame can evaluate without the
// frames before it. They come last, so each kind is one stretch of indices: the closed
// values are 0 .. numClosed - 1.
constexpr int numClosed = predelaySamples;
constexpr bool stepsFrameByFrame (Index g) noexcept { return g >= numClosed; }
// The stepped values take their steps side by side, a lane each of a batch this wide.
constexpr int steppedBatch = 8;
static_assert (count - numClosed <= steppedBatch);

// A set of values, a bit per Index.
using Lanes = unsigned;
template <typename Predicate>
constexpr Lanes lanesWhere (Predicate p) noexcept
{
    Lanes lanes = 0;
    for (int g = 0; g < count; ++g)
        lanes |= p ((Index) g) ? 1u << g : 0u;
    return lanes;
}
} // namespace glide

class GlideSteps;

// One frame's values, a lane per glide::Index.
struct alignas (16) GlideRow
{
    static_assert (glide::count <= 16);
    float value[16];
    float operator[] (glide::Index g) const noexcept { return value[g]; }
};

// A run's values, frame by frame, a row of frames per glide::Index: as the stages take them.
// A value that stands through the run (a bit of `standing`) fills frame 0 alone.
struct GlideRun
{
    alignas (16) float value[glide::count][design::maxRunFrames];
    glide::Lanes standing = 0;

    bool stands (glide::Index g) const noexcept { return ((standing >> g) & 1u) != 0; }
    // Value g on frame k.
    float at (glide::Index g, int k) const noexcept { return value[g][stands (g) ? 0 : k]; }

    // Every value on frame k.
    GlideRow frame (int k) const noexcept
    {
        GlideRow r {};
        for (int g = 0; g < glide::count; ++g)
            r.value[g] = value[g][k];
        return r;
    }
};

// Every value glides toward its target with a one-pole step per frame (the smoothing time
// constant). A value that has arrived stays exactly where it is: a step of zero, or one too
// small to change it, leaves the same value every frame after.
//
// Stepped frame by frame, each value's glide is a chain of three roundings a frame that must
// finish one after another, holding back the rest of every run while anything glides (3-5 %
// of the engine's time with one setting automated). So the values that tolerate the
// difference of a rounding (not glide::stepsFrameByFrame) take the closed form instead: n
// frames after an anchor a value stands at target + distance x (1 - step)^n, each frame its
// own product, a vector of frames at a time. The distance is anchored again
// every rampFrames (it shrinks by (1 - step)^rampFrames) and when a target changes, so the
// values depend only on the frames since the last change, never on how they were split into
// calls. On the anchor frames a value stops where the per-frame step would stop: once that
// step would leave it unchanged, it stays. The others (the pre-delay and the voicing, where a
// rounding is a fraction of a sample) keep the per-frame step, all in the lanes of one batch,
// and their chain can run beside another loop (beginRun, GlideSteps).
class ParameterSmoothing
{
public:
    void prepare (double sampleRate) noexcept;

    // Targets from a limited parameter record; the current values are left alone. True when
    // the target of a refreshed value changed.
    bool setTargets (const VocalVerbParameters& p) noexcept;

    // Every value straight to its target.
    void snapToTargets() noexcept;

    // Steps every value `count` (1..maxRunFrames) frames on; frame k of `run` holds the
    // values after frame k's step.
    void advance (GlideRun& run, int count) noexcept;

    // advance() in two parts, so that the chain of the frame-by-frame steps can run beside a
    // loop of the caller's: beginRun() fills the closed values' frames and every value's first
    // frame, and returns true while values stepped frame by frame glide, with `steps` to take
    // their other frames (see GlideSteps); endRun() completes the run once they are taken (or
    // at once when there were none).
    bool beginRun (GlideRun& run, int count, GlideSteps& steps) noexcept;
    void endRun (GlideRun& run, int count) noexcept;

    // True once no value moves: then none moves until a target changes, and advance() need not
    // be called (every frame would equal the current values).
    bool holds() const noexcept { return moving == 0; }
    // The same for the refreshed values alone (glide::isRefreshed).
    bool refreshedHold() const noexcept { return (moving & refreshedLanes) == 0; }

    // Where the values of `from` will be `frames` (0..rampFrames) frames later if the
    // targets stay. It reads nothing that advance() changes, so a run's aims are the same
    // however the run was split into calls.
    GlideRow ahead (const GlideRow& from, int frames) const noexcept;

    float current (glide::Index g) const noexcept { return now.value[g]; }
    float target (glide::Index g) const noexcept { return goal.value[g]; }

    // The voicing of an algorithm 0..numAlgorithms - 1 at a macro step 1..numMacroSteps (as the
    // engine's limits leave them).
    static design::Voicing voicingFor (int algorithm, int macroStep) noexcept;

private:
    using Lanes = glide::Lanes;
    static constexpr Lanes steppedLanes = glide::lanesWhere (glide::stepsFrameByFrame);
    static constexpr Lanes closedLanes = glide::lanesWhere ([] (glide::Index g) { return ! glide::stepsFrameByFrame (g); });
    static constexpr Lanes refreshedLanes = glide::lanesWhere (glide::isRefreshed);

    float fs = 48000.0f;
    float step = 0.0f;
    float leftAfter[design::rampFrames + 1] {}; // what is left of a distance after n steps
    GlideRow now {};
    // The stepped values' frames as the steps take them, a row of lanes per frame.
    alignas (16) float steppedFrames[design::maxRunFrames][glide::steppedBatch] {};
    GlideRow goal {};
    Lanes moving = 0; // the values still gliding

    // The closed form's state: a closed value stands at base + distance x leftAfter[sinceAnchor]
    // (base: its target while it glides, where it stopped once it stands).
    GlideRow base {};
    GlideRow distance {};
    int sinceAnchor = 0;

    // Where the per-frame step would leave value v: the closed values stop there.
    bool stepWouldStay (float v, float target) const noexcept { return v + (target - v) * step == v; }
    // Anchors the closed values at v (their value on this frame).
    void anchorClosed (const GlideRow& v) noexcept;
    void glideClosed (GlideRun& run, int count) noexcept;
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
