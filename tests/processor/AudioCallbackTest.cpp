// The processor's audio side and host answers: layouts, tail, meters, mono buffers, mix.

#include "ProcessorTestUtils.h"

#include <limits>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

using namespace quorvane::test;

namespace
{
// Every test prepares at 48 kHz in 256-sample blocks, so one block is about 5.3 ms and 1000 blocks
// about 5.33 s.
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// Runs one processBlock with an empty MIDI buffer; the processor takes no MIDI, so the buffer is
// only there because the call needs one.
void process (QuorvaneVocalVerbProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// JUCE's AudioBuffer constructor leaves the samples undefined, so the clear is what makes the
// block true silence.
juce::AudioBuffer<float> silence (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    return b;
}
} // namespace

TEST (ProcessorShell, AnswersTheHostsQuestions)
{
    QuorvaneVocalVerbProcessor p;
    EXPECT_EQ (p.getName(), "Vell");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    // There is a single program: setting any index is ignored, reading gives 0, and every index
    // has the same name.
    EXPECT_EQ (p.getNumPrograms(), 1);
    p.setCurrentProgram (5);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default"); // hosts list the one program by this name
    EXPECT_EQ (p.getProgramName (7), "Default");
    EXPECT_EQ (p.getLatencySamples(), 0);
    // No bypass parameter is handed to the host, although the plug-in has its own Bypass parameter
    // among the twelve.
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    QuorvaneVocalVerbProcessor p;
    // Builds a layout of one input bus and one output bus from the two sets.
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    // A layout is accepted only when input and output match and are mono or stereo; mismatched,
    // surround and disabled buses are refused.
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::disabled())));

    // A layout with no input bus at all is refused too, checked through the public
    // isBusesLayoutSupported.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (p.isBusesLayoutSupported (noInput));
}

TEST (ProcessorShell, TailFollowsDecayAndPredelay)
{
    QuorvaneVocalVerbProcessor p;
    // Both expected values fit one line: 1.2 × 2.2 + 0.038 + 0.4 = 3.078 s at the defaults, and
    // 1.2 × 9 + 0.18 + 0.4 = 11.38 s with decay 9 s and pre-delay 180 ms.
    EXPECT_NEAR (p.getTailLengthSeconds(), 3.078, 0.0005);
    setRaw (p, "decay", 9.0f);
    setRaw (p, "predelay", 180.0f);
    EXPECT_NEAR (p.getTailLengthSeconds(), 11.38, 1e-9);
}

TEST (ProcessorShell, SnapshotConvertsUnits)
{
    QuorvaneVocalVerbProcessor p;
    // Percent values become 0..1 fractions, the macro's raw 9 becomes 10 in the snapshot, and the
    // unset decay and pre-delay report their defaults of 2.2 s and 38 ms.
    setRaw (p, "tone", 25.0f);
    setRaw (p, "focus", 33.3f);
    setRaw (p, "type", 3.0f);
    setRaw (p, "macro", 9.0f);
    setRaw (p, "bypass", 1.0f);
    const auto s = p.readParameters();
    EXPECT_NEAR (s.decaySeconds, 2.2f, 1e-6f);
    EXPECT_EQ (s.predelayMs, 38.0f);
    EXPECT_FLOAT_EQ (s.tone, 0.25f);
    EXPECT_FLOAT_EQ (s.focus, 0.333f);
    EXPECT_FLOAT_EQ (s.mix, 1.0f);
    // Percent becomes a fraction by this very float product: a division rounds differently
    // for some values (33.3 among them), and renders depend on the exact bits.
    const std::pair<const char*, float> fractions[] = { { "tone", s.tone }, { "focus", s.focus }, { "mix", s.mix } };
    for (const auto& [id, engine] : fractions)
        EXPECT_EQ (engine, rawValue (p, id) * 0.01f) << id;
    EXPECT_EQ (s.algorithm, 3);
    EXPECT_EQ (s.macro, 10);
    EXPECT_TRUE (s.bypass);
}

