#include "ReferenceVocalVerbCore.h"

#include "engine/EngineDesign.h"

#include <algorithm>
#include <cmath>

namespace quorvane::reference
{

namespace
{
using design::twoPi;
using design::limitRate;
using design::allpassMs;
using design::earlyTaps;
using design::lateLines;
using design::bandScalesFor;

float limit (float v, float lo, float hi) noexcept { return std::min (std::max (v, lo), hi); }

// A non-finite sample from upstream would poison every recursive state it reached.
float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

// One-pole step for a time constant in seconds: the value covers 1 - 1/e of a jump
// after timeConstant * fs frames.
float onePoleStep (float timeConstant, float fs) noexcept
{
    return 1.0f - std::exp (-1.0f / (timeConstant * fs));
}

// RT60 rule: a signal that passes a line of tau seconds once per trip falls 60 dB
// (a factor 10^-3) after rt seconds, so each trip multiplies it by 10^(-3 tau / rt).
float rt60Gain (float tau, float rt) noexcept
{
    return std::pow (10.0f, -3.0f * tau / rt);
}

// Linear interpolation in a circular line; p may be negative. In double precision, so the
// position is exact wherever the write position has run.
float readLinear (const std::vector<float>& line, double p) noexcept
{
    const auto length = line.size();
    while (p < 0.0)
        p += (double) length;
    const double base = std::floor (p);
    const std::size_t i0 = (std::size_t) base % length;
    const std::size_t i1 = (i0 + 1 == length) ? 0 : i0 + 1;
    return line[i0] + (line[i1] - line[i0]) * (float) (p - base);
}
} // namespace

std::size_t VocalVerbCore::lateLineLength (double rate) noexcept { return design::lateLineLength (rate); }
std::size_t VocalVerbCore::predelayLength (double rate) noexcept { return design::predelayLength (rate); }
std::size_t VocalVerbCore::allpassLength (double rate, int stage) noexcept { return design::allpassLength (rate, stage); }

VocalVerbCore::Voicing VocalVerbCore::voicingFor (int algorithm, int macroStep) noexcept
{
    using namespace design;
    const auto& v = voicingTable[(algorithm >= 0 && algorithm < numAlgorithms) ? algorithm : 0];
    const int s = std::min (std::max (macroStep, 1), numMacroSteps);

    // Steps above the middle grow the space, steps below shrink it, each with its own slopes.
    const bool grows = s >= voicingPivotStep;
    const float r = grows ? (float) (s - voicingPivotStep) / (float) (numMacroSteps - voicingPivotStep)
                          : (float) (s - voicingPivotStep) / (float) (voicingPivotStep - 1);
    const auto& k = grows ? growSlopes : shrinkSlopes;
    return { limit (v.earlyLevel * (1.0f + k.earlyLevel * r), voicingMin.earlyLevel, voicingMax.earlyLevel),
             limit (v.modDepthMs * (1.0f + k.modDepthMs * r), voicingMin.modDepthMs, voicingMax.modDepthMs),
             limit (v.diffusion + k.diffusion * r, voicingMin.diffusion, voicingMax.diffusion),
             limit (v.sizeScale * (1.0f + k.sizeScale * r), voicingMin.sizeScale, voicingMax.sizeScale) };
}

void VocalVerbCore::setParameters (const VocalVerbParameters& newParams) noexcept
{
    params = newParams;
    params.decaySeconds = limit (params.decaySeconds, valueRanges::decaySeconds.min, valueRanges::decaySeconds.max);
    params.predelayMs = limit (params.predelayMs, valueRanges::predelayMs.min, valueRanges::predelayMs.max);
    params.tone = limit (params.tone, valueRanges::tone.min, valueRanges::tone.max);
    params.focus = limit (params.focus, valueRanges::focus.min, valueRanges::focus.max);
    params.mix = limit (params.mix, valueRanges::mix.min, valueRanges::mix.max);
    params.lowCutHz = limit (params.lowCutHz, valueRanges::lowCutHz.min, valueRanges::lowCutHz.max);
    params.mudFreqHz = limit (params.mudFreqHz, valueRanges::mudFreqHz.min, valueRanges::mudFreqHz.max);
    params.mudGainDb = limit (params.mudGainDb, valueRanges::mudGainDb.min, valueRanges::mudGainDb.max);
    params.highCutHz = limit (params.highCutHz, valueRanges::highCutHz.min, valueRanges::highCutHz.max);
    params.macro = std::min (std::max (params.macro, 1), numMacroSteps);

    decaySmoothed.target = params.decaySeconds;
    predelaySmoothed.target = fs * (params.predelayMs * 0.001f);
    toneSmoothed.target = params.tone;
    focusSmoothed.target = params.focus;
    mixSmoothed.target = params.mix;
    lowCutSmoothed.target = params.lowCutHz;
    mudFreqSmoothed.target = params.mudFreqHz;
    mudGainSmoothed.target = params.mudGainDb;
    highCutSmoothed.target = params.highCutHz;

    const auto v = voicingFor (params.algorithm, params.macro);
    earlyLevelSmoothed.target = v.earlyLevel;
    modDepthSmoothed.target = v.modDepthMs;
    diffusionSmoothed.target = v.diffusion;
    sizeScaleSmoothed.target = v.sizeScale;
}

void VocalVerbCore::prepare (double newSampleRate)
{
    sampleRate = limitRate (newSampleRate);
    fs = (float) sampleRate;

    // Per-rate constants.
    smoothingStep = onePoleStep (design::smoothingSeconds, fs);
    engageStep = onePoleStep (design::engageSeconds, fs);
    attackStep = onePoleStep (design::envelopeAttackSeconds, fs);
    releaseStep = onePoleStep (design::envelopeReleaseSeconds, fs);
    dcPole = std::exp (-twoPi * design::dcBlockerHz / fs);
    lowSplitPole = std::exp (-twoPi * design::lowSplitHz / fs);

    // Buffers: resize keeps an allocation whose size does not change; assign clears.
    const auto lateLength = lateLineLength (sampleRate);
    for (auto& line : delays)
    {
        line.buffer.assign (lateLength, 0.0f);
        line.writeIndex = 0;
    }
    predelayLeft.assign (predelayLength (sampleRate), 0.0f);
    predelayRight.assign (predelayLength (sampleRate), 0.0f);
    predelayWriteLeft = predelayWriteRight = 0;
    for (auto& channel : allpasses)
        for (int stage = 0; stage < numAllpassStages; ++stage)
        {
            channel[(std::size_t) stage].buffer.assign (allpassLength (sampleRate, stage), 0.0f);
            channel[(std::size_t) stage].index = 0;
        }

    // Filter states.
    std::fill (std::begin (lowSplitState), std::end (lowSplitState), 0.0f);
    std::fill (std::begin (highSplitState), std::end (highSplitState), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        inputPrev[c] = dcState[c] = inputToneState[c] = 0.0f;
        lowCutPrevInput[c] = lowCutState[c] = highCutState[c] = 0.0f;
        std::fill (std::begin (mudState[c]), std::end (mudState[c]), 0.0f);
    }

    // Modulator start phases: A evenly spread, B stepped by the golden ratio's fraction.
    for (int i = 0; i < numLines; ++i)
    {
        lfoPhaseA[i] = (double) i / numLines;
        const double b = design::startPhaseB + design::phaseStepB * i;
        lfoPhaseB[i] = b - std::floor (b);
    }

    envelope = 0.0f;
    engage = params.bypass ? 0.0f : 1.0f;
    focusGain = 1.0f;
    taps = {};

    snapSmoothedToParameters();
    updateWetFilterCoefficients();
    coefficientCounter = 0;
}

void VocalVerbCore::snapSmoothedToParameters() noexcept
{
    decaySmoothed.snapTo (params.decaySeconds);
    predelaySmoothed.snapTo (fs * (params.predelayMs * 0.001f));
    toneSmoothed.snapTo (params.tone);
    focusSmoothed.snapTo (params.focus);
    mixSmoothed.snapTo (params.mix);
    lowCutSmoothed.snapTo (params.lowCutHz);
    mudFreqSmoothed.snapTo (params.mudFreqHz);
    mudGainSmoothed.snapTo (params.mudGainDb);
    highCutSmoothed.snapTo (params.highCutHz);

    const auto v = voicingFor (params.algorithm, params.macro);
    earlyLevelSmoothed.snapTo (v.earlyLevel);
    modDepthSmoothed.snapTo (v.modDepthMs);
    diffusionSmoothed.snapTo (v.diffusion);
    sizeScaleSmoothed.snapTo (v.sizeScale);
}

void VocalVerbCore::updateWetFilterCoefficients() noexcept
{
    // Low cut: one-pole high-pass pole.
    lowCutCoeff = std::exp (-twoPi * lowCutSmoothed.current / fs);

    // High cut: one-pole low-pass step, its corner kept below 0.45 fs.
    const float highCorner = std::min (highCutSmoothed.current, design::maxCornerOfRate * fs);
    highCutCoeff = 1.0f - std::exp (-twoPi * highCorner / fs);

    // Mud cut: RBJ cookbook peaking EQ with Q = 0.75 (alpha = sin(w0) / (2 Q)).
    const float f0 = std::min (mudFreqSmoothed.current, design::maxCornerOfRate * fs);
    const float w0 = twoPi * f0 / fs;
    const float alpha = std::sin (w0) / (2.0f * design::mudQ);
    const float A = std::pow (10.0f, mudGainSmoothed.current / 40.0f);
    const float a0 = 1.0f + alpha / A;
    const float cosW0 = std::cos (w0);
    mudCoeffs[0] = (1.0f + alpha * A) / a0;
    mudCoeffs[1] = -2.0f * cosW0 / a0;
    mudCoeffs[2] = (1.0f - alpha * A) / a0;
    mudCoeffs[3] = -2.0f * cosW0 / a0;
    mudCoeffs[4] = (1.0f - alpha / A) / a0;
}

void VocalVerbCore::processSample (float xL, float xR, float& outL, float& outR) noexcept
{
    // User values glide with a 45 ms time constant.
    const float k = smoothingStep;
    for (auto* s : { &decaySmoothed, &predelaySmoothed, &toneSmoothed, &focusSmoothed, &mixSmoothed,
                     &lowCutSmoothed, &mudFreqSmoothed, &mudGainSmoothed, &highCutSmoothed })
        s->step (k);

    // Wet filter coefficients follow every refreshFrames-th frame.
    if (coefficientCounter++ >= design::refreshFrames - 1)
    {
        coefficientCounter = 0;
        updateWetFilterCoefficients();
    }

    // The voicing glides with the same step.
    for (auto* s : { &sizeScaleSmoothed, &diffusionSmoothed, &modDepthSmoothed, &earlyLevelSmoothed })
        s->step (k);

    // Non-finite input is silenced where it would enter recursive state; the dry path keeps it.
    const float x[2] = { finiteOrZero (xL), finiteOrZero (xR) };

    // The peak follower of the dry input (4 ms attack, 240 ms release), then the bypass fade.
    const float peak = std::max (std::abs (x[0]), std::abs (x[1]));
    envelope += (peak - envelope) * (peak > envelope ? attackStep : releaseStep);
    const float engageTarget = params.bypass ? 0.0f : 1.0f;
    engage += (engageTarget - engage) * engageStep;

    // The reverb itself: input stage, late network, wet shaping.
    processInputStage (x);
    processLateNetwork();
    processWetShaping();

    // The output mix: the dry part gives way as the wet part fades in.
    const float m = mixSmoothed.current;
    const float dryGain = 1.0f - m * engage;
    const float wetGain = m * focusGain * engage;
    outL = xL * dryGain + taps.wet[0] * wetGain;
    outR = xR * dryGain + taps.wet[1] * wetGain;
}

void VocalVerbCore::processInputStage (const float x[2]) noexcept
{
    // Tone low-pass corner from 5.2 kHz (tone 0) to 12.4 kHz (tone 1).
    const float toneCoeff = std::exp (-twoPi * (design::inputToneLowHz + design::inputToneSpanHz * toneSmoothed.current) / fs);
    const float gate = params.bypass ? 0.0f : 1.0f;
    const float P = predelaySmoothed.current;

    std::vector<float>* lines[2] = { &predelayLeft, &predelayRight };
    std::size_t* writes[2] = { &predelayWriteLeft, &predelayWriteRight };

    for (int c = 0; c < 2; ++c)
    {
        // DC blocker: one-pole high-pass at 35 Hz. The input difference is taken first, so a
        // constant input gives an exact 0 there and the state decays all the way to zero.
        const float d = dcPole * (dcState[c] + (x[c] - inputPrev[c]));
        inputPrev[c] = x[c];
        dcState[c] = d;

        // Tone: one-pole low-pass.
        const float t = (1.0f - toneCoeff) * d + toneCoeff * inputToneState[c];
        inputToneState[c] = t;

        // Predelay: write first, so a delay of 0 returns this very sample.
        auto& line = *lines[c];
        auto& w = *writes[c];
        line[w] = t * gate;
        taps.predelayed[c] = readLinear (line, (double) w - P);
        w = (w + 1) % line.size();
    }

    // Early reflections, read crosswise from both lines behind the predelay.
    taps.early[0] = taps.early[1] = 0.0f;
    for (const auto& tap : earlyTaps)
    {
        const double position = (double) *writes[tap.line] - (P + tap.seconds * fs);
        taps.early[tap.output] += tap.weight * readLinear (*lines[tap.line], position);
    }

    // Diffusion: four Schroeder all-passes per channel, (z^-N - g) / (1 - g z^-N).
    const float g = design::allpassGainBase + design::allpassGainSpan * diffusionSmoothed.current;
    for (int c = 0; c < 2; ++c)
    {
        float u = taps.predelayed[c];
        for (auto& stage : allpasses[(std::size_t) c])
        {
            const float y = stage.buffer[stage.index] - g * u;
            stage.buffer[stage.index] = u + g * y;
            stage.index = (stage.index + 1) % stage.buffer.size();
            u = y;
        }
        taps.diffused[c] = u;
    }
}

VocalVerbCore::BandGains VocalVerbCore::bandGains (int line) const noexcept
{
    const float D = decaySmoothed.current;
    const auto scales = bandScalesFor (params.algorithm, toneSmoothed.current);
    const float tau = lateLines[line].baseMs * 0.001f * sizeScaleSmoothed.current;
    return { rt60Gain (tau, std::max (scales.low * D * design::decayStretch, design::minLowMidSeconds)),
             rt60Gain (tau, std::max (D * design::decayStretch, design::minLowMidSeconds)),
             rt60Gain (tau, std::max (scales.high * D * design::decayStretch, design::minHighSeconds)) };
}

void VocalVerbCore::processLateNetwork() noexcept
{
    const float tone = toneSmoothed.current;
    const float highSplitPole = std::exp (-twoPi * (design::highSplitLowHz + design::highSplitSpanHz * tone) / fs);
    const float al = lowSplitPole;
    const float size = sizeScaleSmoothed.current;
    const float depthSamples = modDepthSmoothed.current * 0.001f * fs;
    const float highShare = design::highShareBase + design::highShareSpan * tone;

    const std::size_t L = delays[0].buffer.size();
    const float maxDelay = (float) L - design::lineLengthMargin;

    float feedback[numLines];
    float output[numLines];

    // Read and shape every line before any is written.
    for (int i = 0; i < numLines; ++i)
    {
        const auto& lineInfo = lateLines[i];
        auto& line = delays[(std::size_t) i];

        const float nominal = lineInfo.baseMs * 0.001f * fs * size;
        const double twoPiDouble = 2.0 * M_PI;
        const float modulation = (float) (design::modulationShareA * std::sin (twoPiDouble * lfoPhaseA[i])
                                          + design::modulationShareB * std::sin (twoPiDouble * lfoPhaseB[i] + design::modulationOffsetB * (double) i))
                                 * depthSamples;
        const float d = std::max (std::min (nominal + modulation, maxDelay), design::minDelaySamples);

        float p = (float) line.writeIndex - d;
        while (p < 0.0f)
            p += (float) L;
        while (p >= (float) L)
            p -= (float) L;
        const float base = std::floor (p);
        const std::size_t j = (std::size_t) base;
        const float f = p - base;
        const float x0 = line.buffer[(j + L - 1) % L];
        const float x1 = line.buffer[j];
        const float x2 = line.buffer[(j + 1) % L];
        const float x3 = line.buffer[(j + 2) % L];

        // Catmull-Rom cubic through x0..x3, evaluated between x1 and x2.
        const float c1 = 0.5f * (x2 - x0);
        const float c2 = x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3;
        const float c3 = 0.5f * (x3 - x0) + 1.5f * (x1 - x2);
        const float y = ((c3 * f + c2) * f + c1) * f + x1;

        // Three bands from two one-pole low-passes.
        float& h = highSplitState[i];
        float& l = lowSplitState[i];
        h = (1.0f - highSplitPole) * y + highSplitPole * h;
        l = (1.0f - al) * y + al * l;
        const float high = y - h;
        const float mid = h - l;
        const float low = l;

        const auto g = bandGains (i);
        feedback[i] = g.low * low + g.mid * mid + g.high * high;
        output[i] = h + highShare * high;

        lfoPhaseA[i] += (double) lineInfo.rateA / fs;
        if (lfoPhaseA[i] >= 1.0)
            lfoPhaseA[i] -= 1.0;
        lfoPhaseB[i] += (double) lineInfo.rateB / fs;
        if (lfoPhaseB[i] >= 1.0)
            lfoPhaseB[i] -= 1.0;
    }

    // Householder feedback: I - (2/16) * ones, an orthogonal mix of all lines.
    float sum = 0.0f;
    for (float v : feedback)
        sum += v;

    // Injection: mid/side with the side sign alternating, so even lines lean left, odd lines right.
    const float inMid = 0.5f * (taps.diffused[0] + taps.diffused[1]);
    const float inSide = 0.5f * (taps.diffused[0] - taps.diffused[1]);
    const float injectEven = design::injectionGain * (inMid + design::injectionSide * inSide);
    const float injectOdd = design::injectionGain * (inMid - design::injectionSide * inSide);

    taps.late[0] = taps.late[1] = 0.0f;
    for (int i = 0; i < numLines; ++i)
    {
        auto& line = delays[(std::size_t) i];
        line.buffer[line.writeIndex] = (feedback[i] - design::householderFactor * sum) + ((i % 2 == 0) ? injectEven : injectOdd);
        line.writeIndex = (line.writeIndex + 1) % L;

        taps.late[0] += lateLines[i].signLeft * output[i];
        taps.late[1] += lateLines[i].signRight * output[i];
    }
}

void VocalVerbCore::processWetShaping() noexcept
{
    const float early = earlyLevelSmoothed.current;
    const float b0 = mudCoeffs[0], b1 = mudCoeffs[1], b2 = mudCoeffs[2], a1 = mudCoeffs[3], a2 = mudCoeffs[4];

    for (int c = 0; c < 2; ++c)
    {
        const float w = design::wetGain * (design::lateShare * taps.late[c] + early * taps.early[c]);

        // Low cut: one-pole high-pass, input difference first as in the DC blocker.
        const float y = lowCutCoeff * (lowCutState[c] + (w - lowCutPrevInput[c]));
        lowCutPrevInput[c] = w;
        lowCutState[c] = y;

        // Mud cut: biquad, direct form I.
        float* s = mudState[c];
        const float z = b0 * y + b1 * s[0] + b2 * s[1] - a1 * s[2] - a2 * s[3];
        s[1] = s[0];
        s[0] = y;
        s[3] = s[2];
        s[2] = z;

        // High cut: one-pole low-pass.
        highCutState[c] += highCutCoeff * (z - highCutState[c]);
        taps.wet[c] = highCutState[c];
    }

    // Vocal focus: up to 8 dB down while the dry input is above 1/18 of full scale.
    const float amount = std::min (std::max (design::focusThresholdInverse * envelope, 0.0f), 1.0f);
    focusGain = std::pow (10.0f, -design::focusRangeDb * focusSmoothed.current * amount / 20.0f);
}

} // namespace quorvane::reference
