#pragma once

#include "EngineDesign.h"

namespace quorvane
{

// A coefficient that follows a smoothed setting through a costly function: evaluated only
// at refreshes, for where the setting will be at the next refresh, and reached in equal steps
// frame by frame. At frame j of a refresh interval (0 = the refresh frame) its value is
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
    void aimAt (float to, int j) noexcept { aimAt (start, step, aim, to, j, framesLeft (j)); }

    // The same for ramps kept as separate numbers (as in arrays of them), with
    // perFrameLeft = framesLeft (j) worked out once for all of them.
    static float framesLeft (int j) noexcept { return 1.0f / (float) (design::refreshFrames - j); }
    static void aimAt (float& start, float& step, float& aim, float to, int j, float perFrameLeft) noexcept
    {
        const float now = j == 0 ? aim : start + step * (float) j;
        step = (to - now) * perFrameLeft;
        start = now - step * (float) j;
        aim = to;
    }

    float at (int j) const noexcept { return start + step * (float) j; }
};

} // namespace quorvane
