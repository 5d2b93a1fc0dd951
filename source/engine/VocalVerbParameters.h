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

// The algorithms, in parameter order; an index outside plays as the first.
inline constexpr int numAlgorithms = 4;           // 0 Vocal Plate, 1 Chamber, 2 Vocal Hall, 3 Air
inline constexpr std::int32_t defaultAlgorithm = 0;
// The size macro's steps, 1 (smallest) .. numSizeSteps.
inline constexpr int numSizeSteps = 10;
inline constexpr std::int32_t defaultSizeStep = 5;

// The engine's plain parameter record, filled once per block by the processor.
// The member defaults matter: the engine holds them until its first setParameters(),
// and the first preparation starts every smoothed value from them.
struct VocalVerbParameters
{
    float decaySeconds = valueRanges::decaySeconds.defaultValue;
    float predelayMs = valueRanges::predelayMs.defaultValue;
    float tone = valueRanges::tone.defaultValue;
    float focus = valueRanges::focus.defaultValue;
    float mix = valueRanges::mix.defaultValue;
    float lowCutHz = valueRanges::lowCutHz.defaultValue;
    float mudFreqHz = valueRanges::mudFreqHz.defaultValue;
    float mudGainDb = valueRanges::mudGainDb.defaultValue;
    float highCutHz = valueRanges::highCutHz.defaultValue;
    std::int32_t algorithm = defaultAlgorithm;
    std::int32_t macro = defaultSizeStep;
    bool bypass = false;
};

} // namespace quorvane
