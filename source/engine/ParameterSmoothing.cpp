#include "ParameterSmoothing.h"

#include "EngineMath.h"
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
    for (int n = 0; n <= design::rampFrames; ++n)
        leftAfter[n] = (float) std::pow (1.0 - (double) step, (double) n);
}

GlideRow ParameterSmoothing::ahead (const GlideRow& from, int frames) const noexcept
{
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
    const float r = grows ? (float) (s - voicingPivotStep) / (float) (numMacroSteps - voicingPivotStep)
                          : (float) (s - voicingPivotStep) / (float) (voicingPivotStep - 1);
    const auto& slope = grows ? growSlopes : shrinkSlopes;
    const auto within = [] (float x, float lo, float hi) { return std::min (std::max (x, lo), hi); };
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

    Lanes changed = 0;
    for (int g = 0; g < count; ++g)
        changed |= before.value[g] != goal.value[g] ? 1u << g : 0u;
    moving |= changed & steppedLanes;
    if ((changed & closedLanes) != 0)
        anchorClosed (now);
    return (changed & refreshedLanes) != 0;
}

void ParameterSmoothing::anchorClosed (const GlideRow& v) noexcept
{
    for (int g = 0; g < glide::count; ++g)
    {
        if (! isClosed (g))
            continue;
        const bool stays = stepWouldStay (v.value[g], goal.value[g]);
        base.value[g] = stays ? v.value[g] : goal.value[g];
        distance.value[g] = stays ? 0.0f : v.value[g] - goal.value[g];
        moving = stays ? moving & ~(1u << g) : moving | 1u << g;
    }
    sinceAnchor = 0;
}

void ParameterSmoothing::snapToTargets() noexcept
{
    now = base = goal;
    distance = {};
    sinceAnchor = 0;
    moving = 0;
}

void ParameterSmoothing::advance (GlideRow* rows, int count) noexcept
{
    if (count <= 0)
        return;
    if ((moving & steppedLanes) != 0)
        glide<true> (rows, count);
    else
        glide<false> (rows, count);
    now = rows[count - 1];
}

template <bool stepping>
void ParameterSmoothing::glide (GlideRow* rows, int count) noexcept
{
    // A row of vectors a frame, kept in registers (left to itself, the compiler would rather
    // vectorize across the frames and write every row a lane at a time). The closed values,
    // the first vectors, are base + distance x what is left, each frame on its own; the
    // stepped values, the rest, take the step's chain while one of them glides (the closed
    // values' work fills the chain's wait) and stand otherwise.
    using V = simd::Narrow;
    constexpr int width = simd::lanes<V>;
    constexpr int vectors = 16 / width;
    constexpr int closedVectors = glide::predelaySamples / width;
    static_assert (glide::predelaySamples % width == 0);
    V from[closedVectors], away[closedVectors], value[vectors], target[vectors];
    const V k (step);
    const auto anchored = [&]
    {
        for (int j = 0; j < closedVectors; ++j)
        {
            from[j] = simd::load<V> (base.value + j * width);
            away[j] = simd::load<V> (distance.value + j * width);
        }
    };
    anchored();
    for (int j = closedVectors; j < vectors; ++j)
    {
        value[j] = simd::load<V> (now.value + j * width);
        target[j] = simd::load<V> (goal.value + j * width);
    }

    GlideRow before = now; // the row before the last frame's, for the stepped values' stop
    for (int f = 0; f < count;)
    {
        const int frames = std::min (count - f, design::rampFrames - sinceAnchor);
        const float* const left = leftAfter + sinceAnchor + 1;
        for (int n = 0; n < frames; ++n)
        {
            float* const row = rows[f + n].value;
            const V fraction (left[n]);
            for (int j = 0; j < closedVectors; ++j)
                simd::store (row + j * width, from[j] + away[j] * fraction);
            for (int j = closedVectors; j < vectors; ++j)
            {
                if constexpr (stepping)
                    value[j] = value[j] + (target[j] - value[j]) * k;
                simd::store (row + j * width, value[j]);
            }
        }
        f += frames;
        sinceAnchor += frames;
        if (sinceAnchor < design::rampFrames)
            break;

        // The anchor frame: the distance shrinks to what is left of it, and a value the step
        // would no longer move stops here.
        sinceAnchor = 0;
        for (int g = 0; g < glide::count; ++g)
        {
            if (! isClosed (g) || distance.value[g] == 0.0f)
                continue;
            distance.value[g] *= leftAfter[design::rampFrames];
            const float v = base.value[g] + distance.value[g];
            if (stepWouldStay (v, goal.value[g]))
            {
                base.value[g] = v;
                distance.value[g] = 0.0f;
                moving &= ~(1u << g);
            }
        }
        anchored();
    }

    if constexpr (stepping)
    {
        // The last frame's step decides: if it moved none of the stepped values, no later step will.
        if (count > 1)
            before = rows[count - 2];
        Lanes moved = 0;
        for (int g = 0; g < glide::count; ++g)
            moved |= before.value[g] != rows[count - 1].value[g] ? 1u << g : 0u;
        moving = (moving & closedLanes) | (moved & steppedLanes);
    }
}

void BypassFade::prepare (double sampleRate) noexcept
{
    step = math::onePoleStep (design::engageSeconds, (float) design::limitRate (sampleRate));
}

} // namespace quorvane
