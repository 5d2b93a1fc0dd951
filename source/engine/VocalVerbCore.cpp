#include "VocalVerbCore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if VELL_WIDE_VECTORS
 // GCC 12's AVX-512 header starts some results from an undefined vector and warns about it.
 #if defined(__GNUC__) && ! defined(__clang__)
  #pragma GCC diagnostic push
  #pragma GCC diagnostic ignored "-Wuninitialized"
  #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
 #endif
 #include <immintrin.h>
 #if defined(__GNUC__) && ! defined(__clang__)
  #pragma GCC diagnostic pop
 #endif
#elif defined(__SSE2__)
 #include <emmintrin.h>
#endif

// The per-frame stages are written as separate functions and compiled as one.
#if defined(__GNUC__) || defined(__clang__)
 #define VELL_INLINE inline __attribute__ ((always_inline))
#else
 #define VELL_INLINE inline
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
// The input stage reads the taps as lanes 2..7 of eight: even lanes from the left line, odd
// lanes from the right; the first three feed the left output, the last three the right.
constexpr bool tapsFitTheLanes()
{
    for (int t = 0; t < 6; ++t)
        if (earlyTaps[t].line != t % 2 || earlyTaps[t].output != t / 3)
            return false;
    return true;
}
static_assert (tapsFitTheLanes());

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

// floor() without a library call (SSE2 has no rounding instruction of its own); exact for
// any value a delay position or a phase can take.
inline float floorFast (float x) noexcept
{
    const float t = (float) (int) x; // truncates toward zero
    return t - (float) (t > x);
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

// 10^x for x in -4 .. 0: 2^y = 2^n 2^f with |f| <= 0.5 and 2^f from its Taylor series to the
// 6th power. Relative error below 1e-6 (7.4e-7 at worst over the range, most of it from
// rounding y), below 2e-7 for x in -0.4 .. 0.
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

// RT60 rule: a signal that passes a line of tau seconds once per trip falls 60 dB
// (a factor 10^-3) after rt seconds, so each trip multiplies it by 10^(-3 tau / rt). Here
// tau <= 0.21 s and rt >= 0.18 s, so the power stays within -3.5 .. 0; while decay, tone or
// size glide, all 48 gains follow every frame, so no library power.
float rt60Gain (float tau, float rt) noexcept
{
    return powerOfTen (tau * (-3.0f / rt));
}

// The three band decay times (low, mid, high) for an algorithm, tone and decay setting.
struct BandTimes
{
    float low, mid, high;
};
BandTimes bandTimesFor (int algorithm, float tone, float decay) noexcept
{
    const auto scales = bandScalesFor (algorithm, tone);
    return { std::max (scales.low * decay * 1.08f, 0.22f), std::max (decay * 1.08f, 0.22f),
             std::max (scales.high * decay * 1.08f, 0.18f) };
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

#if defined(__SSE2__)
// The modulated delays of lines i .. i+3 for this frame; their phasors and phases move one frame on.
inline __m128 modulatedDelays4 (int i, float* phaseA, float* phaseB, const float* stepA, const float* stepB,
                                const float* offsetB, const float* nominalBase, __m128 size, __m128 depthSamples,
                                __m128 maxDelay, const Rotors& rotors, bool reaim) noexcept
{
    const __m128 quarter = _mm_set1_ps (0.25f);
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
                                          depthSamples);
    const __m128 d = _mm_add_ps (_mm_mul_ps (_mm_load_ps (nominalBase + i), size), modulation);

    // One frame on: rotate each phasor by its step, and advance the phases.
    const __m128 tsA = _mm_load_ps (rotors.turnSinA + i), tcA = _mm_load_ps (rotors.turnCosA + i);
    const __m128 tsB = _mm_load_ps (rotors.turnSinB + i), tcB = _mm_load_ps (rotors.turnCosB + i);
    _mm_store_ps (rotors.sinA + i, _mm_add_ps (_mm_mul_ps (sinA, tcA), _mm_mul_ps (cosA, tsA)));
    _mm_store_ps (rotors.cosA + i, _mm_sub_ps (_mm_mul_ps (cosA, tcA), _mm_mul_ps (sinA, tsA)));
    _mm_store_ps (rotors.sinB + i, _mm_add_ps (_mm_mul_ps (sinB, tcB), _mm_mul_ps (cosB, tsB)));
    _mm_store_ps (rotors.cosB + i, _mm_sub_ps (_mm_mul_ps (cosB, tcB), _mm_mul_ps (sinB, tsB)));
    _mm_store_ps (phaseA + i, wrapPhase4 (_mm_add_ps (a, _mm_load_ps (stepA + i))));
    _mm_store_ps (phaseB + i, wrapPhase4 (_mm_add_ps (b, _mm_load_ps (stepB + i))));

    return _mm_max_ps (_mm_min_ps (d, maxDelay), _mm_set1_ps (2.0f));
}
#else
void modulatedDelays (float* delays, float* phaseA, float* phaseB, const float* stepA, const float* stepB,
                      const float* offsetB, const float* nominalBase, float size, float depthSamples,
                      float maxDelay) noexcept
{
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
}
#endif

#if defined(__SSE2__)
// Catmull-Rom cubic through x0..x3, evaluated at f between x1 and x2 (four lines at once).
inline __m128 cubic4 (__m128 x0, __m128 x1, __m128 x2, __m128 x3, __m128 f) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 c1 = _mm_mul_ps (half, _mm_sub_ps (x2, x0));
    const __m128 c2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (x0, _mm_mul_ps (_mm_set1_ps (2.5f), x1)),
                                              _mm_mul_ps (_mm_set1_ps (2.0f), x2)),
                                  _mm_mul_ps (half, x3));
    const __m128 c3 = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (x3, x0)),
                                  _mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (x1, x2)));
    return _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (c3, f), c2), f), c1), f), x1);
}
#else
// The per-line arithmetic of one frame: cubic reads, band split, band gains and outputs.
struct LineFrame
{
    alignas (32) float x0[16], x1[16], x2[16], x3[16], frac[16];
    alignas (32) float feedback[16], output[16];
};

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
#endif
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
    {
        tapLagLanes[t + 2] = earlyTaps[t].seconds * fs;
        tapWeightLanes[t + 2] = earlyTaps[t].weight;
    }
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
        lineOffsets[i] = (std::int32_t) ((std::size_t) i * stride + 1);
        signLeft[i] = lateLines[i].signLeft;
        signRight[i] = lateLines[i].signRight;
        injectSide[i] = i % 2 == 0 ? 0.82f : -0.82f;
    }
    lineWrite = 0;

    // Other buffers: assign keeps an allocation whose size does not change, and clears.
    predelayFrames = predelayLength (sampleRate);
    predelayLeft.assign (predelayFrames + 1, 0.0f);
    predelayRight.assign (predelayFrames + 1, 0.0f);
    predelayWrite = 0;
    for (int stage = 0; stage < numAllpassStages; ++stage)
    {
        auto& a = allpasses[(std::size_t) stage];
        a.length = allpassLength (sampleRate, stage);
        a.buffer.assign (2 * a.length, 0.0f);
        a.index = 0;
    }

    // Filter states.
    std::fill (std::begin (lowSplitState), std::end (lowSplitState), 0.0f);
    std::fill (std::begin (highSplitState), std::end (highSplitState), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        inputPrev[c] = dcState[c] = inputToneState[c] = 0.0f;
        lowCutPrevInput[c] = lowCutState[c] = highCutState[c] = 0.0f;
        mudIn1[c] = mudIn2[c] = mudOut1[c] = mudOut2[c] = 0.0f;
    }

    // Modulator start phases: A evenly spread, B stepped by the golden ratio's fraction.
    for (int i = 0; i < numLines; ++i)
    {
        lfoPhaseA[i] = (float) i / (float) numLines;
        const double b = 0.173 + 0.381966 * i;
        lfoPhaseB[i] = (float) (b - std::floor (b));
    }

    rotorAge = 0;
    build = VectorBuild::portable;
