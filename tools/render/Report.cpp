/*
 * Collects what --plot draws while the audio streams past, and prints what a run reports at its
 * end. PlotCollector receives each block through input and output. For an ordinary source, both
 * sides are mixed to mono and go into a RenderPlot. For an impulse, only the output's left channel
 * is kept, capped at the plug-in's longest possible tail. draw titles the picture from the
 * processor's current settings and, for an impulse, prints octave-band decay times before
 * plotting.
 */
#include "Report.h"

#include "analysis/DecayTime.h"
#include "processor/ParameterTable.h"
#include "processor/TailLength.h"

#include <cmath>
#include <iostream>

namespace quorvane::render
{

namespace
{
juce::String decibels (float magnitude)
{
    // The floor of 1e-9 keeps log10 away from zero, so digital silence reads as -180.0 dB rather
    // than minus infinity.
    const double db = 20.0 * std::log10 (std::max (magnitude, 1.0e-9f));
    // Only non-negative values need an explicit sign: a peak of 1.2 gives "+1.6".
    return (db >= 0.0 ? "+" : "") + juce::String (db, 1);
}
} // namespace

namespace
{
// The decay analysis keeps several copies of the response; beyond the longest tail the plug-in
// can have (the largest decay and pre-delay) the response is below the noise floor and only
// costs memory, which grew to gigabytes for a ten-minute --tail at 192 kHz.
double longestTailSeconds()
{
    const auto& decay = quorvane::floatParameters[(std::size_t) quorvane::ParameterIndex::decay];
    const auto& predelay = quorvane::floatParameters[(std::size_t) quorvane::ParameterIndex::predelay];
    return quorvane::tailLengthSeconds (decay.end(), predelay.end());
}
} // namespace

// Frames kept is the smaller of the render's length and the longest tail in frames, so a short
// render is kept whole.
PlotCollector::PlotCollector (bool impulse, double sampleRate, std::int64_t totalFrames)
    : rate (sampleRate), impulseFramesKept ((std::size_t) std::min<std::int64_t> (totalFrames, (std::int64_t) std::ceil (longestTailSeconds() * sampleRate)))
{
    if (! impulse)
        levels.emplace (sampleRate, totalFrames);
    else
        impulseResponse.reserve (impulseFramesKept);
}

// Half of each channel, summed in the order the channels come.
const float* PlotCollector::monoMix (const juce::AudioBuffer<float>& buffer, int count)
{
    // The scratch buffer only grows, so after the largest block no further allocation happens.
    if (mono.size() < (std::size_t) count)
        mono.resize ((std::size_t) count);
    const int channels = buffer.getNumChannels();
    for (int n = 0; n < count; ++n)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            sum += buffer.getSample (ch, n) / (float) channels;
        mono[(std::size_t) n] = sum;
    }
    return mono.data();
}

void PlotCollector::input (const juce::AudioBuffer<float>& buffer, int count)
{
    if (levels)
        levels->addInput (monoMix (buffer, count), count);
}

void PlotCollector::output (const juce::AudioBuffer<float>& buffer, int count)
{
    if (levels)
        levels->addOutput (monoMix (buffer, count), count);
    else
    {
        // The response never exceeds impulseFramesKept, so this subtraction cannot wrap; once
        // full, kept is 0 and nothing is appended.
        const auto kept = std::min ((std::size_t) count, impulseFramesKept - impulseResponse.size());
        impulseResponse.insert (impulseResponse.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kept);
    }
}

juce::Image PlotCollector::draw (QuorvaneVocalVerbProcessor& processor, const juce::String& sourceName, std::ostream* report)
{
    const auto title = "Vell - " + sourceName + " - " + processor.apvts.getParameter ("type")->getCurrentValueAsText() + ", "
                       + processor.apvts.getParameter ("macro")->getCurrentValueAsText() + ", decay "
                       + processor.apvts.getParameter ("decay")->getCurrentValueAsText();
    if (levels)
        return levels->draw (title);

    const auto decays = analysis::octaveBandDecays (impulseResponse, rate);
    if (report != nullptr)
    {
        *report << "reverberation time (left channel, T30 from -5 to -35 dB):\n";
        for (const auto& d : decays)
            *report << "  " << juce::String (d.centreHz, 0).paddedLeft (' ', 5) << " Hz  " << reverbTimeText (d.rt60) << "\n";
    }
    return plotImpulse (decays, rate, title);
}

void warnIfClipped (const AudioOutput& sink, OutputFormat format)
{
    if (sink.clips())
        std::cerr << "vell-render: warning: " << sink.samplesBeyondFullScale() << " samples clip in the 24-bit output (peak "
                  << decibels (sink.peak()) << " dBFS); "
                  << (format == OutputFormat::wav ? "--float keeps them" : "a .wav with --float keeps them")
                  << ", or lower the input or the mix\n";
}

void printSummary (std::ostream& report, double audioSeconds, double seconds)
{
    report << "rendered " << juce::String (audioSeconds, 1) << " s in " << juce::String (seconds, 2) << " s, "
           << juce::roundToInt (audioSeconds / std::max (seconds, 1e-6)) << "x real time\n";
}

} // namespace quorvane::render
