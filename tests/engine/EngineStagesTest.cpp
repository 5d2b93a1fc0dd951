// Each signal stage on its own: the input stage (DC blocker, predelay, early taps), the
// diffuser, the late network in every build, the wet shaper and vocal focus, the bypass fade.

#include "EngineTestUtils.h"

#include "engine/Diffuser.h"
#include "engine/InputStage.h"
#include "engine/late/LateNetwork.h"
#include "engine/ParameterSmoothing.h"
#include "engine/WetShaper.h"

#include <gtest/gtest.h>

#include <array>

using namespace quorvane;
using namespace quorvane::test;

namespace
{
// Run length used by the helpers below; the constant per-frame arrays in this file are written out
// with sixteen entries each to fill it.
constexpr int maxRun = design::refreshFrames;

// One entry per channel (0 left, 1 right), with every processed frame appended in order.
struct InputRecord
{
    std::vector<float> predelayed[2], early[2];
};

// The input stage over a whole input, a run at a time, with a fixed predelay.
InputRecord runInputStage (InputStage& stage, const Stereo& input, float delaySamples, float gate = 1.0f)
{
    // Held across every process call of the run, as render in the utilities does.
    ScopedFlushToZero ftz;
    InputRecord r;
    // The stage takes one predelay value per frame, so a constant delay is passed as a run-long
    // array of the same value.
    const float delay[maxRun] = { delaySamples, delaySamples, delaySamples, delaySamples, delaySamples, delaySamples,
                                  delaySamples, delaySamples, delaySamples, delaySamples, delaySamples, delaySamples,
                                  delaySamples, delaySamples, delaySamples, delaySamples };
    // Inputs that are not a multiple of the run length end with a short run: 3000 frames at 16
    // give 187 full runs and one of 8.
    for (std::size_t n = 0; n < input.size(); n += maxRun)
    {
        const int count = (int) std::min ((std::size_t) maxRun, input.size() - n);
        float predelayed[maxRun][2], early[maxRun][2];
        stage.process (input.left.data() + n, input.right.data() + n, delay, gate, 0, count, predelayed, early);
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < 2; ++c)
            {
                // The stage writes frame-major [frame][channel] arrays; they are split into one
                // vector per channel here.
                r.predelayed[c].push_back (predelayed[k][c]);
                r.early[c].push_back (early[k][c]);
            }
    }
    return r;
}

// Tone is snapped to its default so that no tone glide is still running when a test starts.
InputStage preparedInputStage (double rate)
{
    InputStage stage;
    stage.prepare (rate);
    stage.snapTone (valueRanges::tone.defaultValue);
    return stage;
}

// A negative index reads as silence, so the expected tap sums can reach before the first frame;
// there is no upper bound check, so n must stay below the vector's size.
float at (const std::vector<float>& v, long n) { return n >= 0 ? v[(std::size_t) n] : 0.0f; }

// Every late-network build with the label used in failure messages; a test skips any build the
// processor cannot run.
const std::pair<LateNetwork::Build, const char*> allBuilds[] = {
    { LateNetwork::Build::scalar, "scalar" }, { LateNetwork::Build::sse2, "SSE2" },
    { LateNetwork::Build::avx2, "AVX2" }, { LateNetwork::Build::avx512, "AVX-512" }
};
} // namespace

