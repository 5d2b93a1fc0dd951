#pragma once

#include "DelayMemory.h"
#include "EngineDesign.h"

#include <array>
#include <cstddef>

namespace quorvane
{

// Four Schroeder all-passes per channel, (z^-N - g) / (1 - g z^-N), in series. The two
// channels' stages have equal delays, so each stage keeps its channels as left/right pairs
// and runs them side by side.
class Diffuser
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    // Diffuses a run of left/right pairs in place; gain[k] is frame k's all-pass coefficient.
    void process (float (*pairs)[2], const float* gain, int count) noexcept;

    std::size_t stageLength (int stage) const noexcept { return stages[(std::size_t) stage].length; }

    // The all-pass coefficient for a diffusion amount.
    static float gainFor (float diffusion) noexcept
    {
        return design::allpassGainBase + design::allpassGainSpan * diffusion;
    }

private:
    struct Stage
    {
        DelayMemory buffer; // left/right pairs; the delay is the whole length
        std::size_t length = 0;
        std::size_t index = 0;
    };
    std::array<Stage, design::numAllpassStages> stages;
};

} // namespace quorvane
