// The optimised engine against the reference engine written straight from the formulas:
// the same sound within named tolerances, over algorithms, sizes, decays, rates, glides of
// every parameter, bypass toggles and mono input.

#include "EngineTestUtils.h"
#include "reference/ReferenceVocalVerbCore.h"

#include <gtest/gtest.h>

#include <functional>

using quorvane::VocalVerbParameters;
using namespace quorvane::test;

namespace
{
// Error energy over reference energy in dB: -70 means the error may hold at most 1e-7 of the
// reference's energy.
constexpr double maxErrorEnergyDb = -70.0; // error energy relative to the reference output
// Largest allowed absolute difference at any single sample.
constexpr float maxSampleError = 2e-4f;

struct MatchCase
{
    const char* name;
    double rate;
    int algorithm;
    int macro;
    float decay;
    // When set, the right input copies the left.
    bool mono = false;
    bool glide = false;   // every parameter moves, block by block
    bool toggleBypass = false;
};

// Lets the test framework print a case by its name.
void PrintTo (const MatchCase& c, std::ostream* os) { *os << c.name; }

// The parameter record for block b of a case.
VocalVerbParameters schedule (const MatchCase& c, int block)
{
    VocalVerbParameters p;
    p.algorithm = c.algorithm;
    p.macro = c.macro;
    p.decaySeconds = c.decay;
    // With 256-frame blocks, blocks 0 to 39 keep the base setting, 40 to 119 use the second and
    // 120 on the third; at 48 kHz block 40 starts at frame 10240.
    if (c.glide && block >= 40)
    {
        // A second setting that every field moves to, then a third.
        const bool third = block >= 120;
        p.decaySeconds = third ? 0.5f : 6.0f;
        p.predelayMs = third ? 0.0f : 150.0f;
        p.tone = third ? 1.0f : 0.1f;
        p.focus = third ? 1.0f : 0.0f;
        p.mix = third ? 0.6f : 0.9f;
        p.lowCutHz = third ? 400.0f : 40.0f;
        p.mudFreqHz = third ? 1200.0f : 150.0f;
        p.mudGainDb = third ? 0.0f : -9.0f;
        p.highCutHz = third ? 3000.0f : 20000.0f;
        // The algorithm index moves by one, then by two, wrapping modulo 4.
        p.algorithm = (c.algorithm + (third ? 2 : 1)) % 4;
        p.macro = third ? 1 : 10;
    }
    if (c.toggleBypass)
        p.bypass = (block / 30) % 2 == 1;
    return p;
}

// The reference frame by frame; the engine as the audio callback drives it, a block at a time.
void renderBlock (quorvane::reference::VocalVerbCore& engine, const Stereo& in, Stereo& out, std::size_t start,
                  std::size_t end)
{
    for (std::size_t n = start; n < end; ++n)
        engine.processSample (in.left[n], in.right[n], out.left[n], out.right[n]);
}

void renderBlock (quorvane::VocalVerbCore& engine, const Stereo& in, Stereo& out, std::size_t start, std::size_t end)
{
    engine.process (in.left.data() + start, in.right.data() + start, out.left.data() + start,
                    out.right.data() + start, (int) (end - start));
}

template <typename Engine>
Stereo run (const MatchCase& c, const Stereo& input, const std::function<void (Engine&)>& setUp = {})
{
    ScopedFlushToZero ftz;
    Engine engine;
    if (setUp)
        setUp (engine);
    // Block 0's record is set before prepare and again in the first loop pass.
    engine.setParameters (schedule (c, 0));
    engine.prepare (c.rate);
    Stereo out (input.size());
    constexpr std::size_t block = 256;
    // The last block may be shorter than 256 frames.
    for (std::size_t start = 0; start < input.size(); start += block)
    {
        engine.setParameters (schedule (c, (int) (start / block)));
        const std::size_t end = std::min (input.size(), start + block);
        renderBlock (engine, input, out, start, end);
    }
    return out;
}

class ReferenceMatch : public ::testing::TestWithParam<MatchCase> {};
} // namespace

