#include "VocalVerbCore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace quorvane
{

namespace
{
constexpr float twoPi = 6.28318530717958647692f;

constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 192000.0;

double limitRate (double rate) noexcept
{
    // Also maps NaN to the lower limit.
    return rate >= minSampleRate ? std::min (rate, maxSampleRate) : minSampleRate;
}

float limit (float v, float lo, float hi) noexcept { return std::min (std::max (v, lo), hi); }

// A non-finite sample from upstream would poison every recursive state it reached.
float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

// One-pole step for a time constant in seconds: the value covers 1 - 1/e of a jump
// after timeConstant * fs frames.
float onePoleStep (float timeConstant, float fs) noexcept
{
    return 1.0f - std::exp (-1.0f / (timeConstant * fs));
}

// Voicing at size step 5, per algorithm: early level, modulation depth (ms), diffusion, size scale.
constexpr VocalVerbCore::Voicing voicingTable[4] = {
    { 0.09f, 0.70f, 0.91f, 0.82f }, // Vocal Plate
    { 0.22f, 0.45f, 0.75f, 0.68f }, // Chamber
    { 0.07f, 1.15f, 0.88f, 1.18f }, // Vocal Hall
    { 0.32f, 0.24f, 0.62f, 0.48f }, // Air
};

// Diffusion stage delays in milliseconds, shortest first.
constexpr float allpassMs[VocalVerbCore::numAllpassStages] = { 2.9f, 4.3f, 6.7f, 9.7f };

// Early-reflection taps: which predelay line, the lag in seconds, the output channel, the weight.
struct EarlyTap
{
    int line;
    float seconds;
    int output;
    float weight;
};
constexpr EarlyTap earlyTaps[6] = {
    { 0, 0.011f, 0, +0.58f },
    { 1, 0.027f, 0, -0.31f },
    { 0, 0.041f, 0, +0.18f },
    { 1, 0.013f, 1, +0.58f },
    { 0, 0.031f, 1, -0.31f },
    { 1, 0.047f, 1, +0.18f },
};

// The late lines: base length (ms), modulator rates A and B (Hz), signs in the late left and right sums.
struct LateLine
{
    float baseMs;
    float rateA;
    float rateB;
    float signLeft;
    float signRight;
};
constexpr LateLine lateLines[VocalVerbCore::numLines] = {
    {  31.1f, 0.071f, 0.019f, +1, -1 },
    {  36.7f, 0.083f, 0.023f, -1, +1 },
    {  41.9f, 0.097f, 0.027f, +1, +1 },
    {  47.3f, 0.109f, 0.031f, +1, -1 },
    {  53.9f, 0.127f, 0.037f, -1, +1 },
    {  59.3f, 0.139f, 0.041f, +1, +1 },
    {  67.1f, 0.157f, 0.047f, -1, +1 },
    {  73.7f, 0.173f, 0.053f, -1, -1 },
    {  79.9f, 0.191f, 0.059f, +1, -1 },
    {  89.3f, 0.211f, 0.067f, +1, +1 },
    {  97.1f, 0.229f, 0.073f, -1, +1 },
    { 107.9f, 0.251f, 0.079f, +1, -1 },
    { 113.3f, 0.269f, 0.089f, +1, +1 },
    { 121.7f, 0.293f, 0.097f, -1, -1 },
    { 131.9f, 0.317f, 0.107f, -1, +1 },
    { 142.3f, 0.347f, 0.113f, +1, -1 },
};

// Band decay scales relative to the mid band: the high band follows the tone control.
struct BandScales
{
    float high;
    float low;
};
BandScales bandScalesFor (int algorithm, float tone) noexcept
{
    switch (algorithm)
    {
        case 1:  return { 0.66f + 0.20f * tone, 1.02f }; // Chamber
        case 2:  return { 0.60f + 0.28f * tone, 1.16f }; // Vocal Hall
        case 3:  return { 0.42f + 0.22f * tone, 0.56f }; // Air
        default: return { 0.88f + 0.14f * tone, 0.78f }; // Vocal Plate
    }
}

// RT60 rule: a signal that passes a line of tau seconds once per trip falls 60 dB
// (a factor 10^-3) after rt seconds, so each trip multiplies it by 10^(-3 tau / rt).
float rt60Gain (float tau, float rt) noexcept
{
    return std::pow (10.0f, -3.0f * tau / rt);
}

// floor() without a library call (SSE2 has no rounding instruction of its own); exact for
// any value a delay position or a phase can take.
inline float floorFast (float x) noexcept
{
    const float t = (float) (int) x; // truncates toward zero
    return t - (float) (t > x);
}

// Linear interpolation in a circular line of the given length; p may be negative, but never
// by more than one length.
float readLinear (const float* line, std::size_t length, float p) noexcept
{
    if (p < 0.0f)
        p += (float) length;
    const float base = floorFast (p);
    std::size_t i0 = (std::size_t) base;
    if (i0 >= length)
        i0 -= length;
    const std::size_t i1 = (i0 + 1 == length) ? 0 : i0 + 1;
    return line[i0] + (line[i1] - line[i0]) * (p - base);
}

#if ! defined(__SSE2__)
// sin (2 pi x) for any x, in cycles: reduced to a quarter turn, then the Taylor series to
// the 11th power, whose error on a quarter turn is below 6e-8.
inline float sineOfCycles (float x) noexcept
{
    const float r = x - floorFast (x + 0.5f);       // -0.5 .. 0.5 cycles
    const float a = std::fabs (r);
    const float folded = std::copysign (0.5f - a, r); // sin (pi - t) = sin t
    const float t = twoPi * (a > 0.25f ? folded : r);
    const float t2 = t * t;
    return t * (1.0f + t2 * (-1.6666667e-1f + t2 * (8.3333333e-3f + t2 * (-1.9841270e-4f
               + t2 * (2.7557319e-6f + t2 * -2.5052108e-8f)))));
}
#endif

// 10^x for x in -0.4 .. 0: 2^y = 2^n 2^f with |f| <= 0.5 and 2^f from its Taylor series to the
// 6th power (relative error below 2e-7).
inline float powerOfTen (float x) noexcept
{
    const float y = x * 3.3219281f; // log2 (10)
    const float n = floorFast (y + 0.5f);
    const float f = (y - n) * 0.6931472f; // f ln 2
    const float p = 1.0f + f * (1.0f + f * (0.5f + f * (1.6666667e-1f + f * (4.1666668e-2f
                     + f * (8.3333338e-3f + f * 1.3888889e-3f)))));
    // 2^n for the small whole n here, built from the exponent bits.
    const auto bits = (std::uint32_t) ((int) n + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}


// The modulated delay of every line for this frame, and the modulator phases advanced.
// The lines' delays swing around their nominal lengths by a blend of two slow sines.
#if defined(__SSE2__)
// Four lines at a time, the same steps as sineOfCycles() and floorFast().
inline __m128 floorFast4 (__m128 x) noexcept
{
    const __m128 t = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x));
    return _mm_sub_ps (t, _mm_and_ps (_mm_cmpgt_ps (t, x), _mm_set1_ps (1.0f)));
}

inline __m128 sineOfCycles4 (__m128 x) noexcept
{
    const __m128 signMask = _mm_set1_ps (-0.0f);
    const __m128 r = _mm_sub_ps (x, floorFast4 (_mm_add_ps (x, _mm_set1_ps (0.5f))));
    const __m128 a = _mm_andnot_ps (signMask, r);
    const __m128 folded = _mm_or_ps (_mm_sub_ps (_mm_set1_ps (0.5f), a), _mm_and_ps (signMask, r));
    const __m128 useFolded = _mm_cmpgt_ps (a, _mm_set1_ps (0.25f));
    const __m128 q = _mm_or_ps (_mm_and_ps (useFolded, folded), _mm_andnot_ps (useFolded, r));
    const __m128 t = _mm_mul_ps (_mm_set1_ps (twoPi), q);
    const __m128 t2 = _mm_mul_ps (t, t);
    __m128 p = _mm_set1_ps (-2.5052108e-8f);
    p = _mm_add_ps (_mm_mul_ps (p, t2), _mm_set1_ps (2.7557319e-6f));
    p = _mm_add_ps (_mm_mul_ps (p, t2), _mm_set1_ps (-1.9841270e-4f));
    p = _mm_add_ps (_mm_mul_ps (p, t2), _mm_set1_ps (8.3333333e-3f));
    p = _mm_add_ps (_mm_mul_ps (p, t2), _mm_set1_ps (-1.6666667e-1f));
    p = _mm_add_ps (_mm_mul_ps (p, t2), _mm_set1_ps (1.0f));
    return _mm_mul_ps (t, p);
}

inline __m128 wrapPhase4 (__m128 phase) noexcept
{
    return _mm_sub_ps (phase, _mm_and_ps (_mm_cmpge_ps (phase, _mm_set1_ps (1.0f)), _mm_set1_ps (1.0f)));
}
#endif

// The sines of the two modulators of every line: rotating phasors (one complex multiply per
// frame), re-aimed at the true phases every 16 frames so rounding cannot drift.
struct Rotors
{
    float* sinA;
    float* cosA;
    float* sinB;
    float* cosB;
    const float* turnSinA;
    const float* turnCosA;
    const float* turnSinB;
    const float* turnCosB;
};

void modulatedDelays (float* delays, float* phaseA, float* phaseB, const float* stepA, const float* stepB,
                      const float* offsetB, const float* nominalBase, float size, float depthSamples,
                      float maxDelay, const Rotors& rotors, bool reaim) noexcept
{
#if defined(__SSE2__)
    const __m128 quarter = _mm_set1_ps (0.25f);
    for (int i = 0; i < 16; i += 4)
    {
        const __m128 a = _mm_load_ps (phaseA + i);
        const __m128 b = _mm_load_ps (phaseB + i);
        __m128 sinA, cosA, sinB, cosB;
        if (reaim)
        {
            const __m128 shiftedB = _mm_add_ps (b, _mm_load_ps (offsetB + i));
            sinA = sineOfCycles4 (a);
            cosA = sineOfCycles4 (_mm_add_ps (a, quarter));
            sinB = sineOfCycles4 (shiftedB);
            cosB = sineOfCycles4 (_mm_add_ps (shiftedB, quarter));
        }
        else
        {
            sinA = _mm_load_ps (rotors.sinA + i);
            cosA = _mm_load_ps (rotors.cosA + i);
            sinB = _mm_load_ps (rotors.sinB + i);
            cosB = _mm_load_ps (rotors.cosB + i);
        }

        const __m128 modulation = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.72f), sinA),
                                                          _mm_mul_ps (_mm_set1_ps (0.28f), sinB)),
                                              _mm_set1_ps (depthSamples));
        const __m128 d = _mm_add_ps (_mm_mul_ps (_mm_load_ps (nominalBase + i), _mm_set1_ps (size)), modulation);
        _mm_store_ps (delays + i, _mm_max_ps (_mm_min_ps (d, _mm_set1_ps (maxDelay)), _mm_set1_ps (2.0f)));

        // One frame on: rotate each phasor by its step, and advance the phases.
        const __m128 tsA = _mm_load_ps (rotors.turnSinA + i), tcA = _mm_load_ps (rotors.turnCosA + i);
        const __m128 tsB = _mm_load_ps (rotors.turnSinB + i), tcB = _mm_load_ps (rotors.turnCosB + i);
        _mm_store_ps (rotors.sinA + i, _mm_add_ps (_mm_mul_ps (sinA, tcA), _mm_mul_ps (cosA, tsA)));
        _mm_store_ps (rotors.cosA + i, _mm_sub_ps (_mm_mul_ps (cosA, tcA), _mm_mul_ps (sinA, tsA)));
        _mm_store_ps (rotors.sinB + i, _mm_add_ps (_mm_mul_ps (sinB, tcB), _mm_mul_ps (cosB, tsB)));
        _mm_store_ps (rotors.cosB + i, _mm_sub_ps (_mm_mul_ps (cosB, tcB), _mm_mul_ps (sinB, tsB)));
        _mm_store_ps (phaseA + i, wrapPhase4 (_mm_add_ps (a, _mm_load_ps (stepA + i))));
        _mm_store_ps (phaseB + i, wrapPhase4 (_mm_add_ps (b, _mm_load_ps (stepB + i))));
    }
