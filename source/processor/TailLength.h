#pragma once

// How long the reverb goes on sounding after its input stops: what the plug-in tells hosts
// (so that they keep calling it after the last note, and render exports long enough) and
// what vell-render appends to a file unless told otherwise.

namespace quorvane
{

// The decay time is the time to fall by 60 dB, so 1.2 times it is a fall of 72 dB; the
// pre-delay holds the whole reverb back, and a margin covers its build-up before the decay.
inline constexpr double tailDecayFactor = 1.2;
inline constexpr double tailMarginSeconds = 0.4;

constexpr double tailLengthSeconds (double decaySeconds, double predelayMs) noexcept
{
    return decaySeconds * tailDecayFactor + predelayMs * 0.001 + tailMarginSeconds;
}

} // namespace quorvane
