// The habits that break plug-ins in real hosts: odd and bad sample rates, odd block sizes,
// blocks larger than announced, layout switches, restores before preparation, repeated
// preparation, restores and parameter writes from other threads while audio runs, and
// hostile input (NaN, infinity, 1e30). Nothing may crash, the output stays finite and bounded,
// and a tail always decays.

#include "processor/PluginProcessor.h"

#include "../support/BadInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// Every torture test compares its peaks against this bound; a peak of 8 or more, or a non-finite
// one, counts as a failure.
constexpr float sanePeakBound = 8.0f; // output peak for full-scale input, +18 dB

// Returns a fresh block holding the processor's saved state. The tests use it both as the source
// of restores and to copy one processor's settings into another.
juce::MemoryBlock stateOf (QuorvaneVocalVerbProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void setRaw (QuorvaneVocalVerbProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Processes `frames` frames in blocks of random sizes (0 included, and up to twice the
// announced size) of full-scale noise; returns the largest output magnitude, or NaN on a
// non-finite sample.
float hammer (QuorvaneVocalVerbProcessor& p, int channels, int announced, int frames, juce::Random& random)
{
    // Sized for twice the announced block, so every random length fits. The jmax keeps the buffer
    // at least one sample long.
    juce::AudioBuffer<float> buffer (channels, juce::jmax (1, 2 * announced));
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int done = 0; done < frames;)
    {
        // nextInt (2 * announced + 1) yields 0..2·announced inclusive, so with 64 announced the
        // blocks run 0..128 frames. The length is clipped to the frames still owed, so a call
        // never processes past its budget.
        const int length = juce::jmin (frames - done, random.nextInt (2 * announced + 1));
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < length; ++n)
                buffer.setSample (ch, n, random.nextFloat() * 2.0f - 1.0f);
        // The view shares the buffer's channel pointers with a shorter length. The processor sees
        // a block of exactly `length` frames, and because it works in place the samples read back
        // below are its output.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, length);
        p.processBlock (view, midi);
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < length; ++n)
            {
                const float x = view.getSample (ch, n);
                // Returning NaN at once makes every caller's isfinite check fail, whatever the
                // peak was so far.
                if (! std::isfinite (x))
                    return std::numeric_limits<float>::quiet_NaN();
                peak = std::max (peak, std::abs (x));
            }
        // A zero-length block still advances the count by one, so the loop ends even if the
        // generator keeps choosing 0. Such blocks use up budget without processing any frames.
        done += juce::jmax (length, 1);
    }
    return peak;
}

// Runs silence until a whole block is exactly zero; returns the seconds it took, or -1.
double secondsToExactSilence (QuorvaneVocalVerbProcessor& p, double rate, double limitSeconds)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Limits the number of blocks by time: 60 s at 48 kHz allows 5625 blocks of 512.
    for (int b = 0; b * 512 < limitSeconds * rate; ++b)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        // getMagnitude over all channels must be exactly 0, so a lingering denormal or a tiny
        // residue keeps the loop going. The result is the start time of the silent block: b = 94
        // at 48 kHz gives about 1.003 s.
        if (buffer.getMagnitude (0, 512) == 0.0f)
            return b * 512 / rate;
    }
    return -1.0;
}
} // namespace

TEST (HostTorture, SampleRatesAndBlockSizes)
{
    // Besides real host rates, the list holds 0, a negative rate, NaN, infinity and absurdly high
    // rates. The processor must survive being prepared with any of them.
    const double rates[] = { 8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000,
                             0, -48000, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e9 };
    const int blocks[] = { 1, 7, 64, 441, 512, 4096, 8192 };
    juce::Random random (7);
    int failures = 0;
    std::printf ("[ figure ] torture matrix (rows: sample rate; columns: announced block 1, 7, 64, 441, 512, 4096, 8192)\n");
    for (double rate : rates)
    {
        juce::String row = juce::String (rate).paddedLeft (' ', 9) + ":";
        for (int block : blocks)
        {
            QuorvaneVocalVerbProcessor p;
            // The layout and rate are announced before prepareToPlay, in the order a host uses.
            p.setPlayConfigDetails (2, 2, rate, block);
            p.prepareToPlay (rate, block);
            // Each run covers at least 12000 frames, or four announced blocks when that is more:
            // 32768 frames for a block of 8192.
            const float peak = hammer (p, 2, block, juce::jmax (4 * block, 12000), random);
            // A single cell does not stop the run; failures are counted so the whole matrix
            // prints, and the test fails once at the end.
            const bool ok = std::isfinite (peak) && peak < sanePeakBound;
            failures += ok ? 0 : 1;
            row << (ok ? " pass" : " FAIL");
        }
        std::printf ("[ figure ] %s\n", row.toRawUTF8());
    }
    EXPECT_EQ (failures, 0);
}