#else
    (void) rotors;
    (void) reaim;
    for (int i = 0; i < 16; ++i)
    {
        const float modulation = (0.72f * sineOfCycles (phaseA[i]) + 0.28f * sineOfCycles (phaseB[i] + offsetB[i]))
                                 * depthSamples;
        delays[i] = std::max (std::min (nominalBase[i] * size + modulation, maxDelay), 2.0f);
        const float a = phaseA[i] + stepA[i];
        phaseA[i] = a - (float) (a >= 1.0f);
        const float b = phaseB[i] + stepB[i];
        phaseB[i] = b - (float) (b >= 1.0f);
    }
#endif
}

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
 #define VELL_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define VELL_VECTOR_CLONES
#endif

// The per-line arithmetic of one frame: cubic reads, band split, band gains and outputs.
// Plain loops over the 16 lines that the compiler turns into vector code; an AVX2 variant
// is picked at load time where the processor supports it.
struct LineFrame
{
    alignas (32) float x0[16], x1[16], x2[16], x3[16], frac[16];
    alignas (32) float feedback[16], output[16];
};

VELL_VECTOR_CLONES
void shapeLines (LineFrame& frame, float* __restrict highState, float* __restrict lowState,
                 const float* __restrict gainLow, const float* __restrict gainMid, const float* __restrict gainHigh,
                 float highPole, float lowPole, float highShare) noexcept
{
    for (int i = 0; i < 16; ++i)
    {
        const float x0 = frame.x0[i], x1 = frame.x1[i], x2 = frame.x2[i], x3 = frame.x3[i], f = frame.frac[i];

        // Catmull-Rom cubic through x0..x3, evaluated between x1 and x2.
        const float c1 = 0.5f * (x2 - x0);
        const float c2 = x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3;
        const float c3 = 0.5f * (x3 - x0) + 1.5f * (x1 - x2);
        const float y = ((c3 * f + c2) * f + c1) * f + x1;

        // Three bands from two one-pole low-passes.
        const float h = (1.0f - highPole) * y + highPole * highState[i];
        const float l = (1.0f - lowPole) * y + lowPole * lowState[i];
        highState[i] = h;
        lowState[i] = l;
        const float high = y - h;
        const float mid = h - l;

        frame.feedback[i] = gainLow[i] * l + gainMid[i] * mid + gainHigh[i] * high;
        frame.output[i] = h + highShare * high;
    }
}
} // namespace


