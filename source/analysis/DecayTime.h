#pragma once

// How long a reverb rings, measured from its impulse response: the energy decay curve
// (Schroeder's backward integration) and the reverberation time read off it. Plain C++ without
// the framework, so that the engine's tests and vell-render's report measure the same way.

#include <cstddef>
#include <vector>

namespace quorvane::analysis
{

// The energy from each sample to the end of the signal, in dB relative to the whole: 0 dB at
// the first sample, falling to -300 dB where nothing is left (and everywhere for silence).
std::vector<double> energyDecayCurveDb (const float* signal, std::size_t count);
std::vector<double> energyDecayCurveDb (const double* signal, std::size_t count);

// The reverberation time (RT60, seconds) from a decay curve sampled at sampleRate: the time
// from -5 to -35 dB, doubled (T30). 0 when the curve never falls to -35 dB: the response was
// cut off too early to show its decay, and no number is better than a wrong one.
double reverbTimeFromDecayCurve (const std::vector<double>& decayCurveDb, double sampleRate);

// The same, straight from an impulse response.
double reverbTimeT30 (const std::vector<float>& impulseResponse, double sampleRate);

// The decay of an impulse response in one octave band.
struct BandDecay
{
    double centreHz;
    std::vector<float> decayCurveDb; // for drawing; the time is measured on the full-precision curve
    double rt60;                     // seconds, 0 when unmeasurable (see reverbTimeFromDecayCurve)
};

// The octave bands from 125 Hz to 8 kHz that lie below 0.45 x sampleRate, each through a
// one-octave band-pass run twice.
std::vector<BandDecay> octaveBandDecays (const std::vector<float>& impulseResponse, double sampleRate);

} // namespace quorvane::analysis
