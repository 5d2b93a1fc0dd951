/*
 * Measures how long a reverb rings by Schroeder backward integration: the squares summed from the
 * end give each sample's remaining energy, which is scaled to the total and turned into dB.
 * reverbTimeFromDecayCurve finds where that curve first reaches -5 and -35 dB and doubles the gap.
 * octaveBandDecays first runs the response through two identical band-pass sections for each band,
 * then applies the same two steps to the result. Each band builds fresh filters, so every band
 * starts from rest.
 */
#include "DecayTime.h"

#include <cmath>

namespace quorvane::analysis
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// RBJ band-pass (0 dB peak) with Q = sqrt 2, one octave wide.
struct BandPass
{
    // This band-pass has no b1 term because it is zero. x1, x2, y1 and y2 hold the last two inputs
    // and outputs.
    double b0, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    BandPass (double centre, double rate)
    {
        const double w0 = 2.0 * pi * centre / rate;
        // alpha is sin(w0) / (2Q) with Q = sqrt 2. For example, 1 kHz at 48 kHz gives w0 ≈ 0.1309
        // and alpha ≈ 0.0461.
        const double alpha = std::sin (w0) / (2.0 * std::sqrt (2.0));
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos (w0) / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double process (double x)
    {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

template <typename Sample>
std::vector<double> backwardIntegratedDb (const Sample* signal, std::size_t count)
{
    std::vector<double> energy (count + 1, 0.0);
    // energy[count] stays 0, so each step adds one square to the sum of everything after it.
    for (std::size_t i = count; i-- > 0;)
        energy[i] = energy[i + 1] + (double) signal[i] * (double) signal[i];
    // Silence has no decay: every point at the floor, so no time is read off it.
    const double total = energy[0] > 0.0 ? energy[0] : 1.0;
    std::vector<double> db (count);
    for (std::size_t i = 0; i < count; ++i)
        db[i] = 10.0 * std::log10 (energy[i] / total + 1e-30);
    return db;
}
} // namespace

std::vector<double> energyDecayCurveDb (const float* signal, std::size_t count)
{
    return backwardIntegratedDb (signal, count);
}

std::vector<double> energyDecayCurveDb (const double* signal, std::size_t count)
{
    return backwardIntegratedDb (signal, count);
}

double reverbTimeFromDecayCurve (const std::vector<double>& decayCurveDb, double sampleRate)
{
    // Seconds from the start to where the curve first reaches db, or -1 when it never does.
    const auto timeAt = [&] (double db) -> double
    {
        for (std::size_t i = 0; i < decayCurveDb.size(); ++i)
            if (decayCurveDb[i] <= db)
                return (double) i / sampleRate;
        return -1.0;
    };
    const double t5 = timeAt (-5.0);
    const double t35 = timeAt (-35.0);
    // A decay never reaching -5 dB, or reaching -35 dB no later than -5 dB, reads as 0. Otherwise,
    // with t5 = 0.05 s and t35 = 0.65 s, the result is 1.2 s.
    if (t5 < 0.0 || t35 <= t5)
        return 0.0;
    return 2.0 * (t35 - t5);
}

double reverbTimeT30 (const std::vector<float>& impulseResponse, double sampleRate)
{
    return reverbTimeFromDecayCurve (energyDecayCurveDb (impulseResponse.data(), impulseResponse.size()), sampleRate);
}

std::vector<BandDecay> octaveBandDecays (const std::vector<float>& impulseResponse, double sampleRate)
{
    std::vector<BandDecay> result;
    for (double centre : { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 })
    {
        // At 44.1 kHz the limit is 19845 Hz, so all seven bands are kept. At 16 kHz it is 7200 Hz,
        // so 8 kHz is skipped.
        if (centre > 0.45 * sampleRate)
            continue;
        BandPass first (centre, sampleRate), second (centre, sampleRate);
        std::vector<double> band (impulseResponse.size());
        for (std::size_t i = 0; i < impulseResponse.size(); ++i)
            band[i] = second.process (first.process (impulseResponse[i]));
        const auto curve = energyDecayCurveDb (band.data(), band.size());
        result.push_back ({ centre, std::vector<float> (curve.begin(), curve.end()), reverbTimeFromDecayCurve (curve, sampleRate) });
    }
    return result;
}

} // namespace quorvane::analysis
