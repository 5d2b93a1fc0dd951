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
        stage.buffer.assign (2 * stage.length); // keeps an allocation of the same size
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

namespace
{
// One all-pass step for a vector's worth of interleaved samples, in place: y = slot - g x is
// the output, x + g y goes into the delay. Written once for the vector and for the samples
// that do not fill one.
template <class V>
VELL_ALWAYS_INLINE void allpass (float* x, const float* g, float* slot) noexcept
{
    const V in = simd::loadUnaligned<V> (x), gain = simd::loadUnaligned<V> (g);
    const V y = simd::loadUnaligned<V> (slot) - gain * in;
    simd::storeUnaligned (slot, in + gain * y);
    simd::storeUnaligned (x, y);
}
} // namespace

void Diffuser::process (float (*pairs)[2], const float* gain, int count) noexcept
{
    // Each stage takes the whole run before the next (a stage's recursion is its own), and a
    // vector holds whole frames: a stage reads only samples written at least its length (26
    // frames or more, even at 8 kHz) before, never one of the same vector.
    using V = simd::Narrow;
    constexpr int perVector = simd::lanes<V>;
    alignas (16) float gainPairs[2 * design::maxRunFrames];
    for (int k = 0; k < count; ++k)
        gainPairs[2 * k] = gainPairs[2 * k + 1] = gain[k];

    for (auto& stage : stages)
    {
        int k = 0;
        while (k < count)
        {
            // Up to the end of the stage's buffer, as interleaved left/right samples.
            const int run = (int) std::min ((std::size_t) (count - k), stage.length - stage.index);
            float* slot = stage.buffer.data() + 2 * stage.index;
            float* x = pairs[k];
            const float* g = gainPairs + 2 * k;
            int i = 0;
            for (; i + perVector <= 2 * run; i += perVector)
                allpass<V> (x + i, g + i, slot + i);
            for (; i < 2 * run; ++i)
                allpass<float> (x + i, g + i, slot + i);
            stage.index += (std::size_t) run;
            if (stage.index == stage.length)
                stage.index = 0;
            k += run;
        }
    }
}

} // namespace quorvane
