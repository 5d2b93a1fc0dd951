#include "InputStage.h"

#include "EngineMath.h"
#include "GlideSteps.h"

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

// A read d (>= 0) samples behind a position: the sample floor (d) + 1 behind and the next
// one, which weighs 1 - f (f = d - floor (d)); for f = 0, the sample d behind alone.
struct Behind
{
    std::size_t samples;
    float weight; // of the later sample
};

// The later sample's weight, for a read d behind whose whole part is `whole` (floor (d)): for a
// read or a vector of reads.
template <class V> VELL_ALWAYS_INLINE V laterWeight (V d, V whole) noexcept
{
    const V f = d - whole;
    return simd::select (f > V (0.0f), V (1.0f) - f, V (0.0f));
}

Behind behindOf (float d) noexcept
{
    const float whole = simd::floorOf (d);
    return { (std::size_t) whole + (d > whole ? 1 : 0), laterWeight (d, whole) };
}

// The blend of the samples at `at` and the next, the second weighing `weight`: for a vector's
// worth of neighbouring positions, or for one.
template <class V> VELL_ALWAYS_INLINE V blend (const float* at, V weight) noexcept
{
    const V a = simd::loadUnaligned<V> (at), b = simd::loadUnaligned<V> (at + 1);
    return a + (b - a) * weight;
}

// The reads of a vector of frames (or of one), a value per lane (as InputStage::read numbers
// them), into their pairs: the predelayed pair as read, the early pair each output's three taps
// weighed and summed.
template <class V> VELL_ALWAYS_INLINE void pairUp (const V* value, float* predelayed, float* early) noexcept
{
    const auto weighed = [value] (int t) { return V (design::earlyTaps[t].weight) * value[2 + t]; };
    simd::storeInterleaved (predelayed, value[0], value[1]);
    simd::storeInterleaved (early, weighed (0) + weighed (1) + weighed (2), weighed (3) + weighed (4) + weighed (5));
}

// frames (lanes, k) for a vector of frames from k on while whole vectors fit, then for one
// frame (lanes a float) at a time.
template <class Frames> VELL_ALWAYS_INLINE void forEachVector (int count, Frames frames) noexcept
{
    using V = simd::Narrow;
    constexpr int W = simd::lanes<V>;
    int k = 0;
    for (; k + W <= count; k += W)
        frames (V {}, k);
    for (; k < count; ++k)
        frames (0.0f, k);
}
} // namespace

void InputStage::prepare (double sampleRate)
{
    fs = (float) design::limitRate (sampleRate);
    dcPole = math::onePolePole (design::dcBlockerHz, fs);
    for (int t = 0; t < design::numEarlyTaps; ++t)
        laneLag[t + 2] = design::earlyTaps[t].seconds * fs;
    splitDelay = std::numeric_limits<float>::quiet_NaN(); // the lags moved

    frames = design::predelayLength (sampleRate);
    for (auto& line : lines)
        line.assign (frames + 1); // keeps an allocation of the same size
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
    write (left, right, gate, first, count, nullptr);
    read (delaySamples, count, predelayed, early);
}

void InputStage::write (const float* left, const float* right, float gate, int first, int count,
                        GlideSteps* steps) noexcept
{
    if (steps == nullptr)
    {
        writeFrames (left, right, gate, first, count, [] {});
        return;
    }
    // The steps on a copy of their own, which no store into the lines can reach: the compiler
    // may keep it in registers.
    GlideSteps local = *steps;
    writeFrames (left, right, gate, first, count, [&local] { local.next(); });
    *steps = local;
}

