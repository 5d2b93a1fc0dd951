#pragma once

// The late network's frame loop, written once over a vector type V that holds W lines. Each
// instruction-set build includes this after defining, for its V,
//
//     void readAround (const float* storage, const std::int32_t* at, V& x0, V& x1, V& x2, V& x3);
//
// which brings each of its W lines the four samples from storage + at[lane] on (one vector
// per neighbour): the one step that depends on the width. A build may also define
//
//     void writeLines (const LateNetworkState&, std::ptrdiff_t position, const V* written);
//
// to store written[g]'s lanes at `position` of lines g * W .. g * W + W - 1 its own way
// instead of the one below.

#include "engine/EngineMath.h"
#include "engine/late/LateNetwork.h"

namespace quorvane
{
namespace // every build compiles its own copy, so none reaches code built for another
{

// One line after another.
template <class V>
VELL_ALWAYS_INLINE void writeLines (const LateNetworkState& s, std::ptrdiff_t position, const V* written) noexcept
{
    constexpr int W = simd::lanes<V>;
    alignas (64) float lanes[LateNetworkState::numLines];
    for (int g = 0; g < LateNetworkState::numLines / W; ++g)
        simd::store (lanes + g * W, written[g]);
    for (int i = 0; i < LateNetworkState::numLines; ++i)
        s.storage[s.before[i] + 1 + position] = lanes[i];
}

// Ramping: the band gains, the high split's pole and the high share move by their steps every
// frame (see LateNetworkState). Moving: size and depth may change from frame to frame. What
// holds for the run is set up once.
template <class V, bool Ramping, bool Moving>
void runFrames (LateNetworkState& s, const LateRun& run) noexcept
{
    using math::mulAdd;
    using simd::load;
    using simd::mulSub;
    using simd::store;
    constexpr int W = simd::lanes<V>;
    constexpr int G = LateNetworkState::numLines / W; // vectors per frame
    static_assert (G * W == LateNetworkState::numLines);

    // The run's state and constants, held in locals so the compiler may keep them in registers.
    V phaseA[G], phaseB[G], sinA[G], cosA[G], sinB[G], cosB[G], lowState[G], highState[G];
    V stepA[G], stepB[G], offsetB[G], turnSinA[G], turnCosA[G], turnSinB[G], turnCosB[G];
    V nominal[G], gainLow[G], gainMid[G], gainHigh[G], signLeft[G], signRight[G], injectSide[G];
    V lowStart[G], midStart[G], highStart[G], lowStep[G], midStep[G], highStep[G];
    for (int g = 0; g < G; ++g)
    {
        const int i = g * W;
        phaseA[g] = load<V> (s.phaseA + i);
        phaseB[g] = load<V> (s.phaseB + i);
        sinA[g] = load<V> (s.sinA + i);
        cosA[g] = load<V> (s.cosA + i);
        sinB[g] = load<V> (s.sinB + i);
        cosB[g] = load<V> (s.cosB + i);
        lowState[g] = load<V> (s.lowState + i);
        highState[g] = load<V> (s.highState + i);
        stepA[g] = load<V> (s.stepA + i);
        stepB[g] = load<V> (s.stepB + i);
        offsetB[g] = load<V> (s.offsetB + i);
        turnSinA[g] = load<V> (s.turnSinA + i);
        turnCosA[g] = load<V> (s.turnCosA + i);
        turnSinB[g] = load<V> (s.turnSinB + i);
        turnCosB[g] = load<V> (s.turnCosB + i);
        nominal[g] = load<V> (s.nominal + i);
        gainLow[g] = lowStart[g] = load<V> (s.gainLow + i);
        gainMid[g] = midStart[g] = load<V> (s.gainMid + i);
        gainHigh[g] = highStart[g] = load<V> (s.gainHigh + i);
        if constexpr (Ramping)
        {
            lowStep[g] = load<V> (s.gainLowStep + i);
            midStep[g] = load<V> (s.gainMidStep + i);
            highStep[g] = load<V> (s.gainHighStep + i);
        }
        signLeft[g] = load<V> (s.signLeft + i);
        signRight[g] = load<V> (s.signRight + i);
        injectSide[g] = load<V> (s.injectSide + i);
    }
    const std::size_t L = s.length;
    const V length ((float) L);
    const V maxDelay ((float) L - design::lineLengthMargin), minDelay (design::minDelaySamples);
    V highPole (s.highPole), highKeep (1.0f - s.highPole), share (s.highShare);
    const V lowPole (s.lowPole), lowKeep (1.0f - s.lowPole);
    std::size_t w = s.writeIndex;
    // The phasors are re-aimed on the frame after each refresh frame, the first frame after
    // preparation among them.
    int sinceReaim = (run.first + design::refreshFrames - 1) % design::refreshFrames;
    V depth (run.depthSamples[0]);
    V delayBase[G]; // each line's nominal length at the run's size, when it holds
    if constexpr (! Moving)
        for (int g = 0; g < G; ++g)
            delayBase[g] = nominal[g] * V (run.size[0]);

    for (int k = 0; k < run.count; ++k)
    {
        const bool reaim = sinceReaim == 0;
        sinceReaim = sinceReaim + 1 == design::refreshFrames ? 0 : sinceReaim + 1;
        const V writePosition ((float) (std::int32_t) w);
        if constexpr (Moving)
        {
            depth = V (run.depthSamples[k]);
            for (int g = 0; g < G; ++g)
                delayBase[g] = nominal[g] * V (run.size[k]);
        }
        if constexpr (Ramping)
        {
            const float j = (float) (run.first + k);
            const float pole = s.highPole + s.highPoleStep * j;
            highPole = V (pole);
            highKeep = V (1.0f - pole);
            share = V (s.highShare + s.highShareStep * j);
            for (int g = 0; g < G; ++g)
            {
                gainLow[g] = mulAdd (lowStep[g], V (j), lowStart[g]);
                gainMid[g] = mulAdd (midStep[g], V (j), midStart[g]);
                gainHigh[g] = mulAdd (highStep[g], V (j), highStart[g]);
            }
        }

        // Every line is read before any is written.
        V feedback[G];
        V sum (0.0f), left (0.0f), right (0.0f);
        for (int g = 0; g < G; ++g)
        {
            // The modulated delay. Its arithmetic is rounded step by step in every build, never
            // fused: near 4096 samples one rounding step of the delay is 2.4e-4 samples, which
            // a fused multiply-add would move, and the builds would drift apart audibly.
            if (reaim)
            {
                const V shiftedB = phaseB[g] + offsetB[g];
                sinA[g] = math::sineOfCycles (phaseA[g]);
                cosA[g] = math::sineOfCycles (phaseA[g] + V (0.25f));
                sinB[g] = math::sineOfCycles (shiftedB);
                cosB[g] = math::sineOfCycles (shiftedB + V (0.25f));
            }
            const V modulation = (V (design::modulationShareA) * sinA[g] + V (design::modulationShareB) * sinB[g]) * depth;
            const V d = simd::maxOf (simd::minOf (delayBase[g] + modulation, maxDelay), minDelay);

            // The phasors and phases one frame on.
            const V nextSinA = mulAdd (sinA[g], turnCosA[g], cosA[g] * turnSinA[g]);
            cosA[g] = mulSub (cosA[g], turnCosA[g], sinA[g] * turnSinA[g]);
            sinA[g] = nextSinA;
            const V nextSinB = mulAdd (sinB[g], turnCosB[g], cosB[g] * turnSinB[g]);
            cosB[g] = mulSub (cosB[g], turnCosB[g], sinB[g] * turnSinB[g]);
            sinB[g] = nextSinB;
            phaseA[g] = math::advancePhase (phaseA[g], stepA[g]);
            phaseB[g] = math::advancePhase (phaseB[g], stepB[g]);

            // The read: the four samples around the position, through the cubic.
            const V p = math::positionBehind (writePosition, d, length);
            const V base = simd::floorOf (p);
            alignas (64) std::int32_t at[W]; // in storage: the sample before the position
            simd::storeIndices (base, s.before + g * W, at);
            V x0, x1, x2, x3;
            readAround (s.storage, at, x0, x1, x2, x3);
            const V y = math::cubic (x0, x1, x2, x3, p - base);

            // Three bands from two one-pole low-passes, each with its own decay gain.
            highState[g] = mulAdd (highKeep, y, highPole * highState[g]);
            lowState[g] = mulAdd (lowKeep, y, lowPole * lowState[g]);
            const V high = y - highState[g];
            const V mid = highState[g] - lowState[g];
            feedback[g] = mulAdd (gainHigh[g], high, mulAdd (gainMid[g], mid, gainLow[g] * lowState[g]));

            // The lines' outputs, summed with fixed signs into the late pair.
            const V out = mulAdd (share, high, highState[g]);
            sum = sum + feedback[g];
            left = mulAdd (signLeft[g], out, left);
            right = mulAdd (signRight[g], out, right);
        }
        run.late[k][0] = simd::reduceAdd (left);
        run.late[k][1] = simd::reduceAdd (right);

        // Householder feedback plus the injection, written at the shared position; the guards
        // beyond the ends keep in step with the samples they mirror.
        const V reflection (design::householderFactor * simd::reduceAdd (sum));
        const V inMid (run.mid[k]), inSide (run.side[k]);
        V written[G];
        for (int g = 0; g < G; ++g)
            written[g] = (feedback[g] - reflection) + V (design::injectionGain) * mulAdd (injectSide[g], inSide, inMid);
        writeLines (s, (std::ptrdiff_t) w, written);
        if (w <= 1 || w == L - 1)
            writeLines (s, w <= 1 ? (std::ptrdiff_t) (L + w) : -1, written);
        w = w + 1 == L ? 0 : w + 1;
    }

    for (int g = 0; g < G; ++g)
    {
        const int i = g * W;
        store (s.phaseA + i, phaseA[g]);
        store (s.phaseB + i, phaseB[g]);
        store (s.sinA + i, sinA[g]);
        store (s.cosA + i, cosA[g]);
        store (s.sinB + i, sinB[g]);
        store (s.cosB + i, cosB[g]);
        store (s.lowState + i, lowState[g]);
        store (s.highState + i, highState[g]);
    }
    s.writeIndex = w;
}

// The band gains of every line for per-trip exponents perTrip[band] (-3 / the band's decay
// time): gain = 10^(tau * perTrip), tau the line's length in seconds.
template <class V>
void decayGains (const float* tau, const float* perTrip, float* const* gains) noexcept
{
    constexpr int W = simd::lanes<V>;
    for (int band = 0; band < 3; ++band)
        for (int i = 0; i < LateNetworkState::numLines; i += W)
            simd::store (gains[band] + i, math::powerOfTen (simd::load<V> (tau + i) * V (perTrip[band])));
}

template <class V>
void runLateFrames (LateNetworkState& s, const LateRun& run) noexcept
{
    if (s.holds)
        run.sizeHolds ? runFrames<V, false, false> (s, run) : runFrames<V, false, true> (s, run);
    else
        run.sizeHolds ? runFrames<V, true, false> (s, run) : runFrames<V, true, true> (s, run);
}

} // namespace

// A build's entry points, for the table each build file defines.
template <class V> constexpr LateNetworkBuild lateNetworkBuild (bool (*runsHere)() noexcept) noexcept
{
    return { runLateFrames<V>, decayGains<V>, runsHere };
}
} // namespace quorvane
