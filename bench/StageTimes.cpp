// Where the engine's time goes: nanoseconds per frame in each stage (control and smoothing,
// input stage, diffuser, late network, wet shaping, mix) at 48 kHz stereo: settled, with the
// mix, the decay or the pre-delay automated every block, and with every value automated every
// block. The engine here is a copy built to count each stage's processor cycles
// (engine/StageTimes.h); the cycles are turned into nanoseconds by timing the whole run with
// the system clock as well.
//
//   ./vell_stage_times [SECONDS]     seconds of audio per situation (20 by default)

#include "engine/FlushToZero.h"
#include "engine/StageTimes.h"
#include "engine/VocalVerbCore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
using namespace quorvane;

enum class Automated
{
    nothing, mix, decay, predelay, everything
};

struct Situation
{
    const char* name;
    int block;
    Automated automated;
};

// A slow sweep of the mix or of every continuous value, a new value every block.
VocalVerbParameters automated (int b, Automated what)
{
    VocalVerbParameters p;
    const float t = (float) (b % 400) / 400.0f;
    const bool all = what == Automated::everything;
    if (all || what == Automated::mix)
        p.mix = 0.6f + 0.4f * t;
    if (all || what == Automated::decay)
        p.decaySeconds = 1.5f + 2.0f * t;
    if (all || what == Automated::predelay)
        p.predelayMs = 20.0f + 40.0f * t;
    if (! all)
        return p;
    p.tone = 0.3f + 0.5f * t;
    p.focus = 0.2f + 0.6f * t;
    p.lowCutHz = 80.0f + 200.0f * t;
    p.highCutHz = 6000.0f + 8000.0f * t;
    p.mudFreqHz = 200.0f + 600.0f * t;
    p.mudGainDb = -6.0f * t;
    return p;
}

// Nanoseconds per frame in each stage, and in the whole call.
std::vector<double> measure (const Situation& s, double seconds)
{
    constexpr double rate = 48000.0;
    const ScopedFlushToZero flushToZero;
    VocalVerbCore engine;
    engine.prepare (rate);
    engine.setParameters ({});

    std::vector<float> left ((std::size_t) s.block), right ((std::size_t) s.block), outLeft ((std::size_t) s.block),
        outRight ((std::size_t) s.block);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    const long blocks = (long) (seconds * rate / s.block);
    for (auto& c : stageTimes::cycles)
        c = 0;
    const auto startTime = std::chrono::steady_clock::now();
    const auto startCycles = __rdtsc();
    for (long b = 0; b < blocks; ++b)
    {
        for (int n = 0; n < s.block; ++n)
        {
            left[(std::size_t) n] = noise (rng);
            right[(std::size_t) n] = noise (rng);
        }
        if (s.automated != Automated::nothing)
            engine.setParameters (automated ((int) b, s.automated));
        stageTimes::start();
        engine.process (left.data(), right.data(), outLeft.data(), outRight.data(), s.block);
    }
    const double ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - startTime).count();
    const double nsPerCycle = ns / (double) (__rdtsc() - startCycles);
    const double frames = (double) blocks * s.block;

    std::vector<double> perFrame;
    double total = 0.0;
    for (auto c : stageTimes::cycles)
    {
        perFrame.push_back ((double) c * nsPerCycle / frames);
        total += perFrame.back();
    }
    perFrame.push_back (total);
    return perFrame;
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 20.0;
    const Situation situations[] = { { "settled, 512", 512, Automated::nothing },
                                     { "settled, 64", 64, Automated::nothing },
                                     { "mix automated, 512", 512, Automated::mix },
                                     { "decay automated, 512", 512, Automated::decay },
                                     { "pre-delay automated, 512", 512, Automated::predelay },
                                     { "automated, 512", 512, Automated::everything } };
    constexpr int columns = (int) std::size (situations);

    // Interleaved: a slice of each situation in turn, summed.
    constexpr int slices = 5;
    std::vector<double> sums[columns];
    for (int slice = 0; slice < slices; ++slice)
        for (int c = 0; c < columns; ++c)
        {
            const auto times = measure (situations[c], seconds / slices);
            sums[c].resize (times.size());
            for (std::size_t i = 0; i < times.size(); ++i)
                sums[c][i] += times[i] / slices;
        }

    std::printf ("Nanoseconds per frame, 48 kHz stereo, %.0f s of audio per situation (interleaved):\n\n", seconds);
    std::printf ("| stage |");
    for (const auto& s : situations)
        std::printf (" %s |", s.name);
    std::printf ("\n|---|");
    for (int c = 0; c < columns; ++c)
        std::printf ("---|");
    std::printf ("\n");
    for (int i = 0; i <= stageTimes::count; ++i)
    {
        std::printf ("| %s |", i < stageTimes::count ? stageTimes::names[i] : "all (real-time factor)");
        for (int c = 0; c < columns; ++c)
            if (i < stageTimes::count)
                std::printf (" %.1f |", sums[c][(std::size_t) i]);
            else
                std::printf (" %.1f (%.0fx) |", sums[c][(std::size_t) i], 1e9 / (sums[c][(std::size_t) i] * 48000.0));
        std::printf ("\n");
    }
    return 0;
}
