#pragma once

#include "engine/DelayMemory.h"
#include "engine/EngineDesign.h"
#include "engine/late/Builds.h"

#include <cstddef>
#include <cstdint>

namespace quorvane
{

// Everything the late network's frame loop reads and writes, as plain arrays a lane per line,
// so every vector width runs the same loop over them.
struct LateNetworkState
{
    static constexpr int numLines = design::numLines;

    // The lines share one allocation, each with one guard sample before and two after that
    // mirror the other end, so a cubic read never wraps. They all advance together.
    float* storage = nullptr;
    alignas (64) std::int32_t before[numLines] {}; // where the sample before each line's first sits in storage
    std::size_t length = 0;
    std::size_t writeIndex = 0;

    // Modulators: each line's delay swings by a blend of two slow sines. The blend is
    // evaluated on the first frame of every swing interval (design::swingFrames frames) and
    // moves in a straight line from there to its value on the next one (see Modulators). The
    // phases, in cycles, are kept in double precision: a float phase near 1 would round each
    // interval's tiny step, and the modulators would drift from their rates.
    alignas (64) double phaseA[numLines] {};   // on the interval's first frame
    alignas (64) double phaseB[numLines] {};   // with the line's offset of B added
    alignas (64) double intervalA[numLines] {}; // their steps over one interval
    alignas (64) double intervalB[numLines] {};
    alignas (64) float swingStart[numLines] {}; // the blend on the interval's first frame
    alignas (64) float swingStep[numLines] {};  // its change per frame
    alignas (64) float swingNext[numLines] {};  // the blend on the next interval's first frame

    alignas (64) float nominal[numLines] {};   // base length in samples, before the size scale
    alignas (64) float signLeft[numLines] {};
    alignas (64) float signRight[numLines] {};
    alignas (64) float injectSide[numLines] {};

    // Band split and band gains. The gains, the high split's pole and the high share follow
    // decay, tone and size as ramps (see Ramp): at frame j of a ramp interval each is
    // start + step * j; while nothing glides, every step is 0.
    alignas (64) float lowState[numLines] {};
    alignas (64) float highState[numLines] {};
    alignas (64) float gainLow[numLines] {};
    alignas (64) float gainMid[numLines] {};
    alignas (64) float gainHigh[numLines] {};
    alignas (64) float gainLowStep[numLines] {};
    alignas (64) float gainMidStep[numLines] {};
    alignas (64) float gainHighStep[numLines] {};
    float lowPole = 0.0f;
    float highPole = 0.0f;
    float highPoleStep = 0.0f;
    float highShare = 1.0f;
    float highShareStep = 0.0f;
    bool holds = true; // every step is 0
};

// What one run of frames brings: the diffused mid/side input, and the glide of the size and
// the modulation depth (samples) frame by frame; its first frame is the first-th after the
// last refresh. The late pair of each frame comes back.
struct LateRun
{
    const float* mid;
    const float* side;
    const float* size;
    const float* depthSamples;
    float (*late)[2];
    int count;
    int first = 0;
    bool sizeHolds = false; // size and depth hold the same value on every frame of the run
};

// The entry points of one build of the late network (see FrameLoop.h), and whether this
// processor can run it. A build compiled without its vector code has no entry points.
struct LateNetworkBuild
{
    void (*run) (LateNetworkState&, const LateRun&) noexcept = nullptr;
    void (*decayGains) (const float* tau, const float* perTrip, float* const* gains) noexcept = nullptr;
    bool (*runsHere)() noexcept = nullptr;
};

// The late network: sixteen modulated lines read with a cubic, split into three bands that
// decay at their own rates, mixed back through a Householder matrix with the input injected.
class LateNetwork
{
public:
    static constexpr int numLines = design::numLines;

    // The builds of the frame loop, one per instruction set, narrowest first.
#define VELL_LATE_NETWORK_BUILD_NAME(name, flags) name,
    enum class Build { VELL_LATE_NETWORK_BUILDS (VELL_LATE_NETWORK_BUILD_NAME) };
#undef VELL_LATE_NETWORK_BUILD_NAME

    void prepare (double sampleRate);
    void reset() noexcept;

    // The widest build this processor runs, up to `widest` (tests lower it to check each build).
    void chooseBuild (Build widest) noexcept;
    Build build() const noexcept { return chosen; }
    // True while every gain, pole and share holds still.
    bool holds() const noexcept { return state.holds; }

    // The band gains, the high split's pole and the high share: aimed from frame j of a
    // ramp interval at the decay, tone and size the settings will have at the next refresh
    // (see Ramp), or set at once. Nothing is computed when nothing moves.
    void aimDecay (int algorithm, float decay, float tone, float size, int j) noexcept;
    void snapDecay (int algorithm, float decay, float tone, float size) noexcept;

    void process (const LateRun& run) noexcept;

    // Introspection for tests.
    struct BandGains { float low, mid, high; };
    BandGains bandGains (int line) const noexcept { return { targetLow[line], targetMid[line], targetHigh[line] }; }
    std::size_t lineLength() const noexcept { return state.length; }
    std::size_t writeIndex() const noexcept { return state.writeIndex; }
    float lineSample (int line, std::size_t index) const noexcept { return state.storage[(std::size_t) state.before[line] + 1 + index]; }
    const float* storage() const noexcept { return lineStorage.data(); }
    // The B modulator's phase (without the line's offset) on the first frame of the swing
    // interval at hand, 0 .. 1 cycles.
    double phaseB (int line) const noexcept;

private:
    void computeTargets (int algorithm, float decay, float tone, float size) noexcept;

    float fs = 48000.0f;
    LateNetworkState state;
    DelayMemory lineStorage;
    Build chosen = Build::scalar;
    const LateNetworkBuild* code = nullptr;
    // Where the ramps of the gains, pole and share are aimed (see Ramp), and the values for the
    // settings last given (what they are aimed at from the next aim on).
    alignas (64) float aimLow[numLines] {};
    alignas (64) float aimMid[numLines] {};
    alignas (64) float aimHigh[numLines] {};
    float aimHighPole = 0.0f;
    float aimHighShare = 1.0f;
    alignas (64) float targetLow[numLines] {};
    alignas (64) float targetMid[numLines] {};
    alignas (64) float targetHigh[numLines] {};
    float targetHighPole = 0.0f;
    float targetHighShare = 1.0f;
    float cachedDecay = -1.0f, cachedTone = -1.0f, cachedSize = -1.0f;
    int cachedAlgorithm = -1;
};

} // namespace quorvane