#if VELL_WIDE_VECTORS
    __builtin_cpu_init();
    if (widestAllowed >= VectorBuild::avx2 && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        build = VectorBuild::avx2;
    // AVX-512 only on processors that also have VBMI2 (Ice Lake and later, Zen 4): the first
    // AVX-512 generations lower the core's clock for wide arithmetic, which would slow every
    // other plug-in on the same core more than these sixteen lanes gain.
    if (widestAllowed >= VectorBuild::avx512 && build == VectorBuild::avx2 && __builtin_cpu_supports ("avx512f")
        && __builtin_cpu_supports ("avx512vbmi2"))
        build = VectorBuild::avx512;
#endif
    envelope = 0.0f;
    engage = params.bypass ? 0.0f : 1.0f;
    focusGain = 1.0f;
    focusInputs[0] = focusInputs[1] = -1.0f;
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

    // The same gains as bandGains(), a band at a time so the loops run as vectors (while
    // decay, tone or size glide, this runs every frame).
    const auto rt = bandTimesFor (params.algorithm, toneNow, decayNow);
    const float times[3] = { rt.low, rt.mid, rt.high };
    float* const gains[3] = { gainLow, gainMid, gainHigh };
    alignas (16) float tau[numLines];
    for (int i = 0; i < numLines; ++i)
        tau[i] = lateLines[i].baseMs * 0.001f * sizeNow;
    for (int band = 0; band < 3; ++band)
    {
        const float perTrip = -3.0f / times[band];
#if defined(__SSE2__)
        // powerOfTen() four lines at a time, step for step.
        for (int i = 0; i < numLines; i += 4)
        {
            const __m128 y = _mm_mul_ps (_mm_mul_ps (_mm_load_ps (tau + i), _mm_set1_ps (perTrip)), _mm_set1_ps (3.3219281f));
            const __m128 n = floorFast4 (_mm_add_ps (y, _mm_set1_ps (0.5f)));
            const __m128 f = _mm_mul_ps (_mm_sub_ps (y, n), _mm_set1_ps (0.6931472f));
            __m128 p = _mm_set1_ps (1.3888889e-3f);
            for (const float c : { 8.3333338e-3f, 4.1666668e-2f, 1.6666667e-1f, 0.5f, 1.0f, 1.0f })
                p = _mm_add_ps (_mm_set1_ps (c), _mm_mul_ps (f, p));
            const __m128 scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (n), _mm_set1_epi32 (127)), 23));
            _mm_store_ps (gains[band] + i, _mm_mul_ps (p, scale));
        }
#else
        for (int i = 0; i < numLines; ++i)
            gains[band][i] = powerOfTen (tau[i] * perTrip);
#endif
    }
}

void VocalVerbCore::processSample (float xL, float xR, float& outL, float& outR) noexcept
{
    stepSmoothing();
    runStages (&xL, &xR, &outL, &outR, 1);
}

void VocalVerbCore::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                             int numFrames) noexcept
{
    int n = 0;
    while (n < numFrames)
    {
        if (! settled)
        {
            // Values still gliding: one frame at a time.
            stepSmoothing();
            runStages (inLeft + n, inRight + n, outLeft + n, outRight + n, 1);
            ++n;
            continue;
        }

        // Nothing glides: the stages run over up to 16 frames each, ending before the frame
        // that next refreshes the wet filter coefficients, which then starts the next run.
        if (coefficientCounter++ >= 15)
        {
            coefficientCounter = 0;
            updateWetFilterCoefficients();
        }
        const int count = std::min (numFrames - n, 16 - coefficientCounter);
        coefficientCounter += count - 1;
        runStages (inLeft + n, inRight + n, outLeft + n, outRight + n, count);
        n += count;
    }
}

VELL_INLINE void VocalVerbCore::stepSmoothing() noexcept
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
}

VELL_INLINE void VocalVerbCore::runStages (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                           int count) noexcept
{
    // Up to 16 frames, stage by stage. Every recursive state still runs frame by frame in
    // order; a stage only reorders work between different states, and where one frame could
    // read what a later one writes (the predelay and the all-passes) the notes there show why
    // it cannot. Each frame's intermediate signals wait in these rows.
    alignas (16) float early[16][2], late[16][2], focus[16], fade[16];
    float diffusedMid[16], diffusedSide[16];

    // 4 and 5. Peak follower of the dry input (4 ms attack, 240 ms release) and the focus
    // gain it sets, the bypass fade, then the input stage: conditioning and the predelay
    // writes of every frame, the predelay and early-tap reads of every frame (no read reaches
    // a sample written later in the run, except at weight 0 for a predelay of 0), then the
    // diffusion stage by stage (each all-pass is longer than the run). Non-finite input is
    // silenced where it would enter recursive state; the dry path keeps it.
    alignas (16) float diffused[16][2];
    std::size_t writeAt[16];
    const float engageTarget = params.bypass ? 0.0f : 1.0f;
    for (int k = 0; k < count; ++k)
    {
        const float x[2] = { finiteOrZero (inLeft[k]), finiteOrZero (inRight[k]) };
        const float peak = std::max (std::abs (x[0]), std::abs (x[1]));
        envelope += (peak - envelope) * (peak > envelope ? attackStep : releaseStep);
        updateFocusGain();
        focus[k] = focusGain;
        engage += (engageTarget - engage) * engageStep;
        fade[k] = engage;

        writeAt[k] = predelayWrite;
        conditionAndDelay (x);
    }
    readPredelay (writeAt, count, diffused, early);
    diffuse (diffused, count);

    const int last = count - 1;
    taps.early[0] = early[last][0];
    taps.early[1] = early[last][1];
    taps.diffused[0] = diffused[last][0];
    taps.diffused[1] = diffused[last][1];
    for (int k = 0; k < count; ++k)
    {
        // Injection into the late lines: mid/side.
        diffusedMid[k] = 0.5f * (diffused[k][0] + diffused[k][1]);
        diffusedSide[k] = 0.5f * (diffused[k][0] - diffused[k][1]);
    }

    // 6. The late network.
#if VELL_WIDE_VECTORS
    if (build != VectorBuild::portable)
    {
        if (build == VectorBuild::avx512)
            runLateNetworkWidest (diffusedMid, diffusedSide, late, count);
        else
            runLateNetworkWide (diffusedMid, diffusedSide, late, count);
        taps.late[0] = late[count - 1][0];
        taps.late[1] = late[count - 1][1];
    }
    else
#endif
        for (int k = 0; k < count; ++k)
        {
            processLateNetwork (diffusedMid[k], diffusedSide[k]);
            late[k][0] = taps.late[0];
            late[k][1] = taps.late[1];
        }

    // 7 and 8. Wet shaping, then the output mix: the dry part gives way as the wet part fades in.
    const float m = mixSmoothed.current;
    for (int k = 0; k < count; ++k)
    {
        processWetShaping (late[k], early[k]);
        const float dryGain = 1.0f - m * fade[k];
        const float wetGain = m * focus[k] * fade[k];
        const float xL = inLeft[k], xR = inRight[k];
        outLeft[k] = xL * dryGain + taps.wet[0] * wetGain;
        outRight[k] = xR * dryGain + taps.wet[1] * wetGain;
    }
}

