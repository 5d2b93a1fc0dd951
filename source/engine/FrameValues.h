#pragma once

#include "Diffuser.h"
#include "ParameterSmoothing.h"

#include <algorithm>
#include <limits>

namespace quorvane
{

// The values the stages take frame by frame for a run, from the glides' run. While no value
// moves they hold the settled values, and a run needs no refill.
struct FrameValues
{
    alignas (16) float predelay[design::maxRunFrames];
    alignas (16) float focus[design::maxRunFrames];
    alignas (16) float mix[design::maxRunFrames];
    alignas (16) float size[design::maxRunFrames];
    alignas (16) float depth[design::maxRunFrames]; // samples
    alignas (16) float allpassGain[design::maxRunFrames];
    alignas (16) float earlyLevel[design::maxRunFrames];

    // The values for a run of `count` frames: frame k's while the values move, frame 0's for
    // every frame while they hold. Each value is refilled only when it moves in this run (a
    // glide is monotonic: equal at both ends of the run, equal throughout), frame by frame, or
    // when it stands at another value than the one its entries hold, all at once.
    void follow (const GlideRun& run, int count, bool valuesMove, float fs) noexcept
    {
        for (int i = 0; i < numGlides; ++i)
        {
            const auto g = (glide::Index) glides[i];
            const float* const values = run.value[g];
            const float first = values[0];
            float* const entries = arrayOf (i);
            if (valuesMove && ! run.stands (g) && first != values[count - 1])
            {
                for (int k = 0; k < count; ++k)
                    entries[k] = valueOf (i, values[k], fs);
                filledFrom.value[g] = std::numeric_limits<float>::quiet_NaN(); // holds for this run only
            }
            else if (first != filledFrom.value[g])
            {
                std::fill (entries, entries + design::maxRunFrames, valueOf (i, first, fs));
                filledFrom.value[g] = first;
            }
        }
    }

    // The next run fills the values whatever they are.
    void forget() noexcept { filledFrom = unfilled(); }

private:
    static constexpr int glides[] = { glide::predelaySamples, glide::focus, glide::mix, glide::sizeScale,
                                      glide::modDepthMs, glide::diffusion, glide::earlyLevel };
    static constexpr int numGlides = (int) (sizeof (glides) / sizeof (glides[0]));

    // The entries of glides[i], and what a value of that glide makes of them.
    using Entries = float[design::maxRunFrames];
    static constexpr Entries FrameValues::*arrays[numGlides] = { &FrameValues::predelay, &FrameValues::focus,
                                                                  &FrameValues::mix, &FrameValues::size,
                                                                  &FrameValues::depth, &FrameValues::allpassGain,
                                                                  &FrameValues::earlyLevel };
    float* arrayOf (int i) noexcept { return this->*arrays[i]; }
    static float valueOf (int i, float v, float fs) noexcept
    {
        if (glides[i] == glide::modDepthMs)
            return v * 0.001f * fs;
        if (glides[i] == glide::diffusion)
            return Diffuser::gainFor (v);
        return v;
    }

    // A row equal to no other (NaN in every lane).
    static GlideRow unfilled() noexcept
    {
        GlideRow r;
        for (auto& v : r.value)
            v = std::numeric_limits<float>::quiet_NaN();
        return r;
    }

    GlideRow filledFrom = unfilled(); // per glide: the value every entry holds, when all hold the same
};

} // namespace quorvane
