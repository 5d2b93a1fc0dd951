// vell-render end to end, on small generated files.

#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
// Outcome of one run of the renderer, as gathered by render.
struct Result
{
    // Process exit status, or -1 when the process could not be started at all.
    int exitCode;
    juce::String output; // stdout and stderr together
};

class RenderTest : public ::testing::Test
{
protected:
    // A fresh path in the temp folder; SetUp makes it a directory, so each test works in its own
    // empty folder.
    juce::File folder = juce::File::createTempFile ("vell-render-test");

    void SetUp() override { folder.createDirectory(); }
    // Removes every file a test wrote, so tests cannot see one another's outputs or state files.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Takes the arguments by value so it can put the binary's path first as the program name and
    // append --quiet, which suppresses normal chatter, so any remaining output is warnings or
    // errors.
    Result render (juce::StringArray arguments) const
    {
        arguments.insert (0, VELL_RENDER_BINARY);
        arguments.add ("--quiet");
        juce::ChildProcess process;
        if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return { -1, "could not start" };
        // Output is read to the end before waiting; the wait then gives at most 60 s, and both
        // streams arrive merged in one string.
        const auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return { (int) process.getExitCode(), text };
    }

    // Writes a 24-bit WAV of noise in ±0.25. The fixed seed 17 makes the same samples on every
    // run, so outputs rendered from it can be compared byte for byte.
    juce::File writeNoise (const juce::String& name, int channels, double rate, int frames) const
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        juce::Random random (17);
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < frames; ++n)
                buffer.setSample (ch, n, 0.5f * (random.nextFloat() - 0.5f));
        const auto f = file (name);
        juce::WavAudioFormat wav;
        // The writer owns the output stream; destroying it at the end of this function closes the
        // file before any caller reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), rate, (unsigned) channels, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        return f;
    }

    // Returns null when the file is missing or is not a readable WAV; the reader owns the stream
    // it is given.
    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& f)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (f.createInputStream().release(), true));
    }

    // True if any name matching *.partial or .vell-* remains in the folder, which a failed render
    // must not leave behind.
    bool leftoversIn() const
    {
        return folder.findChildFiles (juce::File::findFiles, false, "*.partial").size() > 0
            || folder.findChildFiles (juce::File::findFiles, false, ".vell-*").size() > 0;
    }
};
} // namespace

TEST_F (RenderTest, OutputIsTheInputPlusTheTail)
{
    const auto stereo = writeNoise ("in.wav", 2, 44100.0, 22050);
    // A 0.25 s tail at 44100 Hz adds 11025 frames to the 22050 of input.
    ASSERT_EQ (render ({ "--tail", "0.25", stereo.getFullPathName(), file ("a.wav").getFullPathName() }).exitCode, 0);
    auto a = open (file ("a.wav"));
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->lengthInSamples, 22050 + 11025);
    EXPECT_EQ (a->sampleRate, 44100.0);
    EXPECT_EQ (a->numChannels, 2u);
    // Without --float the output keeps 24 bits, as the input had.
    EXPECT_EQ (a->bitsPerSample, 24u);

    // By default the tail is the plug-in's own: 1.2 x 2.2 s + 38 ms + 0.4 s.
    const auto mono = writeNoise ("mono.wav", 1, 48000.0, 4800);
    ASSERT_EQ (render ({ "--float", mono.getFullPathName(), file ("b.wav").getFullPathName() }).exitCode, 0);
    auto b = open (file ("b.wav"));
    ASSERT_NE (b, nullptr);
    // 1.2 x 2.2 + 0.038 + 0.4 = 3.078 s, which at 48 kHz is 147744 frames after the 4800 of input.
    EXPECT_EQ (b->lengthInSamples, 4800 + std::lround (3.078 * 48000.0));
    EXPECT_EQ (b->numChannels, 1u);
    EXPECT_EQ (b->bitsPerSample, 32u);
    EXPECT_TRUE (b->usesFloatingPointData);
}