TEST_P (ReferenceMatch, SoundsTheSameAsTheReference)
{
    const auto c = GetParam();
    // 1.5 s of frames at the case's rate.
    const auto frames = (std::size_t) (c.rate * 1.5);

    // Half a second of noise bursts, then the tail.
    auto input = noiseStereo (frames, 0.7f, 12345);
    for (std::size_t n = 0; n < frames; ++n)
    {
        // Only the first third (0.5 s) plays, in 50 ms slots, two on and one off: at 48 kHz frames
        // 0 to 4799 play and 4800 to 7199 are silent.
        const bool on = n < frames / 3 && (n / (std::size_t) (c.rate * 0.05)) % 3 != 2;
        input.left[n] = on ? input.left[n] : 0.0f;
        // The left sample has already been gated, so mono copies the gated value.
        input.right[n] = on ? (c.mono ? input.left[n] : input.right[n]) : 0.0f;
    }

    const auto expected = run<quorvane::reference::VocalVerbCore> (c, input);

    // Every build of the engine's late network this processor can run.
    using Build = quorvane::VocalVerbCore::Build;
    for (const auto& [build, buildName] : { std::pair { Build::scalar, "scalar" }, std::pair { Build::sse2, "SSE2" },
                                           std::pair { Build::avx2, "AVX2" }, std::pair { Build::avx512, "AVX-512" } })
    {
        const Build wanted = build; // a structured binding cannot be captured before C++20
        Build used = Build::scalar;
        // setUp runs before the schedule and before run's own prepare, so the engine is prepared
        // twice; used records the build it actually chose.
        const auto actual = run<quorvane::VocalVerbCore> (c, input, [&] (quorvane::VocalVerbCore& e)
        {
            e.limitBuild (wanted);
            e.prepare (c.rate);
            used = e.build();
        });
        // A build this processor cannot run is reported and skipped.
        if (used != build)
        {
            std::printf ("[ figure ] %s: the %s build is not available here\n", c.name, buildName);
            continue;
        }

        double signal = 0.0, error = 0.0;
        float worst = 0.0f;
        for (std::size_t n = 0; n < frames; ++n)
            for (const auto* pair : { &expected.left, &expected.right })
            {
                const auto& ref = *pair;
                const auto& act = pair == &expected.left ? actual.left : actual.right;
                const double d = (double) act[n] - ref[n];
                signal += (double) ref[n] * ref[n];
                error += d * d;
                worst = std::max (worst, (float) std::abs (d));
            }
        // The 1e-300 keeps log10 finite when the error is exactly zero.
        const double errorDb = 10.0 * std::log10 (error / signal + 1e-300);
        std::printf ("[ figure ] %s, %s build: error energy %.1f dB, largest sample difference %.2e\n", c.name,
                     buildName, errorDb, worst);
        EXPECT_LT (errorDb, maxErrorEnergyDb) << buildName;
        EXPECT_LT (worst, maxSampleError) << buildName;
        // The reference must carry real energy, or the ratio above would mean little.
        EXPECT_GT (signal, 1.0);
    }
}

// Each of the four algorithms meets each decay and each rate once, across sizes 1, 5 and 10; the
// last four cases set mono, glide and bypass by position.
INSTANTIATE_TEST_SUITE_P (Cases, ReferenceMatch, ::testing::Values (
    MatchCase { "plate size 1 decay 0.35 at 44.1k", 44100.0, 0, 1, 0.35f },
    MatchCase { "plate size 5 decay 2.2 at 48k", 48000.0, 0, 5, 2.2f },
    MatchCase { "plate size 10 decay 9 at 96k", 96000.0, 0, 10, 9.0f },
    MatchCase { "chamber size 1 decay 2.2 at 96k", 96000.0, 1, 1, 2.2f },
    MatchCase { "chamber size 5 decay 9 at 44.1k", 44100.0, 1, 5, 9.0f },
    MatchCase { "chamber size 10 decay 0.35 at 48k", 48000.0, 1, 10, 0.35f },
    MatchCase { "hall size 1 decay 9 at 48k", 48000.0, 2, 1, 9.0f },
    MatchCase { "hall size 5 decay 0.35 at 96k", 96000.0, 2, 5, 0.35f },
    MatchCase { "hall size 10 decay 2.2 at 44.1k", 44100.0, 2, 10, 2.2f },
    MatchCase { "air size 1 decay 2.2 at 44.1k", 44100.0, 3, 1, 2.2f },
    MatchCase { "air size 5 decay 0.35 at 48k", 48000.0, 3, 5, 0.35f },
    MatchCase { "air size 10 decay 9 at 96k", 96000.0, 3, 10, 9.0f },
    MatchCase { "every parameter gliding at 48k", 48000.0, 0, 5, 2.2f, false, true },
    MatchCase { "every parameter gliding at 96k", 96000.0, 2, 3, 4.0f, false, true },
    MatchCase { "bypass toggled at 44.1k", 44100.0, 1, 7, 3.0f, false, false, true },
    MatchCase { "mono input at 48k", 48000.0, 3, 8, 5.0f, true }));
