#pragma once

#include "VocalVerbParameters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// The reverb's design: every table and tuning number, written once. The fast engine and the
// reference engine (which checks it) both read them from here; each does its own arithmetic.
namespace quorvane::design
{

constexpr float twoPi = 6.28318530717958647692f;

// Sample rates the engine runs at; anything outside is limited to the nearest end.
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 192000.0;

inline double limitRate (double rate) noexcept
{
    // Also maps NaN to the lower limit.
    return rate >= minSampleRate ? std::min (rate, maxSampleRate) : minSampleRate;
}

// ---- Time constants (seconds) and fixed corners (Hz) ----------------------------------------
constexpr float smoothingSeconds = 0.045f;    // every user and voicing value glides with this
constexpr float engageSeconds = 0.12f;        // the bypass fade
constexpr float envelopeAttackSeconds = 0.004f;
constexpr float envelopeReleaseSeconds = 0.24f;
constexpr float dcBlockerHz = 35.0f;
constexpr float lowSplitHz = 340.0f;          // late lines: low / mid band split

// The wet filters' coefficients follow the smoothed settings on every this-many-th frame and
// hold in between.
constexpr int refreshFrames = 16;

// The other values that follow the smoothed settings through a transcendental function (the
// late lines' band gains and high split, the input tone's pole) are evaluated on every
// this-many-th frame, for where they will be then, and move in a straight line in between:
// over this span the glides' curve leaves a straight line by far less than the engine's
// tolerance, while each evaluation costs as much as many frames.
constexpr int rampFrames = 64;

// The late lines' modulators (two slow sines each) are evaluated on every this-many-th frame
// and move in a straight line in between (see Modulators).
constexpr int swingFrames = 16;
static_assert (rampFrames % swingFrames == 0);

// The stages run over runs of frames, each stage over the whole run before the next: up to
// one ramp interval while anything the ramps or the refresh follow moves, longer otherwise
// (see ControlClock). A run may not be longer than the shortest early-reflection tap's lag at
// the lowest rate, so that no read of the predelay lines reaches a sample written later in the
// run (checked below the taps).
constexpr int maxRunFrames = 64;
static_assert (rampFrames <= maxRunFrames);

// ---- Voicing: the four values an algorithm and a macro step produce ---------------------------
struct Voicing
{
    float earlyLevel;
    float modDepthMs;
    float diffusion;
    float sizeScale;
};

// The macro step at which each algorithm plays its table values unchanged; the steps above grow
// the space, the steps below shrink it.
constexpr int voicingPivotStep = 5;

// At the pivot step, per algorithm.
constexpr Voicing voicingTable[numAlgorithms] = {
    { 0.09f, 0.70f, 0.91f, 0.82f }, // Vocal Plate
    { 0.22f, 0.45f, 0.75f, 0.68f }, // Chamber
    { 0.07f, 1.15f, 0.88f, 1.18f }, // Vocal Hall
    { 0.32f, 0.24f, 0.62f, 0.48f }, // Air
};

// Growing and shrinking have their own slopes: a value at step s is v * (1 + slope * r)
// (diffusion: v + slope * r), where r runs from 0 at the pivot to 1 at the largest step and to
// -1 at the smallest.
constexpr Voicing growSlopes { -0.28f, 0.42f, 0.06f, 0.24f };
constexpr Voicing shrinkSlopes { -0.30f, 0.34f, 0.10f, 0.20f };
constexpr Voicing voicingMin { 0.04f, 0.12f, 0.48f, 0.36f };
constexpr Voicing voicingMax { 0.40f, 1.62f, 0.97f, 1.46f };

// ---- Input stage -----------------------------------------------------------------------------
constexpr double maxPredelaySeconds = 0.26;   // predelay line, beyond the 180 ms setting for the taps

// Input tone: a one-pole low-pass whose corner moves from low (tone 0) to low + span (tone 1).
constexpr float inputToneLowHz = 5200.0f;
constexpr float inputToneSpanHz = 7200.0f;

// Early-reflection taps: which predelay line, the lag in seconds, the output channel, the weight.
struct EarlyTap
{
    int line;
    float seconds;
    int output;
    float weight;
};
constexpr int numEarlyTaps = 6;
constexpr EarlyTap earlyTaps[numEarlyTaps] = {
    { 0, 0.011f, 0, +0.58f },
    { 1, 0.027f, 0, -0.31f },
    { 0, 0.041f, 0, +0.18f },
    { 1, 0.013f, 1, +0.58f },
    { 0, 0.031f, 1, -0.31f },
    { 1, 0.047f, 1, +0.18f },
};
constexpr float shortestTapSeconds() noexcept
{
    float shortest = earlyTaps[0].seconds;
    for (const auto& tap : earlyTaps)
        shortest = tap.seconds < shortest ? tap.seconds : shortest;
    return shortest;
}
// A run of frames may not reach past the shortest tap's lag (see maxRunFrames).
static_assert (maxRunFrames < shortestTapSeconds() * minSampleRate);

// ---- Diffusion -------------------------------------------------------------------------------
constexpr int numAllpassStages = 4;
constexpr float allpassMs[numAllpassStages] = { 2.9f, 4.3f, 6.7f, 9.7f }; // shortest first
// The all-pass coefficient: base + span * diffusion.
constexpr float allpassGainBase = 0.48f;
constexpr float allpassGainSpan = 0.24f;

// ---- Late network ----------------------------------------------------------------------------
constexpr int numLines = 16;
constexpr double maxLineSeconds = 0.19;

// Base length (ms), modulator rates A and B (Hz), signs in the late left and right sums.
struct LateLine
{
    float baseMs;
    float rateA;
    float rateB;
    float signLeft;
    float signRight;
};
constexpr LateLine lateLines[numLines] = {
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

// Each line's delay swings around its nominal length by a blend of two slow sines; B starts
// offset by this many radians times the line's number.
constexpr float modulationShareA = 0.72f;
constexpr float modulationShareB = 1.0f - modulationShareA;
constexpr float modulationOffsetB = 0.73f;
// Modulator start phases (cycles): A evenly spread, B from here in steps of the golden
// ratio's fraction.
constexpr double startPhaseB = 0.173;
constexpr double phaseStepB = 0.381966;

// The cubic read needs one sample before the read position and two after, so a delay stays
// within [minDelay, length - lengthMargin] samples; and the late network reads every frame of
// a run before it writes any, so no delay may reach a sample the run writes: the shortest is
// longer than a run and the cubic's reach.
constexpr float lineLengthMargin = 3.0f;
constexpr float minDelaySamples = (float) maxRunFrames + 2.0f;

// No setting comes near that limit: the shortest line at the smallest size, less the deepest
// swing, is longer even at the lowest rate, so the limit never shapes the sound.
constexpr float shortestLateLineMs() noexcept
{
    float shortest = lateLines[0].baseMs;
    for (const auto& line : lateLines)
        shortest = line.baseMs < shortest ? line.baseMs : shortest;
    return shortest;
}
static_assert ((shortestLateLineMs() * voicingMin.sizeScale - voicingMax.modDepthMs) * 0.001 * minSampleRate
               > minDelaySamples);

// The feedback matrix: Householder, I - (2 / N) * ones, an orthogonal mix of all lines.
constexpr float householderFactor = 2.0f / (float) numLines;

// Injection of the diffused mid/side pair: mid to every line, side with alternating sign
// (even lines lean left, odd lines right).
constexpr float injectionGain = 0.255f;
constexpr float injectionSide = 0.82f;

// The late lines' high split moves with the tone control, like the input tone.
constexpr float highSplitLowHz = 4200.0f;
constexpr float highSplitSpanHz = 6200.0f;
// How much of the band above the high split the late outputs keep: base + span * tone.
constexpr float highShareBase = 0.72f;
constexpr float highShareSpan = 0.28f;

// Band decay times, relative to the decay setting: each trip through a line of tau seconds
// multiplies the band by 10^(-3 tau / rt) (RT60). The mid band's time is decayStretch times
// the setting; the high band's follows the tone control.
constexpr float decayStretch = 1.08f;
constexpr float minLowMidSeconds = 0.22f;
constexpr float minHighSeconds = 0.18f;

struct BandScales
{
    float high;
    float low;
};
// Per algorithm: the high band's scale at tone 0 and its growth to tone 1, and the low band's.
struct BandScaleRule
{
    float highAtToneZero;
    float highPerTone;
    float low;
};
constexpr BandScaleRule bandScaleRules[numAlgorithms] = {
    { 0.88f, 0.14f, 0.78f }, // Vocal Plate
    { 0.66f, 0.20f, 1.02f }, // Chamber
    { 0.60f, 0.28f, 1.16f }, // Vocal Hall
    { 0.42f, 0.22f, 0.56f }, // Air
};
// For an algorithm 0..numAlgorithms - 1 (as the engine's limits leave it).
inline BandScales bandScalesFor (int algorithm, float tone) noexcept
{
    const auto& rule = bandScaleRules[algorithm];
    return { rule.highAtToneZero + rule.highPerTone * tone, rule.low };
}

// The three band decay times (low, mid, high) for an algorithm, tone and decay setting.
struct BandTimes
{
    float low, mid, high;
};
inline BandTimes bandTimesFor (int algorithm, float tone, float decay) noexcept
{
    const auto scales = bandScalesFor (algorithm, tone);
    return { std::max (scales.low * decay * decayStretch, minLowMidSeconds),
             std::max (decay * decayStretch, minLowMidSeconds),
             std::max (scales.high * decay * decayStretch, minHighSeconds) };
}

// ---- Wet shaping and mix ---------------------------------------------------------------------
constexpr float wetGain = 1.55f;          // after the late / early blend
constexpr float lateShare = 0.36f;        // the late part of the blend; the early part is the voicing's level
constexpr float mudQ = 0.75f;
constexpr float maxCornerOfRate = 0.45f;  // high cut and mud corners stay below this fraction of the rate

// Vocal focus: the wet signal ducks by up to focusRangeDb while the dry input is above
// 1 / focusThresholdInverse of full scale.
constexpr float focusRangeDb = 8.0f;
constexpr float focusThresholdInverse = 18.0f;

// ---- Buffer sizes ----------------------------------------------------------------------------
inline std::size_t lateLineLength (double rate) noexcept
{
    return (std::size_t) std::floor (maxLineSeconds * limitRate (rate)) + 8;
}

inline std::size_t predelayLength (double rate) noexcept
{
    return (std::size_t) std::floor (maxPredelaySeconds * limitRate (rate)) + 8;
}

inline std::size_t allpassLength (double rate, int stage) noexcept
{
    return (std::size_t) std::floor (limitRate (rate) * (double) allpassMs[stage] * 0.001) + 3;
}

} // namespace quorvane::design