TEST (EngineInputStage, EarlyTapsReadBothLinesCrosswiseAtTheirLags)
{
    auto stage = preparedInputStage (48000.0);
    const auto r = runInputStage (stage, impulse (3000, 1.0f, 0.0f), 0.0f);
    const auto& pdL = r.predelayed[0];
    const auto& pdR = r.predelayed[1];

    // With no predelay the predelayed sample is the filtered input itself, and a tap of t
    // seconds lags it by t * fs - 1 frames.
    EXPECT_NE (pdL[0], 0.0f);
    // The impulse is left only, so the right line carries nothing, and the right-side taps of pdR
    // add zero throughout.
    EXPECT_EQ (pdR[0], 0.0f);
    for (long n = 0; n < 3000; ++n)
    {
        // The lags match tap times at 48 kHz: 527 + 1 = 528 frames is 11 ms, 1296 is 27 ms, 1968
        // is 41 ms, and on the right 624 is 13 ms, 1488 is 31 ms and 2256 is 47 ms; the cross taps
        // read the other channel and are inverted.
        const float left = 0.58f * at (pdL, n - 527) - 0.31f * at (pdR, n - 1295) + 0.18f * at (pdL, n - 1967);
        const float right = 0.58f * at (pdR, n - 623) - 0.31f * at (pdL, n - 1487) + 0.18f * at (pdR, n - 2255);
        ASSERT_NEAR (r.early[0][(std::size_t) n], left, 1e-7f) << n;
        ASSERT_NEAR (r.early[1][(std::size_t) n], right, 1e-7f) << n;
    }
    // A left impulse reaches the right early output only through the 31 ms tap, inverted.
    EXPECT_EQ (r.early[1][1486], 0.0f);
    // Frame 1487 is where the 31 ms cross tap first reads pdL[0], scaled by -0.31, so the sign
    // follows from pdL[0] being positive.
    EXPECT_LT (r.early[1][1487], 0.0f);
}

TEST (EngineInputStage, PredelayDelaysByItsLengthInSamples)
{
    // A predelay of 100.5 samples: the impulse comes out split between frames 100 and 101.
    auto stage = preparedInputStage (48000.0);
    // Both channels carry the impulse here, but only the left output is checked.
    const auto r = runInputStage (stage, impulse (400, 1.0f, 1.0f), 100.5f);
    const auto& out = r.predelayed[0];
    for (std::size_t n = 0; n < 100; ++n)
        ASSERT_EQ (out[n], 0.0f) << n;
    // A second stage with no predelay gives the filtered input itself, the reference the
    // interpolated output is compared with.
    auto direct = preparedInputStage (48000.0);
    const auto d = runInputStage (direct, impulse (400, 1.0f, 1.0f), 0.0f).predelayed[0];
    EXPECT_FLOAT_EQ (out[100], 0.5f * d[0]);
    // Frame 101 holds half of input frame 1 and half of input frame 0, as linear interpolation at
    // half a sample gives.
    EXPECT_FLOAT_EQ (out[101], 0.5f * (d[0] + d[1]));
}

TEST (EngineInputStage, APredelayReadsTheSameInRunsAsFrameByFrame)
{
    // Glides of the predelay, slow (a run's reads keep or change by one the whole samples they
    // reach behind) and fast, up and down, some within a run's length of the write position,
    // up to the longest predelay (180 ms) at the lowest rate, whose short lines wrap often; and
    // predelays that hold (read all lanes at once, lane by lane where a run reaches a line's
    // end): runs as long as the engine's give exactly the frames one at a time.
    constexpr double rate = 8000.0;
    // Runs here use the engine's longest run length, not maxRun, so the arrays below are sized
    // from it.
    constexpr int run = design::maxRunFrames;
    struct Glide { float from, to; };
    // Delays are in samples: at 8 kHz, 1440 samples is the 180 ms maximum and 1400 to 3 falls fast
    // across the whole line.
    for (const auto g : { Glide { 60.0f, 0.0f }, Glide { 0.5f, 50.0f }, Glide { 40.2f, 39.3f }, Glide { 0.9f, 0.2f },
                          Glide { 1400.0f, 3.0f }, Glide { 2.0f, 1440.0f }, Glide { 0.0f, 0.0f },
                          Glide { 37.25f, 37.25f }, Glide { 1440.0f, 1440.0f } })
    {
        auto byRun = preparedInputStage (rate), byFrame = preparedInputStage (rate);
        // Four line lengths of input make the write position wrap the line several times.
        const std::size_t frames = 4 * byRun.lineLength();
        const auto input = noiseStereo (frames, 0.5f, 9);
        std::vector<float> delay (frames);
        for (std::size_t n = 0; n < frames; ++n)
            delay[n] = g.from + (g.to - g.from) * (float) n / (float) frames;

        std::size_t mismatches = 0;
        // byRun takes each run in one call, while byFrame takes the same frames one per call with
        // matching input and delay pointers, so the only difference is the run length.
        for (std::size_t n = 0; n < frames; n += run)
        {
            const int count = (int) std::min ((std::size_t) run, frames - n);
            float predelayed[run][2], early[run][2];
            byRun.process (input.left.data() + n, input.right.data() + n, delay.data() + n, 1.0f, 0, count, predelayed,
                           early);
            for (int k = 0; k < count; ++k)
            {
                float p[1][2], e[1][2];
                byFrame.process (input.left.data() + n + k, input.right.data() + n + k, delay.data() + n + k, 1.0f, 0, 1,
                                 p, e);
                for (int c = 0; c < 2; ++c)
                    mismatches += (p[0][c] != predelayed[k][c]) + (e[0][c] != early[k][c]);
            }
        }
        EXPECT_EQ (mismatches, 0u) << g.from << " to " << g.to << " samples";
    }
}