std::size_t VocalVerbCore::lateLineLength (double rate) noexcept
{
    return (std::size_t) std::floor (0.19 * limitRate (rate)) + 8;
}

std::size_t VocalVerbCore::predelayLength (double rate) noexcept
{
    return (std::size_t) std::floor (0.26 * limitRate (rate)) + 8;
}

std::size_t VocalVerbCore::allpassLength (double rate, int stage) noexcept
{
    return (std::size_t) std::floor (limitRate (rate) * (double) allpassMs[stage] * 0.001) + 3;
}

VocalVerbCore::Voicing VocalVerbCore::voicingFor (int algorithm, int macroStep) noexcept
{
    const auto& v = voicingTable[(algorithm >= 0 && algorithm <= 3) ? algorithm : 0];
    const int s = std::min (std::max (macroStep, 1), 10);

    // Steps above 5 grow the space, steps below shrink it, each with its own slopes.
    const bool grows = s >= 5;
    const float r = grows ? (float) (s - 5) / 5.0f : (float) (s - 5) * 0.25f;
    const float earlySlope = grows ? 0.28f : 0.30f;
    const float modSlope = grows ? 0.42f : 0.34f;
    const float diffusionSlope = grows ? 0.06f : 0.10f;
    const float sizeSlope = grows ? 0.24f : 0.20f;

    return { limit (v.earlyLevel * (1.0f - earlySlope * r), 0.04f, 0.40f),
             limit (v.modDepthMs * (1.0f + modSlope * r), 0.12f, 1.62f),
             limit (v.diffusion + diffusionSlope * r, 0.48f, 0.97f),
             limit (v.sizeScale * (1.0f + sizeSlope * r), 0.36f, 1.46f) };
}

