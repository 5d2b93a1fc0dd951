#pragma once

// The late network's frame loop, written once over a vector type V that holds W lines. Each
// instruction-set build includes this after defining, for its V,
//
//     void readAround (const float* storage, const std::int32_t* at, V& x0, V& x1, V& x2, V& x3);
//
// which brings each of its W lines the four samples from storage + at[lane] on (one vector
// per neighbour): the one step that depends on the width. A build may also define
//
//     void writeLines (const LateNetworkState&, std::ptrdiff_t position, const V* written);
//
// to store written[g]'s lanes at `position` of lines g * W .. g * W + W - 1 its own way
// instead of the one below, and
//
//     bool writeSixteenFrames (const LateNetworkState&, std::size_t w, const V* written);
//
// to store sixteen frames at once (see the one below).

#include "engine/EngineMath.h"
#include "engine/late/LateNetwork.h"

#include <algorithm>

namespace quorvane
{
namespace // every build compiles its own copy, so none reaches code built for another
{

// One line after another.
template <class V>
VELL_ALWAYS_INLINE void writeLines (const LateNetworkState& s, std::ptrdiff_t position, const V* written) noexcept
{
    constexpr int W = simd::lanes<V>;
    alignas (64) float lanes[LateNetworkState::numLines];
    for (int g = 0; g < LateNetworkState::numLines / W; ++g)
        simd::store (lanes + g * W, written[g]);
    for (int i = 0; i < LateNetworkState::numLines; ++i)
        s.storage[s.before[i] + 1 + position] = lanes[i];
}

// The two modulators of a vector of lines, as their blend (the swing, -1 .. 1): evaluated on
// the first frame of each swing interval (design::swingFrames) and moving in a straight line
// to its value on the next one. The sines are so slow that over an interval they leave a
// straight line by less than 1e-5 of the depth, even at the lowest rate; one multiply and add
// per frame replaces two rotating phasors.
template <class V>
struct Modulators
{
    V start, step, next;

    VELL_ALWAYS_INLINE void load (const LateNetworkState& s, int i) noexcept
    {
        using simd::load;
        start = load<V> (s.swingStart + i), step = load<V> (s.swingStep + i), next = load<V> (s.swingNext + i);
    }

    VELL_ALWAYS_INLINE void store (LateNetworkState& s, int i) const noexcept
    {
        using simd::store;
        store (s.swingStart + i, start), store (s.swingStep + i, step), store (s.swingNext + i, next);
    }

    // The swing on frame m of the interval.
    VELL_ALWAYS_INLINE V swing (V m) const noexcept { return start + step * m; }

    // On to the next interval, for lines i .. i + W - 1 (the phases stay in the state).
    VELL_ALWAYS_INLINE void nextInterval (LateNetworkState& s, int i) noexcept
    {
        using math::nextPhase, math::centredCycles;
        constexpr int W = simd::lanes<V>;
        alignas (64) float a[W], b[W]; // on the next interval's first frame
        for (int l = i; l < i + W; ++l)
        {
            s.phaseA[l] = nextPhase (s.phaseA[l], s.intervalA[l]);
            s.phaseB[l] = nextPhase (s.phaseB[l], s.intervalB[l]);
            a[l - i] = centredCycles (nextPhase (s.phaseA[l], s.intervalA[l]));
            b[l - i] = centredCycles (nextPhase (s.phaseB[l], s.intervalB[l]));
        }
        start = next;
        next = math::modulatorSwing (simd::load<V> (a), simd::load<V> (b));
        step = (next - start) * V (1.0f / design::swingFrames);
    }
};

// The read: the four samples around the position d samples behind the write position, through
// the cubic, in lines of `length` samples. `lines` is the first line of the vector.
template <class V>
VELL_ALWAYS_INLINE V readLines (const LateNetworkState& s, int lines, V writePosition, V d, V length) noexcept
{
    constexpr int W = simd::lanes<V>;
    const V p = math::positionBehind (writePosition, d, length);
    const V base = simd::floorOf (p);
    alignas (64) std::int32_t at[W]; // in storage: the sample before the position
    simd::storeIndices (base, s.before + lines, at);
    V x0, x1, x2, x3;
    readAround (s.storage, at, x0, x1, x2, x3);
    return math::cubic (x0, x1, x2, x3, p - base);
}

// Three bands from two one-pole low-passes, for a vector of lines.
template <class V>
struct BandSplit
{
    V low, high; // the low-passes' states: below the low split, below the high split

