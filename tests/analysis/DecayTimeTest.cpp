// The reverberation-time measurement on responses whose decay is known exactly.

#include "analysis/DecayTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace quorvane::analysis;

namespace
{
// A response that falls by exactly 60 dB every rt60 seconds, for the given length: a pure
// exponential, or white noise under the same envelope.
std::vector<float> decaying (double rt60, double seconds, double rate, bool noise)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v ((std::size_t) (seconds * rate));
    for (std::size_t n = 0; n < v.size(); ++n)
        v[n] = (float) std::pow (10.0, -3.0 * (double) n / (rt60 * rate)) * (noise ? dist (rng) : 1.0f);
    return v;
}
} // namespace

TEST (DecayTime, AnExponentialDecayMeasuresItsOwnTime)
{
    // Long enough to fall far below -35 dB, so that the end of the response does not bend the
    // curve. Each end of the -5 to -35 dB stretch is found to within a sample, and the
    // stretch is doubled: within two samples.
    for (double rate : { 8000.0, 44100.0, 96000.0 })
        for (double rt60 : { 0.3, 1.5, 6.0 })
            EXPECT_NEAR (reverbTimeT30 (decaying (rt60, 2.0 * rt60, rate, false), rate), rt60, 2.0 / rate + 1e-9) << rate << " " << rt60;
}

TEST (DecayTime, NoTimeWithoutThirtyFiveDecibelsOfDecay)
{
    // Silence, and a response too short for its curve to reach -35 dB (400 equal samples:
    // the last holds 1/400 of the energy, -26 dB): 0, not a guess from a shorter stretch.
    EXPECT_EQ (reverbTimeT30 (std::vector<float> (4800, 0.0f), 48000.0), 0.0);
    EXPECT_EQ (reverbTimeT30 (std::vector<float> (400, 0.5f), 48000.0), 0.0);
    EXPECT_EQ (reverbTimeT30 ({}, 48000.0), 0.0);
}

TEST (DecayTime, EveryOctaveBandOfDecayingNoiseMeasuresTheDecay)
{
    for (double rate : { 8000.0, 48000.0 })
    {
        const auto bands = octaveBandDecays (decaying (2.0, 4.0, rate, true), rate);
        // 125 Hz up to the highest octave below 0.45 x the rate.
        ASSERT_EQ (bands.size(), rate == 8000.0 ? 5u : 7u);
        EXPECT_EQ (bands.front().centreHz, 125.0);
        for (const auto& band : bands)
        {
            EXPECT_NEAR (band.rt60, 2.0, 0.2) << rate << " Hz rate, band " << band.centreHz;
            EXPECT_EQ (band.decayCurveDb.size(), (std::size_t) (4.0 * rate));
            EXPECT_FLOAT_EQ (band.decayCurveDb.front(), 0.0f);
        }
    }
}
