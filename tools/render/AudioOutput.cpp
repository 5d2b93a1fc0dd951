// Writing the outputs: WAV written directly with its final sizes, FLAC and AIFF through the
// framework's writers; integer outputs are 24-bit, exact for a signal that came from 16 or
// 24 bits, and any clipping is counted.

#include "AudioFiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorvane::render
{

namespace
{
// A 24-bit sample is a float scaled by 2^23 (see fromLeftJustified for the way in).
constexpr double int24Scale = 8388608.0;
constexpr int int24Largest = 8388607, int24Smallest = -8388608;
} // namespace

OutputFormat outputFormatFor (const std::string& path, bool floatSamples)
{
    if (path == "-")
        return OutputFormat::wav;
    const auto name = juce::String (path).fromLastOccurrenceOf ("/", false, false);
    const auto extension = name.contains (".") ? name.fromLastOccurrenceOf (".", true, false).toLowerCase() : juce::String();
    if (extension == ".wav" || extension == ".wave")
        return OutputFormat::wav;
    if (extension == ".flac" || extension == ".aiff" || extension == ".aif")
    {
        if (floatSamples)
            throw Failure ("--float needs a .wav output: " + std::string (extension == ".flac" ? "FLAC" : "AIFF")
                           + " holds integer samples of at most 24 bits");
        return extension == ".flac" ? OutputFormat::flac : OutputFormat::aiff;
    }
    throw Failure ("cannot tell the output format from the name " + path + ": end it in .wav, .flac or .aiff (or give - for WAV on standard output)");
}

AudioOutput::AudioOutput (PendingFile& target, OutputFormat kind, double sampleRate, int channels, std::int64_t totalFrames,
                          bool floats)
    : file (target), numChannels (channels), rate (sampleRate), floatSamples (floats)
{
    const int bytesPerSample = floats ? 4 : 3;
    const auto audioBytes = (std::uint64_t) totalFrames * (std::uint64_t) (channels * bytesPerSample);
    if (kind == OutputFormat::aiff && audioBytes > 0xffffff00ull)
        throw Failure ("cannot write " + file.name() + ": an AIFF file holds at most 4 GB of audio; write a .wav instead");

    stream = file.createStream();
    if (kind == OutputFormat::wav)
    {
        writeWavHeader (totalFrames);
        file.throwIfFailed();
        return;
    }

    std::unique_ptr<juce::AudioFormat> codec;
    if (kind == OutputFormat::flac)
        codec = std::make_unique<juce::FlacAudioFormat>();
    else
        codec = std::make_unique<juce::AiffAudioFormat>();
    writer.reset (codec->createWriterFor (stream.get(), sampleRate, (unsigned) channels, 24, {}, 0));
    if (writer == nullptr)
        throw Failure ("cannot write " + file.name() + " as " + codec->getFormatName().toStdString() + " at "
                       + juce::String (sampleRate, 0).toStdString() + " Hz");
    stream.release(); // the writer owns it now
    file.throwIfFailed();
}

AudioOutput::~AudioOutput() = default;

// The layout the framework's own WAV writer uses, with the final sizes written up front
// instead of patched in at the end, and a float format chunk that carries its cbSize field
// (18 bytes), which strict readers require of any format but integer PCM.
void AudioOutput::writeWavHeader (std::int64_t totalFrames)
{
    const int bits = floatSamples ? 32 : 24;
    const std::uint64_t bytesPerFrame = (std::uint64_t) (numChannels * bits / 8);
    const std::uint64_t audioBytes = bytesPerFrame * (std::uint64_t) totalFrames;
    const bool rf64 = audioBytes >= 0x100000000ull;
    const int formatExtra = floatSamples ? 2 : 0;
    std::uint64_t riffSize = 4 + 8 + 40 + 8 + audioBytes + (audioBytes & 1) + (8 + 28);
    riffSize += riffSize & 1;

    auto& out = *stream;
    const auto tag = [&] (const char* t) { out.write (t, 4); };
    if (rf64)
    {
        tag ("RF64");
        out.writeInt (-1);
        tag ("WAVE");
        tag ("ds64");
        out.writeInt (28);
        out.writeInt64 ((juce::int64) riffSize);
        out.writeInt64 ((juce::int64) audioBytes);
        out.writeRepeatedByte (0, 12);
    }
    else
    {
        // The padding leaves room for the RF64 header and the extensible format.
        tag ("RIFF");
        out.writeInt ((int) riffSize);
        tag ("WAVE");
        tag ("JUNK");
        out.writeInt (28 + 24 - formatExtra);
        out.writeRepeatedByte (0, (size_t) (28 + 24 - formatExtra));
    }
    tag ("fmt ");
    out.writeInt (rf64 ? 40 : 16 + formatExtra);
    out.writeShort ((short) (std::uint16_t) (rf64 ? 0xfffe : (floatSamples ? 3 : 1)));
    out.writeShort ((short) numChannels);
    out.writeInt ((int) rate);
    out.writeInt ((int) ((double) bytesPerFrame * rate));
    out.writeShort ((short) bytesPerFrame);
    out.writeShort ((short) bits);
    if (! rf64 && formatExtra > 0)
        out.writeShort (0); // cbSize: no extension
    if (rf64)
    {
        out.writeShort (22);
        out.writeShort ((short) bits);
        out.writeInt (0); // no speaker positions, as the framework writes it
        out.writeInt (floatSamples ? 3 : 1);
        out.writeShort (0);
        out.writeShort (0x10);
        const unsigned char guidTail[8] = { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        out.write (guidTail, 8);
    }
    tag ("data");
    out.writeInt (rf64 ? -1 : (int) audioBytes);
    dataBytes = 0;
}

// A sample as a 24-bit integer: scaled by 2^23 and rounded, so that a float that came from a
// 16- or 24-bit sample goes back to exactly that sample; what lies beyond either end is
// clipped to it and counted. NaN, which has no integer, is written as silence.
int AudioOutput::toInt24 (float sample)
{
    const double scaled = std::nearbyint ((double) sample * int24Scale);
    if (scaled > int24Largest || scaled < int24Smallest)
    {
        ++beyond;
        return scaled > 0.0 ? int24Largest : int24Smallest;
    }
    return scaled == scaled ? (int) scaled : 0;
}

void AudioOutput::write (const juce::AudioBuffer<float>& block, int count)
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* samples = block.getReadPointer (ch);
        for (int n = 0; n < count; ++n)
        {
            const float magnitude = std::abs (samples[n]);
            largest = std::max (largest, magnitude);
            if (floatSamples && magnitude > 1.0f)
                ++beyond;
        }
    }

    if (writer != nullptr)
    {
        // 24-bit integers, left-justified in 32 bits as the framework's writers take them.
        leftJustified.resize ((std::size_t) (count * numChannels));
        const int* channels[3] = { leftJustified.data(), leftJustified.data() + count, nullptr };
        for (int ch = 0; ch < numChannels; ++ch)
            for (int n = 0; n < count; ++n)
                leftJustified[(std::size_t) (ch * count + n)] = (int) ((std::uint32_t) toInt24 (block.getSample (ch, n)) << 8);
        const bool written = writer->write (channels, count);
        file.throwIfFailed();
        if (! written)
            throw Failure ("cannot write " + file.name() + ": the encoder failed");
        return;
    }

    const size_t bytesPerSample = floatSamples ? 4 : 3;
    const size_t bytes = (size_t) count * (size_t) numChannels * bytesPerSample;
    if (bytes > interleavedSize)
    {
        interleaved.realloc (bytes);
        interleavedSize = bytes;
    }
    auto* out = reinterpret_cast<unsigned char*> (interleaved.get());
    for (int n = 0; n < count; ++n)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float sample = block.getSample (ch, n);
            if (floatSamples)
            {
                std::uint32_t bitsOfSample;
                std::memcpy (&bitsOfSample, &sample, 4);
                for (int k = 0; k < 4; ++k)
                    *out++ = (unsigned char) (bitsOfSample >> (8 * k));
            }
            else
            {
                const auto value = (std::uint32_t) toInt24 (sample);
                *out++ = (unsigned char) value;
                *out++ = (unsigned char) (value >> 8);
                *out++ = (unsigned char) (value >> 16);
            }
        }
    stream->write (interleaved.get(), bytes);
    dataBytes += (std::int64_t) bytes;
    file.throwIfFailed();
}

void AudioOutput::finish()
{
    if (writer != nullptr)
        writer.reset(); // completes the stream's header and deletes the stream
    else if (stream != nullptr)
    {
        if ((dataBytes & 1) != 0)
            stream->writeByte (0);
        stream.reset();
    }
    file.throwIfFailed();
}

} // namespace quorvane::render
