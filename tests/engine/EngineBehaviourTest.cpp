// The engine as a whole: the tail, the mix, the bypass, bad input and block calls.

#include "EngineTestUtils.h"
#include "../support/BadInput.h"

#include <gtest/gtest.h>


using quorvane::VocalVerbCore;
using quorvane::VocalVerbParameters;
using namespace quorvane::test;

TEST (EngineTail, DefaultImpulseRingsAsAStereoTailOfAboutTheDecayTime)
{
    VocalVerbCore engine;
    VocalVerbParameters p; // Vocal Plate, step 5, 2.2 s
    p.focus = 0.0f;
    prepareWith (engine, 48000.0, p);
    const auto ir = render (engine, impulse (48000 * 6));

    ASSERT_TRUE (allFinite (ir.left) && allFinite (ir.right));
    const double rtLeft = reverbTimeT30 (ir.left, 48000.0);
    const double rtRight = reverbTimeT30 (ir.right, 48000.0);
    std::printf ("[ figure ] default impulse: T30-based reverb time %.2f s (left), %.2f s (right)\n", rtLeft, rtRight);
    EXPECT_GT (rtLeft, 0.6 * 2.2);
    EXPECT_LT (rtLeft, 1.5 * 2.2);
    EXPECT_GT (rtRight, 0.6 * 2.2);
    EXPECT_LT (rtRight, 1.5 * 2.2);

    // True stereo: the two sides are far from identical.
    double lr = 0.0;
    for (std::size_t n = 0; n < ir.size(); ++n)
        lr += (double) ir.left[n] * ir.right[n];
    const double correlation = lr / std::sqrt (energy (ir.left) * energy (ir.right));
    EXPECT_LT (std::abs (correlation), 0.5);

    // The tail keeps falling: each second holds less energy than the one before.
    for (int s = 1; s < 6; ++s)
        EXPECT_LT (energy (ir.left, (std::size_t) s * 48000, (std::size_t) (s + 1) * 48000),
                   energy (ir.left, (std::size_t) (s - 1) * 48000, (std::size_t) s * 48000));
}

TEST (EngineTail, LongerDecaysRingLonger)
{
    double previous = 0.0;
    for (float decay : { 0.6f, 2.2f, 6.0f })
    {
        VocalVerbCore engine;
        VocalVerbParameters p;
        p.decaySeconds = decay;
        p.focus = 0.0f;
        p.algorithm = 2;
        prepareWith (engine, 44100.0, p);
        const auto ir = render (engine, impulse ((std::size_t) (44100 * (2.0f * decay + 1.0f))));
        const double rt = reverbTimeT30 (ir.left, 44100.0);
        std::printf ("[ figure ] Vocal Hall decay %.1f s: measured %.2f s\n", decay, rt);
        EXPECT_GT (rt, previous);
        previous = rt;
    }
}

TEST (EngineMix, ZeroMixPassesTheDrySignalExactly)
{
    VocalVerbCore engine;
    VocalVerbParameters p;
    p.mix = 0.0f;
    prepareWith (engine, 48000.0, p);
    const auto in = noiseStereo (10000, 0.9f, 21);
    const auto out = render (engine, in);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
}

TEST (EngineBypass, LeavesTheDryInputOnceFadedAndFadesBackIn)
{
    VocalVerbCore engine;
    VocalVerbParameters p;
    prepareWith (engine, 48000.0, p);
    render (engine, noiseStereo (48000, 0.5f, 5));

    // Long after the bypass, the output is the dry input.
    p.bypass = true;
    engine.setParameters (p);
    float l, r;
    for (int n = 0; n < 48000 * 3; ++n)
        engine.processSample (0.0f, 0.0f, l, r);
    engine.processSample (0.25f, -0.5f, l, r);
    EXPECT_NEAR (l, 0.25f, 1e-6f);
    EXPECT_NEAR (r, -0.5f, 1e-6f);

    // Back on, the dry part gives way over the fade: one time constant (120 ms) later, at
    // mix 1, the dry share of an input sample is e^-1. Measured as the difference a probe
    // sample makes against a twin engine (no focus, so the probe cannot move the wet part).
    p.bypass = false;
    p.focus = 0.0f;
    auto bypassed = p;
    bypassed.bypass = true;
    VocalVerbCore twin;
    prepareWith (engine, 48000.0, bypassed);
    prepareWith (twin, 48000.0, bypassed);
    engine.setParameters (p);
    twin.setParameters (p);
    const int frames = (int) (0.12 * 48000);
    float tl, tr;
    for (int n = 0; n < frames - 1; ++n)
    {
        engine.processSample (0.0f, 0.0f, l, r);
        twin.processSample (0.0f, 0.0f, tl, tr);
    }
    engine.processSample (1.0f, 1.0f, l, r);
    twin.processSample (0.0f, 0.0f, tl, tr);
    EXPECT_NEAR (l - tl, std::exp (-1.0f), 2e-4f);
    EXPECT_NEAR (r - tr, std::exp (-1.0f), 2e-4f);
}

