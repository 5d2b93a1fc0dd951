// The engine's own transcendental functions against the standard library's, over the ranges the
// engine calls them on, for plain floats and for the vector type of the stages.

#include "engine/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quorvane;

namespace
{
struct MathCase
{
    const char* name;
    float (*approximate) (const float* x, int lane); // evaluated as lane `lane` of a vector
    double (*exact) (double);
    float from, to;
    bool relative;    // the error relative to the exact value, or absolute
    double tolerance;
};

template <class V> float evaluate (V (*f) (V), const float* x, int lane)
{
    constexpr int W = simd::lanes<V>;
    alignas (16) float in[W], out[W];
    for (int i = 0; i < W; ++i)
        in[i] = x[i]; // the neighbours in the other lanes
    simd::store (out, f (simd::load<V> (in)));
    return out[lane];
}

template <class V> std::vector<MathCase> cases()
{
    using namespace math;
    constexpr double pi = 3.14159265358979323846;
    return {
        { "powerOfTen", [] (const float* x, int l) { return evaluate<V> (powerOfTen<V>, x, l); },
          [] (double x) { return std::pow (10.0, x); }, -4.0f, 0.0f, true, 1e-6 },
        { "sineOfCycles", [] (const float* x, int l) { return evaluate<V> (sineOfCycles<V>, x, l); },
          [] (double x) { return std::sin (2.0 * pi * x); }, -3.0f, 3.0f, false, 3e-7 },
    };
}

template <class V> class EngineMath : public ::testing::Test
{
};

#if VELL_VECTOR_CODE
using Widths = ::testing::Types<float, simd::Narrow>;
#else
using Widths = ::testing::Types<float>;
#endif
TYPED_TEST_SUITE (EngineMath, Widths);
} // namespace

TYPED_TEST (EngineMath, FunctionsStayWithinTheirTolerances)
{
    constexpr int W = simd::lanes<TypeParam>;
    constexpr int points = 40000;
    for (const auto& c : cases<TypeParam>())
    {
        double worst = 0.0;
        float worstAt = 0.0f;
        for (int i = 0; i <= points; i += W)
        {
            float x[W];
            for (int l = 0; l < W; ++l)
                x[l] = c.from + (c.to - c.from) * (float) std::min (i + l, points) / (float) points;
            for (int l = 0; l < W; ++l)
            {
                const double exact = c.exact ((double) x[l]);
                const double error = std::abs ((double) c.approximate (x, l) - exact) / (c.relative ? std::abs (exact) : 1.0);
                if (error > worst)
                {
                    worst = error;
                    worstAt = x[l];
                }
            }
        }
        EXPECT_LE (worst, c.tolerance) << c.name << " at " << worstAt;
        std::printf ("[ figure ] %s over %g .. %g: worst %s error %.2e\n", c.name, c.from, c.to,
                     c.relative ? "relative" : "absolute", worst);
    }
}
