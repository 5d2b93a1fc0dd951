#pragma once

#include "DelayMemory.h"
#include "EngineDesign.h"
#include "Ramp.h"

#include <cstddef>
#include <limits>

namespace quorvane
{

class GlideSteps;

// The input stage: a DC blocker and the tone low-pass per channel, the predelay lines, and
// the early reflections read crosswise from both lines.
class InputStage
{
public:
    static constexpr int maxRun = design::maxRunFrames;

    // Sizes the lines for a rate (the only call that allocates) and clears everything.
    void prepare (double sampleRate);
    void reset() noexcept;

    // The tone low-pass's pole: aimed from frame j of a ramp interval at the tone the
    // setting will have at the next refresh (see Ramp), or set at once.
    void aimTone (float toneThen, int j) noexcept;
    void snapTone (float tone) noexcept;
    bool toneHolds() const noexcept { return tonePole.step == 0.0f; }

    // Up to maxRun frames, the first being frame `first` of the ramp interval: write(), then read().
    void process (const float* left, const float* right, const float* delaySamples, float gate, int first,
                  int count, float (*predelayed)[2], float (*early)[2]) noexcept;

    // Conditions each input pair of the run into the lines (gate 0 writes silence, for the
    // bypass); non-finite input is written as silence. `steps` (if any) take their next frame
    // in each frame's turn: their chain then runs beside the filters' chains instead of before
    // them.
    void write (const float* left, const float* right, float gate, int first, int count, GlideSteps* steps) noexcept;

    // Each frame's predelayed pair of the run just written, delaySamples[k] behind the sample
    // that frame wrote, and its early-reflection pair.
    void read (const float* delaySamples, int count, float (*predelayed)[2], float (*early)[2]) noexcept;

    std::size_t lineLength() const noexcept { return frames; }

private:
    float tonePoleFor (float tone) const noexcept;
    template <class Alongside>
    void writeFrames (const float* left, const float* right, float gate, int first, int count, Alongside alongside) noexcept;
    bool readHoldingInOnePass (std::size_t firstWrite, float d, int count, float (*predelayed)[2],
                               float (*early)[2]) noexcept;
    std::size_t laneOrigin (std::size_t firstWrite, int lane) const noexcept;
    // The position `samples` (at most the line's length) behind `position`, wrapped.
    std::size_t back (std::size_t position, std::size_t samples) const noexcept
    {
        return position >= samples ? position - samples : position + frames - samples;
    }
    // One lane of reads for a run, behind the positions from `origin` (frame 0's) on: with the
    // same delay d on every frame, or with frame k's delaySamples[k] + lag as it glides (the
    // gliding read hands a fast glide on to the moving one, which reads any delays).
    void readHolding (const float* line, std::size_t origin, float d, int count, float* out) const noexcept;
    void readGliding (const float* line, std::size_t origin, const float* delaySamples, float lag, int count,
                      float* out) const noexcept;
    void readMoving (const float* line, std::size_t origin, const float* delaySamples, float lag, int count,
                     float* out) const noexcept;
    // Frames from..to - 1 reading consecutive samples from `at` on, weighed by weightAt.
    template <class WeightAt>
    void readAlong (const float* line, std::size_t at, int from, int to, WeightAt weightAt, float* out) const noexcept;
    // Frames from..to - 1 of a gliding read, all `samples` whole samples behind.
    void readStretch (const float* line, std::size_t origin, std::size_t samples, const float* delaySamples,
                      float lag, int from, int to, float* out) const noexcept;

    float fs = 48000.0f;
    float dcPole = 0.0f;
    Ramp tonePole;
    float aimedTone = -1.0f; // the tone the pole's aim was computed for
    float toneAim = 0.0f;
    float inputPrev[2] {};
    float dcState[2] {};
    float toneState[2] {};

    // Each line has one guard sample after the end that mirrors the first, so an interpolated
    // read never wraps. Both advance together.
    DelayMemory lines[2];
    std::size_t frames = 0;
    std::size_t writeIndex = 0;
    std::size_t runStart = 0; // where the last write began
    // Lanes of the reads: 0 and 1 the predelay outputs (no extra lag), then the six taps.
    static constexpr int numLanes = 2 + design::numEarlyTaps;
    float laneLag[numLanes] {};
    // Each lane's read split into whole samples and the later sample's weight, for the delay
    // the reads held last (see readHoldingInOnePass).
    float splitDelay = std::numeric_limits<float>::quiet_NaN();
    std::size_t laneBehind[numLanes] {};
    float laneWeight[numLanes] {};
};

} // namespace quorvane
