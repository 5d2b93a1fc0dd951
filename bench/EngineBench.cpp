// Engine speed in the situations a session creates: settled stereo, small blocks, a mono insert,
// each parameter automated every block, all of them at once, other rates and settings, each
// build of the late network, and many instances on one thread (a reverb per vocal track).
// Every benchmark reports its real-time factor (seconds of audio per CPU second, per instance);
// the runs are interleaved in random order, and at the end each situation's median is printed
// as a ratio to settled stereo in blocks of 512 from the same run, the instances' as a ratio to
// one instance, with the memory each instance holds at each rate.
//
//   ./vell_engine_bench                      fifteen interleaved rounds, then the ratio table
//   ./vell_engine_bench --benchmark_filter=X any Google Benchmark flag still works

#include "engine/DelayMemory.h"
#include "engine/FlushToZero.h"
#include "engine/VocalVerbCore.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
using quorvane::VocalVerbCore;
using quorvane::VocalVerbParameters;

enum class Setting { defaults, largest, silentTail };

// What moves every block, as a host's automation would move it.
enum class Moving { nothing, mix, decay, predelay, tone, focus, lowCut, highCut, mud, macroStep, algorithm, everything };

const char* const movingNames[] = { "nothing", "mix", "decay", "pre-delay", "tone", "vocal focus", "low cut",
                                    "high cut", "mud", "size macro", "algorithm", "everything" };

VocalVerbParameters parametersFor (Setting s)
{
    VocalVerbParameters p;
    if (s == Setting::largest)
    {
        p.algorithm = 2; // Vocal Hall
        p.macro = 10;
        p.decaySeconds = 9.0f;
    }
    return p;
}

// Block b's settings: a slow sweep of the moving value (a new value every block), or of all.
VocalVerbParameters automated (VocalVerbParameters p, Moving m, int b)
{
    const float t = (float) (b % 400) / 400.0f; // 0..1 over 400 blocks, then again
    const bool all = m == Moving::everything;
    if (all || m == Moving::mix) p.mix = 0.6f + 0.4f * t;
    if (all || m == Moving::decay) p.decaySeconds = 1.5f + 2.0f * t;
    if (all || m == Moving::predelay) p.predelayMs = 20.0f + 40.0f * t;
    if (all || m == Moving::tone) p.tone = 0.3f + 0.5f * t;
    if (all || m == Moving::focus) p.focus = 0.2f + 0.6f * t;
    if (all || m == Moving::lowCut) p.lowCutHz = 80.0f + 200.0f * t;
    if (all || m == Moving::highCut) p.highCutHz = 6000.0f + 8000.0f * t;
    if (all || m == Moving::mud)
    {
        p.mudFreqHz = 200.0f + 600.0f * t;
        p.mudGainDb = -6.0f * t;
    }
    if (all || m == Moving::macroStep) p.macro = 1 + (b / 20) % 10;   // a step every 20 blocks
    if (all || m == Moving::algorithm) p.algorithm = (b / 40) % 4;   // a change every 40 blocks
    return p;
}

struct Situation
{
    double rate = 48000.0;
    Setting setting = Setting::defaults;
    Moving moving = Moving::nothing;
    int block = 512;
    bool mono = false;
    int build = -1; // the widest this processor has, unless one is asked for
};