    struct Bands
    {
        V low, mid, high;
    };

    VELL_ALWAYS_INLINE Bands split (V y, V lowPole, V lowKeep, V highPole, V highKeep) noexcept
    {
        high = math::mulAdd (highKeep, y, highPole * high);
        low = math::mulAdd (lowKeep, y, lowPole * low);
        return { low, high - low, y - high };
    }
};

// Each band with its own decay gain.
template <class V>
VELL_ALWAYS_INLINE V decayBands (const typename BandSplit<V>::Bands& b, V gainLow, V gainMid, V gainHigh) noexcept
{
    using math::mulAdd;
    return mulAdd (gainHigh, b.high, mulAdd (gainMid, b.mid, gainLow * b.low));
}

// The Householder feedback plus the injection, for one frame whose feedback's lanes sum to
// `total`: what the frame writes into the lines, in place of its feedback.
template <class V>
VELL_ALWAYS_INLINE void householderMix (V* feedback, float total, float mid, float side, const V* injectSide) noexcept
{
    constexpr int G = LateNetworkState::numLines / simd::lanes<V>;
    const V reflection (design::householderFactor * total);
    const V inMid (mid), inSide (side);
    for (int g = 0; g < G; ++g)
        feedback[g] = (feedback[g] - reflection) + V (design::injectionGain) * math::mulAdd (injectSide[g], inSide, inMid);
}

// One frame's lanes written at the shared position w; the guards beyond the ends keep in step
// with the samples they mirror.
template <class V>
VELL_ALWAYS_INLINE void writeFrame (const LateNetworkState& s, std::size_t w, const V* written) noexcept
{
    writeLines (s, (std::ptrdiff_t) w, written);
    if (w <= 1 || w == s.length - 1)
        writeLines (s, w <= 1 ? (std::ptrdiff_t) (s.length + w) : -1, written);
}

// Sixteen frames' lanes, one frame's after another in `written`, at w .. w + 15 of every line,
// none of them a sample a guard mirrors. A build that can store them faster than frame by frame
// defines its own and returns true; this one leaves them to writeFrame().
template <class V>
VELL_ALWAYS_INLINE bool writeSixteenFrames (const LateNetworkState&, std::size_t, const V*) noexcept
{
    return false;
}

// The sum of each frame's lanes, for `count` frames whose vectors lie one after another in
// `lanes` (room for the run's longest, design::maxRunFrames), into out[k * stride]: the same
// order of additions as simd::reduceAdd, sixteen frames at a time where sixteen lanes are one
// vector (about a third of the operations of one reduction per frame).
template <class V>
VELL_ALWAYS_INLINE void sumEachFrame (float* lanes, int count, float* out, int stride) noexcept
{
    constexpr int W = simd::lanes<V>;
#if defined(__AVX512F__)
    if constexpr (W == 16)
    {
        static_assert (design::maxRunFrames % 16 == 0);
        std::fill (lanes + count * W, lanes + (count + 15) / 16 * 16 * W, 0.0f); // the last group's spare frames
        for (int k0 = 0; k0 < count; k0 += 16)
        {
            const auto v = [lanes, k0] (int k) { return _mm512_load_ps (lanes + (k0 + k) * W); };
            // Halves, quarters, pairs, lanes: each step adds the same lanes as reduceAdd does, for
            // several frames at once.
            __m512 halves[8], quarters[4], pairs[2];
            for (int j = 0; j < 8; ++j)
                halves[j] = _mm512_add_ps (_mm512_shuffle_f32x4 (v (j), v (j + 8), _MM_SHUFFLE (1, 0, 1, 0)),
                                           _mm512_shuffle_f32x4 (v (j), v (j + 8), _MM_SHUFFLE (3, 2, 3, 2)));
            for (int j = 0; j < 4; ++j)
                quarters[j] = _mm512_add_ps (_mm512_shuffle_f32x4 (halves[j], halves[j + 4], _MM_SHUFFLE (2, 0, 2, 0)),
                                             _mm512_shuffle_f32x4 (halves[j], halves[j + 4], _MM_SHUFFLE (3, 1, 3, 1)));
            for (int j = 0; j < 2; ++j)
                pairs[j] = _mm512_add_ps (_mm512_shuffle_ps (quarters[j], quarters[j + 2], _MM_SHUFFLE (1, 0, 1, 0)),
                                          _mm512_shuffle_ps (quarters[j], quarters[j + 2], _MM_SHUFFLE (3, 2, 3, 2)));
            const __m512 sums = _mm512_add_ps (_mm512_shuffle_ps (pairs[0], pairs[1], _MM_SHUFFLE (2, 0, 2, 0)),
                                               _mm512_shuffle_ps (pairs[0], pairs[1], _MM_SHUFFLE (3, 1, 3, 1)));
            // The frames come out as 0 2 1 3 8 10 9 11 4 6 5 7 12 14 13 15.
            alignas (64) float frame[16];
            _mm512_store_ps (frame, _mm512_permutexvar_ps (_mm512_setr_epi32 (0, 2, 1, 3, 8, 10, 9, 11, 4, 6, 5, 7, 12, 14, 13, 15), sums));
            for (int k = 0; k < 16 && k0 + k < count; ++k)
                out[(k0 + k) * stride] = frame[k];
        }
        return;
    }
#endif
    for (int k = 0; k < count; ++k)
        out[k * stride] = simd::reduceAdd (simd::load<V> (lanes + k * W));
}

// Many instances on one thread (a reverb on every vocal track): by the time an instance's next
// block comes, the others have pushed its lines out of the nearest caches, and the processor's
// own prefetchers lose track of so many streams. So every prefetchEveryFrames frames (a cache
// line of samples) each line's read and write positions prefetchFrames frames on are worked
// out, and asked for one line a frame: all thirty-two at once would take every one of the
// core's outstanding-miss slots, and the reads behind them would wait. Since what the loop
// asked for at the end of a block is gone again by the instance's next one, a run asks for its
// own first prefetchFrames frames as it starts, and the distance is kept short so that the
// stretch no earlier request covers stays short. The read positions leave out the
// modulation's swing, which moves them far less than a cache line over that time. A hint
// only: no sample and no arithmetic changes.
constexpr std::size_t cacheLineBytes = 64;
constexpr int prefetchEveryFrames = (int) (cacheLineBytes / sizeof (float));
constexpr int prefetchFrames = 2 * prefetchEveryFrames;
static_assert (prefetchEveryFrames == LateNetworkState::numLines); // a line a frame covers them all
static_assert (design::swingFrames % prefetchEveryFrames == 0); // the loop counts its groups by the swing's frame

struct Prefetches
{
    alignas (64) std::int32_t read[LateNetworkState::numLines], write[LateNetworkState::numLines];