TEST_F (RenderTest, ProgramsAndSetsReachTheProcessor)
{
    // The program sets several parameters; the --set options that follow must win over it for mix
    // and type.
    const auto r = render ({ "--program", "ethereal air", "--set", "mix=50", "--set", "type=Chamber", "--impulse",
                             "--tail", "0.1", "--save-state", file ("s.bin").getFullPathName(), file ("ir.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    juce::MemoryBlock block;
    ASSERT_TRUE (file ("s.bin").loadFileAsData (block));
    // A fresh processor loads the saved state, so the values checked are those the renderer's
    // processor held when it saved.
    QuorvaneVocalVerbProcessor processor;
    processor.setStateInformation (block.getData(), (int) block.getSize());
    // Reads the raw value in the parameter's own units, not the normalised 0..1 one.
    const auto raw = [&] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); };
    EXPECT_EQ (raw ("decay"), 8.0f);
    EXPECT_EQ (raw ("predelay"), 110.0f);
    EXPECT_EQ (raw ("macro"), 9.0f);
    EXPECT_EQ (raw ("highcut"), 20000.0f);
    EXPECT_EQ (raw ("mix"), 50.0f);   // --set comes after the program
    // "Chamber" was given by name and comes back as choice index 1.
    EXPECT_EQ (raw ("type"), 1.0f);
}

TEST_F (RenderTest, OutOfRangeSetIsLimitedWithAWarning)
{
    // decay=20 lies above the decay range and should be clamped to its top, 9 s, with a warning
    // rather than an error.
    const auto r = render ({ "--impulse", "--tail", "0.1", "--set", "decay=20", "--save-state",
                             file ("s.bin").getFullPathName(), file ("ir.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // The warning shows even under --quiet.
    EXPECT_TRUE (r.output.contains ("warning")) << r.output;
    EXPECT_TRUE (r.output.contains ("9.00 s")) << r.output;

    juce::MemoryBlock block;
    ASSERT_TRUE (file ("s.bin").loadFileAsData (block));
    QuorvaneVocalVerbProcessor processor;
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (processor.apvts.getRawParameterValue ("decay")->load(), 9.0f);
}

TEST_F (RenderTest, SavedStateGivesIdenticalOutput)
{
    const auto in = writeNoise ("in.wav", 2, 48000.0, 9600);
    // The first run saves its state; the second loads it instead of the --set options and must
    // give a byte-identical file.
    ASSERT_EQ (render ({ "--set", "decay=5", "--set", "type=2", "--set", "tone=20", "--tail", "1", "--save-state",
                         file ("s.bin").getFullPathName(), in.getFullPathName(), file ("a.wav").getFullPathName() }).exitCode, 0);
    ASSERT_EQ (render ({ "--state", file ("s.bin").getFullPathName(), "--tail", "1", in.getFullPathName(),
                         file ("b.wav").getFullPathName() }).exitCode, 0);
    juce::MemoryBlock a, b;
    ASSERT_TRUE (file ("a.wav").loadFileAsData (a));
    ASSERT_TRUE (file ("b.wav").loadFileAsData (b));
    // Stereo 24-bit over 9600 + 48000 frames is 345600 bytes, so the bound rules out a short or
    // empty file.
    EXPECT_GT (a.getSize(), 100000u);
    EXPECT_TRUE (a == b);
}

TEST_F (RenderTest, TheDemoRendersTheSameBytesTwice)
{
    // With no input path the binary renders its demo material; two runs must match exactly.
    ASSERT_EQ (render ({ "--tail", "0.5", file ("1.wav").getFullPathName() }).exitCode, 0);
    ASSERT_EQ (render ({ "--tail", "0.5", file ("2.wav").getFullPathName() }).exitCode, 0);
    juce::MemoryBlock a, b;
    ASSERT_TRUE (file ("1.wav").loadFileAsData (a));
    ASSERT_TRUE (file ("2.wav").loadFileAsData (b));
    // 48000 x 5 x 6 bytes is five seconds of 48 kHz stereo at 24 bits.
    EXPECT_GT (a.getSize(), 48000u * 5u * 6u);
    EXPECT_TRUE (a == b);
}

TEST_F (RenderTest, ImpulsePlotMeasuresTheReverbTime)
{
    // No --tail is given, so the tail is the plug-in's own.
    const auto r = render ({ "--impulse", "--plot", file ("ir.png").getFullPathName(), file ("ir.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto image = juce::ImageFileFormat::loadFrom (file ("ir.png"));
    EXPECT_TRUE (image.isValid());

    // --quiet hides the table, so measure again without it.
    juce::ChildProcess process;
    // Started directly, without render, because --quiet would hide the band table.
    ASSERT_TRUE (process.start (juce::StringArray { VELL_RENDER_BINARY, "--impulse", "--plot",
                                                    file ("ir2.png").getFullPathName(), file ("ir2.wav").getFullPathName() }));
    const auto table = process.readAllProcessOutput();
    const auto line = juce::StringArray::fromLines (table)[4]; // the 1 kHz band
    ASSERT_TRUE (line.contains ("1000 Hz")) << table;
    // The reverb time is the number that follows "Hz" on that line.
    const double rt = line.fromFirstOccurrenceOf ("Hz", false, false).getDoubleValue();
    // The mid band's nominal time is 1.08 x 2.2 s.
    EXPECT_GT (rt, 0.85 * 2.376);
    // 1.08 x 2.2 = 2.376 s, allowed ±15 %, i.e. about 2.02 to 2.73 s.
    EXPECT_LT (rt, 1.15 * 2.376);
}

TEST_F (RenderTest, ErrorsExitNonZeroAndLeaveNoFile)
{
    const auto stereo = writeNoise ("ok.wav", 2, 48000.0, 4800);
    const auto threeChannels = writeNoise ("three.wav", 3, 48000.0, 4800);
    file ("garbage.wav").replaceWithText ("RIFF but not really a wave file");
    file ("notes.txt").replaceWithText ("just text");
    const auto out = file ("out.wav").getFullPathName();

    // Each case must fail with a non-zero exit, print exactly one line starting "vell-render: ",
    // and leave neither out.wav nor a partial file behind. "no output" passes only --quiet.
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "missing input", { file ("missing.wav").getFullPathName(), out } },
        { "unreadable input", { file ("garbage.wav").getFullPathName(), out } },
        { "unsupported input", { file ("notes.txt").getFullPathName(), out } },
        { "three channels", { threeChannels.getFullPathName(), out } },
        { "unwritable output", { stereo.getFullPathName(), file ("no/such/folder/out.wav").getFullPathName() } },
        { "bad option", { "--reverse", stereo.getFullPathName(), out } },
        { "unknown parameter", { "--set", "shimmer=3", stereo.getFullPathName(), out } },
        { "unparsable value", { "--set", "decay=long", stereo.getFullPathName(), out } },
        { "unknown program", { "--program", "99", stereo.getFullPathName(), out } },
        { "missing state", { "--state", file ("none.bin").getFullPathName(), stereo.getFullPathName(), out } },
        { "not a state", { "--state", file ("notes.txt").getFullPathName(), stereo.getFullPathName(), out } },
        { "no output", {} },
    };
    for (const auto& [name, arguments] : cases)
    {
        const auto r = render (arguments);
        EXPECT_NE (r.exitCode, 0) << name;
        EXPECT_TRUE (r.output.startsWith ("vell-render: ")) << name << ": " << r.output;
        EXPECT_EQ (juce::StringArray::fromLines (r.output.trim()).size(), 1) << name << ": " << r.output;
        // out.wav is never created by any case, so this stays meaningful from one iteration to the
        // next.
        EXPECT_FALSE (file ("out.wav").exists()) << name;
        EXPECT_FALSE (leftoversIn()) << name;
    }
    const auto unknown = render ({ "--set", "shimmer=3", stereo.getFullPathName(), out });
    // The unknown-parameter message should list the valid ids, starting with decay and predelay.
    EXPECT_TRUE (unknown.output.contains ("decay, predelay")) << unknown.output;
}

TEST_F (RenderTest, PredelayTakesNoteValuesAtTheTempo)
{
    // Renders an impulse with the given options, saves the state and returns the pre-delay the
    // processor ended up with, in milliseconds.
    const auto saved = [&] (juce::StringArray arguments) -> float
    {
        arguments.addArray ({ "--impulse", "--tail", "0.1", "--save-state", file ("s.bin").getFullPathName(),
                              file ("ir.wav").getFullPathName() });
        const auto r = render (arguments);
        EXPECT_EQ (r.exitCode, 0) << arguments.joinIntoString (" ") << ": " << r.output;
        // Under --quiet any output would be a warning; a note value converted at the tempo must
        // fit the range without clamping.
        EXPECT_TRUE (r.output.isEmpty()) << r.output; // no warning: the value is the note's
        juce::MemoryBlock block;
        file ("s.bin").loadFileAsData (block);
        QuorvaneVocalVerbProcessor processor;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        return processor.apvts.getRawParameterValue ("predelay")->load();
    };
    // At 120 BPM a quarter note is 500 ms, so 1/16 is 125 ms.
    EXPECT_NEAR (saved ({ "--tempo", "120", "--set", "predelay=1/16" }), 125.0f, 1e-3f);
    // Kept to the parameter's step of 0.1 ms, as any value in milliseconds is; the option's place
    // does not matter.
    EXPECT_NEAR (saved ({ "--set", "predelay=1/16d", "--tempo", "160" }), 140.6f, 1e-3f); // 140.625 ms
    // Surrounding spaces are ignored. 1/8 at 120 BPM is 250 ms, and a triplet is two thirds of
    // that, 166.67, stored as 166.7.
    EXPECT_NEAR (saved ({ "--tempo", "120", "--set", "predelay= 1/8t " }), 166.7f, 1e-3f); // 166.67 ms
    EXPECT_NEAR (saved ({ "--tempo", "90", "--set", "predelay=42.5" }), 42.5f, 1e-3f); // milliseconds as before

    const auto out = file ("out.wav").getFullPathName();
    const std::pair<juce::StringArray, const char*> refusals[] = {
        { { "--set", "predelay=1/16" }, "predelay=1/16 is a note value: give the song's tempo with --tempo BPM" },
        { { "--tempo", "120", "--set", "predelay=1/4" }, "predelay=1/4 is 500 ms at 120 BPM, outside the pre-delay's 0..180 ms" },
        { { "--tempo", "120", "--set", "predelay=1/16d" }, "predelay=1/16d is 187.5 ms at 120 BPM, outside the pre-delay's 0..180 ms" },
        { { "--tempo", "120", "--set", "predelay=1/3" },
          "predelay takes a number of ms or a note value 1/128..1/4, straight, dotted or triplet (1/16, 1/8d, 1/8t), got '1/3'" },
        { { "--tempo", "0", "--set", "predelay=1/16" }, "--tempo must be between 20 and 999 BPM" },
        { { "--tempo", "1000" }, "--tempo must be between 20 and 999 BPM" },
        { { "--tempo", "fast" }, "--tempo takes a number of beats per minute, got 'fast'" },
    };
    // Taken by value, so adding the common arguments leaves the table unchanged.
    for (auto [arguments, message] : refusals)
    {
        arguments.addArray ({ "--impulse", out });
        const auto r = render (arguments);
        // Refusals exit with exactly 1 and print only the message.
        EXPECT_EQ (r.exitCode, 1) << arguments.joinIntoString (" ");
        EXPECT_EQ (r.output.trim(), juce::String ("vell-render: ") + message);
        EXPECT_FALSE (file ("out.wav").exists()) << arguments.joinIntoString (" ");
    }
}

TEST_F (RenderTest, ImpulseEchoMovesByTheNotesLength)
{
    // Where the wet impulse response starts, in samples: the first sample above -120 dBFS.
    const auto onset = [&] (const char* tempo, const char* predelay, const char* name) -> int
    {
        // Float output keeps samples far below the 24-bit floor, so the 1e-6 threshold, about -120
        // dBFS, can see the first faint sample.
        const auto r = render ({ "--impulse", "--float", "--rate", "48000", "--tail", "0.3", "--tempo", tempo, "--set",
                                 juce::String ("predelay=") + predelay, file (name).getFullPathName() });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        auto reader = open (file (name));
        if (reader == nullptr)
            return -1;
        // Two channels are read; an impulse render is expected to be stereo.
        juce::AudioBuffer<float> ir (2, (int) reader->lengthInSamples);
        reader->read (&ir, 0, ir.getNumSamples(), 0, true, true);
        // Index of the first frame where either channel exceeds the threshold, or -1 if none does.
        for (int n = 0; n < ir.getNumSamples(); ++n)
            if (std::abs (ir.getSample (0, n)) > 1e-6f || std::abs (ir.getSample (1, n)) > 1e-6f)
                return n;
        return -1;
    };

    // The onset at zero pre-delay is the baseline, so any fixed delay in the processing cancels
    // out of the differences.
    const int start = onset ("120", "0", "zero.wav");
    ASSERT_GE (start, 0);
    // Notes whose lengths are whole tenths of a millisecond, the parameter's step, at 48 kHz.
    struct Case
    {
        const char* tempo;
        const char* note;
        int samples;
    };
    // At 48 samples per millisecond: 1/32 at 120 BPM is 62.5 ms, 3000 samples. At 100 BPM a 1/16
    // is 150 ms, so the triplet is 100 ms, 4800 samples, and a 1/32 is 75 ms, so the dotted one is
    // 112.5 ms, 5400 samples.
    const Case cases[] = {
        { "120", "1/32", 3000 },  // 62.5 ms
        { "120", "1/16", 6000 },  // 125 ms
        { "100", "1/16t", 4800 }, // 100 ms
        { "100", "1/32d", 5400 }, // 112.5 ms
    };
    for (const auto& c : cases)
        EXPECT_EQ (onset (c.tempo, c.note, "note.wav") - start, c.samples) << c.note << " at " << c.tempo << " BPM";
}