void run (benchmark::State& state, Situation s)
{
    const quorvane::ScopedFlushToZero flushToZero; // as the audio callback runs

    VocalVerbCore engine;
    const auto p = parametersFor (s.setting);
    if (s.build >= 0)
        engine.limitBuild ((VocalVerbCore::Build) s.build);
    engine.setParameters (p);
    engine.prepare (s.rate);
    engine.setParameters (p);
    if (s.build >= 0 && engine.build() != (VocalVerbCore::Build) s.build)
    {
        state.SkipWithError ("this processor cannot run that build");
        return;
    }

    const auto block = (std::size_t) s.block;
    std::vector<float> left (block), right (block), outLeft (block), outRight (block), scratch (block);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (std::size_t n = 0; n < block; ++n)
    {
        left[n] = dist (rng);
        right[n] = dist (rng);
    }
    if (s.setting == Setting::silentTail)
    {
        // A second of noise, then silence: the tail decays while we measure.
        for (int n = 0; n < (int) s.rate; n += s.block)
            engine.process (left.data(), right.data(), outLeft.data(), outRight.data(), s.block);
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
    }

    int blockCount = 0;
    for (auto _ : state)
    {
        if (s.moving != Moving::nothing)
            engine.setParameters (automated (p, s.moving, blockCount++));
        if (s.mono)
        {
            // As the processor runs a mono insert: the one channel feeds both inputs in place,
            // the right output goes to a scratch channel.
            std::copy (left.begin(), left.end(), outLeft.begin());
            engine.process (outLeft.data(), outLeft.data(), outLeft.data(), scratch.data(), s.block);
        }
        else
            engine.process (left.data(), right.data(), outLeft.data(), outRight.data(), s.block);
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }

    const double frames = (double) state.iterations() * s.block;
    state.counters["frames/s"] = benchmark::Counter (frames, benchmark::Counter::kIsRate);
    state.counters["realtime_x"] = benchmark::Counter (frames / s.rate, benchmark::Counter::kIsRate);
}

// Many instances on one thread, each a block of 128 in turn, as a host runs a reverb on every
// vocal track: the real-time factor per instance.
void runInstances (benchmark::State& state, int instances)
{
    const quorvane::ScopedFlushToZero flushToZero;
    constexpr int block = 128;
    std::vector<std::unique_ptr<VocalVerbCore>> engines;
    for (int i = 0; i < instances; ++i)
    {
        engines.push_back (std::make_unique<VocalVerbCore>());
        engines.back()->prepare (48000.0);
        engines.back()->setParameters ({});
    }
    std::vector<float> left (block), right (block), outLeft (block), outRight (block);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int n = 0; n < block; ++n)
    {
        left[(std::size_t) n] = dist (rng);
        right[(std::size_t) n] = dist (rng);
    }
    for (auto _ : state)
        for (auto& engine : engines)
        {
            engine->process (left.data(), right.data(), outLeft.data(), outRight.data(), block);
            benchmark::DoNotOptimize (outLeft.data());
            benchmark::ClobberMemory();
        }
    // Per instance: its own audio over its share of the time, so all the instances' audio over
    // the whole time.
    const double frames = (double) state.iterations() * block * instances;
    state.counters["realtime_x"] = benchmark::Counter (frames / 48000.0, benchmark::Counter::kIsRate);
}

// The memory an engine holds once prepared at a rate: its heap and its delay lines (in the
// blocks all engines share), besides its own size.
std::size_t bytesPerInstance (double rate)
{
    const auto heap = mallinfo2().uordblks;
    const auto lines = quorvane::delayMemoryUsage().bytesInUse;
    auto engine = std::make_unique<VocalVerbCore>();
    engine->prepare (rate);
    return (mallinfo2().uordblks - heap) + (quorvane::delayMemoryUsage().bytesInUse - lines);
}

// The process's resident memory (pages in use, as the system counts them).
std::size_t residentBytes()
{
    std::size_t size = 0, resident = 0;
    if (std::FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%zu %zu", &size, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * (std::size_t) sysconf (_SC_PAGESIZE);
}

// The resident memory per instance, with many instances prepared at a rate: where huge pages
// back the delay lines, a page is taken whole as soon as a line touches it.
double residentPerInstance (double rate, int instances)
{
    std::vector<std::unique_ptr<VocalVerbCore>> engines;
    const auto before = residentBytes();
    for (int i = 0; i < instances; ++i)
    {
        engines.push_back (std::make_unique<VocalVerbCore>());
        engines.back()->prepare (rate);
    }
    return (double) (residentBytes() - before) / instances;
}

const char* const baselineName = "settled stereo, blocks of 512";

// Collects each benchmark's median real-time factor while the console shows the runs.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && ! r.error_occurred)
                if (const auto c = r.counters.find ("realtime_x"); c != r.counters.end())
                    medians[r.run_name.function_name] = c->second.value;
    }

    void printRatios (const std::vector<std::string>& order, const char* baseline) const
    {
        const auto base = medians.find (baseline);
        if (base == medians.end() || base->second <= 0.0)
            return;
        std::printf ("\nMedian real-time factor and ratio to %s (%.0fx real time), one interleaved run:\n",
                     baseline, base->second);
        for (const auto& name : order)
            if (const auto m = medians.find (name); m != medians.end())
                std::printf ("  %-46s %8.0fx  %5.2f\n", name.c_str(), m->second, m->second / base->second);
    }