TEST (HostTorture, LayoutSwitchesRestoresBeforePreparationAndRepeatedPreparation)
{
    juce::Random random (11);
    QuorvaneVocalVerbProcessor source;
    setRaw (source, "decay", 7.0f);
    setRaw (source, "type", 2.0f);
    const auto state = stateOf (source);

    QuorvaneVocalVerbProcessor p;
    // Restoring into a processor that was never prepared must still set the parameter tree at
    // once, as the next line checks.
    p.setStateInformation (state.getData(), (int) state.getSize()); // before any preparation
    EXPECT_EQ (p.apvts.getRawParameterValue ("decay")->load(), 7.0f);

    for (int round = 0; round < 100; ++round)
    {
        // Odd and even rounds alternate between stereo and mono. Seven rates from 44100 to 44700
        // Hz cycle, and releaseResources ends each round, so every round prepares anew after a
        // release.
        const int channels = round % 2 == 0 ? 1 : 2;
        const int block = 1 + random.nextInt (1024);
        p.setPlayConfigDetails (channels, channels, 44100.0 + 100.0 * (round % 7), block);
        p.prepareToPlay (44100.0 + 100.0 * (round % 7), block);
        const float peak = hammer (p, channels, block, 2000, random);
        ASSERT_TRUE (std::isfinite (peak) && peak < sanePeakBound) << "round " << round;
        p.releaseResources();
    }
}

TEST (HostTorture, RestoresAndParameterWritesFromOtherThreadsWhileAudioRuns)
{
    QuorvaneVocalVerbProcessor p;
    p.prepareToPlay (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<bool> bad { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::Random random (3);
        while (! stop)
        {
            // Each pass processes 256 frames in random blocks of 0..512, twice the announced size.
            const float peak = hammer (p, 2, 256, 256, random);
            // Failures only set a flag, so the thread keeps running until stop and the main thread
            // reports the result.
            if (! (std::isfinite (peak) && peak < sanePeakBound))
                bad = true;
            ++blocks;
        }
    });

    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back ([&, w]
        {
            juce::Random random (100 + w);
            while (! stop)
                for (auto* param : p.getParameters())
                    param->setValueNotifyingHost (random.nextFloat());
        });

    QuorvaneVocalVerbProcessor other;
    for (int i = 0; i < 1000; ++i)
    {
        // Values cycle through i % 17 / 16, which spans 0 to 1 in sixteenths. Even iterations
        // restore the other processor's state, and odd ones feed p's own state back into itself.
        other.getParameters()[i % 12]->setValueNotifyingHost ((float) (i % 17) / 16.0f);
        const auto state = stateOf (i % 2 == 0 ? other : p);
        p.setStateInformation (state.getData(), (int) state.getSize());
    }
    stop = true;
    audio.join();
    for (auto& t : writers)
        t.join();

    std::printf ("[ figure ] 1000 restores and 3 writer threads during %d audio blocks\n", blocks.load());
    EXPECT_FALSE (bad.load());
    // After every thread has stopped, each listed parameter must hold a raw value inside its
    // range.
    for (const char* id : quorvane::parameterIds)
    {
        const auto& range = p.apvts.getParameter (id)->getNormalisableRange();
        const float v = p.apvts.getRawParameterValue (id)->load();
        EXPECT_TRUE (v >= range.start && v <= range.end) << id;
    }
}

