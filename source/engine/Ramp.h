#pragma once

#include "EngineDesign.h"

namespace quorvane
{

// A coefficient that follows a smoothed setting through a costly function: evaluated only
// at refreshes, for where the setting will be at the next refresh, and reached in equal steps
// frame by frame. At frame j of a ramp interval (0 = the refresh frame) its value is
// start + step * j. Aimed anew in the middle of an interval (the setting's target moved), it
// goes on from where it stands.
struct Ramp
{
    float start = 0.0f;
    float step = 0.0f;
    float aim = 0.0f;

    void snapTo (float v) noexcept
    {
        start = aim = v;
        step = 0.0f;
    }

    // From frame j of the interval, toward `to` at the next refresh.
    void aimAt (float to, int j) noexcept { aimAt (&start, &step, &aim, &to, 1, j); }

    // The same for n ramps kept as arrays of their numbers.
    static void aimAt (float* __restrict start, float* __restrict step, float* __restrict aim,
                       const float* __restrict to, int n, int j) noexcept
    {
        const float frame = (float) j, perFrameLeft = framesLeft (j);
        for (int i = 0; i < n; ++i)
        {
            const float now = j == 0 ? aim[i] : start[i] + step[i] * frame;
            step[i] = (to[i] - now) * perFrameLeft;
            start[i] = now - step[i] * frame;
            aim[i] = to[i];
        }
    }

    static float framesLeft (int j) noexcept { return 1.0f / (float) (design::rampFrames - j); }

    float at (int j) const noexcept { return start + step * (float) j; }
};

} // namespace quorvane
