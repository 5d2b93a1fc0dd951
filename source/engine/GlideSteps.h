#pragma once

#include "ParameterSmoothing.h"
#include "Simd.h"

namespace quorvane
{

// The frame-by-frame steps of a run's stepped values (glide::stepsFrameByFrame), all of them
// at once as the lanes of a batch of vectors: the smoothing's one-pole step, rounding and all.
// ParameterSmoothing::beginRun fills it and takes the run's first frame; next() takes the
// frame after, until the run's last (calls beyond it take nothing). The frames go into the
// smoothing's rows, which endRun copies into the run.
class GlideSteps
{
public:
    void next() noexcept
    {
        if (frame < count)
            take();
    }

private:
    friend class ParameterSmoothing;
    using V = simd::Narrow;
    static constexpr int width = simd::lanes<V>;
    static constexpr int vectors = glide::steppedBatch / width;
    static_assert (vectors * width == glide::steppedBatch);

    void take() noexcept
    {
        for (int v = 0; v < vectors; ++v)
        {
            value[v] = value[v] + (target[v] - value[v]) * step;
            simd::store (out[frame] + v * width, value[v]);
        }
        ++frame;
    }

    V value[vectors], target[vectors], step;
    float (*out)[glide::steppedBatch];
    int frame, count;
};

} // namespace quorvane
