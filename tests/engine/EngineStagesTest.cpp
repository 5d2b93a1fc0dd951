// Each signal stage on its own: early taps, diffusers, DC blocker, late network, wet filters.

#include "EngineTestUtils.h"

#include <gtest/gtest.h>

using quorvane::VocalVerbCore;
using quorvane::VocalVerbParameters;
using namespace vell::test;

namespace
{
struct Recorded
{
    std::vector<float> predelayed[2], early[2], diffused[2];
};

Recorded recordStages (VocalVerbCore& engine, const Stereo& input)
{
    ScopedFlushToZero ftz;
    Recorded r;
    float l, rr;
    for (std::size_t n = 0; n < input.size(); ++n)
    {
        engine.processSample (input.left[n], input.right[n], l, rr);
        const auto& t = engine.lastTaps();
        for (int c = 0; c < 2; ++c)
        {
            r.predelayed[c].push_back (t.predelayed[c]);
            r.early[c].push_back (t.early[c]);
            r.diffused[c].push_back (t.diffused[c]);
        }
    }
    return r;
}

float at (const std::vector<float>& v, long n) { return n >= 0 ? v[(std::size_t) n] : 0.0f; }
} // namespace

TEST (EngineInputStage, EarlyTapsReadBothLinesCrosswiseAtTheirLags)
{
    VocalVerbCore engine;
    VocalVerbParameters p;
    p.predelayMs = 0.0f;
    prepareWith (engine, 48000.0, p);

    const auto r = recordStages (engine, impulse (3000, 1.0f, 0.0f));
    const auto& pdL = r.predelayed[0];
    const auto& pdR = r.predelayed[1];

    // With no predelay the predelayed sample is the filtered input itself, and a tap of t
    // seconds lags it by t * fs - 1 frames.
    EXPECT_NE (pdL[0], 0.0f);
    EXPECT_EQ (pdR[0], 0.0f);
    for (long n = 0; n < 3000; ++n)
    {
        const float left = 0.58f * at (pdL, n - 527) - 0.31f * at (pdR, n - 1295) + 0.18f * at (pdL, n - 1967);
        const float right = 0.58f * at (pdR, n - 623) - 0.31f * at (pdL, n - 1487) + 0.18f * at (pdR, n - 2255);
        ASSERT_NEAR (r.early[0][(std::size_t) n], left, 1e-7f) << n;
        ASSERT_NEAR (r.early[1][(std::size_t) n], right, 1e-7f) << n;
    }
    // A left impulse reaches the right early output only through the 31 ms tap, inverted.
    EXPECT_EQ (r.early[1][1486], 0.0f);
    EXPECT_LT (r.early[1][1487], 0.0f);
}

TEST (EngineInputStage, DiffusersAreFourAllpassesAtTheirLengths)
{
    VocalVerbCore engine;
    VocalVerbParameters p;
    p.predelayMs = 12.5f;
    p.algorithm = 1;
    prepareWith (engine, 44100.0, p);

    const auto r = recordStages (engine, noiseStereo (4000, 0.5f, 7));
    const float g = 0.48f + 0.24f * engine.diffusion().current;

    for (int c = 0; c < 2; ++c)
    {
        // Reference: (z^-N - g) / (1 - g z^-N) per stage, from the recorded predelayed signal.
        std::vector<float> u = r.predelayed[c];
        for (int s = 0; s < 4; ++s)
        {
            const auto N = VocalVerbCore::allpassLength (44100.0, s);
            std::vector<float> state (N, 0.0f), y (u.size());
            std::size_t j = 0;
            for (std::size_t n = 0; n < u.size(); ++n)
            {
                y[n] = state[j] - g * u[n];
                state[j] = u[n] + g * y[n];
                j = (j + 1) % N;
            }
            u = y;
        }
        for (std::size_t n = 0; n < u.size(); ++n)
            ASSERT_FLOAT_EQ (r.diffused[c][n], u[n]) << "channel " << c << " frame " << n;
    }

    // An all-pass chain keeps the energy that went in (once its tail has passed).
    VocalVerbCore quiet;
    prepareWith (quiet, 44100.0, p);
    auto burst = noiseStereo (2000, 0.5f, 9);
    burst.left.resize (40000, 0.0f);
    burst.right.resize (40000, 0.0f);
    const auto q = recordStages (quiet, burst);
    EXPECT_NEAR (energy (q.diffused[0]) / energy (q.predelayed[0]), 1.0, 0.01);
}

TEST (EngineInputStage, ConstantInputNeverReachesTheReverb)
{
    VocalVerbCore engine;
    VocalVerbParameters p;
    p.predelayMs = 0.0f;
    prepareWith (engine, 48000.0, p);

    Stereo dc (48000);
    std::fill (dc.left.begin(), dc.left.end(), 0.5f);
    std::fill (dc.right.begin(), dc.right.end(), -0.5f);
    const auto r = recordStages (engine, dc);

    // 35 Hz one-pole high-pass: the step decays with the pole exp(-2 pi 35 / fs).
    EXPECT_GT (std::abs (r.predelayed[0][0]), 0.1f);
    EXPECT_LT (std::abs (r.predelayed[0][2400]), 0.5f * 0.01f); // -40 dB after 50 ms
    EXPECT_EQ (r.predelayed[0].back(), 0.0f);
    EXPECT_EQ (r.predelayed[1].back(), 0.0f);
}

