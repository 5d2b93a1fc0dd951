#include "LateNetwork.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>

namespace quorvane
{

// The frame loop's builds, each in a file of its own compiled for its instruction set.
void runLateNetworkScalar (LateNetworkState&, const LateRun&) noexcept;
#if VELL_VECTOR_CODE
void runLateNetworkSse2 (LateNetworkState&, const LateRun&) noexcept;
void runLateNetworkAvx2 (LateNetworkState&, const LateRun&) noexcept;
void runLateNetworkAvx512 (LateNetworkState&, const LateRun&) noexcept;
#endif

void LateNetwork::prepare (double sampleRate)
{
    fs = (float) design::limitRate (sampleRate);

    // Per-rate constants.
    auto& s = state;
    s.lowPole = math::onePolePole (design::lowSplitHz, fs);
    for (int i = 0; i < numLines; ++i)
    {
        const auto& line = design::lateLines[i];
        s.stepA[i] = line.rateA / fs;
        s.stepB[i] = line.rateB / fs;
        s.offsetB[i] = (float) i * (design::modulationOffsetB / design::twoPi);
        const double turnA = 2.0 * M_PI * (double) s.stepA[i];
        const double turnB = 2.0 * M_PI * (double) s.stepB[i];
        s.turnSinA[i] = (float) std::sin (turnA);
        s.turnCosA[i] = (float) std::cos (turnA);
        s.turnSinB[i] = (float) std::sin (turnB);
        s.turnCosB[i] = (float) std::cos (turnB);
        s.nominal[i] = line.baseMs * 0.001f * fs;
        s.signLeft[i] = line.signLeft;
        s.signRight[i] = line.signRight;
        s.injectSide[i] = i % 2 == 0 ? design::injectionSide : -design::injectionSide;
    }

    // One allocation for all lines: one guard sample before each line and two after, and a
    // stride that puts each line's start 80 floats further along the cache sets, so the lines'
    // write positions fall in different sets.
    s.length = design::lateLineLength (sampleRate);
    const std::size_t stride = ((s.length + 3 + 1023) / 1024) * 1024 + 80;
    lineStorage.assign (stride * numLines, 0.0f); // keeps an allocation of the same size
    for (int i = 0; i < numLines; ++i)
        s.lines[i] = lineStorage.data() + (std::size_t) i * stride + 1;
    reset();
}

void LateNetwork::reset() noexcept
{
    auto& s = state;
    std::fill (lineStorage.begin(), lineStorage.end(), 0.0f);
    s.writeIndex = 0;
    s.rotorAge = 0;
    std::fill (std::begin (s.lowState), std::end (s.lowState), 0.0f);
    std::fill (std::begin (s.highState), std::end (s.highState), 0.0f);

    // Modulator start phases: A evenly spread, B stepped by the golden ratio's fraction.
    for (int i = 0; i < numLines; ++i)
    {
        s.phaseA[i] = (float) i / (float) numLines;
        const double b = design::startPhaseB + design::phaseStepB * i;
        s.phaseB[i] = (float) (b - std::floor (b));
    }
    cachedDecay = cachedTone = cachedSize = -1.0f;
    cachedAlgorithm = -1;
}

void LateNetwork::chooseBuild (Build widest) noexcept
{
    chosen = Build::scalar;
#if VELL_VECTOR_CODE
    chosen = widest >= Build::sse2 ? Build::sse2 : Build::scalar;
    __builtin_cpu_init();
    if (widest >= Build::avx2 && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        chosen = Build::avx2;
    // AVX-512 only on processors that also have VBMI2 (Ice Lake and later, Zen 4): the first
    // AVX-512 generations lower the core's clock for wide arithmetic, which would slow every
    // other plug-in on the same core more than these sixteen lanes gain.
    if (widest >= Build::avx512 && chosen == Build::avx2 && __builtin_cpu_supports ("avx512f")
        && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512vbmi2"))
        chosen = Build::avx512;
#else
    (void) widest;
#endif
}

void LateNetwork::setDecay (int algorithm, float decay, float tone, float size) noexcept
{
    if (decay == cachedDecay && tone == cachedTone && size == cachedSize && algorithm == cachedAlgorithm)
        return;
    auto& s = state;
    if (tone != cachedTone)
    {
        s.highPole = math::onePolePole (design::highSplitLowHz + design::highSplitSpanHz * tone, fs);
        s.highShare = design::highShareBase + design::highShareSpan * tone;
    }
    cachedDecay = decay;
    cachedTone = tone;
    cachedSize = size;
    cachedAlgorithm = algorithm;

    // RT60: a band of decay time rt that passes a line of tau seconds once per trip is
    // multiplied by 10^(-3 tau / rt) each trip. Here tau <= 0.21 s and rt >= 0.18 s, so the
    // power stays within -3.5 .. 0, where powerOfTen() is accurate.
    using V = simd::Narrow;
    constexpr int W = simd::lanes<V>;
    const auto rt = design::bandTimesFor (algorithm, tone, decay);
    const float times[3] = { rt.low, rt.mid, rt.high };
    float* const gains[3] = { s.gainLow, s.gainMid, s.gainHigh };
    alignas (64) float tau[numLines];
    for (int i = 0; i < numLines; ++i)
        tau[i] = design::lateLines[i].baseMs * 0.001f * size;
    for (int band = 0; band < 3; ++band)
    {
        const V perTrip (-3.0f / times[band]);
        for (int i = 0; i < numLines; i += W)
            simd::store (gains[band] + i, math::powerOfTen (simd::load<V> (tau + i) * perTrip));
    }
}

void LateNetwork::process (const LateRun& run) noexcept
{
    switch (chosen)
    {
#if VELL_VECTOR_CODE
        case Build::avx512: runLateNetworkAvx512 (state, run); break;
        case Build::avx2:   runLateNetworkAvx2 (state, run); break;
        case Build::sse2:   runLateNetworkSse2 (state, run); break;
#endif
        default:            runLateNetworkScalar (state, run); break;
    }
}

} // namespace quorvane
