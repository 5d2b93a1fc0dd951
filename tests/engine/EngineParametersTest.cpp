// Parameter side of the engine: limits, voicing, smoothing, the refresh grid and preparation.

#include "EngineTestUtils.h"

#include "engine/Diffuser.h"
#include "engine/EngineMath.h"
#include "engine/InputStage.h"
#include "engine/late/LateNetwork.h"
#include "engine/ParameterSmoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace quorvane;
using namespace quorvane::test;

namespace
{
constexpr float voicingTolerance = 1e-5f;

// Both engines' outputs over the same noise, sample for sample equal?
bool samePlay (VocalVerbCore& a, VocalVerbCore& b, std::size_t frames = 9600)
{
    const auto in = noiseStereo (frames, 0.5f, 3);
    const auto x = render (a, in), y = render (b, in);
    return x.left == y.left && x.right == y.right;
}
} // namespace

TEST (EngineParameters, ValuesOutsideTheirRangesPlayAsTheRangeEnds)
{
    // Every field beyond both ends of its range, NaN included: the engine plays exactly what
    // the nearest end of each range plays.
    for (const auto& f : continuousValues)
        for (const auto& [outside, end] : { std::pair { f.range.min - 1000.0f, f.range.min },
                                            std::pair { f.range.max + 1000.0f, f.range.max },
                                            std::pair { std::numeric_limits<float>::quiet_NaN(), f.range.min } })
        {
            VocalVerbParameters wild, tame;
            wild.*f.field = outside;
            tame.*f.field = end;
            VocalVerbCore a, b;
            prepareWith (a, 48000.0, wild);
            prepareWith (b, 48000.0, tame);
            EXPECT_TRUE (samePlay (a, b)) << outside;
        }

    // Macro steps beyond both ends play as the ends; an unknown algorithm plays as the first.
    struct Step
    {
        std::int32_t VocalVerbParameters::*field;
        std::int32_t outside, plays;
    };
    for (const auto& [field, outside, plays] : { Step { &VocalVerbParameters::macro, 0, 1 },
                                                 Step { &VocalVerbParameters::macro, 12, numMacroSteps },
                                                 Step { &VocalVerbParameters::algorithm, numAlgorithms, 0 },
                                                 Step { &VocalVerbParameters::algorithm, -1, 0 } })
    {
        VocalVerbParameters wild, tame;
        wild.*field = outside;
        tame.*field = plays;
        VocalVerbCore a, b;
        prepareWith (a, 48000.0, wild);
        prepareWith (b, 48000.0, tame);
        EXPECT_TRUE (samePlay (a, b)) << outside;
    }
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
    const auto v = ParameterSmoothing::voicingFor (c.algorithm, c.step);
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
    VoicingCase { 1, 1, 0.286f, 0.297f, 0.65f, 0.544f }));

TEST (EngineParameters, SmoothingCoversSixtyThreePercentInOneTimeConstant)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        ParameterSmoothing smoothing;
        smoothing.prepare (rate);
        VocalVerbParameters p;
        smoothing.setTargets (p);
        smoothing.snapToTargets();

        p.mix = 0.0f; // a jump of 1
        smoothing.setTargets (p);
        GlideRun run;
        float last = 0.0f;
        for (int n = 0, frames = (int) std::lround (0.045 * rate); n < frames;)
        {
            const int count = std::min (frames - n, design::maxRunFrames);
            smoothing.advance (run, count);
            last = run.at (glide::mix, count - 1);
            n += count;
        }
        EXPECT_NEAR (1.0f - last, 1.0f - std::exp (-1.0f), 2e-4f) << rate;
        EXPECT_EQ (last, smoothing.current (glide::mix));
        EXPECT_EQ (smoothing.target (glide::predelaySamples), (float) rate * (p.predelayMs * 0.001f));
    }
}

