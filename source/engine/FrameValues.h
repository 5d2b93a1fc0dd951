#pragma once

#include "Diffuser.h"
#include "ParameterSmoothing.h"

#include <limits>

namespace quorvane
{

// The values the stages take frame by frame for a run, from the glides' rows. While no value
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

    // The values for a run of `count` frames: rows[k] for frame k while the values move, rows[0]
    // for every frame while they hold. Refilled only when one of them moves in this run (a
    // glide is monotonic: equal at both ends of the run, equal throughout) or moved since the
    // last fill.
    void follow (const GlideRow* rows, int count, bool valuesMove, float fs) noexcept
    {
        const auto& last = rows[valuesMove ? count - 1 : 0];
        bool filled = true;
        for (int g : glides)
            filled = filled && rows[0].value[g] == last.value[g] && rows[0].value[g] == filledFrom.value[g];
        if (filled)
            return;
        if (valuesMove)
            for (int k = 0; k < count; ++k)
                fill (k, rows[k], fs);
        else
            for (int k = 0; k < design::maxRunFrames; ++k)
                fill (k, rows[0], fs);
        filledFrom = valuesMove ? unfilled() : rows[0]; // a glide's fill holds for its run only
    }

    // The next run fills the values whatever they are.
    void forget() noexcept { filledFrom = unfilled(); }

private:
    static constexpr int glides[] = { glide::predelaySamples, glide::focus, glide::mix, glide::sizeScale,
                                      glide::modDepthMs, glide::diffusion, glide::earlyLevel };

    void fill (int k, const GlideRow& row, float fs) noexcept
    {
        predelay[k] = row[glide::predelaySamples];
        focus[k] = row[glide::focus];
        mix[k] = row[glide::mix];
        size[k] = row[glide::sizeScale];
        depth[k] = row[glide::modDepthMs] * 0.001f * fs;
        allpassGain[k] = Diffuser::gainFor (row[glide::diffusion]);
        earlyLevel[k] = row[glide::earlyLevel];
    }

    // A row equal to no other (NaN in every lane).
    static GlideRow unfilled() noexcept
    {
        GlideRow r;
        for (auto& v : r.value)
            v = std::numeric_limits<float>::quiet_NaN();
        return r;
    }

    GlideRow filledFrom = unfilled(); // the values every entry holds, when all hold the same
};

} // namespace quorvane
