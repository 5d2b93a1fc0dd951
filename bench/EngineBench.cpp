// Engine speed: frames per second and real-time factor (seconds of stereo audio per CPU second).

#include "engine/FlushToZero.h"
#include "engine/VocalVerbCore.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
enum class Setting { defaults, largest, silentTail, automatedDecay };

quorvane::VocalVerbParameters parametersFor (Setting s)
{
    quorvane::VocalVerbParameters p;
    if (s == Setting::largest)
    {
        p.algorithm = 2; // Vocal Hall
        p.macro = 10;
        p.decaySeconds = 9.0f;
    }
    return p;
}

void engineFrames (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto setting = (Setting) state.range (1);
    // The build of the late network: the widest this processor has, unless one is asked for.
    const auto build = state.range (2) < 0 ? quorvane::VocalVerbCore::VectorBuild::avx512
                                           : (quorvane::VocalVerbCore::VectorBuild) state.range (2);

    const quorvane::ScopedFlushToZero flushDenormals; // as the audio callback does

    quorvane::VocalVerbCore engine;
    const auto p = parametersFor (setting);
    engine.limitVectorBuild (build);
    engine.setParameters (p);
    engine.prepare (rate);
    engine.setParameters (p);
    if (state.range (2) >= 0 && engine.vectorBuild() != build)
    {
        state.SkipWithError ("this processor cannot run that build");
        return;
    }

    constexpr int block = 512;
    std::vector<float> left (block), right (block);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int n = 0; n < block; ++n)
    {
        left[(size_t) n] = dist (rng);
        right[(size_t) n] = dist (rng);
    }
    if (setting == Setting::silentTail)
    {
        // A second of noise, then silence: the tail decays while we measure.
        float l, r;
        for (int n = 0; n < (int) rate; ++n)
            engine.processSample (left[(size_t) n % block], right[(size_t) n % block], l, r);
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
    }

    std::vector<float> outLeft (block), outRight (block);
    int blockCount = 0;
    for (auto _ : state)
    {
        if (setting == Setting::automatedDecay)
        {
            // Host automation: the decay moves every block, so its glide never settles and
            // the band gains follow every frame.
            auto moved = p;
            moved.decaySeconds = 2.0f + 0.001f * (float) (blockCount++ % 1000);
            engine.setParameters (moved);
        }
        engine.process (left.data(), right.data(), outLeft.data(), outRight.data(), block);
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }

    const double frames = (double) state.iterations() * block;
    state.counters["frames/s"] = benchmark::Counter (frames, benchmark::Counter::kIsRate);
    state.counters["realtime_x"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (engineFrames)
    ->ArgNames ({ "rate", "setting", "build" })
    ->Args ({ 44100, (int) Setting::defaults, -1 })
    ->Args ({ 48000, (int) Setting::defaults, -1 })
    ->Args ({ 96000, (int) Setting::defaults, -1 })
    ->Args ({ 44100, (int) Setting::largest, -1 })
    ->Args ({ 48000, (int) Setting::largest, -1 })
    ->Args ({ 96000, (int) Setting::largest, -1 })
    ->Args ({ 48000, (int) Setting::silentTail, -1 })
    ->Args ({ 48000, (int) Setting::automatedDecay, -1 })
    // Each build at 48 kHz, default settings: 0 portable, 1 AVX2, 2 AVX-512.
    ->Args ({ 48000, (int) Setting::defaults, 0 })
    ->Args ({ 48000, (int) Setting::defaults, 1 })
    ->Args ({ 48000, (int) Setting::defaults, 2 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