VELL_INLINE void VocalVerbCore::conditionAndDelay (const float x[2]) noexcept
{
    const float gate = params.bypass ? 0.0f : 1.0f;
    const std::size_t N = predelayFrames;
    const std::size_t w = predelayWrite;
    float* const lineData[2] = { predelayLeft.data(), predelayRight.data() };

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

        // Predelay: written before it is read, so a delay of 0 returns this very sample.
        lineData[c][w] = t * gate;
        if (w == 0)
            lineData[c][N] = lineData[c][0];
    }
    predelayWrite = w + 1 == N ? 0 : w + 1;
}

VELL_INLINE void VocalVerbCore::readPredelay (const std::size_t* writeAt, int count, float (*predelayed)[2],
                                              float (*early)[2]) noexcept
{
    // Eight linear reads per frame: the predelay output of each line, behind the sample
    // written at writeAt[k], then the six early-reflection taps behind the next write position,
    // read crosswise (even lanes from the left line, odd lanes from the right). Positions wrap
    // once at most, and the guard sample stands in for the sample after the end.
    //
    // Each read runs over the frames four at a time; the positions of consecutive frames are
    // almost always consecutive samples, which two plain loads then bring.
    const float P = predelaySmoothed.current;
    const std::size_t N = predelayFrames;
    const float* const lineData[2] = { predelayLeft.data(), predelayRight.data() };
    const int padded = (count + 3) & ~3;
    alignas (16) float origin[2][16]; // per frame: the write position, and the one after it
    for (int k = 0; k < padded; ++k)
    {
        const std::size_t w = writeAt[std::min (k, count - 1)];
        origin[0][k] = (float) (std::int32_t) w;
        origin[1][k] = (float) (std::int32_t) (w + 1 == N ? 0 : w + 1);
    }

    alignas (16) float value[8][16]; // per lane, per frame
    for (int t = 0; t < 8; ++t)
    {
        const float C = P + tapLagLanes[t];
        const float* line = lineData[t & 1];
        const float* from = origin[t < 2 ? 0 : 1];
#if defined(__SSE2__)
        const __m128 C4 = _mm_set1_ps (C), length4 = _mm_set1_ps ((float) N);
        for (int k = 0; k < padded; k += 4)
        {
            __m128 p = _mm_sub_ps (_mm_load_ps (from + k), C4);
            p = _mm_add_ps (p, _mm_and_ps (_mm_cmplt_ps (p, _mm_setzero_ps()), length4));
            p = _mm_sub_ps (p, _mm_and_ps (_mm_cmpge_ps (p, length4), length4));
            const __m128 base = floorFast4 (p);
            const __m128i index = _mm_cvttps_epi32 (base);
            const std::int32_t first = _mm_cvtsi128_si32 (index);
            const __m128i run = _mm_add_epi32 (_mm_set1_epi32 (first), _mm_setr_epi32 (0, 1, 2, 3));
            __m128 a, b;
            if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (index, run)) == 0xffff)
            {
                a = _mm_loadu_ps (line + first);
                b = _mm_loadu_ps (line + first + 1);
            }
            else
            {
                alignas (16) std::int32_t at[4];
                _mm_store_si128 (reinterpret_cast<__m128i*> (at), index);
                a = _mm_setr_ps (line[at[0]], line[at[1]], line[at[2]], line[at[3]]);
                b = _mm_setr_ps (line[at[0] + 1], line[at[1] + 1], line[at[2] + 1], line[at[3] + 1]);
            }
            _mm_store_ps (value[t] + k, _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), _mm_sub_ps (p, base))));
        }
#else
        for (int k = 0; k < count; ++k)
        {
            float p = from[k] - C;
            if (p < 0.0f)
                p += (float) N;
            if (p >= (float) N)
                p -= (float) N;
            const float base = floorFast (p);
            const float* at = line + (std::size_t) base;
            value[t][k] = at[0] + (at[1] - at[0]) * (p - base);
        }
#endif
    }

    for (int k = 0; k < count; ++k)
    {
        predelayed[k][0] = value[0][k];
        predelayed[k][1] = value[1][k];
        early[k][0] = tapWeightLanes[2] * value[2][k] + tapWeightLanes[3] * value[3][k] + tapWeightLanes[4] * value[4][k];
        early[k][1] = tapWeightLanes[5] * value[5][k] + tapWeightLanes[6] * value[6][k] + tapWeightLanes[7] * value[7][k];
    }
    taps.predelayed[0] = value[0][count - 1];
    taps.predelayed[1] = value[1][count - 1];
}

VELL_INLINE void VocalVerbCore::diffuse (float (*u)[2], int count) noexcept
{
    // Four Schroeder all-passes per channel, (z^-N - g) / (1 - g z^-N), in place over the run.
    // The two channels' stages have equal delays and run side by side, and a stage reads only
    // samples written at least its length before (26 frames or more, even at 8 kHz: more than
    // a run), so each stage takes the whole run before the next, two frames per vector.
    const float g = 0.48f + 0.24f * diffusionSmoothed.current;
    for (auto& stage : allpasses)
    {
        int k = 0;
        while (k < count)
        {
            const int run = (int) std::min ((std::size_t) (count - k), stage.length - stage.index);
            float* slot = stage.buffer.data() + 2 * stage.index;
            float* x = u[k];
            int j = 0;
#if defined(__SSE2__)
            const __m128 g4 = _mm_set1_ps (g);
            for (; j + 2 <= run; j += 2)
            {
                const __m128 in = _mm_loadu_ps (x + 2 * j);
                const __m128 y = _mm_sub_ps (_mm_loadu_ps (slot + 2 * j), _mm_mul_ps (g4, in));
                _mm_storeu_ps (slot + 2 * j, _mm_add_ps (in, _mm_mul_ps (g4, y)));
                _mm_storeu_ps (x + 2 * j, y);
            }
#endif
            for (; j < run; ++j)
                for (int c = 0; c < 2; ++c)
                {
                    const float in = x[2 * j + c];
                    const float y = slot[2 * j + c] - g * in;
                    slot[2 * j + c] = in + g * y;
                    x[2 * j + c] = y;
                }
            stage.index += (std::size_t) run;
            if (stage.index == stage.length)
                stage.index = 0;
            k += run;
        }
    }
}

