#pragma once

// What a run shows besides the audio: the --plot picture (collected while the audio streams
// past), the reverberation times of an impulse, the clip warning and the closing summary.

#include "AudioFiles.h"
#include "Plots.h"
#include "Render.h"

#include "processor/PluginProcessor.h"

#include <ostream>

namespace quorvane::render
{

// Collects what --plot draws: for an impulse, the response's left channel; for anything
// else, the levels of input and output (half of each channel, summed) and the spectrogram.
// Of an impulse it keeps no more than the plug-in's longest tail, whatever --tail says.
class PlotCollector : public RenderWatcher
{
public:
    PlotCollector (bool impulse, double sampleRate, std::int64_t totalFrames);

    void input (const juce::AudioBuffer<float>& buffer, int count) override;
    void output (const juce::AudioBuffer<float>& buffer, int count) override;

    // The picture, titled with the source and the settings used. For an impulse it also
    // prints the reverberation time per octave band to report, unless that is null.
    juce::Image draw (QuorvaneVocalVerbProcessor& processor, const juce::String& sourceName, std::ostream* report);

private:
    const float* monoMix (const juce::AudioBuffer<float>& buffer, int count);

    double rate;
    std::optional<RenderPlot> levels;     // all but the impulse
    std::size_t impulseFramesKept;
    std::vector<float> impulseResponse;   // the impulse
    std::vector<float> mono;
};

// On the error stream, when a 24-bit output clipped: how many samples and the peak.
void warnIfClipped (const AudioOutput& sink, OutputFormat format);

// "rendered 3.1 s in 0.28 s, 11x real time"
void printSummary (std::ostream& report, double audioSeconds, double seconds);

} // namespace quorvane::render
