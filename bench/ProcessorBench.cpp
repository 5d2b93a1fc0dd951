// The whole audio callback against the engine alone: what processBlock adds per block (the
// parameter snapshot, the meters' peaks, the control word) at 48 kHz stereo, in blocks of 512
// and of 64, on a thread with flush-to-zero already set as a host's audio thread has it.
// Plain timing rather than the benchmark library, so that the two alternate block run by
// block run and a busy machine slows both alike; medians over the rounds.
//
//   ./vell_processor_bench [ROUNDS]     31 rounds by default

#include "engine/FlushToZero.h"
#include "engine/VocalVerbCore.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// Nanoseconds per block of `work`, run over about a fifth of a second of audio.
template <class Work>
double nanosecondsPerBlock (int block, Work&& work)
{
    const int blocks = (int) (rate * 0.2) / block;
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
        work();
    return std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count() / blocks;
}
} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 31;
    juce::ScopedJuceInitialiser_GUI framework;
    const quorvane::ScopedFlushToZero hostThread;

    std::printf ("processBlock against the engine alone, 48 kHz stereo, %d interleaved rounds, medians:\n\n", rounds);
    std::printf ("| block | engine alone | processBlock | added per block |\n|---|---|---|---|\n");
    for (const int block : { 512, 64 })
    {
        QuorvaneVocalVerbProcessor processor;
        processor.prepareToPlay (rate, block);
        quorvane::VocalVerbCore engine;
        engine.prepare (rate);

        juce::Random random (1);
        juce::AudioBuffer<float> buffer (2, block);
        std::vector<float> left ((std::size_t) block), right ((std::size_t) block), outLeft ((std::size_t) block),
            outRight ((std::size_t) block);
        for (int n = 0; n < block; ++n)
        {
            left[(std::size_t) n] = random.nextFloat() - 0.5f;
            right[(std::size_t) n] = random.nextFloat() - 0.5f;
        }
        juce::MidiBuffer midi;

        std::vector<double> alone, hosted;
        for (int r = -1; r < rounds; ++r) // a first round to warm up, not counted
        {
            // Both take the same noise every block and work in place.
            const double a = nanosecondsPerBlock (block, [&]
                                                  {
                                                      std::copy (left.begin(), left.end(), outLeft.begin());
                                                      std::copy (right.begin(), right.end(), outRight.begin());
                                                      engine.process (outLeft.data(), outRight.data(), outLeft.data(),
                                                                      outRight.data(), block);
                                                  });
            const double h = nanosecondsPerBlock (block, [&]
                                                   {
                                                       buffer.copyFrom (0, 0, left.data(), block);
                                                       buffer.copyFrom (1, 0, right.data(), block);
                                                       processor.processBlock (buffer, midi);
                                                   });
            if (r >= 0)
            {
                alone.push_back (a);
                hosted.push_back (h);
            }
        }
        const double a = median (alone), h = median (hosted);
        std::printf ("| %d | %.0f ns | %.0f ns | %.0f ns (%.1f %%) |\n", block, a, h, h - a, 100.0 * (h / a - 1.0));
    }
    return 0;
}