VocalVerbCore::BandGains VocalVerbCore::bandGains (int line) const noexcept
{
    const auto rt = bandTimesFor (params.algorithm, toneSmoothed.current, decaySmoothed.current);
    const float tau = lateLines[line].baseMs * 0.001f * sizeScaleSmoothed.current;
    return { rt60Gain (tau, rt.low), rt60Gain (tau, rt.mid), rt60Gain (tau, rt.high) };
}

// One frame of the late network up to the samples the lines take in: every line is read
// before any is written (modulated delay, read position, the four samples around it - the
// guards mirror the ends, so the reads never wrap - the cubic, the band split and the band
// gains). The Householder feedback, I - (2/16) * ones, is an orthogonal mix of all lines; the
// late outputs are the lines' outputs summed with fixed signs.
void VocalVerbCore::mixLines (float inMid, float inSide, float* written) noexcept
{
    const float size = sizeScaleSmoothed.current;
    const float depthSamples = modDepthSmoothed.current * 0.001f * fs;
    const std::size_t w = lineWrite;
    const float lengthF = (float) lineLength;
    const float maxDelay = lengthF - 3.0f;
    const float tone = toneSmoothed.current;
    const float highShare = 0.72f + 0.28f * tone;

    // Injection: the side sign alternates, so even lines lean left, odd lines right.

    const Rotors rotors { rotorSinA, rotorCosA, rotorSinB, rotorCosB, turnSinA, turnCosA, turnSinB, turnCosB };
    const bool reaim = rotorAge == 0;
    rotorAge = (rotorAge + 1) & 15;

#if defined(__SSE2__)
    alignas (16) float feedback[numLines];
    const __m128 writePosition = _mm_set1_ps ((float) w);
    const __m128 length4 = _mm_set1_ps (lengthF);
    const __m128 size4 = _mm_set1_ps (size), depth4 = _mm_set1_ps (depthSamples), maxDelay4 = _mm_set1_ps (maxDelay);
    const __m128 highPole = _mm_set1_ps (highSplitPole), highKeep = _mm_set1_ps (1.0f - highSplitPole);
    const __m128 lowPole = _mm_set1_ps (lowSplitPole), lowKeep = _mm_set1_ps (1.0f - lowSplitPole);
    const __m128 share4 = _mm_set1_ps (highShare);
    __m128 sum4 = _mm_setzero_ps(), left4 = _mm_setzero_ps(), right4 = _mm_setzero_ps();
    for (int i = 0; i < numLines; i += 4)
    {
        const __m128 d = modulatedDelays4 (i, lfoPhaseA, lfoPhaseB, lfoStepA, lfoStepB, lfoOffsetB, nominalBase,
                                           size4, depth4, maxDelay4, rotors, reaim);
        __m128 p = _mm_sub_ps (writePosition, d);
        p = _mm_add_ps (p, _mm_and_ps (_mm_cmplt_ps (p, _mm_setzero_ps()), length4));
        p = _mm_sub_ps (p, _mm_and_ps (_mm_cmpge_ps (p, length4), length4));
        const __m128 base = floorFast4 (p);
        const __m128 frac = _mm_sub_ps (p, base);
        alignas (16) std::int32_t index[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (index), _mm_cvttps_epi32 (base));

        // Four neighbouring samples of each line in one load, turned into one vector per neighbour.
        __m128 x0 = _mm_loadu_ps (lines[i] + index[0] - 1);
        __m128 x1 = _mm_loadu_ps (lines[i + 1] + index[1] - 1);
        __m128 x2 = _mm_loadu_ps (lines[i + 2] + index[2] - 1);
        __m128 x3 = _mm_loadu_ps (lines[i + 3] + index[3] - 1);
        _MM_TRANSPOSE4_PS (x0, x1, x2, x3);
        const __m128 y = cubic4 (x0, x1, x2, x3, frac);

        // Three bands from two one-pole low-passes.
        const __m128 h = _mm_add_ps (_mm_mul_ps (highKeep, y), _mm_mul_ps (highPole, _mm_load_ps (highSplitState + i)));
        const __m128 l = _mm_add_ps (_mm_mul_ps (lowKeep, y), _mm_mul_ps (lowPole, _mm_load_ps (lowSplitState + i)));
        _mm_store_ps (highSplitState + i, h);
        _mm_store_ps (lowSplitState + i, l);
        const __m128 high = _mm_sub_ps (y, h);
        const __m128 mid = _mm_sub_ps (h, l);

        const __m128 fb = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_load_ps (gainLow + i), l),
                                                  _mm_mul_ps (_mm_load_ps (gainMid + i), mid)),
                                      _mm_mul_ps (_mm_load_ps (gainHigh + i), high));
        _mm_store_ps (feedback + i, fb);
        const __m128 out = _mm_add_ps (h, _mm_mul_ps (share4, high));
        sum4 = _mm_add_ps (sum4, fb);
        left4 = _mm_add_ps (left4, _mm_mul_ps (_mm_load_ps (signLeft + i), out));
        right4 = _mm_add_ps (right4, _mm_mul_ps (_mm_load_ps (signRight + i), out));
    }
    const auto horizontalSum = [] (__m128 v)
    {
        const __m128 pairs = _mm_add_ps (v, _mm_movehl_ps (v, v));          // (0+2), (1+3)
        const __m128 swapped = _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1));
        return _mm_cvtss_f32 (_mm_add_ss (pairs, swapped));
    };
    const float sum = horizontalSum (sum4);
    taps.late[0] = horizontalSum (left4);
    taps.late[1] = horizontalSum (right4);
    const __m128 reflection = _mm_set1_ps (0.125f * sum);
    const __m128 mid = _mm_set1_ps (inMid), side = _mm_set1_ps (inSide), scale = _mm_set1_ps (0.255f);
    for (int i = 0; i < numLines; i += 4)
    {
        const __m128 inject = _mm_mul_ps (scale, _mm_add_ps (mid, _mm_mul_ps (_mm_load_ps (injectSide + i), side)));
        _mm_store_ps (written + i, _mm_add_ps (_mm_sub_ps (_mm_load_ps (feedback + i), reflection), inject));
    }
#else
    (void) rotors;
    (void) reaim;
    LineFrame frame;
    alignas (32) float delays[numLines];
    modulatedDelays (delays, lfoPhaseA, lfoPhaseB, lfoStepA, lfoStepB, lfoOffsetB, nominalBase, size, depthSamples,
                     maxDelay);
    for (int i = 0; i < numLines; ++i)
    {
        float p = (float) w - delays[i];
        if (p < 0.0f)
            p += lengthF;
        if (p >= lengthF)
            p -= lengthF;
        const float base = floorFast (p);
        frame.frac[i] = p - base;
        const float* at = lines[i] + (std::ptrdiff_t) base;
        frame.x0[i] = at[-1];
        frame.x1[i] = at[0];
        frame.x2[i] = at[1];
        frame.x3[i] = at[2];
    }
    shapeLines (frame, highSplitState, lowSplitState, gainLow, gainMid, gainHigh, highSplitPole, lowSplitPole, highShare);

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
}

