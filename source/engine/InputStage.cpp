#include "InputStage.h"

#include "EngineMath.h"

#include <algorithm>
#include <cstdint>

namespace quorvane
{

namespace
{
// The reads take the taps as lanes 2..7: even lanes from the left line, odd lanes from the
// right; the first three taps feed the left output, the last three the right.
constexpr bool tapsFitTheLanes()
{
    for (int t = 0; t < design::numEarlyTaps; ++t)
        if (design::earlyTaps[t].line != t % 2 || design::earlyTaps[t].output != t / 3)
            return false;
    return true;
}
static_assert (tapsFitTheLanes());
} // namespace

void InputStage::prepare (double sampleRate)
{
    fs = (float) design::limitRate (sampleRate);
    dcPole = math::onePolePole (design::dcBlockerHz, fs);
    for (int t = 0; t < design::numEarlyTaps; ++t)
        laneLag[t + 2] = design::earlyTaps[t].seconds * fs;

    frames = design::predelayLength (sampleRate);
    for (auto& line : lines)
        line.assign (frames + 1, 0.0f); // keeps an allocation of the same size
    reset();
}

void InputStage::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    for (int c = 0; c < 2; ++c)
        inputPrev[c] = dcState[c] = toneState[c] = 0.0f;
}

float InputStage::tonePoleFor (float tone) const noexcept
{
    return math::onePolePole (design::inputToneLowHz + design::inputToneSpanHz * tone, fs);
}

void InputStage::aimTone (float toneThen, int j) noexcept
{
    if (toneThen == aimedTone && tonePole.step == 0.0f)
        return; // standing at its aim
    if (toneThen != aimedTone)
        toneAim = tonePoleFor (toneThen);
    aimedTone = toneThen;
    tonePole.aimAt (toneAim, j);
}

void InputStage::snapTone (float tone) noexcept
{
    aimedTone = tone;
    toneAim = tonePoleFor (tone);
    tonePole.snapTo (toneAim);
}

void InputStage::process (const float* left, const float* right, const float* delaySamples, float gate,
                          int first, int count, float (*predelayed)[2], float (*early)[2]) noexcept
{
    const std::size_t N = frames;
    const std::size_t firstWrite = writeIndex;
    // In locals for the loop: the stores into the lines could otherwise alias the members.
    float prev[2] = { inputPrev[0], inputPrev[1] }, dc[2] = { dcState[0], dcState[1] },
          lowPass[2] = { toneState[0], toneState[1] };
    float* const line[2] = { lines[0].data(), lines[1].data() };
    std::size_t w = firstWrite;
    for (int k = 0; k < count; ++k)
    {
        const float x[2] = { math::finiteOrZero (left[k]), math::finiteOrZero (right[k]) };
        const float tone = tonePole.at (first + k);
        for (int c = 0; c < 2; ++c)
        {
            // DC blocker: one-pole high-pass, input difference first so a constant input decays
            // all the way to zero.
            const float d = dcPole * (dc[c] + (x[c] - prev[c]));
            prev[c] = x[c];
            dc[c] = d;

            // Tone: one-pole low-pass.
            const float t = (1.0f - tone) * d + tone * lowPass[c];
            lowPass[c] = t;

            // Written before it is read, so a delay of 0 returns this very sample.
            line[c][w] = t * gate;
            if (w == 0)
                line[c][N] = line[c][0];
        }
        w = w + 1 == N ? 0 : w + 1;
    }
    writeIndex = w;
    for (int c = 0; c < 2; ++c)
    {
        inputPrev[c] = prev[c];
        dcState[c] = dc[c];
        toneState[c] = lowPass[c];
    }
    read (firstWrite, delaySamples, count, predelayed, early);
}

void InputStage::read (std::size_t firstWrite, const float* delaySamples, int count, float (*predelayed)[2],
                       float (*early)[2]) const noexcept
{
    // Eight linear reads per frame: each line's predelay output, behind the sample that frame
    // wrote, then the six early taps behind the next write position. No read reaches a sample
    // written later in the run (no run is longer than the shortest tap's lag), except at
    // weight 0 for a predelay of 0. Positions wrap once at most; the guard stands in for the
    // sample after the end.
    //
    // Each lane runs over the frames a vector at a time; the positions of consecutive frames
    // are almost always consecutive samples, which two plain loads then bring.
    using V = simd::Narrow;
    constexpr int W = simd::lanes<V>;
    const float N = (float) frames;
    const int padded = (count + W - 1) / W * W;
    alignas (16) float origin[2][maxRun]; // per frame: the write position, and the one after it
    alignas (16) float delay[maxRun];
    alignas (16) static constexpr float frameNumbers[4] = { 0.0f, 1.0f, 2.0f, 3.0f }; // within a vector
    static_assert (W <= 4);
    for (int k = 0; k < padded; k += W)
    {
        // Frame k wrote at firstWrite + k, wrapped (exact in float for any line length here);
        // the frames that only pad the last vector read real positions too.
        const V at = V ((float) (std::int32_t) firstWrite + (float) k) + simd::load<V> (frameNumbers);
        const V wrapped = at - simd::select (at >= V (N), V (N), V (0.0f));
        const V next = wrapped + V (1.0f);
        simd::store (origin[0] + k, wrapped);
        simd::store (origin[1] + k, next - simd::select (next >= V (N), V (N), V (0.0f)));
    }
    for (int k = 0; k < padded; ++k)
        delay[k] = delaySamples[std::min (k, count - 1)];

    alignas (16) float value[2 + design::numEarlyTaps][maxRun]; // per lane, per frame
    for (int t = 0; t < 2 + design::numEarlyTaps; ++t)
    {
        const float* line = lines[t & 1].data();
        const float* from = origin[t < 2 ? 0 : 1];
        for (int k = 0; k < padded; k += W)
        {
            const V p = math::positionBehind (simd::load<V> (from + k), simd::load<V> (delay + k) + V (laneLag[t]), V (N));
            const V base = simd::floorOf (p);
            alignas (16) std::int32_t at[W];
            simd::storeIndices (base, at);
            V a, b;
            if (simd::neighbours<V> (at))
            {
                a = simd::loadUnaligned<V> (line + at[0]);
                b = simd::loadUnaligned<V> (line + at[0] + 1);
            }
            else
            {
                alignas (16) float na[W], nb[W];
                for (int j = 0; j < W; ++j)
                {
                    na[j] = line[at[j]];
                    nb[j] = line[at[j] + 1];
                }
                a = simd::load<V> (na);
                b = simd::load<V> (nb);
            }
            simd::store (value[t] + k, a + (b - a) * (p - base));
        }
    }

    const auto weight = [] (int t) { return design::earlyTaps[t].weight; };
    for (int k = 0; k < count; ++k)
    {
        predelayed[k][0] = value[0][k];
        predelayed[k][1] = value[1][k];
        early[k][0] = weight (0) * value[2][k] + weight (1) * value[3][k] + weight (2) * value[4][k];
        early[k][1] = weight (3) * value[5][k] + weight (4) * value[6][k] + weight (5) * value[7][k];
    }
}

} // namespace quorvane
