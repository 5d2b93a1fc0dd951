#pragma once

#include <cstdint>

namespace quorvane
{

// The range of one engine value and where it starts, in the engine's own units.
struct ValueRange
{
    float min;
    float max;
    float defaultValue;

    // Any float into the range; NaN gives the lower end.
    constexpr float limit (float v) const noexcept { return v > min ? (v < max ? v : max) : min; }
};

// Every user value the engine takes: seconds, milliseconds, fractions 0..1, hertz, decibels.
// Everything else (the processor's parameter table, the engine's limits, the reference
// engine) reads the ranges and defaults from here.
namespace valueRanges
{
inline constexpr ValueRange decaySeconds { 0.35f, 9.0f, 2.2f };
inline constexpr ValueRange predelayMs { 0.0f, 180.0f, 38.0f };
inline constexpr ValueRange tone { 0.0f, 1.0f, 0.55f };
inline constexpr ValueRange focus { 0.0f, 1.0f, 0.38f };
inline constexpr ValueRange mix { 0.0f, 1.0f, 1.0f };
inline constexpr ValueRange lowCutHz { 40.0f, 400.0f, 120.0f };
inline constexpr ValueRange mudFreqHz { 150.0f, 1200.0f, 350.0f };
inline constexpr ValueRange mudGainDb { -9.0f, 0.0f, -3.0f };
inline constexpr ValueRange highCutHz { 3000.0f, 20000.0f, 12000.0f };
} // namespace valueRanges

// The algorithms, in parameter order; an index outside plays as the first (see limited()).
inline constexpr int numAlgorithms = 4;           // 0 Vocal Plate, 1 Chamber, 2 Vocal Hall, 3 Air
inline constexpr std::int32_t defaultAlgorithm = 0;
// The size macro's steps, 1 (smallest) .. numMacroSteps.
inline constexpr int numMacroSteps = 10;
inline constexpr std::int32_t defaultMacroStep = 5;

// The engine's plain parameter record, filled once per block by the processor.
// The defaults matter: the engine holds them until its first setParameters(), and the first
// preparation starts every smoothed value from them. Each continuous value starts at its
// range's default (see continuousValues below).
struct VocalVerbParameters
{
    float decaySeconds;
    float predelayMs;
    float tone;
    float focus;
    float mix;
    float lowCutHz;
    float mudFreqHz;
    float mudGainDb;
    float highCutHz;
    std::int32_t algorithm = defaultAlgorithm;
    std::int32_t macro = defaultMacroStep;
    bool bypass = false;

    VocalVerbParameters() noexcept;
};

// Each continuous value of the record with its range, in the host's parameter order: the one
// place where a value meets its range. The record's defaults, the engine's limits and the
// processor's parameter table read it.
struct ContinuousValue
{
    float VocalVerbParameters::*field;
    ValueRange range;
};
inline constexpr ContinuousValue continuousValues[] = {
    { &VocalVerbParameters::decaySeconds, valueRanges::decaySeconds },
    { &VocalVerbParameters::predelayMs, valueRanges::predelayMs },
    { &VocalVerbParameters::tone, valueRanges::tone },
    { &VocalVerbParameters::focus, valueRanges::focus },
    { &VocalVerbParameters::mix, valueRanges::mix },
    { &VocalVerbParameters::lowCutHz, valueRanges::lowCutHz },
    { &VocalVerbParameters::mudFreqHz, valueRanges::mudFreqHz },
    { &VocalVerbParameters::mudGainDb, valueRanges::mudGainDb },
    { &VocalVerbParameters::highCutHz, valueRanges::highCutHz },
};

inline VocalVerbParameters::VocalVerbParameters() noexcept
{
    for (const auto& v : continuousValues)
        this->*v.field = v.range.defaultValue;
}

// The record as the engine plays it: every continuous value limited to its range, the size
// step to its steps, and an unknown algorithm as the first. Everything after the engine's
// setParameters() takes these as given.
inline VocalVerbParameters limited (VocalVerbParameters p) noexcept
{
    for (const auto& v : continuousValues)
        p.*v.field = v.range.limit (p.*v.field);
    p.macro = p.macro < 1 ? 1 : (p.macro > numMacroSteps ? numMacroSteps : p.macro);
    if (p.algorithm < 0 || p.algorithm >= numAlgorithms)
        p.algorithm = 0;
    return p;
}

} // namespace quorvane
