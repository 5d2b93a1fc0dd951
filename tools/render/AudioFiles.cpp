/*
 * Reads WAV (plain RIFF, RF64 or BW64), AIFF or AIFC and FLAC files into float buffers, and writes
 * WAV, FLAC or AIFF. The AudioInput constructor looks at the first twelve bytes: WAV and AIFF go
 * through walkChunks, whose visitor fills a Layout with channels, rate, sample format and where
 * the audio lies. FLAC builds a FlacDecoder, which decodes the whole stream once to count its
 * frames and then starts over, so its reads go strictly in order. AudioOutput either writes its
 * own WAV header, with every size known up front, or hands 24-bit left-justified integers to a
 * framework writer for FLAC and AIFF; finish pads the data, closes the stream and reports any
 * write failure. Every problem surfaces as a Failure whose text is meant for the user.
 */
#include "AudioFiles.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

namespace vell::render
{

namespace
{
// Integer samples, left-justified in 32 bits, become floats by a power of two, and back: a
// 16- or 24-bit sample is exactly representable as a float, so a render that leaves the
// signal alone (mix 0, bypass) gives back the very integers it read.
constexpr float fromLeftJustified = 1.0f / 2147483648.0f;
// 2^23 maps a float in -1..1 onto the 24-bit range; for example 0.5 becomes 4194304. The two
// limits are the largest and smallest 24-bit two's-complement values.
constexpr double int24Scale = 8388608.0;
constexpr int int24Largest = 8388607, int24Smallest = -8388608;

// Each reader builds its value one byte at a time, so the result does not depend on the machine's
// byte order or on alignment; le64 joins two le32 halves, the low half first.
std::uint32_t le32 (const unsigned char* p) { return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24; }
std::uint16_t le16 (const unsigned char* p) { return (std::uint16_t) (p[0] | p[1] << 8); }
std::uint64_t le64 (const unsigned char* p) { return (std::uint64_t) le32 (p) | (std::uint64_t) le32 (p + 4) << 32; }
std::uint32_t be32 (const unsigned char* p) { return (std::uint32_t) p[0] << 24 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 8 | (std::uint32_t) p[3]; }
std::uint16_t be16 (const unsigned char* p) { return (std::uint16_t) (p[0] << 8 | p[1]); }
// Compares exactly four bytes, so every tag passed in must be four characters long, including the
// trailing space of "fmt ".
bool is (const unsigned char* p, const char* tag) { return std::memcmp (p, tag, 4) == 0; }

// Used for chunk ids in error messages: any byte outside printable ASCII becomes '?', so a damaged
// file cannot put control characters into the text the user sees.
std::string printable (const unsigned char* p)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += (p[i] >= 32 && p[i] < 127) ? (char) p[i] : '?';
    return s;
}

using Header = AudioInput::Layout;

const char* supportedWav = "(Vell reads PCM of 8, 16, 24 or 32 bits and 32-bit float)";
const char* supportedAiff = "(Vell reads PCM of 8, 16, 24 or 32 bits and 32-bit float)";

// Names the encodings most likely to be met; any other tag is shown in hex, so tag 0x1234 gives
// "encoding 0x1234".
std::string wavEncodingName (unsigned tag)
{
    switch (tag)
    {
        case 0x0002: return "Microsoft ADPCM";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG";
        case 0x0055: return "MP3";
        case 0x674f: case 0x6750: case 0x6751: case 0x676f: case 0x6770: case 0x6771: return "Ogg Vorbis";
        default: break;
    }
    char text[32];
    std::snprintf (text, sizeof text, "encoding 0x%04x", tag);
    return text;
}

// Called for WAV, AIFF and FLAC alike. No channels counts as damage; more than two is a limit of
// this program. The range test is written as a negation so that a NaN rate fails it as well.
void checkChannelsAndRate (const std::string& path, int channels, double rate)
{
    if (channels < 1)
        throw Failure ("cannot read " + path + ": the file is damaged: it declares no channels");
    if (channels > 2)
        throw Failure (path + " has " + std::to_string (channels) + " channels; only mono and stereo are supported");
    if (! (rate >= lowestSampleRate && rate <= highestSampleRate))
    {
        char hertz[64];
        std::snprintf (hertz, sizeof hertz, "%.0f", rate);
        throw Failure ("cannot read " + path + ": its sample rate, " + hertz + " Hz, is outside the 8000..192000 Hz that Vell supports");
    }
}

// False for a negative position or a read past the end, so the pad-byte test in walkChunks never
// throws near the end of the file.
bool looksLikeChunkId (const InputFile& file, std::int64_t position)
{
    unsigned char id[4];
    if (position < 0 || ! file.readAt (position, id, 4))
        return false;
    return std::all_of (id, id + 4, [] (unsigned char c) { return c >= 32 && c < 127; });
}

// Walks the chunks up to the end the file declares or the end of the file, whichever comes
// first: every chunk but the audio data must lie within the file. The audio data may be cut
// short (a recording that was interrupted); it is then the last thing read. A chunk of odd
// length is followed by a pad byte; writers that leave it out are common, so when the padded
// position holds no chunk name and the unpadded one does, the unpadded one is taken.
template <typename Visit>
void walkChunks (const InputFile& file, std::int64_t start, std::int64_t declaredEnd, bool bigEndian, const char* audioChunk,
                 Visit&& visit)
{
    // A declared end larger than the file is cut to the file's size, and a chunk is only read when
    // its whole 8-byte header fits before that end.
    const std::int64_t end = std::min (file.size(), declaredEnd);
    std::int64_t position = start;
    for (int count = 0; position + 8 <= end; ++count)
    {
        // Each chunk moves the walk forward by at least 8 bytes, so the loop always ends; the cap
        // only stops a file made of a huge number of empty chunks from being walked all the way to
        // its end.
        if (count > 100000)
            throw Failure ("cannot read " + file.name() + ": the file is damaged: too many chunks");
        unsigned char head[8];
        file.readAt (position, head, 8);
        // The 32-bit length is widened to 64 bits, so adding it to positions or comparing it with
        // what is left cannot wrap.
        const std::uint64_t length = bigEndian ? be32 (head + 4) : le32 (head + 4);
        const std::int64_t body = position + 8;
        // Measured to the real end of the file, not the declared one, so a chunk may still be
        // accepted when the header's own size is too small.
        const auto left = (std::uint64_t) (file.size() - body);
        const bool audio = is (head, audioChunk);
        // Only the audio chunk may claim more bytes than the file holds; it is cut short later,
        // when AudioInput divides the available bytes into frames.
        if (! audio && length > left)
            throw Failure ("cannot read " + file.name() + ": the file is damaged: its '" + printable (head)
                           + "' chunk runs past the end of the file");
        // The visitor returns how many body bytes the chunk takes up. A value that reaches the end
        // of the file ends the walk, which is how a truncated audio chunk becomes the last thing
        // read.
        const std::uint64_t used = visit (head, body, length);
        if (used >= left)
            return;
        position = body + (std::int64_t) used;
        // Example: a 3-byte chunk whose body starts at 20 ends at 23. If byte 24 starts a readable
        // id, or byte 23 does not, the walk moves on to 24; it stays at 23 only when 24 looks like
        // garbage and 23 reads like a chunk name.
        if ((used & 1) != 0 && (looksLikeChunkId (file, position + 1) || ! looksLikeChunkId (file, position)))
            ++position;
    }
}

Header inspectWav (const InputFile& file, const unsigned char* first)
{
    const auto& path = file.name();
    Header h;
    // The caller passes only RIFF, RF64 or BW64 here, so anything other than RIFF is one of the
    // two 64-bit forms.
    const bool rf64 = ! is (first, "RIFF"); // RF64 and BW64: the sizes are in the ds64 chunk
    std::uint64_t ds64Data = 0;
    const auto riffSize = le32 (first + 4);
    // A RIFF size of 0 (or one too small to hold the WAVE tag) is a header never finished.
    const bool riffUnfinished = ! rf64 && riffSize < 4;
    // The RIFF size counts from byte 8, so a size of 36 gives an end of 44. RF64 keeps its real
    // size in ds64, and an unfinished header's size means nothing, so both of these use the file's
    // length.
    const std::int64_t declaredEnd = rf64 || riffUnfinished ? file.size() : 8 + (std::int64_t) riffSize;
    bool haveFormat = false, haveData = false;

    // The walk begins right after "WAVE", at byte 12; the max keeps the end from falling before
    // that start.
    walkChunks (file, 12, std::max (declaredEnd, (std::int64_t) 12), false, "data",
                [&] (const unsigned char* id, std::int64_t body, std::uint64_t length) -> std::uint64_t
    {
        // The 64-bit data size sits at offset 8 of the 28-byte ds64 body; the other fields are not
        // used.
        if (is (id, "ds64") && rf64 && length >= 28)
        {
            unsigned char d[28];
            file.readAt (body, d, 28);
            ds64Data = le64 (d + 8);
        }
        else if (is (id, "fmt "))
        {
            if (length < 16)
                throw Failure ("cannot read " + path + ": the file is damaged: its format chunk is too short");
            // Zero-filled and read up to at most 40 bytes, so a 16- or 18-byte chunk leaves the
            // extensible fields at zero instead of holding whatever came after it.
            unsigned char f[40] {};
            file.readAt (body, f, (size_t) std::min<std::uint64_t> (length, 40));
            unsigned tag = le16 (f);
            h.channels = le16 (f + 2);
            h.rate = (double) le32 (f + 4);
            h.bits = le16 (f + 14);
            if (tag == 0xfffe)
            {
                if (length < 40)
                    throw Failure ("cannot read " + path + ": the file is damaged: its extensible format chunk is too short");
                tag = le16 (f + 24); // the sub-format's first field is the plain format tag
            }
            std::string encoding;
            // Tag 1 is integer PCM and tag 3 is IEEE float; every other tag is named and rejected
            // by the code below.
            if (tag == 1)
            {
                if (h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
                    encoding = std::to_string (h.bits) + "-bit PCM";
            }
            else if (tag == 3)
            {
                if (h.bits != 32)
                    encoding = std::to_string (h.bits) + "-bit float";
            }
            else
                encoding = wavEncodingName (tag);
            // An empty string means the format is supported; otherwise the message names it, so
            // 12-bit integers give "12-bit PCM WAV is not supported".
            if (! encoding.empty())
                throw Failure ("cannot read " + path + ": " + encoding + " WAV is not supported " + supportedWav);
            checkChannelsAndRate (path, h.channels, h.rate);
            h.floatSamples = tag == 3;
            h.unsignedBytes = h.bits == 8;
            // Reached only after the checks above, so bits is 8, 16, 24 or 32 and there are one or
            // two channels: the result is never zero, and later code divides by it. Stereo 24-bit
            // gives 6.
            h.bytesPerFrame = h.channels * h.bits / 8;
            haveFormat = true;
        }
        else if (is (id, "data"))
        {
            // The frame size from the format chunk is needed before the audio length can be turned
            // into frames.
            if (! haveFormat)
                throw Failure ("cannot read " + path + ": the file is damaged: its audio data comes before its format");
            h.dataStart = body;
            // In RF64 the data chunk's own 32-bit size is a placeholder, so the ds64 value is used
            // whenever it is non-zero.
            h.dataBytes = (rf64 && ds64Data > 0) ? ds64Data : length;
            const auto toEnd = (std::uint64_t) (file.size() - body);
            // An unfinished RIFF size, or a data size of 0 with bytes after it, means the audio
            // runs to the end of the file; declaredFrames then stays 0.
            if (riffUnfinished || (h.dataBytes == 0 && toEnd > 0))
            {
                // A streaming recorder writes the sizes only when it stops: the audio runs to the end.
                h.unfinished = true;
                h.dataBytes = toEnd;
            }
            else
                h.declaredFrames = h.dataBytes / (std::uint64_t) h.bytesPerFrame;
            haveData = true;
            // Returns the audio size, not the chunk's 32-bit length, so in RF64 the walk steps
            // over the real audio; a size that reaches the end of the file ends the walk.
            return h.dataBytes;
        }
        return length;
    });

    if (! haveFormat)
        throw Failure ("cannot read " + path + ": the file is damaged: it has no format chunk");
    if (! haveData)
        throw Failure ("cannot read " + path + ": the file is damaged: it has no audio data chunk");
    return h;
}

// The 80-bit extended float of an AIFF's sample rate.
double extendedToDouble (const unsigned char* p)
{
    // 15 bits of exponent biased by 16383, then a 64-bit mantissa with an explicit integer bit.
    // For 44100 Hz the exponent is 15 and the mantissa is 44100 × 2^48, so ldexp with 15 − 63 =
    // −48 returns exactly 44100.
    const int exponent = ((p[0] & 0x7f) << 8 | p[1]) - 16383;
    std::uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = mantissa << 8 | p[i];
    // An absurd exponent gives 0, which checkChannelsAndRate then rejects as an unsupported rate
    // instead of letting ldexp overflow.
    if (exponent < -1000 || exponent > 1000)
        return 0.0;
    const double value = std::ldexp ((double) mantissa, exponent - 63);
    return (p[0] & 0x80) ? -value : value;
}

Header inspectAiff (const InputFile& file, const unsigned char* first)
{
    const auto& path = file.name();
    Header h;
    // AIFF samples are big-endian; only the AIFC kind "sowt" changes this below.
    h.bigEndian = true;
    const bool compressedKind = is (first + 8, "AIFC");
    bool haveFormat = false, haveData = false;

    // The FORM size counts from byte 8, just like RIFF; an end before byte 12 is raised to 12.
    walkChunks (file, 12, std::max ((std::int64_t) 8 + be32 (first + 4), (std::int64_t) 12), true, "SSND",
                [&] (const unsigned char* id, std::int64_t body, std::uint64_t length) -> std::uint64_t
    {
        if (is (id, "COMM"))
        {
            if (length < 18)
                throw Failure ("cannot read " + path + ": the file is damaged: its COMM chunk is too short");
            // 18 bytes of the COMM chunk plus AIFC's four-byte compression kind; in plain AIFF
            // that kind stays zero and is never looked at.
            unsigned char c[22] {};
            file.readAt (body, c, (size_t) std::min<std::uint64_t> (length, 22));
            h.channels = be16 (c);
            h.declaredFrames = be32 (c + 2);
            h.bits = be16 (c + 6);
            h.rate = extendedToDouble (c + 8);
            std::string encoding;
            // Only AIFC carries a compression kind, and an AIFC COMM chunk too short to hold one
            // is read as uncompressed big-endian PCM.
            if (compressedKind && length >= 22)
            {
                const unsigned char* kind = c + 18;
                if (is (kind, "fl32") || is (kind, "FL32"))
                {
                    h.floatSamples = true;
                    if (h.bits != 32)
                        encoding = std::to_string (h.bits) + "-bit float";
                }
                else if (is (kind, "fl64") || is (kind, "FL64")) encoding = "64-bit float";
                else if (is (kind, "ulaw") || is (kind, "ULAW")) encoding = "mu-law";
                else if (is (kind, "alaw") || is (kind, "ALAW")) encoding = "A-law";
                else if (is (kind, "ima4")) encoding = "IMA ADPCM";
                else if (is (kind, "MAC3") || is (kind, "MAC6")) encoding = "MACE";
                else if (is (kind, "sowt")) h.bigEndian = false;
                else if (! is (kind, "NONE") && ! is (kind, "twos"))
                    encoding = "compression '" + printable (kind) + "'";
            }
            // Also checks fl32 files that passed above, since they have 32 bits.
            if (encoding.empty() && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
                encoding = std::to_string (h.bits) + "-bit PCM";
            if (! encoding.empty())
                throw Failure ("cannot read " + path + ": " + encoding + " AIFF is not supported " + supportedAiff);
            checkChannelsAndRate (path, h.channels, h.rate);
            h.bytesPerFrame = h.channels * h.bits / 8;
            haveFormat = true;
        }
        else if (is (id, "SSND"))
        {
            // The SSND body begins with a 4-byte offset and a 4-byte block size; the samples start
            // that offset after these 8 bytes.
            unsigned char s[4] {};
            if (length < 8 || ! file.readAt (body, s, 4))
                throw Failure ("cannot read " + path + ": the file is damaged: its SSND chunk is too short");
            const std::uint64_t offset = be32 (s);
            h.dataStart = body + 8 + (std::int64_t) offset;
            // Example: a length of 1008 with an offset of 0 leaves 1000 bytes of audio. An offset
            // that swallows the whole body leaves 0, which AudioInput reports as holding no
            // frames.
            h.dataBytes = length - 8 > offset ? length - 8 - offset : 0;
            haveData = true;
        }
        // SSND is the audio chunk, so its length may run past the file; walkChunks then stops,
        // because the length reaches the end.
        return length;
    });

    if (! haveFormat)
        throw Failure ("cannot read " + path + ": the file is damaged: it has no COMM chunk");
    if (! haveData)
        throw Failure ("cannot read " + path + ": the file is damaged: it has no SSND chunk");
    return h;
}

// The length of an ID3v2 tag at the start of a file, which some taggers put before a FLAC
// stream's "fLaC"; 0 when there is none.
std::int64_t id3v2Length (const unsigned char* first)
{
    // The size is four bytes of seven bits each; a set top bit in any of them means this is not a
    // valid tag, and 0 is returned.
    if (! (first[0] == 'I' && first[1] == 'D' && first[2] == '3') || ((first[6] | first[7] | first[8] | first[9]) & 0x80) != 0)
        return 0;
    // Example: size bytes 00 00 02 01 give 2 << 7 | 1 = 257, so the tag takes 10 + 257 = 267
    // bytes, or 277 with the footer flag set.
    const std::int64_t size = (std::int64_t) first[6] << 21 | first[7] << 14 | first[8] << 7 | first[9];
    return 10 + size + ((first[5] & 0x10) != 0 ? 10 : 0); // a footer, when flagged, is ten more bytes
}

} // namespace

// FLAC through the system's libFLAC, with the samples scaled to 32 bits and then by 2^-31,
// the same exact scaling as WAV and AIFF. The frames are counted by decoding the stream once
// before the render: the count in the stream information may be missing, or larger than what
// a cut file holds.
class FlacDecoder
{
public:
    // error refers to the caller's int, which readBytes sets, so a read failure stays visible to
    // AudioInput after the decoder reports it.
    FlacDecoder (const InputFile& source, int& firstError) : file (source), error (firstError)
    {
        if (decoder == nullptr)
            throw std::bad_alloc();
        start();
        // Checked early only when clearly bad, so an unsupported file is refused before the whole
        // stream is decoded; AudioInput repeats the full check.
        if (channels > 2 || rate <= 0.0)
            checkChannelsAndRate (file.name(), (int) channels, rate);
        // With counting set, useFrame only adds up frame sizes and converts nothing.
        counting = true;
        // Decodes frame by frame until the end of the stream, a decoder failure, or a read error;
        // the body is empty because all the work happens in the callbacks.
        while (FLAC__stream_decoder_get_state (decoder) != FLAC__STREAM_DECODER_END_OF_STREAM
               && FLAC__stream_decoder_process_single (decoder) != 0 && error == 0)
        {
        }
        counting = false;
        FLAC__stream_decoder_finish (decoder);
        // Restarting at the beginning means the first read gets the first frame, which is why
        // AudioInput::read can ignore its position for FLAC.
        start();
    }

    // Filled from STREAMINFO by useMetadata, except counted, which the counting pass fills in.
    unsigned channels = 0, bitsPerSample = 0;
    double rate = 0.0;
    std::int64_t declared = 0, counted = 0;

    // The next count frames; fewer only at the end of the stream.
    int read (juce::AudioBuffer<float>& into, int count)
    {
        int produced = 0;
        while (produced < count)
        {
            if (pendingStart == pendingFrames)
            {
                pendingStart = pendingFrames = 0;
                if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM
                    || FLAC__stream_decoder_process_single (decoder) == 0 || error != 0)
                    break;
                // Loops back instead of copying, because a single decode step may deliver metadata
                // and no audio, leaving pending empty.
                continue;
            }
            const int n = std::min (count - produced, pendingFrames - pendingStart);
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
    // Called twice by the constructor, with this object as the callbacks' client data. It throws
    // when initialisation or the metadata read fails, a read error was noted, or no STREAMINFO set
    // the channel count.
    void start()
    {
        position = 0;
        pendingStart = pendingFrames = 0;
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
        // Asks for no more than is left from the current position; nothing left is reported to
        // libFLAC as the end of the stream.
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
            // The exception is turned into an error code here so that it never passes through
            // libFLAC's C code; AudioInput turns the code back into a message.
            d.error = errno != 0 ? errno : EIO;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        d.position += (std::int64_t) wanted;
        *bytes = wanted;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seekTo (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        // A seek past the end lands at the end, where atEnd reports true.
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
        // blocksize is the number of frames in this frame, per channel.
        const int frames = (int) frame->header.blocksize;
        if (d.counting)
        {
            d.counted += frames;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        const unsigned bits = frame->header.bits_per_sample != 0 ? frame->header.bits_per_sample : d.bitsPerSample;
        // Shifts each sample into the top bits of 32: for 16 bits the scale is 65536, so sample 1
        // becomes 65536 and, times 2^-31, 2^-15. The clamp keeps the shift between 0 and 31.
        const auto scale = (std::int64_t) 1 << (32 - std::clamp (bits, 1u, 32u));
        d.pending.resize (d.channels);
        for (unsigned ch = 0; ch < d.channels; ++ch)
        {
            auto& samples = d.pending[ch];
            samples.resize ((std::size_t) frames);
            // A frame with fewer channels than the stream information repeats its last channel.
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
        // Only the stream information is used; other metadata blocks are ignored.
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
        // libFLAC keeps going after an error; the flag only picks the message when a read later
        // comes up short.
        self (data).damaged = true;
    }

    // Deleted also when the constructor gives up on a damaged stream.
    std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> owner { FLAC__stream_decoder_new(), FLAC__stream_decoder_delete };
    // Initialised from owner, so owner must be declared before it, as it is.
    FLAC__StreamDecoder* decoder = owner.get();
    const InputFile& file;
    int& error;
    std::int64_t position = 0;
    bool counting = false;
public:
    bool damaged = false; // libFLAC met a frame it could not decode
private:
    // One vector per channel holding the last decoded frame, already left-justified; frames from
    // pendingStart to pendingFrames have not been read yet.
    std::vector<std::vector<std::int32_t>> pending;
    int pendingStart = 0, pendingFrames = 0;
};

//==============================================================================
AudioInput::AudioInput (const std::string& path) : source (path)
{
    if (source.size() == 0)
        throw Failure ("cannot read " + path + ": the file is empty");
    unsigned char first[12] {};
    // whole is false when twelve bytes cannot be read; first is zero-filled, so only the four-byte
    // FLAC test below can then match.
    const bool whole = source.readAt (0, first, sizeof first);
    unsigned char afterTag[4] {};
    const auto tagLength = whole ? id3v2Length (first) : 0;
    // A file tagged in front is taken as FLAC only when "fLaC" sits exactly at the end of the tag.
    const bool taggedFlac = tagLength > 0 && source.readAt (tagLength, afterTag, 4) && is (afterTag, "fLaC");

    if (whole && (is (first, "RIFF") || is (first, "RF64") || is (first, "BW64")) && is (first + 8, "WAVE"))
        format = inspectWav (source, first);
    else if (whole && is (first, "FORM") && (is (first + 8, "AIFF") || is (first + 8, "AIFC")))
        format = inspectAiff (source, first);
    else if ((source.size() >= 4 && is (first, "fLaC")) || taggedFlac)
    {
        // libFLAC skips an ID3v2 tag in front of the stream by itself.
        flac = std::make_unique<FlacDecoder> (source, readError);
        // The FLAC path returns early: format stays default, and read uses the decoder instead.
        numChannels = (int) flac->channels;
        rate = flac->rate;
        checkChannelsAndRate (path, numChannels, rate);
        declared = flac->declared;
        held = flac->counted;
        if (held <= 0)
            throw Failure ("cannot read " + path + ": it holds no audio frames");
        return;
    }
    else
        throw Failure ("cannot read " + path + ": it is not a WAV, AIFF or FLAC file (by its content, whatever its name)");

    numChannels = format.channels;
    rate = format.rate;
    // held is whichever is smaller, the declared audio or the bytes actually there, in whole
    // frames: 600000 declared bytes with 300003 available and 4 bytes per frame give 75000 frames.
    const auto available = (std::uint64_t) std::max<std::int64_t> (0, source.size() - format.dataStart);
    const auto perFrame = (std::uint64_t) format.bytesPerFrame;
    constexpr auto largest = (std::uint64_t) std::numeric_limits<std::int64_t>::max();
    held = (std::int64_t) (std::min (format.dataBytes, available) / perFrame);
    // The declared count is kept apart from held, limited only so it fits a signed 64-bit value.
    declared = (std::int64_t) std::min (format.declaredFrames, largest);
    if (format.unfinished)
        notice = path + " has a header that was never finished (it declares no audio length, as a recorder that was stopped "
                        "leaves it); reading its audio to the end of the file, " + std::to_string (held) + " frames";
    if (held <= 0)
        throw Failure ("cannot read " + path + ": it holds no audio frames");
}

AudioInput::~AudioInput() = default;

void AudioInput::read (juce::AudioBuffer<float>& into, int count, std::int64_t position)
{
    if (flac != nullptr)
    {
        // Read in order, from the start: position is where the decoder already is.
        if (flac->read (into, count) != count || readError != 0)
            throw Failure ("cannot read " + source.name() + ": "
                           + (readError != 0 ? reason (readError)
                              : flac->damaged ? std::string ("the file is damaged: a FLAC frame cannot be decoded")
                                              : std::string ("the file changed while it was read")));
        return;
    }

    // raw grows to the largest block requested and is then reused, so reads of the same size
    // allocate nothing.
    const auto bytes = (std::size_t) count * (std::size_t) format.bytesPerFrame;
    if (raw.size() < bytes)
        raw.resize (bytes);
    const auto got = source.readUpTo (format.dataStart + position * format.bytesPerFrame, raw.data(), bytes);
    if (got < bytes)
    {
        // Another program truncated the file while it was rendered: what is missing comes out as
        // silence, and the user is told how much.
        std::memset (raw.data() + got, 0, bytes - got);
        if (! cutWarned)
        {
            cutWarned = true;
            // Frames the file holds now, measured from its current size and kept between 0 and
            // held for the message.
            const auto left = std::clamp<std::int64_t> ((source.currentSize() - format.dataStart) / format.bytesPerFrame, 0, held);
            std::cerr << "vell-render: warning: " << source.name() << " was cut short while it was read: it now holds " << left
                      << " of the " << held << " frames it held at the start (" << juce::String ((double) left / rate, 2) << " of "
                      << juce::String ((double) held / rate, 2) << " s); the rest is rendered as silence\n";
        }
    }

    // Integers are scaled by a power of two, so that a 16- or 24-bit sample is exactly the float.
    const int bytesPerSample = format.bits / 8;
    // Used only for 8-bit unsigned samples: 2^(1−8) = 1/128, so byte 0 becomes −1 and 255 becomes
    // 127/128.
    const float scale = std::ldexp (1.0f, 1 - format.bits);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* to = into.getWritePointer (ch);
        const unsigned char* p = raw.data() + ch * bytesPerSample;
        for (int n = 0; n < count; ++n, p += format.bytesPerFrame)
        {
            std::uint32_t word = 0;
            // Builds the sample with its least significant byte in the low bits whatever the
            // file's order: big-endian 24-bit bytes 12 34 56 give 0x123456.
            for (int k = 0; k < bytesPerSample; ++k)
                word |= (std::uint32_t) p[format.bigEndian ? bytesPerSample - 1 - k : k] << (8 * k);
            if (format.floatSamples)
            {
                float value;
                std::memcpy (&value, &word, 4);
                // Non-finite floats are passed through unchanged and only counted.
                notFinite += std::isfinite (value) ? 0 : 1;
                to[n] = value;
            }
            else if (format.unsignedBytes)
                to[n] = (float) ((int) word - 128) * scale;
            else
                to[n] = (float) (std::int32_t) (word << (32 - format.bits)) * fromLeftJustified;
        }
    }
}

//==============================================================================
OutputFormat outputFormatFor (const std::string& path, bool floatSamples)
{
    if (path == "-")
        return OutputFormat::wav;
    // Only the text after the last '/' is searched, so a dot in a directory name is not taken for
    // an extension.
    const auto name = juce::String (path).fromLastOccurrenceOf ("/", false, false);
    const auto extension = name.contains (".") ? name.fromLastOccurrenceOf (".", true, false).toLowerCase() : juce::String();
    if (extension == ".wav" || extension == ".wave")
        return OutputFormat::wav;
    if (extension == ".flac" || extension == ".aiff" || extension == ".aif")
    {
        // Only WAV is written as float; FLAC and AIFF always get 24-bit integers.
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
    // Matches the sample sizes the writers use: 32-bit float or 24-bit integer.
    const int bytesPerSample = floats ? 4 : 3;
    const auto audioBytes = (std::uint64_t) totalFrames * (std::uint64_t) (channels * bytesPerSample);
    // The size is known before anything is written, so an AIFF too large for its 32-bit sizes is
    // refused before the file is created.
    if (kind == OutputFormat::aiff && audioBytes > 0xffffff00ull)
        throw Failure ("cannot write " + file.name() + ": an AIFF file holds at most 4 GB of audio; write a .wav instead");

    stream = file.createStream();
    if (kind == OutputFormat::wav)
    {
        // The WAV header carries the final sizes, so totalFrames must equal the frames later given
        // to write.
        writeWavHeader (totalFrames);
        file.throwIfFailed();
        return;
    }

    std::unique_ptr<juce::AudioFormat> codec;
    if (kind == OutputFormat::flac)
        codec = std::make_unique<juce::FlacAudioFormat>();
    else
        codec = std::make_unique<juce::AiffAudioFormat>();
    // The stream is released only after the writer exists, so when createWriterFor returns null
    // the stream is still owned here.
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
    // Audio of 4 GiB or more no longer fits a 32-bit size, so RF64 with a ds64 chunk is written
    // instead.
    const bool rf64 = audioBytes >= 0x100000000ull;
    const int formatExtra = floatSamples ? 2 : 0;
    // Both layouts put the audio at byte 104: RF64 uses ds64 with 28 bytes and a 40-byte format
    // chunk, while RIFF uses a JUNK chunk of the same total size plus a 16- or 18-byte format
    // chunk.
    std::uint64_t riffSize = 4 + 8 + 40 + 8 + audioBytes + (audioBytes & 1) + (8 + 28);
    riffSize += riffSize & 1;

    auto& out = *stream;
    const auto tag = [&] (const char* t) { out.write (t, 4); };
    if (rf64)
    {
        tag ("RF64");
        // RF64 stores −1 here; the real sizes are in ds64.
        out.writeInt (-1);
        tag ("WAVE");
        tag ("ds64");
        out.writeInt (28);
        out.writeInt64 ((juce::int64) riffSize);
        out.writeInt64 ((juce::int64) audioBytes);
        // The rest of the 28-byte ds64 body after the two sizes, left zero.
        out.writeRepeatedByte (0, 12);
    }
    else
    {
        // The padding leaves room for the RF64 header and the extensible format.
        tag ("RIFF");
        out.writeInt ((int) riffSize);
        tag ("WAVE");
        tag ("JUNK");
        // The float format chunk is 2 bytes longer, so JUNK is 2 bytes shorter and the audio still
        // starts at 104.
        out.writeInt (28 + 24 - formatExtra);
        out.writeRepeatedByte (0, (size_t) (28 + 24 - formatExtra));
    }
    tag ("fmt ");
    // 40 for the extensible form, 18 for float with its cbSize, 16 for integer PCM.
    out.writeInt (rf64 ? 40 : 16 + formatExtra);
    out.writeShort ((short) (std::uint16_t) (rf64 ? 0xfffe : (floatSamples ? 3 : 1)));
    out.writeShort ((short) numChannels);
    out.writeInt ((int) rate);
    // Byte rate is frame size times rate: stereo 24-bit at 48000 Hz gives 6 × 48000 = 288000.
    out.writeInt ((int) ((double) bytesPerFrame * rate));
    out.writeShort ((short) bytesPerFrame);
    out.writeShort ((short) bits);
    if (! rf64 && formatExtra > 0)
        out.writeShort (0); // cbSize: no extension
    if (rf64)
    {
        // Size of the extension, then the number of valid bits, equal to the container size.
        out.writeShort (22);
        out.writeShort ((short) bits);
        out.writeInt (0); // no speaker positions, as the framework writes it
        // The sub-format begins with the plain format tag, which inspectWav reads back at offset
        // 24; the bytes after it are constant.
        out.writeInt (floatSamples ? 3 : 1);
        out.writeShort (0);
        out.writeShort (0x10);
        const unsigned char guidTail[8] = { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        out.write (guidTail, 8);
    }
    tag ("data");
    out.writeInt (rf64 ? -1 : (int) audioBytes);
    // Counts the audio bytes write puts out, so finish knows whether a pad byte is needed.
    dataBytes = 0;
}

// A sample as a 24-bit integer: scaled by 2^23 and rounded, so that a float that came from a
// 16- or 24-bit sample goes back to exactly that sample; what lies beyond either end is
// clipped to it and counted. NaN, which has no integer, is written as silence.
int AudioOutput::toInt24 (float sample)
{
    // Rounds to nearest, so 0.5 becomes 4194304, while 1.0 becomes 8388608, one past the largest
    // value, and is clipped and counted.
    const double scaled = std::nearbyint ((double) sample * int24Scale);
    if (scaled > int24Largest || scaled < int24Smallest)
    {
        ++beyond;
        return scaled > 0.0 ? int24Largest : int24Smallest;
    }
    // NaN fails both range tests above, so it only ever reaches this line, where it compares
    // unequal to itself.
    return scaled == scaled ? (int) scaled : 0;
}

void AudioOutput::write (const juce::AudioBuffer<float>& block, int count)
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* samples = block.getReadPointer (ch);
        for (int n = 0; n < count; ++n)
        {
            // The peak is tracked for every format; here beyond only counts float output, since
            // integer output counts its clipping in toInt24.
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
        // Checked before the writer's result, so a failure of the file itself gives its own
        // message instead of the generic one.
        file.throwIfFailed();
        if (! written)
            throw Failure ("cannot write " + file.name() + ": the encoder failed");
        return;
    }

    const size_t bytesPerSample = floatSamples ? 4 : 3;
    const size_t bytes = (size_t) count * (size_t) numChannels * bytesPerSample;
    // The interleaving buffer only ever grows, and only when a larger block arrives.
    if (bytes > interleavedSize)
    {
        interleaved.realloc (bytes);
        interleavedSize = bytes;
    }
    auto* out = reinterpret_cast<unsigned char*> (interleaved.get());
    // Interleaved frame by frame, each sample little-endian, as WAV stores it.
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
                // Three bytes keep the low 24 bits of the two's-complement value, which holds
                // negative samples too.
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
        // An odd amount of audio gets a pad byte; the RIFF size written in the header already
        // counts it.
        if ((dataBytes & 1) != 0)
            stream->writeByte (0);
        stream.reset();
    }
    file.throwIfFailed();
}

} // namespace vell::render