TEST (ProcessorAudio, RunsTheReverbAndDecaysToSilence)
{
    QuorvaneVocalVerbProcessor p;
    p.prepareToPlay (rate, blockSize);
    auto buffer = silence (2, blockSize);
    // A unit impulse on both channels at sample 0.
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    process (p, buffer);

    // Mix 100 %: the dry impulse is gone, and the tail follows after the 38 ms predelay.
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    // Sums the energy of the 40 following blocks, about 213 ms; any non-finite sample fails the
    // test at once.
    double tail = 0.0;
    for (int b = 0; b < 40; ++b)
    {
        auto next = silence (2, blockSize);
        process (p, next);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < blockSize; ++n)
            {
                ASSERT_TRUE (std::isfinite (next.getSample (ch, n)));
                tail += (double) next.getSample (ch, n) * next.getSample (ch, n);
            }
    }
    EXPECT_GT (tail, 1e-4);

    // Silence into a fresh preparation is exact silence out.
    p.prepareToPlay (rate, blockSize);
    // The second preparation must wipe the impulse's tail: twenty silent blocks must give a
    // magnitude of exactly zero, not a dying remainder.
    for (int b = 0; b < 20; ++b)
    {
        auto quiet = silence (2, blockSize);
        process (p, quiet);
        EXPECT_EQ (quiet.getMagnitude (0, blockSize), 0.0f);
    }
}

TEST (ProcessorAudio, ZeroMixOutputsTheInputSampleForSample)
{
    QuorvaneVocalVerbProcessor p;
    // Mix is set before preparation, so the very first block is already dry; the check below is
    // exact equality.
    setRaw (p, "mix", 0.0f);
    p.prepareToPlay (rate, blockSize);

    // Fixed seed, so the same noise in -1..1 on every run.
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int b = 0; b < 10; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < blockSize; ++n)
                buffer.setSample (ch, n, random.nextFloat() * 2.0f - 1.0f);
        // The dry copy is taken before the call, because processing overwrites the buffer in
        // place.
        juce::AudioBuffer<float> dry (buffer);
        process (p, buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < blockSize; ++n)
                ASSERT_EQ (buffer.getSample (ch, n), dry.getSample (ch, n));
    }
}