#if VELL_WIDE_VECTORS
namespace
{
// The eight-lane forms of floorFast4 and sineOfCycles4, for the AVX2 build.
VELL_WIDE_TARGET inline __m256 sineOfCycles8 (__m256 x) noexcept
{
    const __m256 signMask = _mm256_set1_ps (-0.0f);
    const __m256 r = _mm256_sub_ps (x, _mm256_floor_ps (_mm256_add_ps (x, _mm256_set1_ps (0.5f))));
    const __m256 a = _mm256_andnot_ps (signMask, r);
    const __m256 folded = _mm256_or_ps (_mm256_sub_ps (_mm256_set1_ps (0.5f), a), _mm256_and_ps (signMask, r));
    const __m256 q = _mm256_blendv_ps (r, folded, _mm256_cmp_ps (a, _mm256_set1_ps (0.25f), _CMP_GT_OQ));
    const __m256 t = _mm256_mul_ps (_mm256_set1_ps (twoPi), q);
    const __m256 t2 = _mm256_mul_ps (t, t);
    __m256 p = _mm256_set1_ps (-2.5052108e-8f);
    p = _mm256_fmadd_ps (p, t2, _mm256_set1_ps (2.7557319e-6f));
    p = _mm256_fmadd_ps (p, t2, _mm256_set1_ps (-1.9841270e-4f));
    p = _mm256_fmadd_ps (p, t2, _mm256_set1_ps (8.3333333e-3f));
    p = _mm256_fmadd_ps (p, t2, _mm256_set1_ps (-1.6666667e-1f));
    p = _mm256_fmadd_ps (p, t2, _mm256_set1_ps (1.0f));
    return _mm256_mul_ps (t, p);
}

VELL_WIDE_TARGET inline __m256 wrapPhase8 (__m256 phase) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    return _mm256_sub_ps (phase, _mm256_and_ps (_mm256_cmp_ps (phase, one, _CMP_GE_OQ), one));
}

VELL_WIDE_TARGET inline float horizontalSum8 (__m256 v) noexcept
{
    const __m128 quad = _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    const __m128 pairs = _mm_add_ps (quad, _mm_movehl_ps (quad, quad));
    return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1))));
}
} // namespace

// The late network over a run of frames, eight lines per vector with fused multiply-adds: the
// same arithmetic per frame as mixLines(), with the settings set up once for the run.
VELL_WIDE_TARGET void VocalVerbCore::runLateNetworkWide (const float* inMid, const float* inSide, float (*late)[2],
                                                         int count) noexcept
{
    const std::size_t L = lineLength;
    const float lengthF = (float) L;
    std::size_t w = lineWrite;
    const __m256 length8 = _mm256_set1_ps (lengthF);
    const __m256 size8 = _mm256_set1_ps (sizeScaleSmoothed.current);
    const __m256 depth8 = _mm256_set1_ps (modDepthSmoothed.current * 0.001f * fs);
    const __m256 maxDelay8 = _mm256_set1_ps (lengthF - 3.0f), minDelay8 = _mm256_set1_ps (2.0f);
    const __m256 highPole = _mm256_set1_ps (highSplitPole), highKeep = _mm256_set1_ps (1.0f - highSplitPole);
    const __m256 lowPole = _mm256_set1_ps (lowSplitPole), lowKeep = _mm256_set1_ps (1.0f - lowSplitPole);
    const __m256 share8 = _mm256_set1_ps (0.72f + 0.28f * toneSmoothed.current);
    const __m256 half = _mm256_set1_ps (0.5f), quarter = _mm256_set1_ps (0.25f);
    for (int k = 0; k < count; ++k)
    {
        const __m256 writePosition = _mm256_set1_ps ((float) (std::int32_t) w);
        const bool reaim = rotorAge == 0;
        rotorAge = (rotorAge + 1) & 15;

        __m256 feedback[2];
        __m256 sum8 = _mm256_setzero_ps(), left8 = _mm256_setzero_ps(), right8 = _mm256_setzero_ps();
        for (int g = 0; g < 2; ++g)
        {
            const int i = 8 * g;

            // Modulated delays, and the phasors and phases one frame on.
            const __m256 a = _mm256_load_ps (lfoPhaseA + i);
            const __m256 b = _mm256_load_ps (lfoPhaseB + i);
            __m256 sinA, cosA, sinB, cosB;
            if (reaim)
            {
                const __m256 shiftedB = _mm256_add_ps (b, _mm256_load_ps (lfoOffsetB + i));
                sinA = sineOfCycles8 (a);
                cosA = sineOfCycles8 (_mm256_add_ps (a, quarter));
                sinB = sineOfCycles8 (shiftedB);
                cosB = sineOfCycles8 (_mm256_add_ps (shiftedB, quarter));
            }
            else
            {
                sinA = _mm256_load_ps (rotorSinA + i);
                cosA = _mm256_load_ps (rotorCosA + i);
                sinB = _mm256_load_ps (rotorSinB + i);
                cosB = _mm256_load_ps (rotorCosB + i);
            }
            // Rounded exactly as the portable build does: near 4096 samples one rounding step of
            // the delay is 2.4e-4 samples, which a fused multiply-add would move.
            const __m256 modulation = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (0.72f), sinA),
                                                                    _mm256_mul_ps (_mm256_set1_ps (0.28f), sinB)),
                                                     depth8);
            __m256 d = _mm256_add_ps (_mm256_mul_ps (_mm256_load_ps (nominalBase + i), size8), modulation);
            d = _mm256_max_ps (_mm256_min_ps (d, maxDelay8), minDelay8);

            const __m256 tsA = _mm256_load_ps (turnSinA + i), tcA = _mm256_load_ps (turnCosA + i);
            const __m256 tsB = _mm256_load_ps (turnSinB + i), tcB = _mm256_load_ps (turnCosB + i);
            _mm256_store_ps (rotorSinA + i, _mm256_fmadd_ps (sinA, tcA, _mm256_mul_ps (cosA, tsA)));
            _mm256_store_ps (rotorCosA + i, _mm256_fmsub_ps (cosA, tcA, _mm256_mul_ps (sinA, tsA)));
            _mm256_store_ps (rotorSinB + i, _mm256_fmadd_ps (sinB, tcB, _mm256_mul_ps (cosB, tsB)));
            _mm256_store_ps (rotorCosB + i, _mm256_fmsub_ps (cosB, tcB, _mm256_mul_ps (sinB, tsB)));
            _mm256_store_ps (lfoPhaseA + i, wrapPhase8 (_mm256_add_ps (a, _mm256_load_ps (lfoStepA + i))));
            _mm256_store_ps (lfoPhaseB + i, wrapPhase8 (_mm256_add_ps (b, _mm256_load_ps (lfoStepB + i))));

            // Read positions.
            __m256 p = _mm256_sub_ps (writePosition, d);
            p = _mm256_add_ps (p, _mm256_and_ps (_mm256_cmp_ps (p, _mm256_setzero_ps(), _CMP_LT_OQ), length8));
            p = _mm256_sub_ps (p, _mm256_and_ps (_mm256_cmp_ps (p, length8, _CMP_GE_OQ), length8));
            const __m256 base = _mm256_floor_ps (p);
            const __m256 frac = _mm256_sub_ps (p, base);
            alignas (32) std::int32_t index[8];
            _mm256_store_si256 (reinterpret_cast<__m256i*> (index), _mm256_cvttps_epi32 (base));

            // Four neighbouring samples of each line in one load; lines i..i+3 in the low half,
            // i+4..i+7 in the high half, then a 4 x 4 transpose within each half.
            const auto around = [&] (int n) { return _mm_loadu_ps (lines[i + n] + index[n] - 1); };
            const __m256 r0 = _mm256_insertf128_ps (_mm256_castps128_ps256 (around (0)), around (4), 1);
            const __m256 r1 = _mm256_insertf128_ps (_mm256_castps128_ps256 (around (1)), around (5), 1);
            const __m256 r2 = _mm256_insertf128_ps (_mm256_castps128_ps256 (around (2)), around (6), 1);
            const __m256 r3 = _mm256_insertf128_ps (_mm256_castps128_ps256 (around (3)), around (7), 1);
            const __m256 t0 = _mm256_unpacklo_ps (r0, r1), t1 = _mm256_unpackhi_ps (r0, r1);
            const __m256 t2 = _mm256_unpacklo_ps (r2, r3), t3 = _mm256_unpackhi_ps (r2, r3);
            const __m256 x0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
            const __m256 x1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
            const __m256 x2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
            const __m256 x3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));

            // Catmull-Rom cubic.
            const __m256 c1 = _mm256_mul_ps (half, _mm256_sub_ps (x2, x0));
            const __m256 c2 = _mm256_fnmadd_ps (half, x3, _mm256_fmadd_ps (_mm256_set1_ps (2.0f), x2,
                                                                            _mm256_fnmadd_ps (_mm256_set1_ps (2.5f), x1, x0)));
            const __m256 c3 = _mm256_fmadd_ps (half, _mm256_sub_ps (x3, x0),
                                               _mm256_mul_ps (_mm256_set1_ps (1.5f), _mm256_sub_ps (x1, x2)));
            const __m256 y = _mm256_fmadd_ps (_mm256_fmadd_ps (_mm256_fmadd_ps (c3, frac, c2), frac, c1), frac, x1);

            // Three bands from two one-pole low-passes, the band gains and the line's output.
            const __m256 h = _mm256_fmadd_ps (highKeep, y, _mm256_mul_ps (highPole, _mm256_load_ps (highSplitState + i)));
            const __m256 l = _mm256_fmadd_ps (lowKeep, y, _mm256_mul_ps (lowPole, _mm256_load_ps (lowSplitState + i)));
            _mm256_store_ps (highSplitState + i, h);
            _mm256_store_ps (lowSplitState + i, l);
            const __m256 high = _mm256_sub_ps (y, h);
            const __m256 mid = _mm256_sub_ps (h, l);
            feedback[g] = _mm256_fmadd_ps (_mm256_load_ps (gainHigh + i), high,
                                           _mm256_fmadd_ps (_mm256_load_ps (gainMid + i), mid,
                                                            _mm256_mul_ps (_mm256_load_ps (gainLow + i), l)));
            const __m256 out = _mm256_fmadd_ps (share8, high, h);
            sum8 = _mm256_add_ps (sum8, feedback[g]);
            left8 = _mm256_fmadd_ps (_mm256_load_ps (signLeft + i), out, left8);
            right8 = _mm256_fmadd_ps (_mm256_load_ps (signRight + i), out, right8);
        }
        late[k][0] = horizontalSum8 (left8);
        late[k][1] = horizontalSum8 (right8);

        // Injection: the side sign alternates, so even lines lean left, odd lines right.
        alignas (32) float written[numLines];
        const __m256 reflection = _mm256_set1_ps (0.125f * horizontalSum8 (sum8));
        const __m256 mid = _mm256_set1_ps (inMid[k]), side = _mm256_set1_ps (inSide[k]), scale = _mm256_set1_ps (0.255f);
        for (int g = 0; g < 2; ++g)
        {
            const __m256 inject = _mm256_mul_ps (scale, _mm256_fmadd_ps (_mm256_load_ps (injectSide + 8 * g), side, mid));
            _mm256_store_ps (written + 8 * g, _mm256_add_ps (_mm256_sub_ps (feedback[g], reflection), inject));
        }

        // Write, keeping the guards beyond the ends in step with the samples they mirror.
        for (int i = 0; i < numLines; ++i)
            lines[i][w] = written[i];
        if (w <= 1 || w == L - 1)
        {
            const std::ptrdiff_t mirror = w <= 1 ? (std::ptrdiff_t) (L + w) : -1;
            for (int i = 0; i < numLines; ++i)
                lines[i][mirror] = written[i];
        }
        w = w + 1 == L ? 0 : w + 1;
    }
    lineWrite = w;
}

