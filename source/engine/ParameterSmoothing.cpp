#include "ParameterSmoothing.h"

#include "EngineMath.h"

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
        aheadFactor[n] = (float) std::pow (1.0 - (double) step, (double) n);
}

GlideRow ParameterSmoothing::ahead (const GlideRow& from, int frames) const noexcept
{
    const float left = aheadFactor[frames];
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
    const bool changed = ! std::equal (std::begin (before.value), std::end (before.value), std::begin (goal.value));
    const bool refreshedChanged = ! sameRefreshed (before, goal);
    still = still && ! changed;
    refreshedStill = refreshedStill && ! refreshedChanged;
    return refreshedChanged;
}

bool ParameterSmoothing::sameRefreshed (const GlideRow& a, const GlideRow& b) noexcept
{
    for (int g = 0; g < glide::count; ++g)
        if (glide::isRefreshed ((glide::Index) g) && a.value[g] != b.value[g])
            return false;
    return true;
}

void ParameterSmoothing::snapToTargets() noexcept
{
    now = goal;
    still = refreshedStill = true;
}

void ParameterSmoothing::advance (GlideRow* rows, int count) noexcept
{
    // All sixteen lanes every frame: a plain loop the compiler turns into vector operations,
    // over a local row (the rows written could otherwise alias the member, which would then
    // be stored and loaded again every frame).
    const float k = step;
    const GlideRow target = goal;
    GlideRow row = now;
    for (int f = 0; f < count; ++f)
    {
        for (int i = 0; i < 16; ++i)
            row.value[i] += (target.value[i] - row.value[i]) * k;
        rows[f] = row;
    }
    // The last frame's step decides: if it moved nothing, no later step will.
    const GlideRow& before = count > 1 ? rows[count - 2] : now;
    still = std::equal (std::begin (before.value), std::end (before.value), std::begin (row.value));
    refreshedStill = sameRefreshed (before, row);
    now = row;
}

void BypassFade::prepare (double sampleRate) noexcept
{
    step = math::onePoleStep (design::engageSeconds, (float) design::limitRate (sampleRate));
}

} // namespace quorvane
