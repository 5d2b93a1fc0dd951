#include "Diffuser.h"

#include "Simd.h"

#include <algorithm>

namespace quorvane
{

void Diffuser::prepare (double sampleRate)
{
    for (int s = 0; s < design::numAllpassStages; ++s)
    {
        auto& stage = stages[(std::size_t) s];
        stage.length = design::allpassLength (sampleRate, s);
        stage.buffer.assign (2 * stage.length, 0.0f); // keeps an allocation of the same size
    }
    reset();
}

void Diffuser::reset() noexcept
{
    for (auto& stage : stages)
    {
        std::fill (stage.buffer.begin(), stage.buffer.end(), 0.0f);
        stage.index = 0;
    }
}

void Diffuser::process (float (*pairs)[2], const float* gain, int count) noexcept
{
    // Each stage takes the whole run before the next (a stage's recursion is its own), and a
    // vector holds whole frames: a stage reads only samples written at least its length (26
    // frames or more, even at 8 kHz) before, never one of the same vector.
    alignas (16) float gainPairs[2 * design::maxRunFrames];
    for (int k = 0; k < count; ++k)
        gainPairs[2 * k] = gainPairs[2 * k + 1] = gain[k];

    for (auto& stage : stages)
    {
        int k = 0;
        while (k < count)
        {
            const int run = (int) std::min ((std::size_t) (count - k), stage.length - stage.index);
            float* slot = stage.buffer.data() + 2 * stage.index;
            float* x = pairs[k];
            const float* g = gainPairs + 2 * k;
            int j = 0;
#if VELL_VECTOR_CODE
            using V = simd::Narrow;
            constexpr int framesPerVector = simd::lanes<V> / 2;
            for (; j + framesPerVector <= run; j += framesPerVector)
            {
                const V in = V::load_unaligned (x + 2 * j);
                const V gj = V::load_unaligned (g + 2 * j);
                const V y = V::load_unaligned (slot + 2 * j) - gj * in;
                (in + gj * y).store_unaligned (slot + 2 * j);
                y.store_unaligned (x + 2 * j);
            }
#endif
            for (; j < run; ++j)
                for (int c = 0; c < 2; ++c)
                {
                    const float in = x[2 * j + c];
                    const float y = slot[2 * j + c] - g[2 * j] * in;
                    slot[2 * j + c] = in + g[2 * j] * y;
                    x[2 * j + c] = y;
                }
            stage.index += (std::size_t) run;
            if (stage.index == stage.length)
                stage.index = 0;
            k += run;
        }
    }
}

} // namespace quorvane
