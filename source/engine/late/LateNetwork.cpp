#include "LateNetwork.h"

#include "engine/EngineMath.h"
#include "engine/Ramp.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace quorvane
{

// The builds, each in a file of its own compiled for its instruction set, in the order of the
// Build enum.
#define VELL_LATE_NETWORK_DECLARE(name, flags) extern const LateNetworkBuild lateNetwork_##name;
VELL_LATE_NETWORK_BUILDS (VELL_LATE_NETWORK_DECLARE)
#undef VELL_LATE_NETWORK_DECLARE

namespace
{
// Line i's B modulator runs this many cycles ahead of its start phase.
double offsetOfB (int i) noexcept { return i * (double) design::modulationOffsetB / (2.0 * M_PI); }

#define VELL_LATE_NETWORK_ENTRY(name, flags) &lateNetwork_##name,
const LateNetworkBuild* const builds[] = { VELL_LATE_NETWORK_BUILDS (VELL_LATE_NETWORK_ENTRY) };
#undef VELL_LATE_NETWORK_ENTRY
} // namespace

void LateNetwork::prepare (double sampleRate)
{
    if (code == nullptr)
        chooseBuild (Build::avx512); // the widest this processor has, unless chosen otherwise
    fs = (float) design::limitRate (sampleRate);

    // Per-rate constants.
    auto& s = state;
    s.lowPole = math::onePolePole (design::lowSplitHz, fs);
    for (int i = 0; i < numLines; ++i)
    {
        const auto& line = design::lateLines[i];
        s.intervalA[i] = design::swingFrames * (double) line.rateA / fs;
        s.intervalB[i] = design::swingFrames * (double) line.rateB / fs;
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
    lineStorage.assign (stride * numLines); // keeps an allocation of the same size
    s.storage = lineStorage.data();
    for (int i = 0; i < numLines; ++i)
        s.before[i] = (std::int32_t) ((std::size_t) i * stride);
    reset();
}

void LateNetwork::reset() noexcept
{
    auto& s = state;
    std::fill (lineStorage.begin(), lineStorage.end(), 0.0f);
    s.writeIndex = 0;
    std::fill (std::begin (s.lowState), std::end (s.lowState), 0.0f);
    std::fill (std::begin (s.highState), std::end (s.highState), 0.0f);

    // Modulator start phases: A evenly spread, B stepped by the golden ratio's fraction.
    for (int i = 0; i < numLines; ++i)
    {
        s.phaseA[i] = (double) i / numLines;
        const double b = design::startPhaseB + design::phaseStepB * i + offsetOfB (i);
        s.phaseB[i] = b - std::floor (b);
        // The first frame after preparation is the first of an interval.
        using math::nextPhase, math::centredCycles;
        s.swingStart[i] = math::modulatorSwing (centredCycles (s.phaseA[i]), centredCycles (s.phaseB[i]));
        s.swingNext[i] = math::modulatorSwing (centredCycles (nextPhase (s.phaseA[i], s.intervalA[i])),
                                               centredCycles (nextPhase (s.phaseB[i], s.intervalB[i])));
        s.swingStep[i] = (s.swingNext[i] - s.swingStart[i]) * (1.0f / design::swingFrames);
    }
    cachedDecay = cachedTone = cachedSize = -1.0f;
    cachedAlgorithm = -1;
    s.holds = true;
}

void LateNetwork::chooseBuild (Build widest) noexcept
{
    // The widest build up to `widest` that is compiled in and that this processor runs; the
    // first, plain C++, runs everywhere.
    int b = 0;
    for (int wider = 1; wider <= (int) widest && wider < (int) std::size (builds); ++wider)
        if (builds[wider]->run != nullptr && builds[wider]->runsHere())
            b = wider;
    chosen = (Build) b;
    code = builds[b];
}

void LateNetwork::computeTargets (int algorithm, float decay, float tone, float size) noexcept
{
    if (tone != cachedTone)
    {
        targetHighPole = math::onePolePole (design::highSplitLowHz + design::highSplitSpanHz * tone, fs);
        targetHighShare = design::highShareBase + design::highShareSpan * tone;
    }
    cachedDecay = decay;
    cachedTone = tone;
    cachedSize = size;
    cachedAlgorithm = algorithm;

    // RT60: a band of decay time rt that passes a line of tau seconds once per trip is
    // multiplied by 10^(-3 tau / rt) each trip. Here tau <= 0.21 s and rt >= 0.18 s, so the
    // power stays within -3.5 .. 0, where powerOfTen() is accurate.
    const auto rt = design::bandTimesFor (algorithm, tone, decay);
    const float perTrip[3] = { -3.0f / rt.low, -3.0f / rt.mid, -3.0f / rt.high };
    float* const targets[3] = { targetLow, targetMid, targetHigh };
    alignas (64) float tau[numLines];
    for (int i = 0; i < numLines; ++i)
        tau[i] = design::lateLines[i].baseMs * 0.001f * size;
    code->decayGains (tau, perTrip, targets);
}

void LateNetwork::snapDecay (int algorithm, float decay, float tone, float size) noexcept
{
    auto& s = state;
    computeTargets (algorithm, decay, tone, size);
    const auto snap = [] (float* start, float* step, float* aim, const float* target, int n)
    {
        std::copy (target, target + n, start);
        std::copy (target, target + n, aim);
        std::fill (step, step + n, 0.0f);
    };
    snap (s.gainLow, s.gainLowStep, aimLow, targetLow, numLines);
    snap (s.gainMid, s.gainMidStep, aimMid, targetMid, numLines);
    snap (s.gainHigh, s.gainHighStep, aimHigh, targetHigh, numLines);
    snap (&s.highPole, &s.highPoleStep, &aimHighPole, &targetHighPole, 1);
    snap (&s.highShare, &s.highShareStep, &aimHighShare, &targetHighShare, 1);
    s.holds = true;
}

void LateNetwork::aimDecay (int algorithm, float decay, float tone, float size, int j) noexcept
{
    const bool moved = decay != cachedDecay || tone != cachedTone || size != cachedSize || algorithm != cachedAlgorithm;
    auto& s = state;
    if (! moved && s.holds)
        return; // every ramp already stands at its aim
    if (moved)
        computeTargets (algorithm, decay, tone, size);

    // Aimed at where they already were aimed, the ramps that arrived hold there (steps of 0).
    Ramp::aimAt (s.gainLow, s.gainLowStep, aimLow, targetLow, numLines, j);
    Ramp::aimAt (s.gainMid, s.gainMidStep, aimMid, targetMid, numLines, j);
    Ramp::aimAt (s.gainHigh, s.gainHighStep, aimHigh, targetHigh, numLines, j);
    Ramp::aimAt (&s.highPole, &s.highPoleStep, &aimHighPole, &targetHighPole, 1, j);
    Ramp::aimAt (&s.highShare, &s.highShareStep, &aimHighShare, &targetHighShare, 1, j);
    // New targets set the ramps moving; aimed again at the same targets, they stop at a refresh
    // (every step is then 0) and go on moving between refreshes.
    s.holds = ! moved && j == 0;
}

double LateNetwork::phaseB (int line) const noexcept
{
    const double p = state.phaseB[line] - offsetOfB (line);
    return p - std::floor (p);
}

void LateNetwork::process (const LateRun& run) noexcept
{
    code->run (state, run);
}

} // namespace quorvane
