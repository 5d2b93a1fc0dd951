// Parameter side of the engine: clamping, voicing, smoothing and preparation.

#include "EngineTestUtils.h"

#include <gtest/gtest.h>

using quorvane::VocalVerbCore;
using quorvane::VocalVerbParameters;
using namespace vell::test;

namespace
{
constexpr float voicingTolerance = 1e-5f;
}

TEST (EngineParameters, ClampsEveryFieldToItsRange)
{
    VocalVerbCore engine;
    engine.prepare (48000.0);

    VocalVerbParameters p;
    p.decaySeconds = 0.2f;
    p.predelayMs = 250.0f;
    p.tone = 1.5f;
    p.focus = -1.0f;
    p.mix = 2.0f;
    p.lowCutHz = 10.0f;
    p.mudFreqHz = 5000.0f;
    p.mudGainDb = -20.0f;
    p.highCutHz = 25000.0f;
    p.macro = 0;
    engine.setParameters (p);

    const auto& c = engine.getParameters();
    EXPECT_EQ (c.decaySeconds, 0.35f);
    EXPECT_EQ (c.predelayMs, 180.0f);
    EXPECT_EQ (c.tone, 1.0f);
    EXPECT_EQ (c.focus, 0.0f);
    EXPECT_EQ (c.mix, 1.0f);
    EXPECT_EQ (c.lowCutHz, 40.0f);
    EXPECT_EQ (c.mudFreqHz, 1200.0f);
    EXPECT_EQ (c.mudGainDb, -9.0f);
    EXPECT_EQ (c.highCutHz, 20000.0f);
    EXPECT_EQ (c.macro, 1);
    EXPECT_EQ (engine.decay().target, 0.35f);
    EXPECT_EQ (engine.predelaySamples().target, 8640.0f);
    EXPECT_EQ (engine.highCut().target, 20000.0f);

    p.macro = 12;
    engine.setParameters (p);
    EXPECT_EQ (engine.getParameters().macro, 10);
}

struct VoicingCase
{
    int algorithm, step;
    float early, modDepth, diffusion, size;
};

void PrintTo (const VoicingCase& c, std::ostream* os) { *os << "algorithm " << c.algorithm << " step " << c.step; }

class EngineVoicing : public ::testing::TestWithParam<VoicingCase> {};

TEST_P (EngineVoicing, MatchesTheVoicingRules)
{
    const auto c = GetParam();
    const auto v = VocalVerbCore::voicingFor (c.algorithm, c.step);
    EXPECT_NEAR (v.earlyLevel, c.early, voicingTolerance);
    EXPECT_NEAR (v.modDepthMs, c.modDepth, voicingTolerance);
    EXPECT_NEAR (v.diffusion, c.diffusion, voicingTolerance);
    EXPECT_NEAR (v.sizeScale, c.size, voicingTolerance);
}

INSTANTIATE_TEST_SUITE_P (Table, EngineVoicing, ::testing::Values (
    VoicingCase { 0, 5, 0.09f, 0.70f, 0.91f, 0.82f },      // the step-5 rows as they stand
    VoicingCase { 1, 5, 0.22f, 0.45f, 0.75f, 0.68f },
    VoicingCase { 2, 5, 0.07f, 1.15f, 0.88f, 1.18f },
    VoicingCase { 3, 5, 0.32f, 0.24f, 0.62f, 0.48f },
    VoicingCase { 2, 10, 0.0504f, 1.62f, 0.94f, 1.46f },   // modulation and size limited
    VoicingCase { 3, 1, 0.40f, 0.1584f, 0.52f, 0.384f },    // early level limited
    VoicingCase { 1, 1, 0.286f, 0.297f, 0.65f, 0.544f },
    VoicingCase { 7, 5, 0.09f, 0.70f, 0.91f, 0.82f }));     // an unknown algorithm plays as Vocal Plate

TEST (EngineParameters, SmoothingCoversSixtyThreePercentInOneTimeConstant)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        VocalVerbCore engine;
        VocalVerbParameters p;
        prepareWith (engine, rate, p);

        p.mix = 0.0f; // a jump of 1
        engine.setParameters (p);
        const auto frames = (int) std::lround (0.045 * rate);
        float l, r;
        for (int i = 0; i < frames; ++i)
            engine.processSample (0.0f, 0.0f, l, r);

        EXPECT_NEAR (1.0f - engine.mix().current, 1.0f - std::exp (-1.0f), 2e-4f) << rate;
    }
}

