#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vell::render
{

// Short-time level in dB (RMS over windows of the given length), one value per window.
std::vector<float> levelsDb (const std::vector<float>& signal, int window);

// The decay of an impulse response in one octave band.
struct BandDecay
{
    double centreHz;
    std::vector<float> edcDb;  // Schroeder backward-integrated energy, 0 dB at the start
    double rt60;               // seconds, from the -5 to -35 dB slope (or -5 to -25 dB), 0 if unmeasurable
};

// Octave bands from 125 Hz to 8 kHz.
std::vector<BandDecay> octaveBandDecays (const std::vector<float>& impulseResponse, double sampleRate);

// Reverberation time from a backward-integrated decay curve in dB, sampled at sampleRate.
double reverbTimeFromEdc (const std::vector<float>& edcDb, double sampleRate);

// Input and output level over time above a spectrogram of the output.
juce::Image plotRender (const std::vector<float>& inputMono, const std::vector<float>& outputMono, double sampleRate,
                        const juce::String& title);

// Energy decay curves per octave band with the measured reverberation times.
juce::Image plotImpulse (const std::vector<BandDecay>& decays, double sampleRate, const juce::String& title);

} // namespace vell::render