namespace
{
// The sixteen-lane form of sineOfCycles4, for the AVX-512 build.
VELL_WIDEST_TARGET inline __m512 sineOfCycles16 (__m512 x) noexcept
{
    constexpr int floorMode = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
    const __m512 r = _mm512_sub_ps (x, _mm512_roundscale_ps (_mm512_add_ps (x, _mm512_set1_ps (0.5f)), floorMode));
    const __m512 a = _mm512_abs_ps (r);
    const __m512 folded = _mm512_sub_ps (_mm512_set1_ps (0.5f), a);
    // sin (pi - t) = sin t: past a quarter turn, fold back with r's sign.
    const __m512 signedFold = _mm512_castsi512_ps (_mm512_or_si512 (_mm512_castps_si512 (folded),
                                 _mm512_and_si512 (_mm512_castps_si512 (r), _mm512_set1_epi32 (INT32_MIN))));
    const __m512 q = _mm512_mask_blend_ps (_mm512_cmp_ps_mask (a, _mm512_set1_ps (0.25f), _CMP_GT_OQ), r, signedFold);
    const __m512 t = _mm512_mul_ps (_mm512_set1_ps (twoPi), q);
    const __m512 t2 = _mm512_mul_ps (t, t);
    __m512 p = _mm512_set1_ps (-2.5052108e-8f);
    p = _mm512_fmadd_ps (p, t2, _mm512_set1_ps (2.7557319e-6f));
    p = _mm512_fmadd_ps (p, t2, _mm512_set1_ps (-1.9841270e-4f));
    p = _mm512_fmadd_ps (p, t2, _mm512_set1_ps (8.3333333e-3f));
    p = _mm512_fmadd_ps (p, t2, _mm512_set1_ps (-1.6666667e-1f));
    p = _mm512_fmadd_ps (p, t2, _mm512_set1_ps (1.0f));
    return _mm512_mul_ps (t, p);
}

// Four samples from each of lines j, j + 4, j + 8 and j + 12, starting at their indices.
VELL_WIDEST_TARGET inline __m512 fourQuarters (const float* storage, const std::int32_t* index, int j) noexcept
{
    __m512 v = _mm512_castps128_ps512 (_mm_loadu_ps (storage + index[j]));
    v = _mm512_insertf32x4 (v, _mm_loadu_ps (storage + index[j + 4]), 1);
    v = _mm512_insertf32x4 (v, _mm_loadu_ps (storage + index[j + 8]), 2);
    return _mm512_insertf32x4 (v, _mm_loadu_ps (storage + index[j + 12]), 3);
}

VELL_WIDEST_TARGET inline __m512 wrapPhase16 (__m512 phase) noexcept
{
    const __m512 one = _mm512_set1_ps (1.0f);
    return _mm512_mask_sub_ps (phase, _mm512_cmp_ps_mask (phase, one, _CMP_GE_OQ), phase, one);
}
} // namespace

