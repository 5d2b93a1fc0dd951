/*
 * Glides each engine parameter from its current value toward a target set by setTargets, and hands
 * the values over frame by frame in runs. Closed lanes follow a closed form, base + distance ×
 * leftAfter[n], re-anchored every design::rampFrames frames. Stepped lanes are advanced one frame
 * at a time by GlideSteps chains. A caller runs either advance, or beginRun, then the remaining
 * steps, then endRun. The `moving` bit mask is shared by all three. Lanes that stand through a run
 * hold a value in frame 0 only, so readers must test run.stands before reading later frames.
 */
#include "ParameterSmoothing.h"

#include "EngineMath.h"
#include "GlideSteps.h"
#include "Simd.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorvane
{

void ParameterSmoothing::prepare (double sampleRate) noexcept
{
    fs = (float) design::limitRate (sampleRate);
    step = math::onePoleStep (design::smoothingSeconds, fs);
    // leftAfter[n] is the share of the distance still left after n one-pole steps, (1 − step)^n,
    // so leftAfter[0] = 1. The table ends at rampFrames, which is why ahead() and glideClosed()
    // never index past it.
    for (int n = 0; n <= design::rampFrames; ++n)
        leftAfter[n] = (float) std::pow (1.0 - (double) step, (double) n);
}

GlideRow ParameterSmoothing::ahead (const GlideRow& from, int frames) const noexcept
{
    // `frames` must be in 0..rampFrames. With from = 1, goal = 0 and left = 0.25, each lane comes
    // out at 0.25.
    const float left = leftAfter[frames];
    GlideRow r;
    for (int i = 0; i < 16; ++i)
        r.value[i] = goal.value[i] + (from.value[i] - goal.value[i]) * left;
    return r;
}

design::Voicing ParameterSmoothing::voicingFor (int algorithm, int macroStep) noexcept
{
    using namespace design;
    const auto& v = voicingTable[algorithm];
    const int s = macroStep;

    const bool grows = s >= voicingPivotStep;
    // r is 0 at the pivot step, rises to 1 at numMacroSteps, and falls to −1 at step 1.
    const float r = grows ? (float) (s - voicingPivotStep) / (float) (numMacroSteps - voicingPivotStep)
                          : (float) (s - voicingPivotStep) / (float) (voicingPivotStep - 1);
    const auto& slope = grows ? growSlopes : shrinkSlopes;
    const auto within = [] (float x, float lo, float hi) { return std::min (std::max (x, lo), hi); };
    // Level, depth and size scale by (1 + slope × r), while diffusion adds slope × r. Each result
    // is then clamped to the voicing limits.
    return { within (v.earlyLevel * (1.0f + slope.earlyLevel * r), voicingMin.earlyLevel, voicingMax.earlyLevel),
             within (v.modDepthMs * (1.0f + slope.modDepthMs * r), voicingMin.modDepthMs, voicingMax.modDepthMs),
             within (v.diffusion + slope.diffusion * r, voicingMin.diffusion, voicingMax.diffusion),
             within (v.sizeScale * (1.0f + slope.sizeScale * r), voicingMin.sizeScale, voicingMax.sizeScale) };
}

bool ParameterSmoothing::setTargets (const VocalVerbParameters& p) noexcept
{
    using namespace glide;
    const GlideRow before = goal;
    auto& t = goal.value;
    t[decay] = p.decaySeconds;
    // This is stored in samples, not milliseconds: at 48000 Hz, 20 ms gives 960.
    t[predelaySamples] = fs * (p.predelayMs * 0.001f);
    t[tone] = p.tone;
    t[focus] = p.focus;
    t[mix] = p.mix;
    t[lowCutHz] = p.lowCutHz;
    t[mudFreqHz] = p.mudFreqHz;
    t[mudGainDb] = p.mudGainDb;
    t[highCutHz] = p.highCutHz;
    const auto v = voicingFor (p.algorithm, p.macro);
    t[sizeScale] = v.sizeScale;
    t[diffusion] = v.diffusion;
    t[modDepthMs] = v.modDepthMs;
    t[earlyLevel] = v.earlyLevel;

    // This sets one bit per lane whose target differs from the previous goal.
    Lanes changed = 0;
    for (int g = 0; g < count; ++g)
        changed |= before.value[g] != goal.value[g] ? 1u << g : 0u;
    moving |= changed & steppedLanes;
    // A closed lane's new goal invalidates every closed lane's base/distance pair, because all of
    // them share sinceAnchor. So all of them are re-anchored from the current values.
    if ((changed & closedLanes) != 0)
        anchorClosed (now);
    // The caller learns whether any lane in refreshedLanes got a new target.
    return (changed & refreshedLanes) != 0;
}

void ParameterSmoothing::anchorClosed (const GlideRow& v) noexcept
{
    for (int g = 0; g < glide::numClosed; ++g)
    {
        // A lane already within one step of its goal is parked on its current value instead of
        // gliding.
        const bool stays = stepWouldStay (v.value[g], goal.value[g]);
        base.value[g] = stays ? v.value[g] : goal.value[g];
        distance.value[g] = stays ? 0.0f : v.value[g] - goal.value[g];
        moving = stays ? moving & ~(1u << g) : moving | 1u << g;
    }
    // Each closed glide restarts at leftAfter[1] on the next frame.
    sinceAnchor = 0;
}

void ParameterSmoothing::snapToTargets() noexcept
{
    now = base = goal;
    distance = {};
    sinceAnchor = 0;
    moving = 0;
}

void ParameterSmoothing::advance (GlideRun& run, int count) noexcept
{
    if (count <= 0)
        return;
    GlideSteps steps;
    // beginRun has already produced frame 0, so only count − 1 further steps remain.
    if (beginRun (run, count, steps))
        for (int k = 1; k < count; ++k)
            steps.next();
    endRun (run, count);
}

bool ParameterSmoothing::beginRun (GlideRun& run, int count, GlideSteps& steps) noexcept
{
    // What stands through the run fills frame 0 alone: the closed values already at rest, the
    // stepped ones while none of them glides.
    run.standing = ~moving & closedLanes;
    glideClosed (run, count);
    const bool stepping = (moving & steppedLanes) != 0;
    if (! stepping)
        run.standing |= steppedLanes;
    for (int g = 0; g < glide::count; ++g)
        if (run.stands ((glide::Index) g))
            run.value[g][0] = now.value[g];
    if (! stepping)
        return false;

    // The stepped values side by side, a chain each; the spare lanes stand at zero.
    constexpr int first = glide::numClosed, stepped = glide::count - first;
    using V = GlideSteps::V;
    alignas (16) float value[glide::steppedBatch] {}, target[glide::steppedBatch] {};
    for (int i = 0; i < stepped; ++i)
    {
        value[i] = now.value[first + i];
        target[i] = goal.value[first + i];
    }
    for (int v = 0; v < GlideSteps::vectors; ++v)
    {
        steps.value[v] = simd::load<V> (value + v * GlideSteps::width);
        steps.target[v] = simd::load<V> (target + v * GlideSteps::width);
    }
    steps.step = V (step);
    steps.out = steppedFrames;
    steps.frame = 0;
    steps.count = count;

    // The first frame now: the ramps' aims read it.
    steps.take();
    // Frame 0 of the stepped lanes goes out now, and endRun copies frames 1 onward.
    for (int i = 0; i < stepped; ++i)
        run.value[first + i][0] = steppedFrames[0][i];
    return true;
}

void ParameterSmoothing::endRun (GlideRun& run, int count) noexcept
{
    if ((run.standing & steppedLanes) == 0)
    {
        constexpr int first = glide::numClosed;
        for (int k = 1; k < count; ++k)
            for (int g = first; g < glide::count; ++g)
                run.value[g][k] = steppedFrames[k][g - first];

        // The last frame's step decides: if it moved none of the stepped values, no later step will.
        Lanes moved = 0;
        for (int g = first; g < glide::count; ++g)
        {
            // With count = 1, the previous value is `now`, that is, the last frame of the previous
            // run.
            const float before = count > 1 ? run.value[g][count - 2] : now.value[g];
            moved |= before != run.value[g][count - 1] ? 1u << g : 0u;
        }
        // Closed bits keep their state from glideClosed, and stepped bits are rebuilt from this
        // run.
        moving = (moving & closedLanes) | moved;
    }
    // Standing lanes keep `now` unchanged, since their frames past 0 were never written.
    for (int g = 0; g < glide::count; ++g)
        if (! run.stands ((glide::Index) g))
            now.value[g] = run.value[g][count - 1];
}

void ParameterSmoothing::glideClosed (GlideRun& run, int count) noexcept
{
    // Each closed value's frames are base + distance x what is left, a vector of frames at a
    // time; the values at rest stand in frame 0 (see beginRun).
    using V = simd::Narrow;
    constexpr int width = simd::lanes<V>;
    for (int f = 0; f < count;)
    {
        // Each chunk stops at the next anchor frame, so sinceAnchor + frames never exceeds
        // rampFrames.
        const int frames = std::min (count - f, design::rampFrames - sinceAnchor);
        // The first frame of a chunk uses leftAfter[sinceAnchor + 1], because frame 0 after an
        // anchor is already one step on.
        const float* const left = leftAfter + sinceAnchor + 1;
        for (int g = 0; g < glide::numClosed; ++g)
        {
            if (run.stands ((glide::Index) g))
                continue;
            float* const out = run.value[g] + f;
            const float b = base.value[g], d = distance.value[g];
            int n = 0;
            for (; n + width <= frames; n += width)
                simd::storeUnaligned (out + n, V (b) + V (d) * simd::loadUnaligned<V> (left + n));
            for (; n < frames; ++n)
                out[n] = b + d * left[n];
        }
        f += frames;
        sinceAnchor += frames;
        // The chunk was cut short only because the run ended, so the anchor has not been reached.
        if (sinceAnchor < design::rampFrames)
            break;

        // The anchor frame: the distance shrinks to what is left of it, and a value the step
        // would no longer move stops here.
        sinceAnchor = 0;
        for (int g = 0; g < glide::numClosed; ++g)
        {
            if (distance.value[g] == 0.0f)
                continue;
            // This folds the interval into the distance. For example, the next frame's base + d ×
            // leftAfter[rampFrames] × leftAfter[1] equals d × (1 − step)^(rampFrames + 1), so the
            // curve continues without a jump.
            distance.value[g] *= leftAfter[design::rampFrames];
            const float v = base.value[g] + distance.value[g];
            if (stepWouldStay (v, goal.value[g]))
            {
                base.value[g] = v;
                distance.value[g] = 0.0f;
                moving &= ~(1u << g);
            }
        }
    }
}

void BypassFade::prepare (double sampleRate) noexcept
{
    // The bypass fade uses the same one-pole step form, with its own time constant.
    step = math::onePoleStep (design::engageSeconds, (float) design::limitRate (sampleRate));
}

} // namespace quorvane