    // The positions `ahead` frames after the write position w.
    template <class V>
    VELL_ALWAYS_INLINE void aim (const LateNetworkState& s, std::size_t w, const V* delayBase, int ahead) noexcept
    {
        constexpr int W = simd::lanes<V>, G = LateNetworkState::numLines / W;
        const std::size_t then = w + (std::size_t) ahead, at = then < s.length ? then : then - s.length;
        const V length ((float) s.length);
        for (int g = 0; g < G; ++g)
            simd::storeIndices (math::positionBehind (V ((float) (std::int32_t) at), delayBase[g], length), s.before + g * W,
                                read + g * W);
        for (int i = 0; i < LateNetworkState::numLines; ++i)
            write[i] = s.before[i] + 1 + (std::int32_t) at;
    }

    VELL_ALWAYS_INLINE void ask (const LateNetworkState& s, int line) const noexcept
    {
        __builtin_prefetch (s.storage + read[line], 0, 2);
        __builtin_prefetch (s.storage + write[line], 1, 2);
    }

    // A run's first frames (those of them it has), all lines at once; then aimed for the loop.
    template <class V>
    VELL_ALWAYS_INLINE void start (const LateNetworkState& s, std::size_t w, const V* delayBase, int count) noexcept
    {
        for (int ahead = 0; ahead < prefetchFrames && ahead < count; ahead += prefetchEveryFrames)
        {
            aim (s, w, delayBase, ahead);
            for (int i = 0; i < LateNetworkState::numLines; ++i)
                ask (s, i);
        }
        aim (s, w, delayBase, prefetchFrames);
    }
};

// Ramping: the band gains, the high split's pole and the high share move by their steps every
// frame (see LateNetworkState). Moving: size and depth may change from frame to frame. What
// holds for the run is set up once, and kept in locals so the compiler may keep it in
// registers.
template <class V, bool Ramping, bool Moving>
void runFrames (LateNetworkState& s, const LateRun& run) noexcept
{
    using math::mulAdd;
    using simd::load;
    constexpr int W = simd::lanes<V>;
    constexpr int G = LateNetworkState::numLines / W; // vectors per frame
    static_assert (G * W == LateNetworkState::numLines);

    Modulators<V> modulators[G];
    BandSplit<V> bands[G];
    V nominal[G], gainLow[G], gainMid[G], gainHigh[G], signLeft[G], signRight[G], injectSide[G];
    V lowStart[G], midStart[G], highStart[G], lowStep[G], midStep[G], highStep[G];
    for (int g = 0; g < G; ++g)
    {
        const int i = g * W;
        modulators[g].load (s, i);
        bands[g] = { load<V> (s.lowState + i), load<V> (s.highState + i) };
        nominal[g] = load<V> (s.nominal + i);
        gainLow[g] = lowStart[g] = load<V> (s.gainLow + i);
        gainMid[g] = midStart[g] = load<V> (s.gainMid + i);
        gainHigh[g] = highStart[g] = load<V> (s.gainHigh + i);
        if constexpr (Ramping)
        {
            lowStep[g] = load<V> (s.gainLowStep + i);
            midStep[g] = load<V> (s.gainMidStep + i);
            highStep[g] = load<V> (s.gainHighStep + i);
        }
        signLeft[g] = load<V> (s.signLeft + i);
        signRight[g] = load<V> (s.signRight + i);
        injectSide[g] = load<V> (s.injectSide + i);
    }
    const V length ((float) s.length);
    const V maxDelay ((float) s.length - design::lineLengthMargin), minDelay (design::minDelaySamples);
    V highPole (s.highPole), highKeep (1.0f - s.highPole), share (s.highShare);
    const V lowPole (s.lowPole), lowKeep (1.0f - s.lowPole);
    std::size_t w = s.writeIndex; // the position frame k writes, as it reads behind it
    // The modulators' intervals start on every swingFrames-th frame of the grid, the first frame
    // after preparation among them.
    int m = run.first % design::swingFrames;
    V depth (run.depthSamples[0]);
    V delayBase[G]; // each line's nominal length at the run's size, when it holds
    // Per frame: the lines' decayed bands, and the lanes of the three sums over the lines.
    // Every frame of the run is read before any is written: no delay is shorter than a run
    // (see design::minDelaySamples).
    alignas (64) V feedbackOf[design::maxRunFrames][G];
    alignas (64) float sumLanes[design::maxRunFrames * W], leftLanes[design::maxRunFrames * W],
        rightLanes[design::maxRunFrames * W];
    for (int g = 0; g < G; ++g) // while the size moves, again on every frame
        delayBase[g] = nominal[g] * V (run.size[0]);
    Prefetches prefetches;
    prefetches.start (s, w, delayBase, run.count);

    for (int k = 0; k < run.count; ++k)
    {
        const V frameOfInterval ((float) m);
        const V writePosition ((float) (std::int32_t) w);
        if constexpr (Moving)
        {
            depth = V (run.depthSamples[k]);
            for (int g = 0; g < G; ++g)
                delayBase[g] = nominal[g] * V (run.size[k]);
        }
        if constexpr (Ramping)
        {
            const float j = (float) (run.first + k);
            const float pole = s.highPole + s.highPoleStep * j;
            highPole = V (pole);
            highKeep = V (1.0f - pole);
            share = V (s.highShare + s.highShareStep * j);
            for (int g = 0; g < G; ++g)
            {
                gainLow[g] = mulAdd (lowStep[g], V (j), lowStart[g]);
                gainMid[g] = mulAdd (midStep[g], V (j), midStart[g]);
                gainHigh[g] = mulAdd (highStep[g], V (j), highStart[g]);
            }
        }

        V* const feedback = feedbackOf[k];
        V sum (0.0f), left (0.0f), right (0.0f);
        for (int g = 0; g < G; ++g)
        {
            // Modulate. The delay's arithmetic is rounded step by step in every build, never
            // fused: near 4096 samples one rounding step of the delay is 2.4e-4 samples, which
            // a fused multiply-add would move, and the builds would drift apart audibly.
            const V d = simd::maxOf (simd::minOf (delayBase[g] + modulators[g].swing (frameOfInterval) * depth, maxDelay), minDelay);

            const V y = readLines (s, g * W, writePosition, d, length);

            const auto b = bands[g].split (y, lowPole, lowKeep, highPole, highKeep);
            feedback[g] = decayBands<V> (b, gainLow[g], gainMid[g], gainHigh[g]);
            sum = sum + feedback[g];

            // The lines' outputs (the high band by the high share over the rest), summed with
            // fixed signs into the late pair.
            const V out = mulAdd (share, b.high, bands[g].high);
            left = mulAdd (signLeft[g], out, left);
            right = mulAdd (signRight[g], out, right);
        }
        simd::store (sumLanes + k * W, sum);
        simd::store (leftLanes + k * W, left);
        simd::store (rightLanes + k * W, right);
        prefetches.ask (s, m % prefetchEveryFrames);
        w = w + 1 == s.length ? 0 : w + 1;
        if (++m % prefetchEveryFrames == 0)
            prefetches.aim (s, w, delayBase, prefetchFrames);
        if (m == design::swingFrames)
        {
            m = 0;
            for (int g = 0; g < G; ++g)
                modulators[g].nextInterval (s, g * W);
        }
    }

    // The sums of each frame's lanes, several frames at a time; then the writes.
    alignas (64) float total[design::maxRunFrames];
    sumEachFrame<V> (sumLanes, run.count, total, 1);
    sumEachFrame<V> (leftLanes, run.count, &run.late[0][0], 2);
    sumEachFrame<V> (rightLanes, run.count, &run.late[0][1], 2);
    for (int k = 0; k < run.count; ++k)
        householderMix (feedbackOf[k], total[k], run.mid[k], run.side[k], injectSide);
    w = s.writeIndex;
    for (int k = 0; k < run.count;)
    {
        if (k + 16 <= run.count && w >= 2 && w + 16 < s.length && writeSixteenFrames (s, w, feedbackOf[k]))
        {
            k += 16;
            w += 16;
            continue;
        }
        writeFrame (s, w, feedbackOf[k]);
        ++k;
        w = w + 1 == s.length ? 0 : w + 1;
    }

    for (int g = 0; g < G; ++g)
    {
        const int i = g * W;
        modulators[g].store (s, i);
        simd::store (s.lowState + i, bands[g].low);
        simd::store (s.highState + i, bands[g].high);
    }
    s.writeIndex = w;
}

// The band gains of every line for per-trip exponents perTrip[band] (-3 / the band's decay
// time): gain = 10^(tau * perTrip), tau the line's length in seconds.
template <class V>
void decayGains (const float* tau, const float* perTrip, float* const* gains) noexcept
{
    constexpr int W = simd::lanes<V>;
    for (int band = 0; band < 3; ++band)
        for (int i = 0; i < LateNetworkState::numLines; i += W)
            simd::store (gains[band] + i, math::powerOfTen (simd::load<V> (tau + i) * V (perTrip[band])));
}

template <class V>
void runLateFrames (LateNetworkState& s, const LateRun& run) noexcept
{
    if (s.holds)
        run.sizeHolds ? runFrames<V, false, false> (s, run) : runFrames<V, false, true> (s, run);
    else
        run.sizeHolds ? runFrames<V, true, false> (s, run) : runFrames<V, true, true> (s, run);
}

} // namespace

// A build's entry points, for the table each build file defines.
template <class V> constexpr LateNetworkBuild lateNetworkBuild (bool (*runsHere)() noexcept) noexcept
{
    return { runLateFrames<V>, decayGains<V>, runsHere };
}
} // namespace quorvane