TEST (EngineInputStage, ConstantInputNeverReachesTheReverb)
{
    auto stage = preparedInputStage (48000.0);
    Stereo dc (48000);
    std::fill (dc.left.begin(), dc.left.end(), 0.5f);
    std::fill (dc.right.begin(), dc.right.end(), -0.5f);
    const auto r = runInputStage (stage, dc, 0.0f);

    // 35 Hz one-pole high-pass: the step decays with the pole exp(-2 pi 35 / fs).
    EXPECT_GT (std::abs (r.predelayed[0][0]), 0.1f);
    // At 48 kHz the pole is about 0.99543; after 2400 frames the step is scaled by exp(-2 pi 35
    // 0.05), about 1.7e-5, far under the 0.005 bound, which is 1% of the 0.5 step.
    EXPECT_LT (std::abs (r.predelayed[0][2400]), 0.5f * 0.01f); // -40 dB after 50 ms
    // After 48000 frames the decay factor is about exp(-220), far below any float, so the output
    // must be exactly zero.
    EXPECT_EQ (r.predelayed[0].back(), 0.0f);
    EXPECT_EQ (r.predelayed[1].back(), 0.0f);
}

TEST (EngineInputStage, AClosedGateSilencesTheInputAtOnceAndTheTapsPlayOn)
{
    auto stage = preparedInputStage (48000.0);
    // First fills the lines with noise through an open gate; this output is discarded.
    runInputStage (stage, noiseStereo (4800, 0.5f, 3), 0.0f);
    // Then fresh noise with the gate at zero, on the same stage so the lines keep what they held.
    const auto r = runInputStage (stage, noiseStereo (4800, 0.5f, 4), 0.0f, 0.0f);
    for (std::size_t n = 0; n < r.predelayed[0].size(); ++n)
    {
        ASSERT_EQ (r.predelayed[0][n], 0.0f) << n;
        ASSERT_EQ (r.predelayed[1][n], 0.0f) << n;
    }
    // ...while the taps still deliver what the lines held.
    EXPECT_GT (energy (r.early[0]), 0.0);
}

