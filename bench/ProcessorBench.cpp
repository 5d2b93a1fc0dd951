// The whole audio callback: processBlock through the processor, blocks of 512 at 48 kHz.

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void processBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    QuorvaneVocalVerbProcessor processor;
    const double rate = (double) state.range (0);
    constexpr int block = 512;
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> input (2, block);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < block; ++n)
            input.setSample (ch, n, random.nextFloat() - 0.5f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.makeCopyOf (input, true);
        state.ResumeTiming();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double frames = (double) state.iterations() * block;
    state.counters["frames/s"] = benchmark::Counter (frames, benchmark::Counter::kIsRate);
    state.counters["realtime_x"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processBlock)->ArgName ("rate")->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