private:
    std::map<std::string, double> medians;
};
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::pair<std::string, Situation>> situations;
    const auto add = [&situations] (std::string name, Situation s) { situations.emplace_back (std::move (name), s); };

    add (baselineName, {});
    for (int block : { 64, 32, 16 })
        add ("settled stereo, blocks of " + std::to_string (block), { 48000.0, Setting::defaults, Moving::nothing, block });
    add ("mono insert, blocks of 512", { 48000.0, Setting::defaults, Moving::nothing, 512, true });
    add ("mono insert, blocks of 32", { 48000.0, Setting::defaults, Moving::nothing, 32, true });
    for (int m = (int) Moving::mix; m <= (int) Moving::everything; ++m)
        add (std::string (movingNames[m]) + " automated every block", { 48000.0, Setting::defaults, (Moving) m });
    add ("everything automated, mono, blocks of 32", { 48000.0, Setting::defaults, Moving::everything, 32, true });
    for (double rate : { 44100.0, 96000.0, 192000.0 })
        add ("settled stereo at " + std::to_string ((int) rate) + " Hz", { rate });
    add ("largest space (hall, size 10, 9 s)", { 48000.0, Setting::largest });
    add ("silent tail", { 48000.0, Setting::silentTail });
    const char* const buildNames[] = { "scalar", "SSE2", "AVX2", "AVX-512" };
    for (int b = 0; b < 4; ++b)
        add (std::string ("settled stereo, ") + buildNames[b] + " build", { 48000.0, Setting::defaults, Moving::nothing,
                                                                            512, false, b });

    std::vector<std::string> order, instanceOrder;
    for (const auto& [name, situation] : situations)
    {
        benchmark::RegisterBenchmark (name.c_str(), run, situation)->Unit (benchmark::kMicrosecond);
        order.push_back (name);
    }
    const std::string oneInstance = "1 instance, blocks of 128 (per instance)";
    for (int instances : { 1, 8, 32, 64 })
    {
        const auto name = instances == 1 ? oneInstance
                                         : std::to_string (instances) + " instances, blocks of 128 (per instance)";
        benchmark::RegisterBenchmark (name.c_str(), runInstances, instances)->Unit (benchmark::kMicrosecond);
        instanceOrder.push_back (name);
    }

    // Defaults: fifteen interleaved rounds, aggregates only; any flag given overrides them.
    std::vector<char*> args (argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=15", interleave = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=true", minTime = "--benchmark_min_time=0.4";
    const auto given = [&] (const char* flag)
    {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp (argv[i], flag, std::strlen (flag)) == 0)
                return true;
        return false;
    };
    if (! given ("--benchmark_repetitions")) args.push_back (repetitions.data());
    if (! given ("--benchmark_enable_random_interleaving")) args.push_back (interleave.data());
    if (! given ("--benchmark_report_aggregates_only")) args.push_back (aggregates.data());
    if (! given ("--benchmark_min_time")) args.push_back (minTime.data());
    int count = (int) args.size();
    benchmark::Initialize (&count, args.data());

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios (order, baselineName);
    reporter.printRatios (instanceOrder, oneInstance.c_str());
    std::printf ("\nMemory per instance (heap and delay lines, after preparation; the engine object itself %zu bytes),\n"
                 "and the resident memory per instance with 1 and with 64 instances:\n",
                 sizeof (VocalVerbCore));
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        std::printf ("  %6.0f Hz  %7.0f KiB   resident %7.0f / %7.0f KiB\n", rate, (double) bytesPerInstance (rate) / 1024.0,
                     residentPerInstance (rate, 1) / 1024.0, residentPerInstance (rate, 64) / 1024.0);
    benchmark::Shutdown();
    return 0;
}