void VocalVerbCore::setParameters (const VocalVerbParameters& newParams) noexcept
{
    params = newParams;
    params.decaySeconds = limit (params.decaySeconds, 0.35f, 9.0f);
    params.predelayMs = limit (params.predelayMs, 0.0f, 180.0f);
    params.tone = limit (params.tone, 0.0f, 1.0f);
    params.focus = limit (params.focus, 0.0f, 1.0f);
    params.mix = limit (params.mix, 0.0f, 1.0f);
    params.lowCutHz = limit (params.lowCutHz, 40.0f, 400.0f);
    params.mudFreqHz = limit (params.mudFreqHz, 150.0f, 1200.0f);
    params.mudGainDb = limit (params.mudGainDb, -9.0f, 0.0f);
    params.highCutHz = limit (params.highCutHz, 3000.0f, 20000.0f);
    params.macro = std::min (std::max (params.macro, 1), 10);

    decaySmoothed.target = params.decaySeconds;
    predelaySmoothed.target = fs * (params.predelayMs * 0.001f);
    toneSmoothed.target = params.tone;
    focusSmoothed.target = params.focus;
    mixSmoothed.target = params.mix;
    lowCutSmoothed.target = params.lowCutHz;
    mudFreqSmoothed.target = params.mudFreqHz;
    mudGainSmoothed.target = params.mudGainDb;
    highCutSmoothed.target = params.highCutHz;

    const auto v = voicingFor (params.algorithm, params.macro);
    earlyLevelSmoothed.target = v.earlyLevel;
    modDepthSmoothed.target = v.modDepthMs;
    diffusionSmoothed.target = v.diffusion;
    sizeScaleSmoothed.target = v.sizeScale;
    settled = false;
}