TEST (EngineParameters, EveryGlideFollowsThePerFrameStepAndStopsWhereItStops)
{
    // Each value against the one-pole step taken frame by frame, written out here: a jump
    // across its whole range, turned back before it arrives, over calls of random lengths (so
    // the closed form's anchors fall anywhere in them). The stepped values must match it
    // exactly; the closed ones within a rounding's drift (most of it at the end, where the step
    // moves a value by a unit of its last place a frame; 1.9e-5 of the jump here), and come to
    // rest where the step would.
    struct Case
    {
        const char* name;
        float VocalVerbParameters::*field;
        glide::Index lane;
        ValueRange range;
    };
    const Case cases[] = { { "decay", &VocalVerbParameters::decaySeconds, glide::decay, valueRanges::decaySeconds },
                           { "pre-delay", &VocalVerbParameters::predelayMs, glide::predelaySamples, valueRanges::predelayMs },
                           { "tone", &VocalVerbParameters::tone, glide::tone, valueRanges::tone },
                           { "focus", &VocalVerbParameters::focus, glide::focus, valueRanges::focus },
                           { "mix", &VocalVerbParameters::mix, glide::mix, valueRanges::mix },
                           { "low cut", &VocalVerbParameters::lowCutHz, glide::lowCutHz, valueRanges::lowCutHz },
                           { "mud frequency", &VocalVerbParameters::mudFreqHz, glide::mudFreqHz, valueRanges::mudFreqHz },
                           { "mud gain", &VocalVerbParameters::mudGainDb, glide::mudGainDb, valueRanges::mudGainDb },
                           { "high cut", &VocalVerbParameters::highCutHz, glide::highCutHz, valueRanges::highCutHz } };
    constexpr double rate = 48000.0;
    const float k = math::onePoleStep (design::smoothingSeconds, (float) rate);
    std::mt19937 rng (11);
    for (const auto& c : cases)
        for (const bool upward : { true, false })
        {
            ParameterSmoothing smoothing;
            smoothing.prepare (rate);
            VocalVerbParameters p;
            p.*c.field = upward ? c.range.min : c.range.max;
            smoothing.setTargets (p);
            smoothing.snapToTargets();
            const float start = smoothing.current (c.lane);

            ScopedFlushToZero ftz; // as the engine runs: a glide toward 0 ends where it underflows
            float stepped = start, worst = 0.0f, jump = 0.0f;
            GlideRun run;
            const int turn = 4800, frames = 288000; // back after 0.1 s; 6 s in all
            for (int n = 0; n < frames;)
            {
                if (n == 0 || n == turn)
                {
                    p.*c.field = (n == 0) == upward ? c.range.max : c.range.min;
                    smoothing.setTargets (p);
                    jump = std::max (jump, std::abs (smoothing.target (c.lane) - start));
                }
                const int end = n < turn ? turn : frames;
                const int count = std::min (end - n, 1 + (int) (rng() % design::maxRunFrames));
                smoothing.advance (run, count);
                const float target = smoothing.target (c.lane);
                for (int f = 0; f < count; ++f)
                {
                    stepped += (target - stepped) * k;
                    worst = std::max (worst, std::abs (run.at (c.lane, f) - stepped));
                }
                n += count;
            }
            const float drift = worst / jump;
            std::printf ("[ figure ] %s %s: largest difference from the per-frame step %.2e of the jump\n", c.name,
                         upward ? "up" : "down", drift);
            if (glide::stepsFrameByFrame (c.lane))
                EXPECT_EQ (worst, 0.0f) << c.name;
            else
                EXPECT_LT (drift, 3e-5f) << c.name;

            // Come to rest, where the step would not move it either.
            const float rest = smoothing.current (c.lane), target = smoothing.target (c.lane);
            EXPECT_TRUE (smoothing.holds()) << c.name;
            EXPECT_EQ (rest + (target - rest) * k, rest) << c.name;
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

    ScopedFlushToZero ftz;
    float la, ra, lb, rb;
    for (int i = 0; i < 4000; ++i)
    {
        if (i % 64 == 0)
            a.setParameters (p); // a host sends the same snapshot every block
        a.processSample (0.1f, -0.1f, la, ra);
        b.processSample (0.1f, -0.1f, lb, rb);
        ASSERT_EQ (la, lb) << i;
        ASSERT_EQ (ra, rb) << i;
    }
}

TEST (EngineParameters, EachValueActsAtItsOwnTime)
{
    // Two engines that differ only in one change, one frame after a refresh with the wet path
    // sounding. The values taken frame by frame part the outputs at once; those that act
    // through coefficients computed at the refresh leave them equal until the next frame of
    // the refresh grid (every 16th frame, the first one 15 frames after preparation), a
    // filter's cutoff parting them exactly there, and part them later.
    const struct
    {
        const char* name;
        void (*change) (VocalVerbParameters&);
        bool byFrame;
        bool exactlyAtTheRefresh;
    } cases[] = {
        { "mix", [] (VocalVerbParameters& p) { p.mix = 0.5f; }, true, false },
        { "vocal focus", [] (VocalVerbParameters& p) { p.focus = 1.0f; }, true, false },
        { "pre-delay", [] (VocalVerbParameters& p) { p.predelayMs = 30.0f; }, true, false },
        { "low cut", [] (VocalVerbParameters& p) { p.lowCutHz = 400.0f; }, false, true },
        { "high cut", [] (VocalVerbParameters& p) { p.highCutHz = 3000.0f; }, false, true },
        { "mud cut", [] (VocalVerbParameters& p) { p.mudGainDb = -12.0f; }, false, true },
        { "decay", [] (VocalVerbParameters& p) { p.decaySeconds = 6.0f; }, false, false },
        { "tone", [] (VocalVerbParameters& p) { p.tone = 0.95f; }, false, false },
        { "size macro (its diffusion and early level)", [] (VocalVerbParameters& p) { p.macro = 9; }, true, false },
    };
    const auto in = noiseStereo (4000, 0.5f, 9);
    const std::size_t changeAt = 15 + 16 * 40 + 1;
    const std::size_t refresh = changeAt + 15;
    for (const auto& c : cases)
    {
        VocalVerbCore a, b;
        VocalVerbParameters p;
        p.predelayMs = 0.0f;
        prepareWith (a, 48000.0, p);
        prepareWith (b, 48000.0, p);
        ScopedFlushToZero ftz;
        std::size_t parted = in.size();
        float la, ra, lb, rb;
        for (std::size_t n = 0; n < in.size(); ++n)
        {
            if (n == changeAt)
            {
                c.change (p);
                b.setParameters (p);
            }
            a.processSample (in.left[n], in.right[n], la, ra);
            b.processSample (in.left[n], in.right[n], lb, rb);
            if (parted == in.size() && (la != lb || ra != rb))
                parted = n;
        }
        if (c.byFrame)
            EXPECT_EQ (parted, changeAt) << c.name;
        else if (c.exactlyAtTheRefresh)
            EXPECT_EQ (parted, refresh) << c.name;
        else
        {
            EXPECT_GE (parted, refresh) << c.name;
            EXPECT_LT (parted, in.size()) << c.name;
        }
    }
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
    InputStage input;
    Diffuser diffuser;
    LateNetwork late;
    input.prepare (c.rate);
    diffuser.prepare (c.rate);
    late.prepare (c.rate);

    EXPECT_EQ (late.lineLength(), c.late);
    EXPECT_EQ (input.lineLength(), c.predelay);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (diffuser.stageLength (s), c.ap[s]) << "stage " << s;
}

INSTANTIATE_TEST_SUITE_P (Rates, EngineBufferSizes, ::testing::Values (
    SizeCase { 8000.0, 1528, 2088, { 26, 37, 56, 80 } },
    SizeCase { 44100.0, 8387, 11474, { 130, 192, 298, 430 } },
    SizeCase { 48000.0, 9128, 12488, { 142, 209, 324, 468 } },
    SizeCase { 192000.0, 36488, 49928, { 559, 828, 1289, 1865 } },
    SizeCase { 384000.0, 36488, 49928, { 559, 828, 1289, 1865 } },  // limited to 192 kHz
    SizeCase { 0.0, 1528, 2088, { 26, 37, 56, 80 } }));             // limited to 8 kHz

TEST (EnginePreparation, ClearsEverythingSoSilenceGivesSilence)
{
    VocalVerbCore engine;
    VocalVerbParameters p;
    prepareWith (engine, 48000.0, p);
    render (engine, noiseStereo (20000, 0.5f, 1));

    // Prepared again, it plays exactly as a fresh engine does...
    engine.prepare (48000.0);
    VocalVerbCore fresh;
    prepareWith (fresh, 48000.0, p);
    EXPECT_TRUE (samePlay (engine, fresh));

    // ...and silence in gives exact silence out.
    engine.prepare (48000.0);
    const auto out = render (engine, Stereo (48000));
    EXPECT_EQ (energy (out.left) + energy (out.right), 0.0);
}

TEST (EnginePreparation, SnapsToTheStoredRecordSoNothingGlides)
{
    VocalVerbParameters p;
    p.decaySeconds = 5.0f;
    p.predelayMs = 100.0f;
    p.algorithm = 3;
    p.macro = 2;

    // Given the record before preparation, or again after it: the same play, from the first frame.
    VocalVerbCore before, both, after;
    before.setParameters (p);
    before.prepare (44100.0);
    prepareWith (both, 44100.0, p);
    EXPECT_TRUE (samePlay (before, both));

    // Given only after preparation, the values glide there from the defaults instead.
    after.prepare (44100.0);
    after.setParameters (p);
    VocalVerbCore reference;
    prepareWith (reference, 44100.0, p);
    EXPECT_FALSE (samePlay (after, reference));
}