TEST (ProcessorAudio, OneChannelBufferWritesOnlyChannelZero)
{
    QuorvaneVocalVerbProcessor p;
    // Declares one input and one output channel, so the processor runs a mono layout.
    p.setPlayConfigDetails (1, 1, rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    auto buffer = silence (1, blockSize);
    buffer.setSample (0, 3, 0.5f);
    process (p, buffer);
    // Row 0 holds the input meters: the mono peak of 0.5 at sample 3 shows on both channels.
    EXPECT_EQ (p.getMeterLevel (0, 0), 0.5f);
    EXPECT_EQ (p.getMeterLevel (0, 1), 0.5f); // the right input is the left one

    // Mono gives the same tail as a stereo buffer holding the sample on both sides.
    QuorvaneVocalVerbProcessor stereo;
    stereo.prepareToPlay (rate, blockSize);
    auto both = silence (2, blockSize);
    both.setSample (0, 3, 0.5f);
    both.setSample (1, 3, 0.5f);
    process (stereo, both);
    // For ten silent blocks the mono output must equal the stereo processor's left output exactly.
    for (int b = 0; b < 10; ++b)
    {
        auto m = silence (1, blockSize);
        auto s = silence (2, blockSize);
        process (p, m);
        process (stereo, s);
        for (int n = 0; n < blockSize; ++n)
            ASSERT_EQ (m.getSample (0, n), s.getSample (0, n));
    }
}

TEST (ProcessorAudio, OutputsBeyondTheInputsAreCleared)
{
    QuorvaneVocalVerbProcessor p;
    // One input and two outputs: output channel 1 has no input behind it.
    p.setPlayConfigDetails (1, 2, rate, blockSize);
    p.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    // Filling that channel with 0.9 means a processor that left it untouched would fail the check.
    for (int n = 0; n < blockSize; ++n)
        buffer.setSample (1, n, 0.9f);
    process (p, buffer);
    EXPECT_EQ (buffer.getMagnitude (1, 0, blockSize), 0.0f);
}

#if defined(__SSE__)
TEST (ProcessorAudio, LeavesTheThreadsFloatingPointModeAsItFoundIt)
{
    // The callback flushes denormals while it runs; a host's thread may or may not have that
    // mode already, and keeps whichever it had.
    QuorvaneVocalVerbProcessor p;
    p.prepareToPlay (rate, blockSize);
    // Saves MXCSR; 0x8040 holds its flush-to-zero bit 15 and denormals-are-zero bit 6, cleared in
    // the first pass and set in the second.
    const unsigned before = _mm_getcsr();
    for (const unsigned mode : { before & ~0x8040u, before | 0x8040u }) // without and with flush-to-zero
    {
        _mm_setcsr (mode);
        auto buffer = silence (2, blockSize);
        buffer.setSample (0, 0, 1e-39f); // a denormal sample
        process (p, buffer);
        // The register is read right after the call and restored before the check, so a failing
        // expectation cannot leave the test thread in a changed mode.
        const unsigned after = _mm_getcsr();
        _mm_setcsr (before);
        EXPECT_EQ (after, mode);
    }
}
#endif

TEST (ProcessorAudio, MetersHoldThePeakAndFallPerBlock)
{
    QuorvaneVocalVerbProcessor p;
    setRaw (p, "mix", 0.0f); // output equals input, so both rows follow the same rule
    p.prepareToPlay (rate, blockSize);
    // Prepared twice in a row; the checks below expect the same meters as after a single
    // preparation.
    p.prepareToPlay (rate, blockSize);

    auto buffer = silence (2, blockSize);
    // Meters take absolute peaks: 1.0 on the left, 0.5 from the -0.5 on the right.
    buffer.setSample (0, 10, 1.0f);
    buffer.setSample (1, 20, -0.5f);
    process (p, buffer);
    EXPECT_EQ (p.getMeterLevel (0, 0), 1.0f);
    EXPECT_EQ (p.getMeterLevel (0, 1), 0.5f);
    EXPECT_EQ (p.getMeterLevel (1, 0), 1.0f);

    // Each silent block multiplies the held level by 0.92: 1.0, 0.92, 0.8464, 0.778688.
    float expected = 1.0f;
    for (int b = 0; b < 3; ++b)
    {
        auto quiet = silence (2, blockSize);
        process (p, quiet);
        expected *= 0.92f;
        EXPECT_FLOAT_EQ (p.getMeterLevel (0, 0), expected);
        EXPECT_FLOAT_EQ (p.getMeterLevel (1, 0), expected);
    }

    // A block of no samples still lets the meters fall.
    juce::AudioBuffer<float> empty (2, 0);
    // A zero-length block still counts: the level falls once more to 0.92⁴, about 0.7164.
    process (p, empty);
    EXPECT_FLOAT_EQ (p.getMeterLevel (0, 0), expected * 0.92f);

    // Preparing again sets all four meters, input and output rows on both channels, to zero.
    p.prepareToPlay (rate, blockSize);
    for (int row = 0; row < 2; ++row)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (p.getMeterLevel (row, ch), 0.0f);

    // A NaN sample is passed over: the meter shows the block's real peak.
    auto spoiled = silence (2, blockSize);
    // NaNs at samples 3 and 255 bracket the real peak of 0.25 at sample 30, on both channels.
    for (int ch = 0; ch < 2; ++ch)
    {
        spoiled.setSample (ch, 3, std::numeric_limits<float>::quiet_NaN());
        spoiled.setSample (ch, 30, -0.25f);
        spoiled.setSample (ch, blockSize - 1, std::numeric_limits<float>::quiet_NaN());
    }
    process (p, spoiled);
    EXPECT_EQ (p.getMeterLevel (0, 0), 0.25f);
    EXPECT_EQ (p.getMeterLevel (0, 1), 0.25f);
}

TEST (ProcessorAudio, BypassFadesToTheDryInput)
{
    QuorvaneVocalVerbProcessor p;
    p.prepareToPlay (rate, blockSize);
    juce::Random random (3);
    auto noiseBlock = [&random]
    {
        juce::AudioBuffer<float> b (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < blockSize; ++n)
                b.setSample (ch, n, random.nextFloat() - 0.5f);
        return b;
    };
    // A hundred blocks of noise in -0.5..0.5, about 0.53 s, fill the reverb before bypass is
    // switched on.
    for (int b = 0; b < 100; ++b)
    {
        auto block = noiseBlock();
        process (p, block);
    }

    setRaw (p, "bypass", 1.0f);
    float worst = 0.0f;
    // Only channel 0 of the last block is compared with its dry copy; the 120 ms fade is 5760
    // samples, or 22.5 blocks.
    for (int b = 0; b < 1000; ++b) // over 5 s: far past the 120 ms fade
    {
        auto block = noiseBlock();
        const juce::AudioBuffer<float> dry (block);
        process (p, block);
        if (b == 999)
            for (int n = 0; n < blockSize; ++n)
                worst = std::max (worst, std::abs (block.getSample (0, n) - dry.getSample (0, n)));
    }
    EXPECT_LT (worst, 1e-5f);
    // The fade changes only the sound: the parameter itself still reads 1.
    EXPECT_EQ (rawValue (p, "bypass"), 1.0f);
}

// A host restores a session, then prepares and plays: the very first block must already
// sound like the restored settings, not glide in from the defaults.
TEST (ProcessorAudio, FreshStartBeginsOnTheHostsSettings)
{
    juce::Random random (11);
    // Noise in -0.5..0.5, with the channel count chosen per case.
    const auto noise = [&random] (int channels, int samples)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < samples; ++n)
                b.setSample (ch, n, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
        return b;
    };

    // Bypassed or fully dry, the output is the input exactly, from sample 0 on.
    const std::pair<const char*, float> dryCases[] = { { "bypass", 1.0f }, { "mix", 0.0f } };
    // Each of the four processors gets its setting before prepareToPlay, as after a session
    // restore; any glide from the defaults would show as a mismatch in block 0.
    for (const auto& [id, value] : dryCases)
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (std::string (id) + ", channels " + std::to_string (channels));
            QuorvaneVocalVerbProcessor p;
            p.setPlayConfigDetails (channels, channels, rate, blockSize);
            setRaw (p, id, value);
            p.prepareToPlay (rate, blockSize);
            for (int b = 0; b < 8; ++b)
            {
                auto block = noise (channels, blockSize);
                const juce::AudioBuffer<float> dry (block);
                process (p, block);
                for (int ch = 0; ch < channels; ++ch)
                    for (int n = 0; n < blockSize; ++n)
                        ASSERT_EQ (block.getSample (ch, n), dry.getSample (ch, n)) << "block " << b << ", sample " << n;
            }
        }

    // The first echo of an impulse arrives after the pre-delay set, at the first sample as
    // one second later.
    const auto firstEcho = [] (QuorvaneVocalVerbProcessor& p)
    {
        // Returns the absolute sample index of the first left sample above 1e-4, or -1 if none
        // comes within 40 blocks; the impulse goes in with block 0 only.
        int at = -1;
        for (int b = 0; b < 40 && at < 0; ++b)
        {
            auto block = silence (2, blockSize);
            if (b == 0)
            {
                block.setSample (0, 0, 1.0f);
                block.setSample (1, 0, 1.0f);
            }
            process (p, block);
            for (int n = 0; n < blockSize && at < 0; ++n)
                if (std::abs (block.getSample (0, n)) > 1e-4f)
                    at = b * blockSize + n;
        }
        return at;
    };
    // Pre-delays of 0, 10 and 100 ms; 100 ms is 4800 samples, about 18.75 blocks, inside the
    // 40-block search.
    for (const float predelay : { 0.0f, 10.0f, 100.0f })
    {
        SCOPED_TRACE ("pre-delay " + std::to_string (predelay));
        QuorvaneVocalVerbProcessor atStart, later;
        for (auto* p : { &atStart, &later })
        {
            setRaw (*p, "predelay", predelay);
            p->prepareToPlay (rate, blockSize);
        }
        // The cast binds to rate, so this is 48000 / 256 = 187 blocks, just under one second of
        // silence for the second processor only.
        for (int b = 0; b < (int) rate / blockSize; ++b)
        {
            auto quiet = silence (2, blockSize);
            process (later, quiet);
        }
        const int first = firstEcho (atStart);
        // The echo may not come before the pre-delay in samples (0, 480 or 4800), and both
        // processors must place it alike, so a pre-delay still moving after preparation would
        // show.
        EXPECT_GE (first, (int) (predelay * 0.001f * (float) rate));
        EXPECT_EQ (first, firstEcho (later));
    }
}
