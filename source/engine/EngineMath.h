#pragma once

// The engine's small functions, each written once for float and every vector width.

#include "EngineDesign.h"
#include "Simd.h"

#include <cmath>

namespace quorvane::math
{
// Internal linkage: every instruction-set build compiles its own copy, so the linker can
// never hand code built for a narrower processor a copy built for a wider one.
namespace
{

using simd::floorOf;
using simd::mulAdd;
using simd::select;

// One-pole step for a time constant in seconds: the value covers 1 - 1/e of a jump after
// timeConstant * fs frames.
inline float onePoleStep (float timeConstant, float fs) noexcept
{
    return 1.0f - std::exp (-1.0f / (timeConstant * fs));
}

// The pole of a one-pole filter with its corner at hz.
inline float onePolePole (float hz, float fs) noexcept
{
    return std::exp (-design::twoPi * hz / fs);
}

// A non-finite sample from upstream would poison every recursive state it reached.
inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

// sin (2 pi x) for any x, in cycles: reduced to a quarter turn, then the Taylor series to the
// 11th power, whose error on a quarter turn is below 6e-8 (2.2e-7 with the rounding, near 1).
template <class V> V sineOfCycles (V x) noexcept
{
    const V r = x - floorOf (x + V (0.5f));                       // -0.5 .. 0.5 cycles
    const V a = simd::absOf (r);
    const V folded = simd::withSignOf (V (0.5f) - a, r);          // sin (pi - t) = sin t
    const V t = V (design::twoPi) * select (a > V (0.25f), folded, r);
    const V t2 = t * t;
    V p = V (-2.5052108e-8f);
    p = mulAdd (p, t2, V (2.7557319e-6f));
    p = mulAdd (p, t2, V (-1.9841270e-4f));
    p = mulAdd (p, t2, V (8.3333333e-3f));
    p = mulAdd (p, t2, V (-1.6666667e-1f));
    p = mulAdd (p, t2, V (1.0f));
    return t * p;
}

// A late line's modulation at phases a and b (cycles) of its two sines: their blend, -1 .. 1.
template <class V> V modulatorSwing (V a, V b) noexcept
{
    return V (design::modulationShareA) * sineOfCycles (a) + V (design::modulationShareB) * sineOfCycles (b);
}

// 10^x for x in -4 .. 0: 2^y = 2^n 2^f with |f| <= 0.5 and 2^f from its Taylor series to the
// 6th power. Relative error below 1e-6 (7.4e-7 at worst over the range, most of it from
// rounding y), below 2e-7 for x in -0.4 .. 0.
template <class V> V powerOfTen (V x) noexcept
{
    const V y = x * V (3.3219281f);                // log2 (10)
    const V n = floorOf (y + V (0.5f));
    const V f = (y - n) * V (0.6931472f);          // f ln 2
    V p = V (1.3888889e-3f);
    for (const float c : { 8.3333338e-3f, 4.1666668e-2f, 1.6666667e-1f, 0.5f, 1.0f, 1.0f })
        p = V (c) + f * p;
    return p * simd::powerOfTwo (n);
}

// Catmull-Rom cubic through x0..x3, evaluated at f between x1 and x2.
template <class V> V cubic (V x0, V x1, V x2, V x3, V f) noexcept
{
    const V c1 = V (0.5f) * (x2 - x0);
    const V c2 = mulAdd (V (-0.5f), x3, mulAdd (V (2.0f), x2, mulAdd (V (-2.5f), x1, x0)));
    const V c3 = mulAdd (V (0.5f), x3 - x0, V (1.5f) * (x1 - x2));
    return mulAdd (mulAdd (mulAdd (c3, f, c2), f, c1), f, x1);
}

// A phase in cycles, 0 .. 1, one step on.
inline double nextPhase (double phase, double step) noexcept
{
    const double p = phase + step;
    return p >= 1.0 ? p - 1.0 : p;
}

// The same turn as a float, -0.5 .. 0.5 cycles, where a float resolves it best.
inline float centredCycles (double phase) noexcept { return (float) (phase >= 0.5 ? phase - 1.0 : phase); }

// A read position `delay` samples behind `write`, wrapped into 0 .. length: a delay is
// positive and shorter than the line, so one wrap from below is all it can need.
template <class V> V positionBehind (V write, V delay, V length) noexcept
{
    const V p = write - delay;
    return p + select (p < V (0.0f), length, V (0.0f));
}

} // namespace
} // namespace quorvane::math
