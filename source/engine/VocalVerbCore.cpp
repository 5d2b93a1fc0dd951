#include "VocalVerbCore.h"

#include "EngineMath.h"
#include "GlideSteps.h"
#include "StageTimes.h"

#include <algorithm>

namespace quorvane
{

void VocalVerbCore::setParameters (const VocalVerbParameters& newParams) noexcept
{
    params = limited (newParams);
    if (smoothing.setTargets (params))
        clock.targetsMoved();
}

void VocalVerbCore::prepare (double newSampleRate)
{
    // Rate constants, then the buffers, then the build.
    const double sampleRate = design::limitRate (newSampleRate);
    fs = (float) sampleRate;
    smoothing.prepare (sampleRate);
    bypassFade.prepare (sampleRate);
    smoothing.setTargets (params); // the pre-delay target is in samples at this rate

    input.prepare (sampleRate);
    diffuser.prepare (sampleRate);
    late.prepare (sampleRate);
    wet.prepare (sampleRate);

    late.chooseBuild (widestBuild);
    reset();
}

void VocalVerbCore::reset() noexcept
{
    input.reset();
    diffuser.reset();
    late.reset();
    wet.reset();
    bypassFade.snapTo (params.bypass);
    frame.forget();
    smoothing.snapToTargets();

    GlideRow now;
    for (int g = 0; g < glide::count; ++g)
        now.value[g] = smoothing.current ((glide::Index) g);
    input.snapTone (now[glide::tone]);
    late.snapDecay (params.algorithm, now[glide::decay], now[glide::tone], now[glide::sizeScale]);
    wet.setFilters (now[glide::lowCutHz], now[glide::highCutHz], now[glide::mudFreqHz], now[glide::mudGainDb]);
    playingAlgorithm = params.algorithm;
    clock.reset();
}

void VocalVerbCore::aimCoefficients (const GlideRow& now, int j) noexcept
{
    // What follows decay and tone (the input tone, the band gains, the high split) is aimed at
    // the values the settings will have at the next refresh and glides there frame by frame,
    // so a sweep moves them as smoothly as the settings themselves. A new algorithm changes the
    // band decay times at once, as a jump of that setting does.
    const auto then = smoothing.ahead (now, design::rampFrames - j);
    if (params.algorithm != playingAlgorithm)
    {
        late.snapDecay (params.algorithm, now[glide::decay], now[glide::tone], now[glide::sizeScale]);
        playingAlgorithm = params.algorithm;
    }
    input.aimTone (then[glide::tone], j);
    late.aimDecay (params.algorithm, then[glide::decay], then[glide::tone], then[glide::sizeScale], j);
}

void VocalVerbCore::shapeWet (const ControlClock::Run& run, const GlideRun& values, bool valuesMove,
                              const WetShaper::Run& frames) noexcept
{
    // The wet filters take the values of the last frame of every refreshFrames of the grid (the
    // 16th frame after preparation, then every 16th) until the next such frame. While the
    // refresh holds they stand where they are; otherwise the run is shaped in pieces at the
    // refresh frames that change them.
    if (run.holds)
    {
        wet.process (frames);
        return;
    }
    constexpr int every = design::refreshFrames;
    static_assert (design::rampFrames % every == 0); // the same frames of every ramp interval
    int from = 0;
    for (int k = (2 * every - 1 - run.first % every) % every; k < run.count; k += every)
    {
        const int then = valuesMove ? k : 0;
        const float lowCut = values.at (glide::lowCutHz, then), highCut = values.at (glide::highCutHz, then),
                    mudFreq = values.at (glide::mudFreqHz, then), mudGain = values.at (glide::mudGainDb, then);
        if (wet.filtersAre (lowCut, highCut, mudFreq, mudGain))
            continue;
        if (k > from)
            wet.process (frames.piece (from, k - from));
        wet.setFilters (lowCut, highCut, mudFreq, mudGain);
        from = k;
    }
    wet.process (frames.piece (from, run.count - from));
}

void VocalVerbCore::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                             int numFrames) noexcept
{
    for (int n = 0; n < numFrames;)
    {
        const auto run = clock.next (numFrames - n, refreshHolds(), ! smoothing.refreshedHold());
        runFrames (inLeft + n, inRight + n, outLeft + n, outRight + n, run);
        n += run.count;
    }
}