// The late network over a run of frames with all sixteen lines in one vector: the same
// arithmetic per frame as mixLines(), with the settings, the modulators and the band-split
// states held in registers for the whole run, and the new samples scattered into the lines.
VELL_WIDEST_TARGET void VocalVerbCore::runLateNetworkWidest (const float* inMid, const float* inSide,
                                                             float (*late)[2], int count) noexcept
{
    constexpr int floorMode = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
    const std::size_t L = lineLength;
    const float lengthF = (float) L;
    const __m512 length16 = _mm512_set1_ps (lengthF);
    const __m512 depth = _mm512_set1_ps (modDepthSmoothed.current * 0.001f * fs);
    const __m512 delayBase = _mm512_mul_ps (_mm512_load_ps (nominalBase), _mm512_set1_ps (sizeScaleSmoothed.current));
    const __m512 maxDelay = _mm512_set1_ps (lengthF - 3.0f), minDelay = _mm512_set1_ps (2.0f);
    const __m512 highKeep = _mm512_set1_ps (1.0f - highSplitPole), highPole = _mm512_set1_ps (highSplitPole);
    const __m512 lowKeep = _mm512_set1_ps (1.0f - lowSplitPole), lowPole = _mm512_set1_ps (lowSplitPole);
    const __m512 share = _mm512_set1_ps (0.72f + 0.28f * toneSmoothed.current);
    const __m512 tsA = _mm512_load_ps (turnSinA), tcA = _mm512_load_ps (turnCosA);
    const __m512 tsB = _mm512_load_ps (turnSinB), tcB = _mm512_load_ps (turnCosB);
    const __m512 stepA = _mm512_load_ps (lfoStepA), stepB = _mm512_load_ps (lfoStepB);
    const __m512 gL = _mm512_load_ps (gainLow), gM = _mm512_load_ps (gainMid), gH = _mm512_load_ps (gainHigh);
    const __m512 signL = _mm512_load_ps (signLeft), signR = _mm512_load_ps (signRight);
    const __m512 sideSigns = _mm512_load_ps (injectSide);
    const __m512i offsets = _mm512_load_si512 (lineOffsets);
    const __m512 half = _mm512_set1_ps (0.5f);
    float* const storage = lineStorage.data();

    __m512 phaseA = _mm512_load_ps (lfoPhaseA), phaseB = _mm512_load_ps (lfoPhaseB);
    __m512 sinA = _mm512_load_ps (rotorSinA), cosA = _mm512_load_ps (rotorCosA);
    __m512 sinB = _mm512_load_ps (rotorSinB), cosB = _mm512_load_ps (rotorCosB);
    __m512 highState = _mm512_load_ps (highSplitState), lowState = _mm512_load_ps (lowSplitState);
    std::size_t w = lineWrite;

    for (int k = 0; k < count; ++k)
    {
        // The modulators' sines, re-aimed at their phases every 16 frames.
        if (rotorAge == 0)
        {
            const __m512 quarter = _mm512_set1_ps (0.25f);
            const __m512 shiftedB = _mm512_add_ps (phaseB, _mm512_load_ps (lfoOffsetB));
            sinA = sineOfCycles16 (phaseA);
            cosA = sineOfCycles16 (_mm512_add_ps (phaseA, quarter));
            sinB = sineOfCycles16 (shiftedB);
            cosB = sineOfCycles16 (_mm512_add_ps (shiftedB, quarter));
        }
        rotorAge = (rotorAge + 1) & 15;

        // Modulated delays, rounded as the portable build does (no fused multiply-add in the delay).
        const __m512 modulation = _mm512_mul_ps (_mm512_add_ps (_mm512_mul_ps (_mm512_set1_ps (0.72f), sinA),
                                                                _mm512_mul_ps (_mm512_set1_ps (0.28f), sinB)),
                                                 depth);
        const __m512 d = _mm512_max_ps (_mm512_min_ps (_mm512_add_ps (delayBase, modulation), maxDelay), minDelay);

        // The phasors and phases one frame on.
        const __m512 nextSinA = _mm512_fmadd_ps (sinA, tcA, _mm512_mul_ps (cosA, tsA));
        cosA = _mm512_fmsub_ps (cosA, tcA, _mm512_mul_ps (sinA, tsA));
        sinA = nextSinA;
        const __m512 nextSinB = _mm512_fmadd_ps (sinB, tcB, _mm512_mul_ps (cosB, tsB));
        cosB = _mm512_fmsub_ps (cosB, tcB, _mm512_mul_ps (sinB, tsB));
        sinB = nextSinB;
        phaseA = wrapPhase16 (_mm512_add_ps (phaseA, stepA));
        phaseB = wrapPhase16 (_mm512_add_ps (phaseB, stepB));

        // Read positions, and the four samples around each (x0 one before the position).
        __m512 p = _mm512_sub_ps (_mm512_set1_ps ((float) (std::int32_t) w), d);
        p = _mm512_mask_add_ps (p, _mm512_cmp_ps_mask (p, _mm512_setzero_ps(), _CMP_LT_OQ), p, length16);
        p = _mm512_mask_sub_ps (p, _mm512_cmp_ps_mask (p, length16, _CMP_GE_OQ), p, length16);
        const __m512 base = _mm512_roundscale_ps (p, floorMode);
        const __m512 frac = _mm512_sub_ps (p, base);
        alignas (64) std::int32_t index[numLines];
        _mm512_store_si512 (index, _mm512_add_epi32 (_mm512_add_epi32 (offsets, _mm512_cvttps_epi32 (base)),
                                                     _mm512_set1_epi32 (-1)));

        // Four neighbouring samples of each line in one load; vector j holds lines j, j+4, j+8
        // and j+12, one per 128-bit quarter, then a 4 x 4 transpose within each quarter.
        const __m512 r0 = fourQuarters (storage, index, 0), r1 = fourQuarters (storage, index, 1);
        const __m512 r2 = fourQuarters (storage, index, 2), r3 = fourQuarters (storage, index, 3);
        const __m512 t0 = _mm512_unpacklo_ps (r0, r1), t1 = _mm512_unpackhi_ps (r0, r1);
        const __m512 t2 = _mm512_unpacklo_ps (r2, r3), t3 = _mm512_unpackhi_ps (r2, r3);
        const __m512 x0 = _mm512_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
        const __m512 x1 = _mm512_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
        const __m512 x2 = _mm512_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
        const __m512 x3 = _mm512_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));

        // Catmull-Rom cubic.
        const __m512 c1 = _mm512_mul_ps (half, _mm512_sub_ps (x2, x0));
        const __m512 c2 = _mm512_fnmadd_ps (half, x3, _mm512_fmadd_ps (_mm512_set1_ps (2.0f), x2,
                                                                        _mm512_fnmadd_ps (_mm512_set1_ps (2.5f), x1, x0)));
        const __m512 c3 = _mm512_fmadd_ps (half, _mm512_sub_ps (x3, x0),
                                           _mm512_mul_ps (_mm512_set1_ps (1.5f), _mm512_sub_ps (x1, x2)));
        const __m512 y = _mm512_fmadd_ps (_mm512_fmadd_ps (_mm512_fmadd_ps (c3, frac, c2), frac, c1), frac, x1);

        // Three bands from two one-pole low-passes, the band gains and the lines' outputs.
        highState = _mm512_fmadd_ps (highKeep, y, _mm512_mul_ps (highPole, highState));
        lowState = _mm512_fmadd_ps (lowKeep, y, _mm512_mul_ps (lowPole, lowState));
        const __m512 high = _mm512_sub_ps (y, highState);
        const __m512 mid = _mm512_sub_ps (highState, lowState);
        const __m512 feedback = _mm512_fmadd_ps (gH, high, _mm512_fmadd_ps (gM, mid, _mm512_mul_ps (gL, lowState)));
        const __m512 out = _mm512_fmadd_ps (share, high, highState);
        late[k][0] = _mm512_reduce_add_ps (_mm512_mul_ps (signL, out));
        late[k][1] = _mm512_reduce_add_ps (_mm512_mul_ps (signR, out));

        // Householder feedback and the injection (the side sign alternates, so even lines lean
        // left, odd lines right), scattered into the lines.
        const __m512 inject = _mm512_mul_ps (_mm512_set1_ps (0.255f), _mm512_fmadd_ps (sideSigns, _mm512_set1_ps (inSide[k]),
                                                                                       _mm512_set1_ps (inMid[k])));
        const __m512 reflection = _mm512_set1_ps (0.125f * _mm512_reduce_add_ps (feedback));
        const __m512 written = _mm512_add_ps (_mm512_sub_ps (feedback, reflection), inject);
        _mm512_i32scatter_ps (storage, _mm512_add_epi32 (offsets, _mm512_set1_epi32 ((std::int32_t) w)), written, 4);

        // Keep the guards beyond the ends in step with the samples they mirror.
        if (w <= 1 || w == L - 1)
        {
            const std::int32_t mirror = w <= 1 ? (std::int32_t) (L + w) : -1;
            _mm512_i32scatter_ps (storage, _mm512_add_epi32 (offsets, _mm512_set1_epi32 (mirror)), written, 4);
        }
        w = w + 1 == L ? 0 : w + 1;
    }

    _mm512_store_ps (lfoPhaseA, phaseA);
    _mm512_store_ps (lfoPhaseB, phaseB);
    _mm512_store_ps (rotorSinA, sinA);
    _mm512_store_ps (rotorCosA, cosA);
    _mm512_store_ps (rotorSinB, sinB);
    _mm512_store_ps (rotorCosB, cosB);
    _mm512_store_ps (highSplitState, highState);
    _mm512_store_ps (lowSplitState, lowState);
    lineWrite = w;
}
#endif

