/*
 * Supplies the dry signal and runs the processor over it. Source takes one of three signals from
 * Options: an audio file, a unit impulse, or the synthesized demo phrase. It fixes the rate,
 * channel count and length of the render and prints warnings about the file. render prepares the
 * processor for that rate and block size and streams blocks through it into the sink. Blocks past
 * the source's end are silence, which carries the tail. An optional watcher sees each block of
 * input and output.
 */
#include "Render.h"

#include "DemoPhrase.h"

#include <iostream>

namespace quorvane::render
{

Source::Source (const Options& options) : impulse (options.impulse), rate (options.rate)
{
    if (options.input)
    {
        const auto& path = *options.input;
        file.emplace (path);
        // A file's own rate replaces options.rate.
        rate = file->sampleRate();
        numChannels = file->channels();
        length = file->frames();
        // The part after the last '/', or the whole path when it has none.
        displayName = juce::String (path).fromLastOccurrenceOf ("/", false, false);
        if (! file->readingNotice().empty())
            std::cerr << "vell-render: warning: " << file->readingNotice() << "\n";
        if (options.rateGiven)
            std::cerr << "vell-render: warning: --rate " << options.rate << " is ignored: " << path
                      << " is rendered at its own rate, " << rate << " Hz\n";
        // length is the frame count actually held, so a truncated file renders what it holds
        // rather than the header's count.
        if (file->declaredFrames() > length)
            std::cerr << "vell-render: warning: " << path << " is shorter than its header says: it holds "
                      << length << " of the " << file->declaredFrames() << " frames declared ("
                      << juce::String ((double) length / rate, 2) << " of " << juce::String ((double) file->declaredFrames() / rate, 2)
                      << " s); rendering the " << length << " it holds\n";
    }
    else if (impulse)
        displayName = "impulse";
    else
    {
        // The demo phrase is made at options.rate, which is why --rate applies to it.
        phrase = synthesizeDemoPhrase (rate);
        length = (std::int64_t) phrase.size();
        displayName = "demo phrase";
    }
}

// position is an absolute frame index into the source; count frames go to the start of into.
void Source::read (juce::AudioBuffer<float>& into, int count, std::int64_t position)
{
    if (file)
        file->read (into, count, position);
    else if (impulse)
        for (int ch = 0; ch < numChannels; ++ch)
            into.setSample (ch, 0, 1.0f);
    else
        for (int ch = 0; ch < numChannels; ++ch)
            into.copyFrom (ch, 0, phrase.data() + position, count);
}

void Source::warnIfNotFinite() const
{
    if (file && file->notFiniteSamples() > 0)
        std::cerr << "vell-render: warning: " << file->file().name() << " holds " << file->notFiniteSamples()
                  << " samples that are not finite numbers (NaN or infinity); the output holds them wherever the dry signal "
                     "carries them\n";
}

void render (QuorvaneVocalVerbProcessor& processor, Source& source, std::int64_t total, int blockSize, AudioOutput& sink,
             RenderWatcher* watcher, bool showProgress)
{
    const double rate = source.sampleRate();
    const int channels = source.channels();
    // The channel layout is set before prepareToPlay so that preparation sees it.
    processor.setPlayConfigDetails (channels, channels, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    int lastPercent = -1;
    for (std::int64_t start = 0; start < total; start += blockSize)
    {
        // The last block may be shorter: a total of 1000 with blocks of 512 gives 512, then 488.
        const int length = (int) std::min<std::int64_t> (blockSize, total - start);
        // Frames the source still holds in this block, clamped to 0..length. A 700-frame source
        // gives 188 for the block at 512, and 0 for every block after it.
        const int fromInput = (int) juce::jlimit<std::int64_t> (0, length, source.frames() - start);
        // Without this, the part after fromInput and every tail block would replay the previous
        // block's audio.
        buffer.clear();
        if (fromInput > 0)
        {
            source.read (buffer, fromInput, start);
            if (watcher != nullptr)
                watcher->input (buffer, fromInput);
        }

        // Refers to the buffer's channels without copying, so that the processor and the sink see
        // the short final block at its true length.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, 0, length);
        processor.processBlock (block, midi);
        sink.write (block, length);
        if (watcher != nullptr)
            watcher->output (block, length);

        // Progress is printed only when it crosses a 5 % step.
        const int percent = (int) ((start + length) * 100 / total);
        if (showProgress && percent / 5 != lastPercent / 5)
        {
            std::cerr << "\rrendering " << percent << " %" << std::flush;
            lastPercent = percent;
        }
    }
    // Called only after the last block has been written.
    sink.finish();
    processor.releaseResources();
    // Blanks out the progress line with spaces and returns the cursor to its start.
    if (showProgress)
        std::cerr << "\r              \r";
}

} // namespace quorvane::render
