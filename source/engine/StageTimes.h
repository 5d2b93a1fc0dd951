#pragma once

// Where a run's time goes, for the engine benchmark's table of stages. The engine marks the
// end of each stage of a run; in the benchmark's own copy of the engine (built with
// VELL_STAGE_TIMES=1) each mark adds the processor's cycle count since the previous mark to
// that stage's total. Everywhere else a mark compiles to nothing.

#include <cstdint>

#if VELL_STAGE_TIMES
#include <x86intrin.h>
#endif

namespace quorvane::stageTimes
{

enum Stage { control, input, diffuser, late, wet, mix, count };

constexpr const char* names[count] = { "control and smoothing", "input stage", "diffuser", "late network",
                                       "wet shaping", "mix" };

#if VELL_STAGE_TIMES
inline std::uint64_t cycles[count] {};
inline std::uint64_t lastMark = 0;

// The time from now on is charged to the next mark.
inline void start() noexcept { lastMark = __rdtsc(); }

inline void mark (Stage s) noexcept
{
    const std::uint64_t now = __rdtsc();
    cycles[s] += now - lastMark;
    lastMark = now;
}
#else
inline void start() noexcept {}
inline void mark (Stage) noexcept {}
#endif

} // namespace quorvane::stageTimes
