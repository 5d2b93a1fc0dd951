// Reading the inputs: WAV, AIFF and FLAC files told by their content, their headers checked
// before anything is rendered, and their samples decoded exactly.

#include "AudioFiles.h"
#include "FlacDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

namespace quorvane::render
{

namespace
{
// Each reader assembles one field from a fixed number of bytes at p and checks no bounds, so
// callers pass buffers long enough for it; for example, the little-endian bytes 44 AC 00 00 give
// 44100 through le32.
std::uint32_t le32 (const unsigned char* p) { return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24; }
std::uint16_t le16 (const unsigned char* p) { return (std::uint16_t) (p[0] | p[1] << 8); }
std::uint64_t le64 (const unsigned char* p) { return (std::uint64_t) le32 (p) | (std::uint64_t) le32 (p + 4) << 32; }
std::uint32_t be32 (const unsigned char* p) { return (std::uint32_t) p[0] << 24 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 8 | (std::uint32_t) p[3]; }
std::uint16_t be16 (const unsigned char* p) { return (std::uint16_t) (p[0] << 8 | p[1]); }
// Compares exactly four bytes, so every tag passed must have four characters; that is why the
// format chunk's name is written "fmt " with its trailing space.
bool is (const unsigned char* p, const char* tag) { return std::memcmp (p, tag, 4) == 0; }

// Shows a four-byte chunk or compression name in an error message, with any byte outside printable
// ASCII replaced by '?', so a damaged name cannot put control bytes into the error stream.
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

// Names the compressed WAV encodings that are commonly met so that the refusal says what the file
// holds; any other tag is shown in hexadecimal, so tag 0x1234 becomes "encoding 0x1234".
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


// True only when four bytes can be read at position and all of them are printable ASCII;
// walkChunks uses this to tell whether a pad byte follows a chunk of odd length.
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
    // Each step needs the 8-byte chunk header to lie before end, so trailing bytes fewer than 8
    // are ignored.
    const std::int64_t end = std::min (file.size(), declaredEnd);
    std::int64_t position = start;
    for (int count = 0; position + 8 <= end; ++count)
    {
        // After 100001 chunks the walk gives up with an error, so that a file made of endless tiny
        // chunks cannot keep it reading.
        if (count > 100000)
            throw Failure ("cannot read " + file.name() + ": the file is damaged: too many chunks");
        unsigned char head[8];
        file.readAt (position, head, 8);
        const std::uint64_t length = bigEndian ? be32 (head + 4) : le32 (head + 4);
        const std::int64_t body = position + 8;
        // Room is measured from the real file size, not from the declared end, so a non-audio
        // chunk may run past what the header declares, but never past the last byte of the file.
        const auto left = (std::uint64_t) (file.size() - body);
        const bool audio = is (head, audioChunk);
        if (! audio && length > left)
            throw Failure ("cannot read " + file.name() + ": the file is damaged: its '" + printable (head)
                           + "' chunk runs past the end of the file");
        // visit returns how many bytes the chunk takes up: usually its declared length, but for
        // WAV audio it is the ds64 size or the size up to the end, so the walk steps over the real
        // audio.
        const std::uint64_t used = visit (head, body, length);
        // A chunk that reaches the end of the file leaves room for nothing after it, and this is
        // how audio data that was cut short becomes the last chunk read.
        if (used >= left)
            return;
        position = body + (std::int64_t) used;
        // For a 13-byte chunk whose body starts at 100, the next chunk is looked for at 114. It is
        // looked for at 113 only when 113 looks like a chunk name and 114 does not.
        if ((used & 1) != 0 && (looksLikeChunkId (file, position + 1) || ! looksLikeChunkId (file, position)))
            ++position;
    }
}

Header inspectWav (const InputFile& file, const unsigned char* first)
{
    const auto& path = file.name();
    Header h;
    // The caller passes only RIFF, RF64 or BW64 here, so anything other than RIFF is one of the
    // two 64-bit kinds.
    const bool rf64 = ! is (first, "RIFF"); // RF64 and BW64: the sizes are in the ds64 chunk
    std::uint64_t ds64Data = 0;
    const auto riffSize = le32 (first + 4);
    // A RIFF size of 0 (or one too small to hold the WAVE tag) is a header never finished.
    const bool riffUnfinished = ! rf64 && riffSize < 4;
    // The RIFF size counts the bytes after its own 8-byte header, so a size of 36 makes the file
    // end at 44; for RF64 the 32-bit size is not used, and the walk runs to the end of the file.
    const std::int64_t declaredEnd = rf64 || riffUnfinished ? file.size() : 8 + (std::int64_t) riffSize;
    bool haveFormat = false, haveData = false;

    // The walk starts at 12, after the RIFF id, its size and the WAVE tag; the std::max keeps the
    // end from falling before that start.
    walkChunks (file, 12, std::max (declaredEnd, (std::int64_t) 12), false, "data",
                [&] (const unsigned char* id, std::int64_t body, std::uint64_t length) -> std::uint64_t
    {
        if (is (id, "ds64") && rf64 && length >= 28)
        {
            unsigned char d[28];
            file.readAt (body, d, 28);
            // In ds64 the 64-bit RIFF size comes first, at offset 0, and the 64-bit data size at
            // offset 8; a chunk of at least 28 bytes holds both.
            ds64Data = le64 (d + 8);
        }
        else if (is (id, "fmt "))
        {
            if (length < 16)
                throw Failure ("cannot read " + path + ": the file is damaged: its format chunk is too short");
            // The buffer starts zeroed and at most 40 bytes are read into it, so any field past
            // the chunk's length reads as zero.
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
                // The extensible format's sub-format field sits at offset 24 of the chunk; its
                // first two bytes hold the plain tag, where 1 is PCM and 3 is float.
                tag = le16 (f + 24); // the sub-format's first field is the plain format tag
            }
            std::string encoding;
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
            if (! encoding.empty())
                throw Failure ("cannot read " + path + ": " + encoding + " WAV is not supported " + supportedWav);
            // Channels and rate are checked only after the encoding, so a file with an unsupported
            // encoding is reported for its encoding first.
            checkChannelsAndRate (path, h.channels, h.rate);
            h.floatSamples = tag == 3;
            h.unsignedBytes = h.bits == 8;
            // The frame size is derived from channels and bits, so a stereo 24-bit file takes 2 *
            // 24 / 8 = 6 bytes per frame.
            h.bytesPerFrame = h.channels * h.bits / 8;
            haveFormat = true;
        }
        else if (is (id, "data"))
        {
            // The audio cannot be measured in frames until the format chunk has been read, so a
            // file that puts its data chunk first is refused.
            if (! haveFormat)
                throw Failure ("cannot read " + path + ": the file is damaged: its audio data comes before its format");
            h.dataStart = body;
            h.dataBytes = (rf64 && ds64Data > 0) ? ds64Data : length;
            const auto toEnd = (std::uint64_t) (file.size() - body);
            // The sizes count as unwritten when the RIFF size is unfinished, or when the data
            // chunk declares 0 bytes yet bytes follow it; in that case declaredFrames stays 0,
            // which means "not declared".
            if (riffUnfinished || (h.dataBytes == 0 && toEnd > 0))
            {
                // A streaming recorder writes the sizes only when it stops: the audio runs to the end.
                h.unfinished = true;
                h.dataBytes = toEnd;
            }
            else
                h.declaredFrames = h.dataBytes / (std::uint64_t) h.bytesPerFrame;
            haveData = true;
            // The real data size is returned, not the 32-bit length, so the walk moves past the
            // audio by its actual size; for an unfinished header this reaches the end and stops
            // the walk.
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
    // The 80-bit value holds a sign bit, a 15-bit exponent biased by 16383 and a 64-bit mantissa
    // with an explicit integer bit. For example, 40 0E AC 44 followed by six zero bytes gives
    // exponent 15 and mantissa 44100 * 2^48, so the ldexp by 15 - 63 returns 44100.
    const int exponent = ((p[0] & 0x7f) << 8 | p[1]) - 16383;
    std::uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = mantissa << 8 | p[i];
    // An exponent outside this range yields 0, which checkChannelsAndRate then refuses as a sample
    // rate.
    if (exponent < -1000 || exponent > 1000)
        return 0.0;
    const double value = std::ldexp ((double) mantissa, exponent - 63);
    return (p[0] & 0x80) ? -value : value;
}

Header inspectAiff (const InputFile& file, const unsigned char* first)
{
    const auto& path = file.name();
    Header h;
    h.bigEndian = true;
    // Only an AIFC file carries a compression type after the 18 standard COMM bytes.
    const bool compressedKind = is (first + 8, "AIFC");
    bool haveFormat = false, haveData = false;

    // As with RIFF, the FORM size counts the bytes after the 8-byte header.
    walkChunks (file, 12, std::max ((std::int64_t) 8 + be32 (first + 4), (std::int64_t) 12), true, "SSND",
                [&] (const unsigned char* id, std::int64_t body, std::uint64_t length) -> std::uint64_t
    {
        if (is (id, "COMM"))
        {
            if (length < 18)
                throw Failure ("cannot read " + path + ": the file is damaged: its COMM chunk is too short");
            unsigned char c[22] {};
            file.readAt (body, c, (size_t) std::min<std::uint64_t> (length, 22));
            h.channels = be16 (c);
            h.declaredFrames = be32 (c + 2);
            h.bits = be16 (c + 6);
            h.rate = extendedToDouble (c + 8);
            std::string encoding;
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
            unsigned char s[4] {};
            if (length < 8 || ! file.readAt (body, s, 4))
                throw Failure ("cannot read " + path + ": the file is damaged: its SSND chunk is too short");
            // The SSND body starts with a 4-byte offset and a 4-byte block size, and the samples
            // begin offset bytes after those 8. For example, length 1008 with offset 0 gives 1000
            // bytes of audio, while an offset of 1000 or more gives 0 bytes.
            const std::uint64_t offset = be32 (s);
            h.dataStart = body + 8 + (std::int64_t) offset;
            h.dataBytes = length - 8 > offset ? length - 8 - offset : 0;
            haveData = true;
        }
        // The declared length is returned, so an SSND chunk cut short reaches the end of the file
        // and ends the walk.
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
    // An ID3v2 header is "ID3", a 2-byte version and a flags byte at 5, then a size at bytes 6..9
    // of 7 bits each; a set high bit in any size byte means the bytes are not a tag.
    if (! (first[0] == 'I' && first[1] == 'D' && first[2] == '3') || ((first[6] | first[7] | first[8] | first[9]) & 0x80) != 0)
        return 0;
    // For size bytes 00 00 02 01 this gives 2 << 7 | 1 = 257, so the tag takes 267 bytes, or 277
    // with a footer.
    const std::int64_t size = (std::int64_t) first[6] << 21 | first[7] << 14 | first[8] << 7 | first[9];
    return 10 + size + ((first[5] & 0x10) != 0 ? 10 : 0); // a footer, when flagged, is ten more bytes
}

} // namespace

void checkChannelsAndRate (const std::string& path, int channels, double rate)
{
    if (channels < 1)
        throw Failure ("cannot read " + path + ": the file is damaged: it declares no channels");
    if (channels > 2)
        throw Failure (path + " has " + std::to_string (channels) + " channels; only mono and stereo are supported");
    // Written as a negation so that a NaN rate fails the test as well.
    if (! (rate >= lowestSampleRate && rate <= highestSampleRate))
    {
        char hertz[64], rates[64];
        std::snprintf (hertz, sizeof hertz, "%.0f", rate);
        std::snprintf (rates, sizeof rates, "%.0f..%.0f", lowestSampleRate, highestSampleRate);
        throw Failure ("cannot read " + path + ": its sample rate, " + hertz + " Hz, is outside the " + rates + " Hz that Vell supports");
    }
}

AudioInput::AudioInput (const std::string& path) : source (path)
{
    if (source.size() == 0)
        throw Failure ("cannot read " + path + ": the file is empty");
    unsigned char first[12] {};
    // whole is false for a file shorter than 12 bytes; then only a FLAC signature in the first
    // four bytes can match.
    const bool whole = source.readAt (0, first, sizeof first);
    unsigned char afterTag[4] {};
    const auto tagLength = whole ? id3v2Length (first) : 0;
    const bool taggedFlac = tagLength > 0 && source.readAt (tagLength, afterTag, 4) && is (afterTag, "fLaC");

    if (whole && (is (first, "RIFF") || is (first, "RF64") || is (first, "BW64")) && is (first + 8, "WAVE"))
        format = inspectWav (source, first);
    else if (whole && is (first, "FORM") && (is (first + 8, "AIFF") || is (first + 8, "AIFC")))
        format = inspectAiff (source, first);
    else if ((source.size() >= 4 && is (first, "fLaC")) || taggedFlac)
    {
        // libFLAC skips an ID3v2 tag in front of the stream by itself.
        flac = std::make_unique<FlacDecoder> (source, readError);
        // The FLAC branch returns early, so format keeps its defaults; read() tells the two kinds
        // apart by flac alone.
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
    // When the audio starts past the end of the file (for instance an AIFF offset that is too
    // large), nothing is available, held becomes 0 and the file is refused.
    const auto available = (std::uint64_t) std::max<std::int64_t> (0, source.size() - format.dataStart);
    const auto perFrame = (std::uint64_t) format.bytesPerFrame;
    constexpr auto largest = (std::uint64_t) std::numeric_limits<std::int64_t>::max();
    // For 6-byte frames, 600000 declared bytes with 300003 present give 50000 frames; the trailing
    // partial frame is dropped.
    held = (std::int64_t) (std::min (format.dataBytes, available) / perFrame);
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
    // The FLAC decoder ignores position, so its blocks must be read in order from frame 0, one
    // call after another.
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

    // raw grows to the largest block requested and is reused for every later call.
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
            // This counts the frames the file holds now, clamped to 0..held, for the warning; the
            // warning is printed only once per input.
            const auto left = std::clamp<std::int64_t> ((source.currentSize() - format.dataStart) / format.bytesPerFrame, 0, held);
            std::cerr << "vell-render: warning: " << source.name() << " was cut short while it was read: it now holds " << left
                      << " of the " << held << " frames it held at the start (" << juce::String ((double) left / rate, 2) << " of "
                      << juce::String ((double) held / rate, 2) << " s); the rest is rendered as silence\n";
        }
    }

    // Integers are scaled by a power of two, so that a 16- or 24-bit sample is exactly the float.
    const int bytesPerSample = format.bits / 8;
    // Used only for unsigned 8-bit samples, where it is 2^-7: byte 0 reads as -1.0 and byte 255 as
    // 127/128.
    const float scale = std::ldexp (1.0f, 1 - format.bits);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* to = into.getWritePointer (ch);
        const unsigned char* p = raw.data() + ch * bytesPerSample;
        for (int n = 0; n < count; ++n, p += format.bytesPerFrame)
        {
            // The sample's bytes are gathered into word lowest byte first; for a big-endian file
            // they are taken in reverse order.
            std::uint32_t word = 0;
            for (int k = 0; k < bytesPerSample; ++k)
                word |= (std::uint32_t) p[format.bigEndian ? bytesPerSample - 1 - k : k] << (8 * k);
            if (format.floatSamples)
            {
                float value;
                // Only 32-bit float gets here, since the headers refuse any other float size, so
                // the four bytes fill the float exactly.
                std::memcpy (&value, &word, 4);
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

} // namespace quorvane::render