TEST (EngineParameters, RepeatedSnapshotsLeaveTheGlideUndisturbed)
{
    VocalVerbCore a, b;
    VocalVerbParameters p;
    prepareWith (a, 48000.0, p);
    prepareWith (b, 48000.0, p);
    p.decaySeconds = 6.0f;
    p.algorithm = 2;
    p.macro = 9;
    a.setParameters (p);
    b.setParameters (p);

    float l, r;
    for (int i = 0; i < 4000; ++i)
    {
        if (i % 64 == 0)
            a.setParameters (p); // a host sends the same snapshot every block
        a.processSample (0.1f, -0.1f, l, r);
        b.processSample (0.1f, -0.1f, l, r);
    }
    EXPECT_EQ (a.decay().current, b.decay().current);
    EXPECT_EQ (a.sizeScale().current, b.sizeScale().current);
}

struct SizeCase
{
    double rate;
    std::size_t late, predelay, ap[4];
};

void PrintTo (const SizeCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

class EngineBufferSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P (EngineBufferSizes, FollowTheSampleRate)
{
    const auto c = GetParam();
    VocalVerbCore engine;
    engine.prepare (c.rate);

    EXPECT_EQ (engine.getLineLength(), c.late);
    EXPECT_EQ (engine.getPredelayLength(), c.predelay);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (engine.getAllpassLength (s), c.ap[s]) << "stage " << s;
}

INSTANTIATE_TEST_SUITE_P (Rates, EngineBufferSizes, ::testing::Values (
    SizeCase { 8000.0, 1528, 2088, { 26, 37, 56, 80 } },
    SizeCase { 44100.0, 8387, 11474, { 130, 192, 298, 430 } },
    SizeCase { 48000.0, 9128, 12488, { 142, 209, 324, 468 } },
    SizeCase { 192000.0, 36488, 49928, { 559, 828, 1289, 1865 } },
    SizeCase { 384000.0, 36488, 49928, { 559, 828, 1289, 1865 } },  // limited to 192 kHz
    SizeCase { 0.0, 1528, 2088, { 26, 37, 56, 80 } }));             // limited to 8 kHz

TEST (EnginePreparation, ClearsEverythingAndKeepsAllocations)
{
    VocalVerbCore engine;
    VocalVerbParameters p;
    prepareWith (engine, 48000.0, p);
    render (engine, noiseStereo (20000, 0.5f, 1));

    const float* before = engine.getLineStorage();
    engine.prepare (48000.0);
    EXPECT_EQ (engine.getLineStorage(), before);
    for (int i = 0; i < VocalVerbCore::numLines; ++i)
    {
        EXPECT_EQ (engine.getLineWriteIndex (i), 0u);
        for (std::size_t n = 0; n < engine.getLineLength(); ++n)
            ASSERT_EQ (engine.getLineSample (i, n), 0.0f);
    }
    EXPECT_EQ (engine.getEnvelope(), 0.0f);
    EXPECT_NEAR (engine.getLfoPhaseB (2), 0.936932f, 1e-6f);
    EXPECT_NEAR (engine.getLfoPhaseB (15), 0.902490f, 1e-6f);

    // Silence in, exact silence out.
    const auto out = render (engine, Stereo (48000));
    EXPECT_EQ (energy (out.left) + energy (out.right), 0.0);
}

TEST (EnginePreparation, SnapsToTheStoredRecordSoNothingGlides)
{
    VocalVerbCore engine;
    VocalVerbParameters p;
    p.decaySeconds = 5.0f;
    p.predelayMs = 100.0f;
    p.algorithm = 3;
    p.macro = 2;
    engine.setParameters (p);
    engine.prepare (44100.0);

    EXPECT_EQ (engine.decay().current, 5.0f);
    EXPECT_EQ (engine.predelaySamples().current, 44100.0f * (100.0f * 0.001f));
    EXPECT_EQ (engine.sizeScale().current, VocalVerbCore::voicingFor (3, 2).sizeScale);

    engine.setParameters (p);
    EXPECT_EQ (engine.decay().current, engine.decay().target);
    EXPECT_EQ (engine.predelaySamples().current, engine.predelaySamples().target);
}
