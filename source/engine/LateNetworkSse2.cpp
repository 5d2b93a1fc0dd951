// The late network four lines per vector, for every x86-64 processor.

#include "Simd.h"
#include "LateNetwork.h"

#if VELL_VECTOR_CODE
namespace quorvane
{
namespace
{
using V4 = simd::Vec<xsimd::sse2>;

// Four neighbouring samples of each line in one load, turned into one vector per neighbour.
void readAround (const LateNetworkState& s, const std::int32_t* index, int first, V4& x0, V4& x1, V4& x2,
                 V4& x3) noexcept
{
    __m128 r0 = _mm_loadu_ps (s.lines[first] + index[0] - 1);
    __m128 r1 = _mm_loadu_ps (s.lines[first + 1] + index[1] - 1);
    __m128 r2 = _mm_loadu_ps (s.lines[first + 2] + index[2] - 1);
    __m128 r3 = _mm_loadu_ps (s.lines[first + 3] + index[3] - 1);
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    x0 = r0;
    x1 = r1;
    x2 = r2;
    x3 = r3;
}
} // namespace
} // namespace quorvane

 #include "LateNetworkKernel.h"

namespace quorvane
{
void runLateNetworkSse2 (LateNetworkState& s, const LateRun& run) noexcept
{
    runLateFrames<simd::Vec<xsimd::sse2>> (s, run);
}
} // namespace quorvane
#endif
