#pragma once

#include <cstdint>

namespace quorvane
{

// The engine's plain parameter record, filled once per block by the processor.
// Units are the engine's own: seconds, milliseconds, fractions 0..1, hertz and decibels.
// The member defaults matter: the engine holds them until its first setParameters(),
// and the first preparation starts every smoothed value from them.
struct VocalVerbParameters
{
    float decaySeconds = 2.2f;
    float predelayMs = 38.0f;
    float tone = 0.55f;
    float focus = 0.38f;
    float mix = 1.0f;
    float lowCutHz = 120.0f;
    float mudFreqHz = 350.0f;
    float mudGainDb = -3.0f;
    float highCutHz = 12000.0f;
    std::int32_t algorithm = 0; // 0 Vocal Plate, 1 Chamber, 2 Vocal Hall, 3 Air
    std::int32_t macro = 5;     // size step 1..10
    bool bypass = false;
};

} // namespace quorvane