void VocalVerbCore::prepare (double newSampleRate)
{
    sampleRate = limitRate (newSampleRate);
    fs = (float) sampleRate;

    // Per-rate constants.
    smoothingStep = onePoleStep (0.045f, fs);
    engageStep = onePoleStep (0.12f, fs);
    attackStep = onePoleStep (0.004f, fs);
    releaseStep = onePoleStep (0.24f, fs);
    dcPole = std::exp (-twoPi * 35.0f / fs);
    lowSplitPole = std::exp (-twoPi * 340.0f / fs);
    for (int t = 0; t < 6; ++t)
        tapLags[t] = earlyTaps[t].seconds * fs;
    for (int i = 0; i < numLines; ++i)
    {
        lfoStepA[i] = lateLines[i].rateA / fs;
        lfoStepB[i] = lateLines[i].rateB / fs;
        lfoOffsetB[i] = (float) i * (0.73f / twoPi); // the B sine's phase offset of 0.73 i radians
        const double turnA = 2.0 * M_PI * (double) lfoStepA[i];
        const double turnB = 2.0 * M_PI * (double) lfoStepB[i];
        turnSinA[i] = (float) std::sin (turnA);
        turnCosA[i] = (float) std::cos (turnA);
        turnSinB[i] = (float) std::sin (turnB);
        turnCosB[i] = (float) std::cos (turnB);
        nominalBase[i] = lateLines[i].baseMs * 0.001f * fs;
    }

    // Late lines: one allocation, one guard sample before each line and two after, and a
    // stride that puts each line's start 80 floats further along the cache sets.
    lineLength = lateLineLength (sampleRate);
    const std::size_t stride = ((lineLength + 3 + 1023) / 1024) * 1024 + 80;
    lineStorage.assign (stride * numLines, 0.0f);
    for (int i = 0; i < numLines; ++i)
    {
        lines[i] = lineStorage.data() + (std::size_t) i * stride + 1;
        signLeft[i] = lateLines[i].signLeft;
        signRight[i] = lateLines[i].signRight;
        injectSide[i] = i % 2 == 0 ? 0.82f : -0.82f;
    }
    lineWrite = 0;

    // Other buffers: assign keeps an allocation whose size does not change, and clears.
    predelayLeft.assign (predelayLength (sampleRate), 0.0f);
    predelayRight.assign (predelayLength (sampleRate), 0.0f);
    predelayWriteLeft = predelayWriteRight = 0;
    for (auto& channel : allpasses)
        for (int stage = 0; stage < numAllpassStages; ++stage)
        {
            channel[(std::size_t) stage].buffer.assign (allpassLength (sampleRate, stage), 0.0f);
            channel[(std::size_t) stage].index = 0;
        }

    // Filter states.
    std::fill (std::begin (lowSplitState), std::end (lowSplitState), 0.0f);
    std::fill (std::begin (highSplitState), std::end (highSplitState), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        inputPrev[c] = dcState[c] = inputToneState[c] = 0.0f;
        lowCutPrevInput[c] = lowCutState[c] = highCutState[c] = 0.0f;
        std::fill (std::begin (mudState[c]), std::end (mudState[c]), 0.0f);
    }

    // Modulator start phases: A evenly spread, B stepped by the golden ratio's fraction.
    for (int i = 0; i < numLines; ++i)
    {
        lfoPhaseA[i] = (float) i / (float) numLines;
        const double b = 0.173 + 0.381966 * i;
        lfoPhaseB[i] = (float) (b - std::floor (b));
    }

    rotorAge = 0;
    envelope = 0.0f;
    engage = params.bypass ? 0.0f : 1.0f;
    focusGain = 1.0f;
    taps = {};

    snapSmoothedToParameters();
    settled = false;
    cachedAlgorithm = -1;
    updateLateNetworkCoefficients();
    std::fill (std::begin (cachedWetInputs), std::end (cachedWetInputs), -1.0f);
    updateWetFilterCoefficients();
    coefficientCounter = 0;
}

void VocalVerbCore::snapSmoothedToParameters() noexcept
{
    decaySmoothed.snapTo (params.decaySeconds);
    predelaySmoothed.snapTo (fs * (params.predelayMs * 0.001f));
    toneSmoothed.snapTo (params.tone);
    focusSmoothed.snapTo (params.focus);
    mixSmoothed.snapTo (params.mix);
    lowCutSmoothed.snapTo (params.lowCutHz);
    mudFreqSmoothed.snapTo (params.mudFreqHz);
    mudGainSmoothed.snapTo (params.mudGainDb);
    highCutSmoothed.snapTo (params.highCutHz);

    const auto v = voicingFor (params.algorithm, params.macro);
    earlyLevelSmoothed.snapTo (v.earlyLevel);
    modDepthSmoothed.snapTo (v.modDepthMs);
    diffusionSmoothed.snapTo (v.diffusion);
    sizeScaleSmoothed.snapTo (v.sizeScale);
}

void VocalVerbCore::updateWetFilterCoefficients() noexcept
{
    const float inputs[4] = { lowCutSmoothed.current, highCutSmoothed.current, mudFreqSmoothed.current,
                              mudGainSmoothed.current };
    if (std::equal (std::begin (inputs), std::end (inputs), std::begin (cachedWetInputs)))
        return; // nothing moved since the last refresh
    std::copy (std::begin (inputs), std::end (inputs), std::begin (cachedWetInputs));

    // Low cut: one-pole high-pass pole.
    lowCutCoeff = std::exp (-twoPi * lowCutSmoothed.current / fs);

    // High cut: one-pole low-pass step, its corner kept below 0.45 fs.
    const float highCorner = std::min (highCutSmoothed.current, 0.45f * fs);
    highCutCoeff = 1.0f - std::exp (-twoPi * highCorner / fs);
    highCutKeep = 1.0f - highCutCoeff;

    // Mud cut: RBJ cookbook peaking EQ with Q = 0.75 (alpha = sin(w0) / (2 Q)).
    const float f0 = std::min (mudFreqSmoothed.current, 0.45f * fs);
    const float w0 = twoPi * f0 / fs;
    const float alpha = std::sin (w0) / 1.5f;
    const float A = std::pow (10.0f, mudGainSmoothed.current / 40.0f);
    const float a0 = 1.0f + alpha / A;
    const float cosW0 = std::cos (w0);
    mudCoeffs[0] = (1.0f + alpha * A) / a0;
    mudCoeffs[1] = -2.0f * cosW0 / a0;
    mudCoeffs[2] = (1.0f - alpha * A) / a0;
    mudCoeffs[3] = -2.0f * cosW0 / a0;
    mudCoeffs[4] = (1.0f - alpha / A) / a0;
}