TEST (EngineDiffuser, FourAllpassesAtTheirLengths)
{
    const double rate = 44100.0;
    Diffuser diffuser;
    diffuser.prepare (rate);
    // Gain for the diffusion of voicing algorithm 1, step 5, used for every frame.
    const float g = Diffuser::gainFor (ParameterSmoothing::voicingFor (1, 5).diffusion);

    const auto in = noiseStereo (4000, 0.5f, 7);
    std::vector<float> out[2];
    const float gains[maxRun] = { g, g, g, g, g, g, g, g, g, g, g, g, g, g, g, g };
    for (std::size_t n = 0; n < in.size(); n += maxRun)
    {
        const int count = (int) std::min ((std::size_t) maxRun, in.size() - n);
        // The diffuser works in place on [frame][channel] pairs.
        float pairs[maxRun][2];
        for (int k = 0; k < count; ++k)
        {
            pairs[k][0] = in.left[n + (std::size_t) k];
            pairs[k][1] = in.right[n + (std::size_t) k];
        }
        diffuser.process (pairs, gains, count);
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < 2; ++c)
                out[c].push_back (pairs[k][c]);
    }

    for (int c = 0; c < 2; ++c)
    {
        // (z^-N - g) / (1 - g z^-N) per stage.
        std::vector<float> u = c == 0 ? in.left : in.right;
        for (int s = 0; s < design::numAllpassStages; ++s)
        {
            const auto N = diffuser.stageLength (s);
            // Each stage's length must equal the design formula at this rate.
            ASSERT_EQ (N, design::allpassLength (rate, s));
            std::vector<float> state (N, 0.0f), y (u.size());
            std::size_t j = 0;
            for (std::size_t n = 0; n < u.size(); ++n)
            {
                // state[j] was written N frames ago, so it is the delayed term: y = w[n-N] - g u
                // with w = u + g y, which gives (z^-N - g) / (1 - g z^-N).
                y[n] = state[j] - g * u[n];
                state[j] = u[n] + g * y[n];
                // Reading state[j] before writing it, then stepping j round the N-slot ring, gives
                // exactly an N-frame delay.
                j = (j + 1) % N;
            }
            // The stage's output becomes the next stage's input.
            u = y;
        }
        for (std::size_t n = 0; n < u.size(); ++n)
            ASSERT_FLOAT_EQ (out[c][n], u[n]) << "channel " << c << " frame " << n;
    }
}

TEST (EngineLateNetwork, LineFifteenMidGainForTheDefaultPlate)
{
    LateNetwork late;
    late.prepare (48000.0);
    // Worked: RT = 2.2 * 1.08 = 2.376 s, the exponent is -3 * 0.116686 / 2.376 = -0.1473, and
    // 10^-0.1473 = 0.7123.
    late.snapDecay (0, 2.2f, 0.55f, ParameterSmoothing::voicingFor (0, 5).sizeScale);
    // tau = 142.3 ms * 0.82 = 0.116686 s; RT = 2.2 s * 1.08; g = 10^(-3 tau / RT).
    EXPECT_NEAR (late.bandGains (15).mid, 0.7123f, 5e-5f);
}

TEST (EngineLateNetwork, EveryBandGainStaysBelowOne)
{
    LateNetwork late;
    late.prepare (48000.0);
    for (int algorithm = 0; algorithm < numAlgorithms; ++algorithm)
        for (int step = 1; step <= numMacroSteps; ++step)
            for (float decay : { 0.35f, 2.2f, 9.0f })
                for (float tone : { 0.0f, 1.0f })
                {
                    // Each algorithm, each macro step, short, default and long decays, and both
                    // tone extremes are snapped in turn.
                    late.snapDecay (algorithm, decay, tone, ParameterSmoothing::voicingFor (algorithm, step).sizeScale);
                    for (int i = 0; i < LateNetwork::numLines; ++i)
                    {
                        const auto g = late.bandGains (i);
                        ASSERT_LT (g.low, 1.0f);
                        ASSERT_LT (g.mid, 1.0f);
                        ASSERT_LT (g.high, 1.0f);
                        // The high band must also stay above zero.
                        ASSERT_GT (g.high, 0.0f);
                    }
                }
}