TEST (HostTorture, WorstPeakGainForFullScaleNoise)
{
    // Every algorithm and size, short and long decays, the filters wide open, no ducking.
    juce::Random random (5);
    float worst = 0.0f;
    juce::String where;
    // 4 types × 3 macro steps × 2 decays × 2 tones gives 48 runs, each one second of full-scale
    // noise at 48 kHz.
    for (int type = 0; type < 4; ++type)
        for (int macro : { 0, 4, 9 })
            for (float decay : { 0.35f, 9.0f })
                for (float tone : { 0.0f, 100.0f })
                {
                    QuorvaneVocalVerbProcessor p;
                    setRaw (p, "type", (float) type);
                    setRaw (p, "macro", (float) macro);
                    setRaw (p, "decay", decay);
                    setRaw (p, "tone", tone);
                    setRaw (p, "focus", 0.0f);
                    setRaw (p, "lowcut", 40.0f);
                    setRaw (p, "mudgain", 0.0f);
                    setRaw (p, "highcut", 20000.0f);
                    setRaw (p, "predelay", 0.0f);
                    p.prepareToPlay (48000.0, 512);
                    const float peak = hammer (p, 2, 512, 48000, random);
                    ASSERT_TRUE (std::isfinite (peak));
                    // Keeps the configuration of the largest peak as type/macro/decay/tone for the
                    // printed figure.
                    if (peak > worst)
                    {
                        worst = peak;
                        where = juce::String (type) + "/" + juce::String (macro) + "/" + juce::String (decay) + "/" + juce::String (tone);
                    }
                }
    // The peak is also shown in decibels: a peak of 2.0 prints as 6.0 dB.
    std::printf ("[ figure ] worst output peak for full-scale noise: %.2f (%.1f dB), at type/macro/decay/tone %s\n", worst,
                 20.0 * std::log10 (worst), where.toRawUTF8());
    EXPECT_LT (worst, sanePeakBound);
}

// Each bad sample of the shared table, through the audio callback.
class HostileInput : public ::testing::TestWithParam<quorvane::test::BadSample>
{
};

TEST_P (HostileInput, LeavesAFiniteOutputThatDecaysToSilence)
{
    const float bad = GetParam().value;
    QuorvaneVocalVerbProcessor p;
    setRaw (p, "decay", 0.35f);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();

    // Finite bad values can be fed as a lasting impulse. Non-finite ones are only required not to
    // spread past the sample they arrive on.
    if (GetParam().isFinite())
    {
        // Alone, as an impulse (negated on the right): finite all along, falling far below it.
        buffer.setSample (0, 0, bad);
        buffer.setSample (1, 0, -bad);
        p.processBlock (buffer, midi);
        float peak = 0.0f;
        for (int b = 0; b < 200; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
            {
                ASSERT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, 512)));
                if (b == 199)
                    peak = std::max (peak, buffer.getMagnitude (ch, 0, 512));
            }
        }
        // Only the last of the 200 silent blocks counts: about 2.1 s after the impulse at 48 kHz,
        // its peak must fall below a millionth of the impulse value, 120 dB down.
        EXPECT_LT (peak, bad * 1e-6f);
        // The tail must then reach exact zero within 60 s.
        EXPECT_GE (secondsToExactSilence (p, 48000.0, 60.0), 0.0);
        return;
    }

    // On the left beside an ordinary sample on the right: finite from the next sample on.
    buffer.setSample (0, 100, bad);
    buffer.setSample (1, 100, 0.5f);
    p.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 101; n < 512; ++n)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, n))) << bad << " " << n;
    // Even after a non-finite input, the output must fall to exact zero, here within 30 s.
    EXPECT_GE (secondsToExactSilence (p, 48000.0, 30.0), 0.0) << bad;
}

// One test instance runs per entry of the shared table, each named by BadSampleName.
INSTANTIATE_TEST_SUITE_P (EveryBadSample, HostileInput, ::testing::ValuesIn (quorvane::test::badSamples), quorvane::test::BadSampleName {});

TEST (SilenceAndDenormals, TailsDecayToExactZero)
{
    // Both decays get half a second of full-scale noise at 48 kHz. Then silence runs until a whole
    // block is exactly zero, which denormals lingering in the feedback paths would prevent.
    for (float decay : { 0.35f, 2.2f })
    {
        QuorvaneVocalVerbProcessor p;
        setRaw (p, "decay", decay);
        p.prepareToPlay (48000.0, 512);
        juce::Random random (1);
        ASSERT_TRUE (std::isfinite (hammer (p, 2, 512, 24000, random)));
        const double seconds = secondsToExactSilence (p, 48000.0, 60.0);
        std::printf ("[ figure ] decay %.2f s: output exactly zero %.2f s after the input stopped\n", decay, seconds);
        EXPECT_GE (seconds, 0.0);
    }
}