void VocalVerbCore::updateLateNetworkCoefficients() noexcept
{
    const float decayNow = decaySmoothed.current;
    const float toneNow = toneSmoothed.current;
    const float sizeNow = sizeScaleSmoothed.current;
    if (decayNow == cachedDecay && toneNow == cachedTone && sizeNow == cachedSize && params.algorithm == cachedAlgorithm)
        return;

    if (toneNow != cachedTone)
    {
        // Tone low-pass of the input, 5.2 kHz (tone 0) to 12.4 kHz (tone 1), and the late
        // lines' high split, 4.2 to 10.4 kHz.
        toneCoeff = std::exp (-twoPi * (5200.0f + 7200.0f * toneNow) / fs);
        highSplitPole = std::exp (-twoPi * (4200.0f + 6200.0f * toneNow) / fs);
    }
    cachedDecay = decayNow;
    cachedTone = toneNow;
    cachedSize = sizeNow;
    cachedAlgorithm = params.algorithm;

    for (int i = 0; i < numLines; ++i)
    {
        const auto g = bandGains (i);
        gainLow[i] = g.low;
        gainMid[i] = g.mid;
        gainHigh[i] = g.high;
    }
}

void VocalVerbCore::processSample (float xL, float xR, float& outL, float& outR) noexcept
{
    // 1. User values glide with a 45 ms time constant. Once a frame moves none of them (each
    //    has reached its target, or a step too small to change it), they stay as they are
    //    until the next parameter record, so the steps are skipped.
    const float k = smoothingStep;
    Smoothed* const userValues[] = { &decaySmoothed, &predelaySmoothed, &toneSmoothed, &focusSmoothed, &mixSmoothed,
                                     &lowCutSmoothed, &mudFreqSmoothed, &mudGainSmoothed, &highCutSmoothed };
    Smoothed* const voicingValues[] = { &sizeScaleSmoothed, &diffusionSmoothed, &modDepthSmoothed, &earlyLevelSmoothed };
    bool moved = false;
    if (! settled)
        for (auto* s : userValues)
        {
            const float before = s->current;
            s->step (k);
            moved |= s->current != before;
        }

    // 2. Wet filter coefficients follow every 16th frame.
    if (coefficientCounter++ >= 15)
    {
        coefficientCounter = 0;
        updateWetFilterCoefficients();
    }

    // 3. Voicing glides with the same step.
    if (! settled)
    {
        for (auto* s : voicingValues)
        {
            const float before = s->current;
            s->step (k);
            moved |= s->current != before;
        }
        updateLateNetworkCoefficients();
        settled = ! moved;
    }

    // Non-finite input is silenced where it would enter recursive state; the dry path keeps it.
    const float x[2] = { finiteOrZero (xL), finiteOrZero (xR) };

    // 4. Peak follower of the dry input (4 ms attack, 240 ms release), then the bypass fade.
    const float peak = std::max (std::abs (x[0]), std::abs (x[1]));
    envelope += (peak - envelope) * (peak > envelope ? attackStep : releaseStep);
    const float engageTarget = params.bypass ? 0.0f : 1.0f;
    engage += (engageTarget - engage) * engageStep;

    // 5 to 7. The reverb itself.
    processInputStage (x);
    processLateNetwork();
    processWetShaping();

    // 8. Output mix: the dry part gives way as the wet part fades in.
    const float m = mixSmoothed.current;
    const float dryGain = 1.0f - m * engage;
    const float wetGain = m * focusGain * engage;
    outL = xL * dryGain + taps.wet[0] * wetGain;
    outR = xR * dryGain + taps.wet[1] * wetGain;
}

