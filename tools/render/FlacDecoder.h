/*
 * Decodes a FLAC file, read through InputFile, into float blocks by way of libFLAC's stream
 * callbacks. The constructor starts the decoder and reads the metadata, then decodes the whole
 * stream once with counting set, so useFrame only adds block sizes into counted. It then finishes
 * and starts again from byte zero. After that, each read() decodes one frame at a time into
 * pending, scaled to left-justified 32 bits, and converts as many frames as asked. The byte
 * callbacks share position as their cursor over the file, and a read failure is stored in the
 * caller's error code.
 */
#pragma once

// FLAC input through the system's libFLAC (AudioInput's decoder).

#include "AudioFiles.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quorvane::render
{

// FLAC through the system's libFLAC, with the samples scaled to 32 bits and then by 2^-31,
// the same exact scaling as WAV and AIFF. The frames are counted by decoding the stream once
// before the render: the count in the stream information may be missing, or larger than what
// a cut file holds.
class FlacDecoder
{
public:
    FlacDecoder (const InputFile& source, int& firstError) : file (source), error (firstError)
    {
        // A null decoder means FLAC__stream_decoder_new could not allocate one, so this is
        // reported as a memory failure.
        if (decoder == nullptr)
            throw std::bad_alloc();
        start();
        if (channels > 2 || rate <= 0.0)
            checkChannelsAndRate (file.name(), (int) channels, rate);
        counting = true;
        // The count stops at end of stream, on a failed decoding step, or on a read error.
        // noteError only sets damaged, so a bad frame does not end this loop by itself.
        while (FLAC__stream_decoder_get_state (decoder) != FLAC__STREAM_DECODER_END_OF_STREAM
               && FLAC__stream_decoder_process_single (decoder) != 0 && error == 0)
        {
        }
        counting = false;
        // Finishing and starting again moves position back to zero, so the render begins at the
        // first audio frame instead of at the end left by the count.
        FLAC__stream_decoder_finish (decoder);
        start();
    }

    unsigned channels = 0, bitsPerSample = 0;
    double rate = 0.0;
    std::int64_t declared = 0, counted = 0;

    // The next count frames; fewer only at the end of the stream.
    int read (juce::AudioBuffer<float>& into, int count)
    {
        int produced = 0;
        while (produced < count)
        {
            // pendingStart equal to pendingFrames means the last frame is used up. One decoding
            // step may deliver metadata and no audio, leaving pendingFrames at 0, so continue
            // checks again instead of copying.
            if (pendingStart == pendingFrames)
            {
                pendingStart = pendingFrames = 0;
                if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM
                    || FLAC__stream_decoder_process_single (decoder) == 0 || error != 0)
                    break;
                continue;
            }
            const int n = std::min (count - produced, pendingFrames - pendingStart);
            // A buffer channel beyond the file's channels reads the file's last channel, so a mono
            // file fills both sides of a stereo buffer from channel 0.
            for (int ch = 0; ch < into.getNumChannels(); ++ch)
                juce::FloatVectorOperations::convertFixedToFloat (into.getWritePointer (ch, produced),
                                                                 pending[(std::size_t) std::min (ch, (int) channels - 1)].data() + pendingStart,
                                                                 fromLeftJustified, n);
            pendingStart += n;
            produced += n;
        }
        return produced;
    }

private:
    void start()
    {
        position = 0;
        pendingStart = pendingFrames = 0;
        // An empty channels count after the metadata means no STREAMINFO block was seen, and that
        // is treated as damage too.
        if (FLAC__stream_decoder_init_stream (decoder, readBytes, seekTo, tell, length, atEnd, useFrame, useMetadata, noteError, this)
                != FLAC__STREAM_DECODER_INIT_STATUS_OK
            || FLAC__stream_decoder_process_until_end_of_metadata (decoder) == 0 || error != 0 || channels == 0)
            throw Failure ("cannot read " + file.name() + (error != 0 ? ": " + reason (error)
                                                                      : std::string (": the file is damaged: its stream information cannot be decoded")));
    }

    static FlacDecoder& self (void* data) { return *static_cast<FlacDecoder*> (data); }

    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& d = self (data);
        // The request is cut to the bytes left in the file. For example, with a 1000-byte file at
        // position 990, a request for 4096 bytes yields 10; at the end, wanted is 0 and end of
        // stream is reported.
        const auto wanted = (size_t) std::min<std::int64_t> ((std::int64_t) *bytes, std::max<std::int64_t> (0, d.file.size() - d.position));
        if (wanted == 0)
        {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        try
        {
            if (! d.file.readAt (d.position, buffer, wanted))
                return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        catch (const Failure&)
        {
            // The Failure is turned into an errno value, or EIO when errno is 0, and the read is
            // aborted, so that the exception does not propagate through libFLAC.
            d.error = errno != 0 ? errno : EIO;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        d.position += (std::int64_t) wanted;
        *bytes = wanted;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seekTo (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        // A seek past the end is held at the file size, so atEnd then reports true.
        self (data).position = (std::int64_t) std::min<FLAC__uint64> (offset, (FLAC__uint64) self (data).file.size());
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = (FLAC__uint64) self (data).position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* data)
    {
        *bytes = (FLAC__uint64) self (data).file.size();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* data)
    {
        return self (data).position >= self (data).file.size();
    }

    static FLAC__StreamDecoderWriteStatus useFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* data)
    {
        auto& d = self (data);
        const int frames = (int) frame->header.blocksize;
        if (d.counting)
        {
            d.counted += frames;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        // A frame header may give 0 bits and defer to STREAMINFO. A 16-bit sample is scaled by
        // 2^16, so 0x7fff becomes 0x7fff0000, and the clamp keeps the shift within 0..31.
        const unsigned bits = frame->header.bits_per_sample != 0 ? frame->header.bits_per_sample : d.bitsPerSample;
        const auto scale = (std::int64_t) 1 << (32 - std::clamp (bits, 1u, 32u));
        d.pending.resize (d.channels);
        for (unsigned ch = 0; ch < d.channels; ++ch)
        {
            auto& samples = d.pending[ch];
            samples.resize ((std::size_t) frames);
            // The source channel is capped at the frame's own last channel, in case a frame
            // carries fewer channels than STREAMINFO declares.
            const auto* from = buffer[std::min (ch, frame->header.channels - 1)];
            for (int n = 0; n < frames; ++n)
                samples[(std::size_t) n] = (std::int32_t) ((std::int64_t) from[n] * scale);
        }
        d.pendingStart = 0;
        d.pendingFrames = frames;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void useMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        auto& d = self (data);
        const auto& info = metadata->data.stream_info;
        d.channels = info.channels;
        d.bitsPerSample = info.bits_per_sample;
        d.rate = (double) info.sample_rate;
        d.declared = (std::int64_t) info.total_samples;
    }

    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        self (data).damaged = true;
    }

    // Deleted also when the constructor gives up on a damaged stream.
    std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> owner { FLAC__stream_decoder_new(), FLAC__stream_decoder_delete };
    // Declared after owner, so owner already holds the decoder when this pointer is taken from it.
    FLAC__StreamDecoder* decoder = owner.get();
    const InputFile& file;
    // A reference to the caller's code, so a read error met inside a callback is seen by the
    // constructor's loops, by read(), and by the caller.
    int& error;
    std::int64_t position = 0;
    bool counting = false;
public:
    bool damaged = false; // libFLAC met a frame it could not decode
private:
    // One vector per channel holding the last decoded frame; pendingStart is its next unread
    // position, and pendingFrames is its length.
    std::vector<std::vector<std::int32_t>> pending;
    int pendingStart = 0, pendingFrames = 0;
};

} // namespace quorvane::render
