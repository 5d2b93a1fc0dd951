#pragma once

#include "engine/EngineDesign.h"

#include <array>
#include <cstddef>
#include <vector>

namespace quorvane::reference
{

// The engine written straight from its formulas, one transcendental call where the math has
// one, kept as the reference that the optimised quorvane::VocalVerbCore must match.
//
// A true-stereo vocal reverb: input conditioning, predelay, crosswise early reflections,
// all-pass diffusion, a 16-line modulated feedback delay network with three-band decay,
// wet filters and a vocal-focus ducker, mixed with the dry signal.
//
// Plain C++ with no framework types. Everything per sample runs in single precision;
// only the sample rate is a double. prepare() is the only call that allocates.
class VocalVerbCore
{
public:
    static constexpr int numLines = design::numLines;
    static constexpr int numAllpassStages = design::numAllpassStages;

    // One line of the late network. Move-only: two engines never share sample storage.
    struct Delay
    {
        std::vector<float> buffer;
        std::size_t writeIndex = 0;

        Delay() = default;
        Delay (Delay&&) noexcept = default;
        Delay& operator= (Delay&&) noexcept = default;
        Delay (const Delay&) = delete;
        Delay& operator= (const Delay&) = delete;
    };

    // One Schroeder all-pass diffusion stage; its delay is the whole buffer length.
    struct Allpass
    {
        std::vector<float> buffer;
        std::size_t index = 0;

        Allpass() = default;
        Allpass (Allpass&&) noexcept = default;
        Allpass& operator= (Allpass&&) noexcept = default;
        Allpass (const Allpass&) = delete;
        Allpass& operator= (const Allpass&) = delete;
    };

    // A value that glides toward its target with a one-pole step per frame.
    struct Smoothed
    {
        float current = 0.0f;
        float target = 0.0f;

        void snapTo (float v) noexcept { current = target = v; }
        void step (float k) noexcept { current += (target - current) * k; }
    };

    // The four values an algorithm and a macro step produce.
    using Voicing = design::Voicing;

    VocalVerbCore() = default;
    VocalVerbCore (const VocalVerbCore&) = delete;
    VocalVerbCore& operator= (const VocalVerbCore&) = delete;

    // Fixes the sample rate (limited to 8..192 kHz), sizes and clears every buffer,
    // restarts the modulators and snaps all smoothed values to the stored parameters.
    void prepare (double newSampleRate);

    // Stores and clamps a parameter record and sets the smoothing targets. Never touches
    // current values, buffers or filter states.
    void setParameters (const VocalVerbParameters& newParams) noexcept;

    // One stereo frame: dry in, mixed out.
    void processSample (float xL, float xR, float& outL, float& outR) noexcept;

    // The voicing of an algorithm (0..3, anything else plays as Vocal Plate) at macro step 1..10.
    static Voicing voicingFor (int algorithm, int macroStep) noexcept;

    // Sample counts for a rate, after limiting it to 8..192 kHz.
    static std::size_t lateLineLength (double sampleRate) noexcept;
    static std::size_t predelayLength (double sampleRate) noexcept;
    static std::size_t allpassLength (double sampleRate, int stage) noexcept;

    // Read access for tests and tools.
    double getSampleRate() const noexcept { return sampleRate; }
    const VocalVerbParameters& getParameters() const noexcept { return params; }
    const Smoothed& decay() const noexcept { return decaySmoothed; }
    const Smoothed& predelaySamples() const noexcept { return predelaySmoothed; }
    const Smoothed& mix() const noexcept { return mixSmoothed; }
    const Smoothed& sizeScale() const noexcept { return sizeScaleSmoothed; }
    const Smoothed& diffusion() const noexcept { return diffusionSmoothed; }
    const Smoothed& modDepthMs() const noexcept { return modDepthSmoothed; }
    const Smoothed& earlyLevel() const noexcept { return earlyLevelSmoothed; }
    const Smoothed& tone() const noexcept { return toneSmoothed; }
    const Smoothed& highCut() const noexcept { return highCutSmoothed; }
    float getEnvelope() const noexcept { return envelope; }
    float getEngage() const noexcept { return engage; }
    float getFocusGain() const noexcept { return focusGain; }
    const std::array<Delay, numLines>& getDelays() const noexcept { return delays; }
    const std::array<std::array<Allpass, numAllpassStages>, 2>& getAllpasses() const noexcept { return allpasses; }
    std::size_t getPredelayLength() const noexcept { return predelayLeft.size(); }
    float getLfoPhaseB (int line) const noexcept { return (float) lfoPhaseB[(std::size_t) line]; }

