#pragma once

#include "ControlClock.h"
#include "Diffuser.h"
#include "InputStage.h"
#include "late/LateNetwork.h"
#include "ParameterSmoothing.h"
#include "VocalVerbParameters.h"
#include "WetShaper.h"

#include <limits>

namespace quorvane
{

// A true-stereo vocal reverb: input conditioning, predelay, crosswise early reflections,
// all-pass diffusion, a 16-line modulated feedback delay network with three-band decay,
// wet filters and a vocal-focus ducker, mixed with the dry signal.
//
// Plain C++ with no framework types. Everything per sample runs in single precision; only the
// sample rate is a double. prepare() is the only call that allocates.
//
// The stages run over runs of frames, each stage over the whole run before the next. The
// smoothed values step every frame; what they drive through a transcendental function (filter
// coefficients, band gains) is refreshed every 16th frame, on a grid that counts frames since
// preparation, and ramps between refreshes; so any split of the audio into calls gives the
// very same samples.
class VocalVerbCore
{
public:
    using Build = LateNetwork::Build;

    VocalVerbCore() = default;
    VocalVerbCore (const VocalVerbCore&) = delete;
    VocalVerbCore& operator= (const VocalVerbCore&) = delete;

    // Fixes the sample rate (limited to 8..192 kHz), sizes every buffer, chooses the late
    // network's build, then reset().
    void prepare (double sampleRate);

    // Clears every buffer and filter, restarts the modulators, and snaps every smoothed value
    // to the stored parameters.
    void reset() noexcept;

    // The widest late-network build prepare() may choose (tests lower it to check each build
    // on one machine), and the one it chose.
    void limitBuild (Build widest) noexcept { widestBuild = widest; }
    Build build() const noexcept { return late.build(); }

    // Stores a parameter record, each value limited to its range, and sets the smoothing
    // targets. Never touches current values, buffers or filter states.
    void setParameters (const VocalVerbParameters& newParams) noexcept;

    // A run of stereo frames; the outputs may be the inputs (processing in place).
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numFrames) noexcept;

    // One stereo frame, the same as a run of one.
    void processSample (float xL, float xR, float& outL, float& outR) noexcept
    {
        process (&xL, &xR, &outL, &outR, 1);
    }

private:
    void runFrames (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                    const ControlClock::Run& run) noexcept;
    bool everythingHolds() const noexcept;
    void aimCoefficients (const GlideRow& now, int j) noexcept;

    VocalVerbParameters params;
    Build widestBuild = Build::avx512;
    float fs = 48000.0f;
    ControlClock clock;
    int playingAlgorithm = 0;  // the algorithm the late network's band gains are set for

    // The per-frame values the stages take, for the run at hand. While nothing glides they
    // hold the settled values and need no refill.
    struct FrameValues
    {
        alignas (16) float predelay[design::maxRunFrames];
        alignas (16) float focus[design::maxRunFrames];
        alignas (16) float mix[design::maxRunFrames];
        alignas (16) float size[design::maxRunFrames];
        alignas (16) float depth[design::maxRunFrames];
        alignas (16) float allpassGain[design::maxRunFrames];
        alignas (16) float earlyLevel[design::maxRunFrames];
        GlideRow filledFrom = unfilled(); // the values every entry holds, when all hold the same

        // A row equal to no other (NaN in every lane), so the next run fills the values.
        static GlideRow unfilled() noexcept
        {
            GlideRow r;
            for (auto& v : r.value)
                v = std::numeric_limits<float>::quiet_NaN();
            return r;
        }
    };
    static constexpr int frameValueGlides[] = { glide::predelaySamples, glide::focus, glide::mix, glide::sizeScale,
                                                glide::modDepthMs, glide::diffusion, glide::earlyLevel };
    void fillFrameValues (int k, const GlideRow& row) noexcept;
    FrameValues frame;

    ParameterSmoothing smoothing;
    BypassFade bypassFade;
    InputStage input;
    Diffuser diffuser;
    LateNetwork late;
    WetShaper wet;
};

} // namespace quorvane