VELL_INLINE void VocalVerbCore::processLateNetwork (float inMid, float inSide) noexcept
{
    const std::size_t L = lineLength;
    const std::size_t w = lineWrite;
    alignas (32) float written[numLines];
    mixLines (inMid, inSide, written);
    for (int i = 0; i < numLines; ++i)
        lines[i][w] = written[i];

    // Keep the guards beyond the ends in step with the samples they mirror.
    if (w <= 1 || w == L - 1)
    {
        const std::ptrdiff_t mirror = w <= 1 ? (std::ptrdiff_t) (L + w) : -1;
        for (int i = 0; i < numLines; ++i)
            lines[i][mirror] = written[i];
    }
    lineWrite = w + 1 == L ? 0 : w + 1;
}

VELL_INLINE void VocalVerbCore::processWetShaping (const float* late, const float* early) noexcept
{
    // Per channel: the late and early mix, then
    // - low cut: one-pole high-pass, input difference first as in the DC blocker;
    // - mud cut: biquad, direct form I;
    // - high cut: one-pole low-pass, written as a weighted sum so that a dying tail is
    //   multiplied down into the flush-to-zero range instead of stalling just above it
    //   (an update k (z - s) smaller than the smallest normal float would be flushed).
    const float earlyLevel = earlyLevelSmoothed.current;
    const float b0 = mudCoeffs[0], b1 = mudCoeffs[1], b2 = mudCoeffs[2], a1 = mudCoeffs[3], a2 = mudCoeffs[4];
#if defined(__SSE2__)
    // Left and right in the low two lanes.
    const auto pair = [] (const float* p) { return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p)); };
    const auto put = [] (float* p, __m128 v) { _mm_storel_pi (reinterpret_cast<__m64*> (p), v); };
    const auto times = [] (float k, __m128 v) { return _mm_mul_ps (_mm_set1_ps (k), v); };

    const __m128 w = times (1.55f, _mm_add_ps (times (0.36f, pair (late)), times (earlyLevel, pair (early))));
    const __m128 y = times (lowCutCoeff, _mm_add_ps (pair (lowCutState), _mm_sub_ps (w, pair (lowCutPrevInput))));
    put (lowCutPrevInput, w);
    put (lowCutState, y);

    const __m128 in1 = pair (mudIn1), in2 = pair (mudIn2), out1 = pair (mudOut1), out2 = pair (mudOut2);
    const __m128 z = _mm_sub_ps (_mm_sub_ps (_mm_add_ps (_mm_add_ps (times (b0, y), times (b1, in1)), times (b2, in2)),
                                             times (a1, out1)),
                                 times (a2, out2));
    put (mudIn2, in1);
    put (mudIn1, y);
    put (mudOut2, out1);
    put (mudOut1, z);

    const __m128 high = _mm_add_ps (times (highCutKeep, pair (highCutState)), times (highCutCoeff, z));
    put (highCutState, high);
    put (taps.wet, high);
#else
    for (int c = 0; c < 2; ++c)
    {
        const float w = 1.55f * (0.36f * late[c] + earlyLevel * early[c]);
        const float y = lowCutCoeff * (lowCutState[c] + (w - lowCutPrevInput[c]));
        lowCutPrevInput[c] = w;
        lowCutState[c] = y;

        const float z = b0 * y + b1 * mudIn1[c] + b2 * mudIn2[c] - a1 * mudOut1[c] - a2 * mudOut2[c];
        mudIn2[c] = mudIn1[c];
        mudIn1[c] = y;
        mudOut2[c] = mudOut1[c];
        mudOut1[c] = z;

        highCutState[c] = highCutKeep * highCutState[c] + highCutCoeff * z;
        taps.wet[c] = highCutState[c];
    }
#endif
}

VELL_INLINE void VocalVerbCore::updateFocusGain() noexcept
{
    // Vocal focus: up to 8 dB down while the dry input is above 1/18 of full scale. While the
    // input stays loud the amount holds at 1, and the gain need not be computed again.
    const float amount = std::min (std::max (18.0f * envelope, 0.0f), 1.0f);
    const float focus = focusSmoothed.current;
    if (amount != focusInputs[0] || focus != focusInputs[1])
    {
        focusInputs[0] = amount;
        focusInputs[1] = focus;
        focusGain = powerOfTen (-8.0f * focus * amount / 20.0f);
    }
}

} // namespace quorvane