template <class Alongside>
void InputStage::writeFrames (const float* left, const float* right, float gate, int first, int count,
                              Alongside alongside) noexcept
{
    const std::size_t N = frames;
    // In locals for the loop: the stores into the lines could otherwise alias the members.
    float prev[2] = { inputPrev[0], inputPrev[1] }, dc[2] = { dcState[0], dcState[1] },
          lowPass[2] = { toneState[0], toneState[1] };
    float* const line[2] = { lines[0].data(), lines[1].data() };
    std::size_t w = runStart = writeIndex;
    for (int k = 0; k < count; ++k)
    {
        alongside();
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
}

void InputStage::read (const float* delaySamples, int count, float (*predelayed)[2], float (*early)[2]) noexcept
{
    // Eight linear reads per frame: each line's predelay output, behind the sample that frame
    // wrote, then the six early taps behind the next write position. No read reaches a sample
    // written later in the run (no run is longer than the shortest tap's lag), except at
    // weight 0 for a predelay of 0. The guard stands in for the sample after the end.
    //
    // A read d samples behind splits d into whole samples and a fraction first (behindOf), so
    // where it reads and how it weighs the two samples are exact however far the write position
    // has run.
    const bool delayHolds = delaySamples[0] == delaySamples[count - 1];
    const std::size_t firstWrite = runStart;
    if (delayHolds && readHoldingInOnePass (firstWrite, delaySamples[0], count, predelayed, early))
        return;

    alignas (16) float value[numLanes][maxRun]; // per lane, per frame
    for (int t = 0; t < numLanes; ++t)
    {
        const float* line = lines[t & 1].data();
        const std::size_t origin = laneOrigin (firstWrite, t);
        if (delayHolds)
            readHolding (line, origin, delaySamples[0] + laneLag[t], count, value[t]);
        else
            readGliding (line, origin, delaySamples, laneLag[t], count, value[t]);
    }
    forEachVector (count, [&] (auto lanes, int k)
    {
        using V = decltype (lanes);
        V v[numLanes];
        for (int t = 0; t < numLanes; ++t)
            v[t] = simd::loadUnaligned<V> (value[t] + k);
        pairUp (v, predelayed[k], early[k]);
    });
}

std::size_t InputStage::laneOrigin (std::size_t firstWrite, int t) const noexcept
{
    // Frame 0's position: the predelay outputs read behind the sample it wrote, the taps behind
    // the next one.
    return t < 2 || firstWrite + 1 < frames ? firstWrite + (t < 2 ? 0 : 1) : 0;
}

bool InputStage::readHoldingInOnePass (std::size_t firstWrite, float d, int count, float (*predelayed)[2],
                                       float (*early)[2]) noexcept
{
    // One delay for the whole run: every lane reads neighbouring samples with one weight. While
    // no lane reaches the line's end in this run, which is almost always, the eight lanes go
    // together a vector of frames at a time, straight into the pairs. Otherwise nothing is
    // read, and the caller reads lane by lane. The lanes' splits of the delay are kept from run
    // to run while it holds.
    if (d != splitDelay) // NaN after preparation
    {
        for (int t = 0; t < numLanes; ++t)
        {
            const auto [behind, weight] = behindOf (d + laneLag[t]);
            laneBehind[t] = behind;
            laneWeight[t] = weight;
        }
        splitDelay = d;
    }
    const float* from[numLanes];
    for (int t = 0; t < numLanes; ++t)
    {
        const std::size_t at = back (laneOrigin (firstWrite, t), laneBehind[t]);
        if (at + (std::size_t) count > frames)
            return false;
        from[t] = lines[t & 1].data() + at;
    }
    forEachVector (count, [&] (auto lanes, int k)
    {
        using V = decltype (lanes);
        V v[numLanes];
        for (int t = 0; t < numLanes; ++t)
            v[t] = blend (from[t] + k, V (laneWeight[t]));
        pairUp (v, predelayed[k], early[k]);
    });
    return true;
}

void InputStage::readHolding (const float* line, std::size_t origin, float d, int count, float* out) const noexcept
{
    // One delay for the whole run (one lane where the run reaches the line's end): the frames
    // read neighbouring samples, with one weight.
    const auto [behind, weight] = behindOf (d);
    readAlong (line, back (origin, behind), 0, count,
               [weight = weight] (auto lanes, int) { return decltype (lanes) (weight); }, out);
}

template <class WeightAt>
void InputStage::readAlong (const float* line, std::size_t at, int from, int to, WeightAt weightAt,
                            float* out) const noexcept
{
    // Frames from..to - 1 read consecutive samples from `at` on, each blended with the next by
    // weightAt (a V or a float, for frame k on), a vector of frames at a time up to the line's
    // end, where the positions wrap.
    using V = simd::Narrow;
    constexpr int W = simd::lanes<V>;
    for (int k = from; k < to;)
    {
        const int end = std::min (to, k + (int) (frames - at));
        for (; k + W <= end; k += W, at += (std::size_t) W)
            simd::storeUnaligned (out + k, blend (line + at, weightAt (V {}, k)));
        for (; k < end; ++k, ++at)
            out[k] = blend (line + at, weightAt (0.0f, k));
        if (at == frames)
            at = 0;
    }
}

void InputStage::readGliding (const float* line, std::size_t origin, const float* delaySamples, float lag, int count,
                              float* out) const noexcept
{
    // A glide is monotonic, and so is the whole number of samples a read reaches behind. A slow
    // glide (an automated pre-delay) keeps it over most runs and changes it by one over the
    // others: the run is then one stretch, or two, each reading a fixed number of samples
    // behind consecutive positions. A faster glide is read frame by frame.
    const auto behind = [&] (int k) { return behindOf (delaySamples[k] + lag).samples; };
    const std::size_t first = behind (0), last = behind (count - 1);
    if ((first > last ? first - last : last - first) > 1)
    {
        readMoving (line, origin, delaySamples, lag, count, out);
        return;
    }
    // The frames that read `first` behind come first: while the glide rises, those whose delay
    // is at most `first` samples; while it falls, those more than `last` samples behind.
    int split = count;
    if (first != last)
    {
        const bool rising = last > first;
        const float limit = (float) std::min (first, last);
        split = 0;
        for (int k = 0; k < count; ++k)
        {
            const float d = delaySamples[k] + lag;
            split += (rising ? d <= limit : d > limit) ? 1 : 0;
        }
    }
    readStretch (line, origin, first, delaySamples, lag, 0, split, out);
    readStretch (line, origin, last, delaySamples, lag, split, count, out);
}

void InputStage::readStretch (const float* line, std::size_t origin, std::size_t samples, const float* delaySamples,
                              float lag, int from, int to, float* out) const noexcept
{
    // Frames from..to - 1 all read `samples` behind: each blends the sample that far behind its
    // position and the next, the later weighing `samples` less its delay (for a delay d of
    // that whole part, exactly behindOf's weight: the difference of two floats within a factor
    // of two of each other, or 1 - d below one sample, as behindOf computes it).
    const float whole = (float) samples;
    const std::size_t position = origin + (std::size_t) from < frames ? origin + (std::size_t) from
                                                                     : origin + (std::size_t) from - frames;
    readAlong (line, back (position, samples), from, to,
               [&] (auto lanes, int k)
               {
                   using T = decltype (lanes);
                   return T (whole) - (simd::loadUnaligned<T> (delaySamples + k) + T (lag));
               },
               out);
}

void InputStage::readMoving (const float* line, std::size_t origin, const float* delaySamples, float lag, int count,
                             float* out) const noexcept
{
    // The delay moves from frame to frame. The positions of consecutive frames are almost
    // always consecutive samples, which two plain loads then bring.
    using V = simd::Narrow;
    constexpr int W = simd::lanes<V>;
    const float N = (float) frames;
    alignas (16) static constexpr float frameNumbers[4] = { 0.0f, 1.0f, 2.0f, 3.0f }; // within a vector
    static_assert (W <= 4);
    for (int k = 0; k < count; k += W)
    {
        // The last vector may reach past the run: its spare lanes repeat the last frame's delay
        // (and read real positions), and only the run's frames are kept.
        const bool whole = k + W <= count;
        alignas (16) float tail[W];
        if (! whole)
            for (int j = 0; j < W; ++j)
                tail[j] = delaySamples[std::min (k + j, count - 1)];

        // Frame k reads behind origin + k, wrapped (exact in float for any line length here).
        V from = V ((float) (std::int32_t) origin + (float) k) + simd::load<V> (frameNumbers);
        from = from - simd::select (from >= V (N), V (N), V (0.0f));
        const V d = (whole ? simd::loadUnaligned<V> (delaySamples + k) : simd::load<V> (tail)) + V (lag);
        const V samples = simd::floorOf (d), f = d - samples;
        const auto fraction = f > V (0.0f);
        V at = from - samples - simd::select (fraction, V (1.0f), V (0.0f));
        at = at + simd::select (at < V (0.0f), V (N), V (0.0f));
        const V weight = laterWeight (d, samples);
        alignas (16) std::int32_t index[W];
        simd::storeIndices (at, index);
        V a, b;
        if (simd::neighbours<V> (index))
        {
            a = simd::loadUnaligned<V> (line + index[0]);
            b = simd::loadUnaligned<V> (line + index[0] + 1);
        }
        else
        {
            alignas (16) float na[W], nb[W];
            for (int j = 0; j < W; ++j)
            {
                na[j] = line[index[j]];
                nb[j] = line[index[j] + 1];
            }
            a = simd::load<V> (na);
            b = simd::load<V> (nb);
        }
        const V y = a + (b - a) * weight;
        if (whole)
            simd::storeUnaligned (out + k, y);
        else
        {
            alignas (16) float last[W];
            simd::store (last, y);
            for (int j = 0; k + j < count; ++j)
                out[k + j] = last[j];
        }
    }
}

} // namespace quorvane
