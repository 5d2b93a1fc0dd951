/*
 * Shared helpers for the engine tests: stereo buffers, seeded noise and impulses, energy and
 * finiteness checks, a frame-by-frame engine render, and an engine preparation with a fixed
 * parameter record. The signal helpers return fresh Stereo values, so tests can feed them to
 * stages or engines and compare the outputs.
 */
#pragma once

#include "analysis/DecayTime.h"
#include "engine/FlushToZero.h"
#include "engine/VocalVerbCore.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace quorvane::test
{

using quorvane::ScopedFlushToZero;
using quorvane::analysis::reverbTimeT30;

struct Stereo
{
    std::vector<float> left, right;

    // Both channels get the same length; size() reports the left one only.
    explicit Stereo (std::size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    std::size_t size() const { return left.size(); }
};

// Reproducible white noise in -amplitude..amplitude.
inline std::vector<float> noise (std::size_t n, float amplitude, std::uint32_t seed)
{
    // A fixed seed gives the same noise on every run of the tests.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

inline Stereo noiseStereo (std::size_t n, float amplitude, std::uint32_t seed)
{
    Stereo s;
    s.left = noise (n, amplitude, seed);
    // The right seed is offset by 1000, so the two channels differ.
    s.right = noise (n, amplitude, seed + 1000);
    return s;
}

// Runs the engine over a stereo input, frame by frame.
inline Stereo render (quorvane::VocalVerbCore& engine, const Stereo& input)
{
    ScopedFlushToZero ftz;
    Stereo out (input.size());
    for (std::size_t n = 0; n < input.size(); ++n)
        engine.processSample (input.left[n], input.right[n], out.left[n], out.right[n]);
    return out;
}

inline Stereo impulse (std::size_t n, float left = 1.0f, float right = 1.0f)
{
    Stereo s (n);
    // A zero-length request returns empty channels with no impulse.
    if (n > 0)
    {
        s.left[0] = left;
        s.right[0] = right;
    }
    return s;
}

inline double energy (const std::vector<float>& v, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    double e = 0.0;
    // to is clamped to the vector's length, so the SIZE_MAX default means to the end; from at or
    // past the end gives 0.
    const std::size_t end = to < v.size() ? to : v.size();
    for (std::size_t i = from; i < end; ++i)
        e += (double) v[i] * v[i];
    return e;
}

inline bool allFinite (const std::vector<float>& v)
{
    for (float x : v)
        if (! std::isfinite (x))
            return false;
    return true;
}

// An engine prepared at a rate with a parameter record applied and snapped (no glide).
inline void prepareWith (quorvane::VocalVerbCore& engine, double rate, const quorvane::VocalVerbParameters& p)
{
    // Set once before prepare, so preparation starts from this record, and again after it.
    engine.setParameters (p);
    engine.prepare (rate);
    engine.setParameters (p);
}

} // namespace quorvane::test
