#pragma once

// Audio files built byte by byte, for tests that hand a reader what a damaged, unfinished or
// unusual file holds: WAV and AIFF headers with chosen fields, and the fields themselves.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::test
{

// Little-endian fields for hand-made headers.
inline std::string u16 (unsigned v) { return { (char) (v & 0xff), (char) ((v >> 8) & 0xff) }; }
inline std::string u32 (std::uint32_t v) { return u16 (v & 0xffff) + u16 (v >> 16); }
inline std::string b16 (unsigned v) { return { (char) ((v >> 8) & 0xff), (char) (v & 0xff) }; }
inline std::string b32 (std::uint32_t v) { return b16 (v >> 16) + b16 (v & 0xffff); }

// A WAV header with the given format fields, declaring declaredBytes of audio, followed by
// heldBytes of a quiet ramp. before: chunks placed ahead of the format chunk.
inline std::string wav (unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits, std::uint32_t declaredBytes,
                 std::uint32_t heldBytes, const std::string& before = {})
{
    const unsigned align = channels * bits / 8;
    std::string fmt = "fmt " + u32 (16) + u16 (tag) + u16 (channels) + u32 (rate) + u32 (rate * align) + u16 (align) + u16 (bits);
    std::string data (heldBytes, '\0');
    for (std::uint32_t i = 0; i < heldBytes; ++i)
        data[i] = (char) ((i * 7) & 0x0f);
    const std::string body = "WAVE" + before + fmt + "data" + u32 (declaredBytes) + data;
    return "RIFF" + u32 ((std::uint32_t) body.size()) + body;
}

// A 16- or 24-bit PCM WAV (or float, tag 3, 32 bits) holding the given interleaved samples.
inline std::string wavOf (unsigned tag, unsigned channels, unsigned bits, const std::vector<std::int32_t>& samples)
{
    std::string data;
    for (auto v : samples)
        for (unsigned k = 0; k < bits / 8; ++k)
            data += (char) (((std::uint32_t) v >> (8 * k)) & 0xff);
    const unsigned align = channels * bits / 8;
    const std::string body = "WAVE" + ("fmt " + u32 (16) + u16 (tag) + u16 (channels) + u32 (48000) + u32 (48000 * align) + u16 (align)
                                       + u16 (bits)) + "data" + u32 ((std::uint32_t) data.size()) + data;
    return "RIFF" + u32 ((std::uint32_t) body.size()) + body;
}

// A 16-bit mono AIFF whose COMM chunk declares declaredFrames and whose SSND chunk holds
// heldFrames, its length declaring declaredFrames (as far as 32 bits go).
inline std::string aiff (std::uint32_t declaredFrames, std::uint32_t heldFrames)
{
    const std::string rate = std::string ("\x40\x0e\xbb\x80\0\0\0\0\0\0", 10);
    const std::string comm = "COMM" + b32 (18) + b16 (1) + b32 (declaredFrames) + b16 (16) + rate;
    const auto soundBytes = (std::uint32_t) std::min<std::uint64_t> (8 + 2 * (std::uint64_t) declaredFrames, 0xffffff00u);
    const std::string ssnd = "SSND" + b32 (soundBytes) + b32 (0) + b32 (0) + std::string (2 * (std::size_t) heldFrames, '\1');
    const std::string body = "AIFF" + comm + ssnd;
    return "FORM" + b32 ((std::uint32_t) (4 + comm.size() + 8) + soundBytes) + body;
}

// An AIFF-C header with a compression type.
inline std::string aifc (const std::string& compression, unsigned bits)
{
    // 48000 Hz as an 80-bit extended float.
    const std::string rate = std::string ("\x40\x0e\xbb\x80\0\0\0\0\0\0", 10);
    const std::string comm = "COMM" + b32 (24) + b16 (1) + b32 (100) + b16 (bits) + rate + compression + std::string (2, '\0');
    const std::string ssnd = "SSND" + b32 (8 + 200) + b32 (0) + b32 (0) + std::string (200, '\1');
    const std::string body = "AIFC" + comm + ssnd;
    return "FORM" + b32 ((std::uint32_t) body.size()) + body;
}

} // namespace quorvane::test
