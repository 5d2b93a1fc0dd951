#pragma once

// The audio through the processor: read a block from the source, process it, write it, in
// host-sized blocks, so that memory does not grow with the length of the file.

#include "AudioFiles.h"
#include "Options.h"

#include "processor/PluginProcessor.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane::render
{

// What goes into the processor: INPUT, the built-in demo phrase, or a unit impulse.
class Source
{
public:
    // Opens and checks INPUT, or makes the phrase; warns on the error stream when --rate is
    // ignored or INPUT holds less than its header says. Throws Failure.
    explicit Source (const Options& options);

    double sampleRate() const { return rate; }
    int channels() const { return numChannels; }
    std::int64_t frames() const { return length; }
    const juce::String& name() const { return displayName; } // for the plot's title

    // Fills the first count frames of into with the frames from position on.
    void read (juce::AudioBuffer<float>& into, int count, std::int64_t position);

    // On the error stream, once, when INPUT held samples that are not finite numbers.
    void warnIfNotFinite() const;

private:
    std::optional<AudioInput> file;
    std::vector<float> phrase;
    bool impulse = false;
    double rate;
    int numChannels = 2;
    std::int64_t length = 1;
    juce::String displayName;
};

// Sees the audio go past, block by block: the first count frames of each buffer.
class RenderWatcher
{
public:
    virtual ~RenderWatcher() = default;
    virtual void input (const juce::AudioBuffer<float>& buffer, int count) = 0;
    virtual void output (const juce::AudioBuffer<float>& buffer, int count) = 0;
};

// Runs totalFrames frames through the processor, prepared for the source's rate and channels
// and blockSize: the source, then silence for the tail. watcher may be null. With
// showProgress, a percentage on the error stream, cleared at the end.
void render (QuorvaneVocalVerbProcessor& processor, Source& source, std::int64_t totalFrames, int blockSize,
             AudioOutput& sink, RenderWatcher* watcher, bool showProgress);

} // namespace quorvane::render
