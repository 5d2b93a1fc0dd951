#pragma once

// Audio in and out of vell-render, block by block.
//
// The input's format is told by its first bytes, never its name. A WAV (RIFF, RF64, BW64) or
// AIFF header is read here and its samples decoded here (FLAC goes through libFLAC):
// encoding, channels and sample rate are named when they are not supported, every chunk but
// the audio must lie within the file, and the length is what the file holds, whatever the
// header declares (a shorter file is rendered as far as it goes, with a warning).
//
// The output's format comes from its name: .wav (24-bit or 32-bit float), .flac and .aiff
// (24-bit). A WAV's header is written first with the final length, which is known before
// rendering, so the same bytes can go to a pipe.

#include "SafeFiles.h"
#include "engine/EngineDesign.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::render
{

class FlacDecoder;

// The rates the engine runs at.
constexpr double lowestSampleRate = quorvane::design::minSampleRate, highestSampleRate = quorvane::design::maxSampleRate;

// Integer samples, left-justified in 32 bits, become floats by a power of two, and back: a
// 16- or 24-bit sample is exactly representable as a float, so a render that leaves the
// signal alone (mix 0, bypass) gives back the very integers it read.
constexpr float fromLeftJustified = 1.0f / 2147483648.0f;

// Throws Failure unless a file of `path` has channels and a rate that Vell renders.
void checkChannelsAndRate (const std::string& path, int channels, double rate);

class AudioInput
{
public:
    // Opens and checks the file; throws Failure naming what is wrong with it.
    explicit AudioInput (const std::string& path);
    ~AudioInput();

    const InputFile& file() const { return source; }
    int channels() const { return numChannels; }
    double sampleRate() const { return rate; }
    std::int64_t frames() const { return held; }        // what the file holds, and what is read
    std::int64_t declaredFrames() const { return declared; } // what its header says; 0 when it does not say

    // Reads count frames from position into the first count frames of into. Integer samples
    // are scaled by a power of two, so that they convert back exactly. A file truncated by
    // another program meanwhile reads as silence where it was cut, with a warning.
    void read (juce::AudioBuffer<float>& into, int count, std::int64_t position);

    // Samples read so far that are not finite numbers (NaN, infinity; float files only).
    std::int64_t notFiniteSamples() const { return notFinite; }

    // A warning about how the file is read, for the error stream; empty when there is none.
    const std::string& readingNotice() const { return notice; }

    // What a WAV or AIFF header says about its samples.
    struct Layout
    {
        int channels = 0;
        double rate = 0.0;
        int bits = 0;
        bool floatSamples = false, bigEndian = false, unsignedBytes = false;
        int bytesPerFrame = 0;
        std::int64_t dataStart = 0;
        std::uint64_t dataBytes = 0;       // declared (or, for an unfinished header, to the end of the file)
        std::uint64_t declaredFrames = 0;  // 0: not declared
        bool unfinished = false;           // a recorder stopped before it wrote the lengths
    };

private:
    InputFile source;
    int readError = 0;
    Layout format;                    // WAV, AIFF
    std::unique_ptr<FlacDecoder> flac;
    std::vector<unsigned char> raw;   // one block as the file holds it
    int numChannels = 0;
    double rate = 0.0;
    std::int64_t held = 0, declared = 0, notFinite = 0;
    std::string notice;
    bool cutWarned = false;
};

enum class OutputFormat { wav, flac, aiff };

// From OUTPUT's extension ("-" is WAV); throws Failure for an unknown extension and for
// --float with a format that holds no float samples.
OutputFormat outputFormatFor (const std::string& path, bool floatSamples);

class AudioOutput
{
public:
    AudioOutput (PendingFile& file, OutputFormat format, double sampleRate, int channels, std::int64_t totalFrames,
                 bool floatSamples);
    ~AudioOutput();

    // Writes the first count frames of block; throws Failure when the system refuses.
    void write (const juce::AudioBuffer<float>& block, int count);

    // Completes the file (a FLAC or AIFF header is finished here); throws Failure on error.
    void finish();

    // Samples that an integer output clips (or for a float output, beyond full scale), and
    // the largest magnitude.
    std::int64_t samplesBeyondFullScale() const { return beyond; }
    float peak() const { return largest; }
    bool clips() const { return ! floatSamples && beyond > 0; }

private:
    void writeWavHeader (std::int64_t totalFrames);
    int toInt24 (float sample);

    PendingFile& file;
    int numChannels;
    double rate;
    bool floatSamples;
    std::unique_ptr<juce::OutputStream> stream;       // WAV: written here directly
    std::unique_ptr<juce::AudioFormatWriter> writer;  // FLAC, AIFF: the framework's writer owns the stream
    juce::HeapBlock<char> interleaved;
    std::vector<int> leftJustified;                   // FLAC, AIFF: one block of one channel after another
    size_t interleavedSize = 0;
    std::int64_t dataBytes = 0;
    std::int64_t beyond = 0;
    float largest = 0.0f;
};

} // namespace quorvane::render