// Each bad sample of the shared table, straight into the engine.
class EngineBadInput : public ::testing::TestWithParam<BadSample>
{
};

TEST_P (EngineBadInput, LeavesAFiniteWorkingReverb)
{
    const float bad = GetParam().value;
    if (GetParam().isFinite())
    {
        // Alone, as an impulse (negated on the right): the tail stays finite and decays.
        VocalVerbCore engine;
        prepareWith (engine, 48000.0, VocalVerbParameters {});
        auto in = impulse (48000 * 8, bad, -bad);
        const auto out = render (engine, in);
        ASSERT_TRUE (allFinite (out.left) && allFinite (out.right));
        EXPECT_LT (energy (out.left, 48000 * 7), energy (out.left, 0, 48000) * 1e-6);
        return;
    }

    // In the middle of noise, once on each side.
    VocalVerbCore engine;
    prepareWith (engine, 48000.0, VocalVerbParameters {});
    auto in = noiseStereo (48000, 0.5f, 31);
    in.left[1000] = bad;
    in.right[2000] = bad;
    const auto out = render (engine, in);

    for (std::size_t n = 0; n < out.size(); ++n)
    {
        if (n == 1000 || n == 2000)
            continue; // the dry path carries the bad sample through unchanged
        ASSERT_TRUE (std::isfinite (out.left[n]) && std::isfinite (out.right[n])) << bad << " at " << n;
    }
    // Still a working reverb: it answers the noise after the bad samples.
    EXPECT_GT (energy (out.left, 30000), 1.0);
}

INSTANTIATE_TEST_SUITE_P (EveryBadSample, EngineBadInput, ::testing::ValuesIn (badSamples), BadSampleName {});

TEST (EngineRates, EveryRateGivesAFiniteDecayingTail)
{
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        for (int algorithm = 0; algorithm < 4; ++algorithm)
        {
            VocalVerbCore engine;
            VocalVerbParameters p;
            p.algorithm = algorithm;
            p.macro = 10;
            p.decaySeconds = 0.35f;
            prepareWith (engine, rate, p);
            const auto frames = (std::size_t) (rate * 4.0);
            const auto out = render (engine, impulse (frames));
            ASSERT_TRUE (allFinite (out.left) && allFinite (out.right)) << rate;
            const auto second = (std::size_t) rate;
            EXPECT_GT (energy (out.left, 0, second), 0.0);
            EXPECT_LT (energy (out.left, 3 * second), 1e-12 * energy (out.left, 0, second)) << rate << " " << algorithm;
        }
    }
}

TEST (EngineBlocks, BlockCallsGiveExactlyTheFrameByFrameOutput)
{
    // Blocks of every awkward length (none, one, odd, past the 16-frame runs), processed in
    // place, with settings changing between some blocks so both the gliding and the settled
    // paths run, must give the very samples that frame-by-frame calls give.
    const auto input = noiseStereo (48000 * 3, 0.6f, 77);
    using Build = VocalVerbCore::Build;
    for (const auto build : { Build::scalar, Build::sse2, Build::avx2, Build::avx512 })
    {
        ScopedFlushToZero ftz;
        VocalVerbCore byFrame, byBlock;
        byFrame.limitBuild (build);
        byBlock.limitBuild (build);
        VocalVerbParameters p;
        prepareWith (byFrame, 48000.0, p);
        prepareWith (byBlock, 48000.0, p);

        // New settings at 0.5 s and 1.5 s, and at 2.5 s only values taken frame by frame (whose
        // glides run in runs as long as settled ones); each takes about 0.4 s to settle completely.
        Stereo expected (input.size()), actual = input;
        std::mt19937 rng (5);
        const int lengths[] = { 0, 1, 7, 15, 16, 17, 31, 64, 441, 512, 1000 };
        std::size_t start = 0;
        int changes = 0;
        while (start < input.size())
        {
            if (changes < 3 && start >= (std::size_t) (24000 + 48000 * changes))
            {
                ++changes;
                if (changes < 3)
                {
                    p.decaySeconds = changes == 1 ? 1.2f : 4.5f;
                    p.highCutHz = changes == 1 ? 6000.0f : 15000.0f;
                    p.bypass = changes == 1;
                }
                else
                {
                    p.mix = 0.4f;
                    p.focus = 0.9f;
                    p.predelayMs = 45.0f;
                }
                byFrame.setParameters (p);
                byBlock.setParameters (p);
            }
            const auto n = std::min ((std::size_t) lengths[rng() % std::size (lengths)], input.size() - start);
            for (std::size_t i = start; i < start + n; ++i)
                byFrame.processSample (input.left[i], input.right[i], expected.left[i], expected.right[i]);
            byBlock.process (actual.left.data() + start, actual.right.data() + start, actual.left.data() + start,
                             actual.right.data() + start, (int) n);
            start += n;
        }

        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < input.size(); ++i)
            mismatches += (expected.left[i] != actual.left[i]) + (expected.right[i] != actual.right[i]);
        EXPECT_EQ (mismatches, 0u) << "build " << (int) byBlock.build();
    }
}
