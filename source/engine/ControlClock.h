#pragma once

#include "EngineDesign.h"

#include <algorithm>

namespace quorvane
{

// The engine's control timing. The smoothed values step every frame; what they drive through
// a costly function is evaluated on a grid that counts frames from the preparation: the ramps
// (the band gains, the high split, the input tone) on frames 0, rampFrames, 2 rampFrames ...,
// "a refresh" below, moving in a straight line in between, so that blocks of a power of two
// frames start on a refresh and run in whole intervals; the wet filters' coefficients on the
// last frame of every refreshFrames (see VocalVerbCore). The clock cuts the audio into runs on
// the ramps' grid and says, for each run, where it starts on the grid and what the stages must
// do at its start, so any split of the audio into calls gives the same samples.
//
// "Holds" is the one word for "nothing the refresh feeds moves": no refreshed value glides
// (glide::isRefreshed; the values taken frame by frame may), no ramp runs and no new target of
// a refreshed value waits. While that holds a refresh would change nothing, and a run may go
// on past it.
class ControlClock
{
public:
    struct Run
    {
        int count;    // frames in the run
        int first;    // the run's first frame, counted from the last refresh
        bool holds;   // the refresh's part holds for the whole run
        bool refresh; // the first frame is a refresh frame
        bool reaim;   // new targets arrived between refreshes: aim the ramps again from `first`
    };

    void reset() noexcept
    {
        position = 0; // the preparation snaps every value, as a refresh would
        newTargets = false;
        heldAtRefresh = true;
    }

    // A refreshed value's target changed: the ramps must be aimed again, at the latest at the
    // next run.
    void targetsMoved() noexcept { newTargets = true; }

    // The clock's part of "holds": the last refresh saw the refreshed values standing still,
    // they have not moved since, and no new target waits.
    bool holds() const noexcept { return heldAtRefresh && ! newTargets; }

    // The next run of at most `remaining` frames. `refreshHolds`: the clock and every stage
    // hold; `valuesMove`: the refreshed values move during this run.
    Run next (int remaining, bool refreshHolds, bool valuesMove) noexcept
    {
        if (refreshHolds)
        {
            // The grid still counts on, through the refreshes that would change nothing.
            const Run run { std::min (remaining, design::maxRunFrames), position, true, false, false };
            position = (position + run.count - 1) % design::rampFrames + 1;
            return run;
        }

        // Otherwise a run ends just before the frame that refreshes, which then starts the next.
        Run run { std::min (remaining, design::rampFrames - position % design::rampFrames), 0, false, false, false };
        if (position == design::rampFrames)
        {
            run.refresh = true;
            heldAtRefresh = ! valuesMove && ! newTargets;
            position = 0;
        }
        else
        {
            run.reaim = newTargets;
        }
        newTargets = false;
        heldAtRefresh = heldAtRefresh && ! valuesMove;
        run.first = position;
        position += run.count;
        return run;
    }

private:
    int position = 0; // the next frame, counted from the last refresh (rampFrames: it refreshes)
    bool newTargets = false;
    bool heldAtRefresh = false;
};

} // namespace quorvane