bool VocalVerbCore::refreshHolds() const noexcept
{
    // The values taken frame by frame (the mix, for instance) may glide meanwhile: a refresh
    // would change nothing for them either.
    return clock.holds() && smoothing.refreshedHold() && late.holds() && input.toneHolds()
           && params.algorithm == playingAlgorithm;
}

void VocalVerbCore::runFrames (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                               const ControlClock::Run& run) noexcept
{
    constexpr int maxRun = design::maxRunFrames;
    const int count = run.count;

    // Each value's glide over the run, frame by frame; while they hold, frame 0 alone. The
    // values stepped frame by frame (the pre-delay and the voicing) take their steps beside the
    // input stage's filters, the first before them, since the aims read it.
    GlideRun values;
    GlideSteps steps;
    const bool valuesMove = ! smoothing.holds();
    const bool stepping = valuesMove && smoothing.beginRun (values, count, steps);
    if (! valuesMove)
    {
        for (int g = 0; g < glide::count; ++g)
            values.value[g][0] = smoothing.current ((glide::Index) g);
        values.standing = ~glide::Lanes {};
    }

    if (run.refresh)
        aimCoefficients (values.frame (0), 0);
    else if (run.reaim)
    {
        aimCoefficients (values.frame (0), run.first);
    }
    stageTimes::mark (stageTimes::control);

    // The bypass stops input reaching the reverb at once, while what it already holds fades out
    // with the wet part.
    input.write (inLeft, inRight, params.bypass ? 0.0f : 1.0f, run.first, count, stepping ? &steps : nullptr);
    stageTimes::mark (stageTimes::input);
    if (valuesMove)
        smoothing.endRun (values, count);

    frame.follow (values, count, valuesMove, fs);
    const auto& f = frame;

    float fade[maxRun];
    bypassFade.advance (params.bypass, fade, count);
    stageTimes::mark (stageTimes::control);

    // The signal flow.
    alignas (16) float predelayed[maxRun][2], early[maxRun][2];
    input.read (f.predelay, count, predelayed, early);
    stageTimes::mark (stageTimes::input);

    diffuser.process (predelayed, f.allpassGain, count);
    stageTimes::mark (stageTimes::diffuser);

    alignas (16) float mid[maxRun], side[maxRun], latePair[maxRun][2];
    for (int k = 0; k < count; ++k)
    {
        mid[k] = 0.5f * (predelayed[k][0] + predelayed[k][1]);
        side[k] = 0.5f * (predelayed[k][0] - predelayed[k][1]);
    }
    // A glide is monotonic: equal at both ends of the run, equal throughout.
    const bool sizeHolds = ! valuesMove || (f.size[0] == f.size[count - 1] && f.depth[0] == f.depth[count - 1]);
    late.process ({ mid, side, f.size, f.depth, latePair, count, run.first, sizeHolds });
    stageTimes::mark (stageTimes::late);

    alignas (16) float wetPair[maxRun][2], focusGain[maxRun];
    shapeWet (run, values, valuesMove, { latePair, early, f.earlyLevel, inLeft, inRight, f.focus, count, wetPair, focusGain });
    stageTimes::mark (stageTimes::wet);

    // The mix: the dry part gives way as the wet part fades in.
    for (int k = 0; k < count; ++k)
    {
        const float dryGain = 1.0f - f.mix[k] * fade[k];
        const float wetGain = f.mix[k] * focusGain[k] * fade[k];
        const float xL = inLeft[k], xR = inRight[k];
        outLeft[k] = xL * dryGain + wetPair[k][0] * wetGain;
        outRight[k] = xR * dryGain + wetPair[k][1] * wetGain;
    }
    stageTimes::mark (stageTimes::mix);
}

} // namespace quorvane