TEST (EngineLateNetwork, MidInputFeedsEveryLineEquallyInEveryBuild)
{
    for (const auto& [build, name] : allBuilds)
    {
        LateNetwork late;
        late.prepare (48000.0);
        // chooseBuild may settle on another build; build() reports the one actually chosen.
        late.chooseBuild (build);
        if (late.build() != build)
            continue; // this processor cannot run it
        // Size scale 0.82 is given directly here, not taken from a voicing.
        late.snapDecay (0, 2.2f, 0.55f, 0.82f);

        const auto mid = noise (1000, 0.8f, 11);
        // Side is all zero, so the lines are fed only from mid.
        const std::vector<float> side (mid.size(), 0.0f);
        const float size[maxRun] = { 0.82f, 0.82f, 0.82f, 0.82f, 0.82f, 0.82f, 0.82f, 0.82f,
                                     0.82f, 0.82f, 0.82f, 0.82f, 0.82f, 0.82f, 0.82f, 0.82f };
        // Depth is zero for every frame.
        const float depth[maxRun] = {};
        float latePair[maxRun][2];
        for (std::size_t n = 0; n < mid.size(); n += maxRun)
        {
            const int count = (int) std::min ((std::size_t) maxRun, mid.size() - n);
            // latePair is overwritten on each run and not checked; the test reads the lines
            // themselves.
            late.process ({ mid.data() + n, side.data() + n, size, depth, latePair, count });
        }

        // The shortest line returns nothing for over 1000 frames, so the lines hold pure injection.
        EXPECT_NE (late.lineSample (0, 10), 0.0f) << name;
        for (int i = 1; i < LateNetwork::numLines; ++i)
            for (std::size_t n = 0; n < 1000; ++n)
                ASSERT_EQ (late.lineSample (i, n), late.lineSample (0, n)) << name << " line " << i;
    }
}

TEST (EngineLateNetwork, PreparationClearsEverythingAndKeepsTheAllocation)
{
    LateNetwork late;
    late.prepare (48000.0);
    // Long decay, large size and depth 50 put the lines and the phases in a state far from the
    // prepared one.
    late.snapDecay (0, 9.0f, 0.55f, 1.46f);
    const auto mid = noise (20000, 0.5f, 1);
    const float size[maxRun] = { 1.46f, 1.46f, 1.46f, 1.46f, 1.46f, 1.46f, 1.46f, 1.46f,
                                 1.46f, 1.46f, 1.46f, 1.46f, 1.46f, 1.46f, 1.46f, 1.46f };
    const float depth[maxRun] = { 50.0f, 50.0f, 50.0f, 50.0f, 50.0f, 50.0f, 50.0f, 50.0f,
                                  50.0f, 50.0f, 50.0f, 50.0f, 50.0f, 50.0f, 50.0f, 50.0f };
    float latePair[maxRun][2];
    // Only whole runs: 20000 frames make exactly 1250 runs of 16.
    for (std::size_t n = 0; n + maxRun <= mid.size(); n += maxRun)
        late.process ({ mid.data() + n, mid.data() + n, size, depth, latePair, maxRun });

    // The storage address is kept to show that a second prepare at the same rate reuses the
    // buffer.
    const float* before = late.storage();
    late.prepare (48000.0);
    EXPECT_EQ (late.storage(), before);
    EXPECT_EQ (late.writeIndex(), 0u);
    for (int i = 0; i < LateNetwork::numLines; ++i)
        for (std::size_t n = 0; n < late.lineLength(); ++n)
            ASSERT_EQ (late.lineSample (i, n), 0.0f);
    EXPECT_NEAR (late.phaseB (2), 0.936932f, 1e-6f);
    EXPECT_NEAR (late.phaseB (15), 0.902490f, 1e-6f);
}

TEST (EngineWetShaping, ZeroDecibelMudCutIsAnIdentity)
{
    WetShaper wet;
    wet.prepare (48000.0);
    wet.setFilters (120.0f, 12000.0f, 350.0f, 0.0f);
    // The checks pair mud[1] with mud[3] and mud[2] with mud[4].
    const auto c = wet.coefficients();
    // b0 = 1 and numerator equal to denominator: H(z) = 1.
    EXPECT_EQ (c.mud[0], 1.0f);
    EXPECT_EQ (c.mud[1], c.mud[3]);
    EXPECT_EQ (c.mud[2], c.mud[4]);

    wet.setFilters (120.0f, 12000.0f, 350.0f, -9.0f);
    // A -9 dB cut lowers b0 below one.
    EXPECT_LT (wet.coefficients().mud[0], 1.0f);
}

