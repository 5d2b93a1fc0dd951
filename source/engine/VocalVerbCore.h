#pragma once

#include "ControlClock.h"
#include "Diffuser.h"
#include "FrameValues.h"
#include "InputStage.h"
#include "late/LateNetwork.h"
#include "ParameterSmoothing.h"
#include "VocalVerbParameters.h"
#include "WetShaper.h"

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
// smoothed values step every frame; what they drive through a transcendental function is
// evaluated on a grid that counts frames since preparation: the wet filters' coefficients
// on every design::refreshFrames-th frame, held in between; the band gains, the high split and
// the input tone on every design::rampFrames-th frame and the modulators' swing on every
// design::swingFrames-th, both ramped in between (see ControlClock); so any split of the audio
// into calls gives the very same samples.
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
    bool refreshHolds() const noexcept;
    void shapeWet (const ControlClock::Run& run, const GlideRun& values, bool valuesMove, const WetShaper::Run& frames) noexcept;
    void aimCoefficients (const GlideRow& now, int j) noexcept;

    VocalVerbParameters params;
    Build widestBuild = Build::avx512;
    float fs = 48000.0f;
    ControlClock clock;
    int playingAlgorithm = 0;  // the algorithm the late network's band gains are set for

    FrameValues frame; // the values the stages take, for the run at hand

    ParameterSmoothing smoothing;
    BypassFade bypassFade;
    InputStage input;
    Diffuser diffuser;
    LateNetwork late;
    WetShaper wet;
};

} // namespace quorvane
