#pragma once

// Samples that a broken host, a faulty plug-in upstream or a damaged file can put into the
// audio: values that are not numbers, infinities, and a finite value far beyond any real
// signal. One table, so that the engine's tests and the processor's run every case, each at
// its own level; a case added here is tested at both.

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace quorvane::test
{

struct BadSample
{
    const char* name; // part of the test's name: letters and digits only
    float value;

    // A non-finite sample carries no level: the engine keeps it out of the reverb, which must
    // carry on around it. A finite one is a level, however absurd: the reverb rings with it
    // and must still decay.
    bool isFinite() const { return std::isfinite (value); }
};

inline constexpr BadSample badSamples[] = {
    { "NaN", std::numeric_limits<float>::quiet_NaN() },
    { "PlusInfinity", std::numeric_limits<float>::infinity() },
    { "MinusInfinity", -std::numeric_limits<float>::infinity() },
    { "Huge", 1e30f },
};

// GoogleTest prints a case by its name, not its bytes (which hold a pointer and would change
// the registered test names from build to build).
inline void PrintTo (const BadSample& sample, std::ostream* out)
{
    *out << sample.name;
}

// The case's name as GoogleTest's last name part: .../NaN, .../Huge.
struct BadSampleName
{
    template <typename Info>
    std::string operator() (const Info& info) const
    {
        return info.param.name;
    }
};

} // namespace quorvane::test