    // The last frame's intermediate signals, so each stage can be checked on its own.
    struct Taps
    {
        float predelayed[2];   // predelay outputs
        float early[2];        // early-reflection pair
        float diffused[2];     // all-pass outputs that feed the late network
        float late[2];         // late network outputs
        float wet[2];          // shaped wet signal, before the focus gain
    };
    const Taps& lastTaps() const noexcept { return taps; }

    struct WetCoefficients
    {
        float lowCut;   // high-pass pole
        float highCut;  // low-pass step
        float mud[5];   // b0, b1, b2, a1, a2 over a0
    };
    WetCoefficients wetCoefficients() const noexcept
    {
        return { lowCutCoeff, highCutCoeff, { mudCoeffs[0], mudCoeffs[1], mudCoeffs[2], mudCoeffs[3], mudCoeffs[4] } };
    }

    // The late network's band gains for line i at the current smoothed settings.
    struct BandGains { float low, mid, high; };
    BandGains bandGains (int line) const noexcept;

private:
    void snapSmoothedToParameters() noexcept;
    void updateWetFilterCoefficients() noexcept;
    void processInputStage (const float x[2]) noexcept;
    void processLateNetwork() noexcept;
    void processWetShaping() noexcept;

    double sampleRate = 48000.0;
    VocalVerbParameters params;

    // Per-rate constants, recomputed by prepare().
    float fs = 48000.0f;
    float smoothingStep = 0.0f;    // 45 ms one-pole step
    float engageStep = 0.0f;       // 120 ms one-pole step
    float attackStep = 0.0f;       // 4 ms envelope attack
    float releaseStep = 0.0f;      // 240 ms envelope release
    float dcPole = 0.0f;           // 35 Hz DC blocker
    float lowSplitPole = 0.0f;     // 340 Hz band split

    // Smoothed user values.
    Smoothed decaySmoothed, predelaySmoothed, toneSmoothed, focusSmoothed, mixSmoothed,
             lowCutSmoothed, mudFreqSmoothed, mudGainSmoothed, highCutSmoothed;
    // Smoothed voicing values.
    Smoothed sizeScaleSmoothed, diffusionSmoothed, modDepthSmoothed, earlyLevelSmoothed;
    int coefficientCounter = 0;

    // Input stage.
    float inputPrev[2] {};
    float dcState[2] {};
    float inputToneState[2] {};
    std::vector<float> predelayLeft, predelayRight;
    std::size_t predelayWriteLeft = 0, predelayWriteRight = 0;
    std::array<std::array<Allpass, numAllpassStages>, 2> allpasses;

    // Late network.
    std::array<Delay, numLines> delays;
    float lowSplitState[numLines] {};
    float highSplitState[numLines] {};
    // In double precision: a float phase near 1 cycle rounds each tiny step by up to a few
    // per cent, and the modulators would run at rates of their own.
    double lfoPhaseA[numLines] {};
    double lfoPhaseB[numLines] {};

    // Wet shaping.
    float lowCutCoeff = 0.0f;
    float highCutCoeff = 0.0f;
    float mudCoeffs[5] {}; // b0, b1, b2, a1, a2, divided by a0
    float lowCutPrevInput[2] {};
    float lowCutState[2] {};
    float mudState[2][4] {}; // x1, x2, y1, y2
    float highCutState[2] {};
    float envelope = 0.0f;
    float engage = 1.0f;
    float focusGain = 1.0f;

    Taps taps {};
};

} // namespace quorvane::reference