void VocalVerbCore::processInputStage (const float x[2]) noexcept
{
    const float gate = params.bypass ? 0.0f : 1.0f;
    const float P = predelaySmoothed.current;
    float* lineData[2] = { predelayLeft.data(), predelayRight.data() };
    std::size_t* writes[2] = { &predelayWriteLeft, &predelayWriteRight };
    const std::size_t length = predelayLeft.size();

    for (int c = 0; c < 2; ++c)
    {
        // DC blocker: one-pole high-pass at 35 Hz, input difference first so a constant
        // input decays all the way to zero.
        const float d = dcPole * (dcState[c] + (x[c] - inputPrev[c]));
        inputPrev[c] = x[c];
        dcState[c] = d;

        // Tone: one-pole low-pass.
        const float t = (1.0f - toneCoeff) * d + toneCoeff * inputToneState[c];
        inputToneState[c] = t;

        // Predelay: write first, so a delay of 0 returns this very sample.
        auto& w = *writes[c];
        lineData[c][w] = t * gate;
        taps.predelayed[c] = readLinear (lineData[c], length, (float) w - P);
        if (++w == length)
            w = 0;
    }

    // Early reflections, read crosswise from both lines behind the predelay.
    taps.early[0] = taps.early[1] = 0.0f;
    for (int t = 0; t < 6; ++t)
    {
        const auto& tap = earlyTaps[t];
        const float position = (float) *writes[tap.line] - (P + tapLags[t]);
        taps.early[tap.output] += tap.weight * readLinear (lineData[tap.line], length, position);
    }

    // Diffusion: four Schroeder all-passes per channel, (z^-N - g) / (1 - g z^-N).
    const float g = 0.48f + 0.24f * diffusionSmoothed.current;
    for (int c = 0; c < 2; ++c)
    {
        float u = taps.predelayed[c];
        for (auto& stage : allpasses[(std::size_t) c])
        {
            float& slot = stage.buffer[stage.index];
            const float y = slot - g * u;
            slot = u + g * y;
            if (++stage.index == stage.buffer.size())
                stage.index = 0;
            u = y;
        }
        taps.diffused[c] = u;
    }
}

VocalVerbCore::BandGains VocalVerbCore::bandGains (int line) const noexcept
{
    const float D = decaySmoothed.current;
    const auto scales = bandScalesFor (params.algorithm, toneSmoothed.current);
    const float tau = lateLines[line].baseMs * 0.001f * sizeScaleSmoothed.current;
    return { rt60Gain (tau, std::max (scales.low * D * 1.08f, 0.22f)),
             rt60Gain (tau, std::max (D * 1.08f, 0.22f)),
             rt60Gain (tau, std::max (scales.high * D * 1.08f, 0.18f)) };
}

void VocalVerbCore::processLateNetwork() noexcept
{
    const float size = sizeScaleSmoothed.current;
    const float depthSamples = modDepthSmoothed.current * 0.001f * fs;
    const std::size_t L = lineLength;
    const std::size_t w = lineWrite;
    const float lengthF = (float) L;
    const float maxDelay = lengthF - 3.0f;

    // Read every line before any is written: modulated delay, read position, then the four
    // samples around it (the guards mirror the ends, so the reads never wrap).
    LineFrame frame;
    alignas (32) float delays[numLines];
    alignas (16) std::int32_t index[numLines];
    const Rotors rotors { rotorSinA, rotorCosA, rotorSinB, rotorCosB, turnSinA, turnCosA, turnSinB, turnCosB };
    const bool reaim = rotorAge == 0;
    rotorAge = (rotorAge + 1) & 15;
    modulatedDelays (delays, lfoPhaseA, lfoPhaseB, lfoStepA, lfoStepB, lfoOffsetB, nominalBase, size, depthSamples,
                     maxDelay, rotors, reaim);
#if defined(__SSE2__)
    const __m128 writePosition = _mm_set1_ps ((float) w);
    const __m128 length4 = _mm_set1_ps (lengthF);
    for (int i = 0; i < numLines; i += 4)
    {
        __m128 p = _mm_sub_ps (writePosition, _mm_load_ps (delays + i));
        p = _mm_add_ps (p, _mm_and_ps (_mm_cmplt_ps (p, _mm_setzero_ps()), length4));
        p = _mm_sub_ps (p, _mm_and_ps (_mm_cmpge_ps (p, length4), length4));
        const __m128 base = floorFast4 (p);
        _mm_store_ps (frame.frac + i, _mm_sub_ps (p, base));
        _mm_store_si128 (reinterpret_cast<__m128i*> (index + i), _mm_cvttps_epi32 (base));
    }
#else
    for (int i = 0; i < numLines; ++i)
    {
        float p = (float) w - delays[i];
        if (p < 0.0f)
            p += lengthF;
        if (p >= lengthF)
            p -= lengthF;
        const float base = floorFast (p);
        frame.frac[i] = p - base;
        index[i] = (std::int32_t) base;
    }
#endif
    for (int i = 0; i < numLines; ++i)
    {
        const float* at = lines[i] + index[i];
        frame.x0[i] = at[-1];
        frame.x1[i] = at[0];
        frame.x2[i] = at[1];
        frame.x3[i] = at[2];
    }

    const float tone = toneSmoothed.current;
    shapeLines (frame, highSplitState, lowSplitState, gainLow, gainMid, gainHigh, highSplitPole, lowSplitPole,
                0.72f + 0.28f * tone);

    // Injection: mid/side with the side sign alternating, so even lines lean left, odd lines right.
    const float inMid = 0.5f * (taps.diffused[0] + taps.diffused[1]);
    const float inSide = 0.5f * (taps.diffused[0] - taps.diffused[1]);

    // Householder feedback, I - (2/16) * ones: an orthogonal mix of all lines. The late
    // outputs are the lines' outputs summed with fixed signs.
    alignas (32) float written[numLines];
#if defined(__SSE2__)
    __m128 sum4 = _mm_setzero_ps(), left4 = _mm_setzero_ps(), right4 = _mm_setzero_ps();
    for (int i = 0; i < numLines; i += 4)
    {
        const __m128 out = _mm_load_ps (frame.output + i);
        sum4 = _mm_add_ps (sum4, _mm_load_ps (frame.feedback + i));
        left4 = _mm_add_ps (left4, _mm_mul_ps (_mm_load_ps (signLeft + i), out));
        right4 = _mm_add_ps (right4, _mm_mul_ps (_mm_load_ps (signRight + i), out));
    }
    const auto horizontalSum = [] (__m128 v)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, v);
        return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    };
    const float sum = horizontalSum (sum4);
    taps.late[0] = horizontalSum (left4);
    taps.late[1] = horizontalSum (right4);
    const __m128 reflection = _mm_set1_ps (0.125f * sum);
    const __m128 mid = _mm_set1_ps (inMid), side = _mm_set1_ps (inSide), scale = _mm_set1_ps (0.255f);
    for (int i = 0; i < numLines; i += 4)
    {
        const __m128 inject = _mm_mul_ps (scale, _mm_add_ps (mid, _mm_mul_ps (_mm_load_ps (injectSide + i), side)));
        _mm_store_ps (written + i, _mm_add_ps (_mm_sub_ps (_mm_load_ps (frame.feedback + i), reflection), inject));
    }