TEST (EngineWetShaping, HighCutStaysBelowFortyFivePercentOfTheRate)
{
    const float twoPi = 6.28318530717958647692f;
    WetShaper at44, at48;
    at44.prepare (44100.0);
    at48.prepare (48000.0);
    at44.setFilters (120.0f, 20000.0f, 350.0f, -3.0f);
    at48.setFilters (120.0f, 20000.0f, 350.0f, -3.0f);
    // At 44.1 kHz a 20 kHz request is held to 0.45 * 44100 = 19845 Hz; at 48 kHz the limit is
    // 21600 Hz, so 20 kHz passes unchanged; the coefficient is the one-pole 1 - exp(-2 pi f / fs).
    EXPECT_FLOAT_EQ (at44.coefficients().highCut, 1.0f - std::exp (-twoPi * 19845.0f / 44100.0f));
    EXPECT_FLOAT_EQ (at48.coefficients().highCut, 1.0f - std::exp (-twoPi * 20000.0f / 48000.0f));
}

TEST (EngineFocus, DucksTheWetEightDecibelsAtFullScaleAndRecovers)
{
    WetShaper wet;
    wet.prepare (48000.0);
    // Feeds a constant x left and -x right with a fixed focus and returns the last gain; the
    // shaper keeps its state between calls, so each call starts where the last left off.
    const auto follow = [&wet] (float x, float focusAmount, int frames)
    {
        const auto n = (std::size_t) frames;
        std::vector<float> left (n, x), right (n, -x), focus (n, focusAmount), gain (n), earlyLevel (n);
        std::vector<std::array<float, 2>> silence (n), shaped (n);
        // Views a vector of two-float arrays as the float (*)[2] pointer the shaper takes.
        const auto pairs = [] (std::vector<std::array<float, 2>>& v) { return reinterpret_cast<float (*)[2]> (v.data()); };
        wet.process ({ pairs (silence), pairs (silence), earlyLevel.data(), left.data(), right.data(), focus.data(), frames,
                       pairs (shaped), gain.data() });
        return gain.back();
    };

    // -8 dB is 10^(-0.4), about 0.3981.
    EXPECT_NEAR (follow (1.0f, 1.0f, 4800), std::pow (10.0f, -8.0f / 20.0f), 1e-4f);
    // The envelope releases with 240 ms: after 2 s the gain is back within 0.05 dB.
    EXPECT_GT (follow (0.0f, 1.0f, 96000), 0.994f);
    // With focus at 0 the envelope has no effect.
    EXPECT_EQ (follow (1.0f, 0.0f, 4800), 1.0f);
    // Non-finite input counts as silence.
    EXPECT_TRUE (std::isfinite (follow (std::numeric_limits<float>::quiet_NaN(), 1.0f, 100)));
    // The stored envelope must stay finite too.
    EXPECT_TRUE (std::isfinite (wet.envelope()));
}

TEST (EngineBypass, FadesWithA120msTimeConstant)
{
    BypassFade fade;
    fade.prepare (48000.0);
    fade.snapTo (false);
    // 0.12 * 48000 = 5760 frames, one time constant.
    std::vector<float> f ((std::size_t) (0.12 * 48000));
    fade.advance (true, f.data(), (int) f.size());
    // Starting from the snapped value, one time constant covers 1 - e^-1 of the way, leaving e^-1,
    // about 0.368.
    EXPECT_NEAR (f.back(), std::exp (-1.0f), 2e-4f);

    fade.snapTo (true);
    fade.advance (false, f.data(), (int) f.size());
    // From the other end the same step reaches 1 - e^-1, about 0.632.
    EXPECT_NEAR (f.back(), 1.0f - std::exp (-1.0f), 2e-4f);
}
