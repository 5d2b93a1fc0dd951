#pragma once

#include "VocalVerbParameters.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Wider builds of the late network for processors with AVX2 and FMA, or AVX-512, chosen at run time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #define VELL_WIDE_VECTORS 1
 #define VELL_WIDE_TARGET __attribute__ ((target ("avx2,fma")))
 #define VELL_WIDEST_TARGET __attribute__ ((target ("avx512f,avx2,fma")))
#else
 #define VELL_WIDE_VECTORS 0
#endif

namespace quorvane
{

// A true-stereo vocal reverb: input conditioning, predelay, crosswise early reflections,
// all-pass diffusion, a 16-line modulated feedback delay network with three-band decay,
// wet filters and a vocal-focus ducker, mixed with the dry signal.
//
// Plain C++ with no framework types. Everything per sample runs in single precision; only
// the sample rate is a double. prepare() is the only call that allocates.
//
// Only what changes per sample is computed per sample: per-rate constants are set by
// prepare(), and the band gains, the tone and split poles and the wet filter coefficients
// are recomputed only when the smoothed values they depend on have moved. The line
// modulators are rotating phasors re-aimed with a polynomial sine, and the 16 lines are
// processed as vectors (SSE2 everywhere; AVX2 or AVX-512 chosen at run time where the
// processor has them). Once no value glides, process() runs the stages over up to 16
// frames at a time, with the very samples that frame-by-frame processing gives.
class VocalVerbCore
{
public:
    static constexpr int numLines = 16;
    static constexpr int numAllpassStages = 4;

    // One Schroeder all-pass diffusion stage for both channels, whose delays are equal: the
    // buffer holds left/right pairs, and the delay is its whole length in frames.
    struct Allpass
    {
        std::vector<float> buffer;
        std::size_t length = 0;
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

    // The four values an algorithm and a size step produce.
    struct Voicing
    {
        float earlyLevel;
        float modDepthMs;
        float diffusion;
        float sizeScale;
    };

    VocalVerbCore() = default;
    VocalVerbCore (const VocalVerbCore&) = delete;
    VocalVerbCore& operator= (const VocalVerbCore&) = delete;

    // Fixes the sample rate (limited to 8..192 kHz), sizes and clears every buffer,
    // restarts the modulators and snaps all smoothed values to the stored parameters.
    void prepare (double newSampleRate);

    // The builds of the late network: the portable one (SSE2 on x86-64), eight lines per
    // vector with AVX2 and FMA, all sixteen with AVX-512. prepare() picks the widest one that
    // the processor has, up to a limit that tests lower to check each build on one machine.
    enum class VectorBuild { portable, avx2, avx512 };
    void limitVectorBuild (VectorBuild widest) noexcept { widestAllowed = widest; }
    VectorBuild vectorBuild() const noexcept { return build; }

    // Stores and clamps a parameter record and sets the smoothing targets. Never touches
    // current values, buffers or filter states.
    void setParameters (const VocalVerbParameters& newParams) noexcept;

    // One stereo frame: dry in, mixed out.
    void processSample (float xL, float xR, float& outL, float& outR) noexcept;

    // A run of stereo frames; the outputs may be the inputs (processing in place).
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numFrames) noexcept;

    // The voicing of an algorithm (0..3, anything else plays as Vocal Plate) at size step 1..10.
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
    std::size_t getAllpassLength (int stage) const noexcept { return allpasses[(std::size_t) stage].length; }
    std::size_t getPredelayLength() const noexcept { return predelayFrames; }
    float getLfoPhaseB (int line) const noexcept { return lfoPhaseB[line]; }

