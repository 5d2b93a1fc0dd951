#pragma once

// The pictures vell-render draws with --plot.

#include "analysis/DecayTime.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>

#include <vector>

namespace quorvane::render
{

// Input and output level over time above a spectrogram of the output, collected while the
// audio streams past: levels in 10 ms windows and one spectrum per picture column, so that
// its memory does not grow with the length of the render.
class RenderPlot
{
public:
    // totalFrames: the length of the output, known before rendering.
    RenderPlot (double sampleRate, std::int64_t totalFrames);

    void addInput (const float* mono, int count);
    void addOutput (const float* mono, int count);

    juce::Image draw (const juce::String& title);

    static constexpr int width = 1200, height = 800;

private:
    struct Levels
    {
        std::vector<float> db;
        double sum = 0.0;
        int count = 0;
        void add (const float* samples, int n, int window);
        void finish();
    };

    void analyseColumnsEndingHere();

    double rate;
    std::int64_t total;
    int window;
    Levels input, output;

    // The spectrogram: column c shows the 2048-sample frame that starts at columnStarts[c].
    static constexpr int order = 11, fftSize = 1 << order, hop = 512;
    int columns, rows;
    std::vector<std::int64_t> columnStarts;
    std::size_t nextColumn = 0;
    std::vector<float> recent;      // the last fftSize output samples, circular
    std::int64_t outputPosition = 0;
    std::vector<float> frame;
    std::vector<float> columnDb;    // rows values per column
    juce::dsp::FFT fft { order };
    juce::dsp::WindowingFunction<float> hann { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, false };
};

// A measured reverberation time as the picture and the printed table show it: "2.38 s", or
// "-" when the band gave none (too short a tail to fall far enough).
juce::String reverbTimeText (double rt60);

// Energy decay curves per octave band with the measured reverberation times.
juce::Image plotImpulse (const std::vector<analysis::BandDecay>& decays, double sampleRate, const juce::String& title);

} // namespace quorvane::render