#else
    float sum = 0.0f, lateLeft = 0.0f, lateRight = 0.0f;
    for (int i = 0; i < numLines; ++i)
    {
        sum += frame.feedback[i];
        lateLeft += signLeft[i] * frame.output[i];
        lateRight += signRight[i] * frame.output[i];
    }
    taps.late[0] = lateLeft;
    taps.late[1] = lateRight;
    for (int i = 0; i < numLines; ++i)
        written[i] = (frame.feedback[i] - 0.125f * sum) + 0.255f * (inMid + injectSide[i] * inSide);
#endif

    // Write, keeping the guards beyond the ends in step with the samples they mirror.
    for (int i = 0; i < numLines; ++i)
        lines[i][w] = written[i];
    if (w <= 1 || w == L - 1)
    {
        const std::ptrdiff_t mirror = w <= 1 ? (std::ptrdiff_t) (L + w) : -1;
        for (int i = 0; i < numLines; ++i)
            lines[i][mirror] = written[i];
    }
    lineWrite = w + 1 == L ? 0 : w + 1;
}

void VocalVerbCore::processWetShaping() noexcept
{
    const float early = earlyLevelSmoothed.current;
    const float b0 = mudCoeffs[0], b1 = mudCoeffs[1], b2 = mudCoeffs[2], a1 = mudCoeffs[3], a2 = mudCoeffs[4];

    for (int c = 0; c < 2; ++c)
    {
        const float w = 1.55f * (0.36f * taps.late[c] + early * taps.early[c]);

        // Low cut: one-pole high-pass, input difference first as in the DC blocker.
        const float y = lowCutCoeff * (lowCutState[c] + (w - lowCutPrevInput[c]));
        lowCutPrevInput[c] = w;
        lowCutState[c] = y;

        // Mud cut: biquad, direct form I.
        float* s = mudState[c];
        const float z = b0 * y + b1 * s[0] + b2 * s[1] - a1 * s[2] - a2 * s[3];
        s[1] = s[0];
        s[0] = y;
        s[3] = s[2];
        s[2] = z;

        // High cut: one-pole low-pass, written as a weighted sum so that a dying tail is
        // multiplied down into the flush-to-zero range instead of stalling just above it
        // (an update k (z - s) smaller than the smallest normal float would be flushed).
        highCutState[c] = highCutKeep * highCutState[c] + highCutCoeff * z;
        taps.wet[c] = highCutState[c];
    }

    // Vocal focus: up to 8 dB down while the dry input is above 1/18 of full scale.
    const float amount = std::min (std::max (18.0f * envelope, 0.0f), 1.0f);
    focusGain = powerOfTen (-8.0f * focusSmoothed.current * amount / 20.0f);
}

} // namespace quorvane