    // The late lines: length, contents and write positions.
    std::size_t getLineLength() const noexcept { return lineLength; }
    float getLineSample (int line, std::size_t index) const noexcept { return lines[line][index]; }
    std::size_t getLineWriteIndex (int) const noexcept { return lineWrite; }
    const float* getLineStorage() const noexcept { return lineStorage.data(); }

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
    void updateLateNetworkCoefficients() noexcept;
    void stepSmoothing() noexcept;
    void runStages (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept;
    void conditionAndDelay (const float x[2]) noexcept;
    void readPredelay (const std::size_t* writeAt, int count, float (*predelayed)[2], float (*early)[2]) noexcept;
    void diffuse (float (*u)[2], int count) noexcept;
    void processLateNetwork (float inMid, float inSide) noexcept;
    void mixLines (float inMid, float inSide, float* written) noexcept;
#if VELL_WIDE_VECTORS
    VELL_WIDE_TARGET void runLateNetworkWide (const float* inMid, const float* inSide, float (*late)[2],
                                              int count) noexcept;
    VELL_WIDEST_TARGET void runLateNetworkWidest (const float* inMid, const float* inSide, float (*late)[2],
                                                  int count) noexcept;
#endif
    void processWetShaping (const float* late, const float* early) noexcept;
    void updateFocusGain() noexcept;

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
    alignas (64) float lfoStepA[numLines] {};   // modulator phase steps, cycles per frame
    alignas (64) float lfoStepB[numLines] {};
    alignas (64) float lfoOffsetB[numLines] {}; // cycles
    alignas (64) float nominalBase[numLines] {}; // base length in samples, before the size scale
    // The modulators' sines run as rotating phasors, re-aimed at their phases every 16 frames.
    alignas (64) float rotorSinA[numLines] {};
    alignas (64) float rotorCosA[numLines] {};
    alignas (64) float rotorSinB[numLines] {};
    alignas (64) float rotorCosB[numLines] {};
    alignas (64) float turnSinA[numLines] {};
    alignas (64) float turnCosA[numLines] {};
    alignas (64) float turnSinB[numLines] {};
    alignas (64) float turnCosB[numLines] {};
    int rotorAge = 0;
    VectorBuild widestAllowed = VectorBuild::avx512;
    VectorBuild build = VectorBuild::portable;
    bool settled = false; // no smoothed value moved in the last frame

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
    float toneCoeff = 0.0f;
    // The predelay lines, each with one guard sample after the end that mirrors the first,
    // so an interpolated read never wraps. Both advance together.
    std::vector<float> predelayLeft, predelayRight;
    std::size_t predelayFrames = 0;
    std::size_t predelayWrite = 0;
    alignas (16) float tapLagLanes[8] {}; // 0, 0, then the six early taps' lags in samples
    alignas (16) float tapWeightLanes[8] {}; // 0, 0, then the six early taps' weights
    std::array<Allpass, numAllpassStages> allpasses;

    // Late network. The 16 lines share one allocation, each with one guard sample before
    // and two after that mirror the other end, so a cubic read never wraps. Lines start at
    // staggered offsets so their write positions fall in different cache sets.
    std::vector<float> lineStorage;
    float* lines[numLines] {};
    alignas (64) std::int32_t lineOffsets[numLines] {}; // where each line's first sample sits in the storage
    std::size_t lineLength = 0;
    std::size_t lineWrite = 0; // the lines all advance together, so they share one position
    alignas (64) float lowSplitState[numLines] {};
    alignas (64) float highSplitState[numLines] {};
    alignas (64) float lfoPhaseA[numLines] {};
    alignas (64) float lfoPhaseB[numLines] {};
    alignas (64) float gainLow[numLines] {};
    alignas (64) float gainMid[numLines] {};
    alignas (64) float gainHigh[numLines] {};
    alignas (64) float signLeft[numLines] {};
    alignas (64) float signRight[numLines] {};
    alignas (64) float injectSide[numLines] {}; // +0.82 for even lines, -0.82 for odd
    float highSplitPole = 0.0f;
    // The inputs the cached late-network values were computed from.
    float cachedDecay = -1.0f, cachedTone = -1.0f, cachedSize = -1.0f;
    int cachedAlgorithm = -1;

    // Wet shaping.
    float lowCutCoeff = 0.0f;
    float highCutCoeff = 0.0f;
    float highCutKeep = 1.0f; // 1 - highCutCoeff
    float mudCoeffs[5] {}; // b0, b1, b2, a1, a2, divided by a0
    float cachedWetInputs[4] { -1.0f, -1.0f, -1.0f, -1.0f };
    // Filter states, each a left/right pair so both channels run side by side.
    alignas (8) float lowCutPrevInput[2] {};
    alignas (8) float lowCutState[2] {};
    alignas (8) float mudIn1[2] {}, mudIn2[2] {}, mudOut1[2] {}, mudOut2[2] {}; // the biquad's last inputs and outputs
    alignas (8) float highCutState[2] {};
    float focusInputs[2] { -1.0f, -1.0f }; // the focus amount and setting the focus gain was computed from
    float envelope = 0.0f;
    float engage = 1.0f;
    float focusGain = 1.0f;

    Taps taps {};
};

} // namespace quorvane