TEST (EngineInputStage, BypassSilencesTheReverbInputAtOnce)
{
    VocalVerbCore engine;
    VocalVerbParameters p;
    p.predelayMs = 0.0f;
    prepareWith (engine, 48000.0, p);
    render (engine, noiseStereo (4800, 0.5f, 3));

    p.bypass = true;
    engine.setParameters (p);
    const auto r = recordStages (engine, noiseStereo (4800, 0.5f, 4));
    for (std::size_t n = 0; n < r.predelayed[0].size(); ++n)
    {
        ASSERT_EQ (r.predelayed[0][n], 0.0f) << n;
        ASSERT_EQ (r.predelayed[1][n], 0.0f) << n;
    }
    // ...while the taps still deliver what the lines held.
    EXPECT_GT (energy (r.early[0]), 0.0);
}

TEST (EngineLateNetwork, LineFifteenMidGainForTheDefaultPlate)
{
    VocalVerbCore engine;
    prepareWith (engine, 48000.0, VocalVerbParameters {});
    // tau = 142.3 ms * 0.82 = 0.116686 s; RT = 2.2 s * 1.08; g = 10^(-3 tau / RT).
    EXPECT_NEAR (engine.bandGains (15).mid, 0.7123f, 5e-5f);
}

TEST (EngineLateNetwork, EveryBandGainStaysBelowOne)
{
    VocalVerbCore engine;
    for (int algorithm = 0; algorithm < 4; ++algorithm)
        for (int step = 1; step <= 10; ++step)
            for (float decay : { 0.35f, 2.2f, 9.0f })
                for (float tone : { 0.0f, 1.0f })
                {
                    VocalVerbParameters p;
                    p.algorithm = algorithm;
                    p.macro = step;
                    p.decaySeconds = decay;
                    p.tone = tone;
                    prepareWith (engine, 48000.0, p);
                    for (int i = 0; i < VocalVerbCore::numLines; ++i)
                    {
                        const auto g = engine.bandGains (i);
                        ASSERT_LT (g.low, 1.0f);
                        ASSERT_LT (g.mid, 1.0f);
                        ASSERT_LT (g.high, 1.0f);
                        ASSERT_GT (g.high, 0.0f);
                    }
                }
}

TEST (EngineLateNetwork, MonoInputFeedsEveryLineEqually)
{
    VocalVerbCore engine;
    VocalVerbParameters p;
    p.predelayMs = 0.0f;
    prepareWith (engine, 48000.0, p);
    Stereo mono;
    mono.left = noise (1000, 0.8f, 11);
    mono.right = mono.left;
    render (engine, mono);

    // The shortest line returns nothing for over 1000 frames, so the lines hold pure injection.
    EXPECT_NE (engine.getLineSample (0, 10), 0.0f);
    for (int i = 1; i < VocalVerbCore::numLines; ++i)
        for (std::size_t n = 0; n < 1000; ++n)
            ASSERT_EQ (engine.getLineSample (i, n), engine.getLineSample (0, n)) << "line " << i;
}

TEST (EngineWetShaping, ZeroDecibelMudCutIsAnIdentity)
{
    VocalVerbCore engine;
    VocalVerbParameters p;
    p.mudGainDb = 0.0f;
    prepareWith (engine, 48000.0, p);
    const auto c = engine.wetCoefficients();
    // b0 = 1 and numerator equal to denominator: H(z) = 1.
    EXPECT_EQ (c.mud[0], 1.0f);
    EXPECT_EQ (c.mud[1], c.mud[3]);
    EXPECT_EQ (c.mud[2], c.mud[4]);

    p.mudGainDb = -9.0f;
    prepareWith (engine, 48000.0, p);
    EXPECT_LT (engine.wetCoefficients().mud[0], 1.0f);
}

TEST (EngineWetShaping, HighCutStaysBelowFortyFivePercentOfTheRate)
{
    const float twoPi = 6.28318530717958647692f;
    VocalVerbParameters p;
    p.highCutHz = 20000.0f;

    VocalVerbCore at44, at48;
    prepareWith (at44, 44100.0, p);
    prepareWith (at48, 48000.0, p);
    EXPECT_FLOAT_EQ (at44.wetCoefficients().highCut, 1.0f - std::exp (-twoPi * 19845.0f / 44100.0f));
    EXPECT_FLOAT_EQ (at48.wetCoefficients().highCut, 1.0f - std::exp (-twoPi * 20000.0f / 48000.0f));
}

TEST (EngineWetShaping, CoefficientsFollowEverySixteenthFrame)
{
    VocalVerbCore engine;
    VocalVerbParameters p;
    prepareWith (engine, 48000.0, p);
    const float before = engine.wetCoefficients().lowCut;

    p.lowCutHz = 400.0f;
    engine.setParameters (p);
    float l, r;
    for (int i = 0; i < 15; ++i)
        engine.processSample (0.0f, 0.0f, l, r);
    EXPECT_EQ (engine.wetCoefficients().lowCut, before);
    engine.processSample (0.0f, 0.0f, l, r);
    EXPECT_LT (engine.wetCoefficients().lowCut, before); // a higher corner, a smaller pole
}
