// The late network one line at a time: the build for processors without vector units, and
// the plain form that the vector builds are checked against.

#include "Simd.h"
#include "LateNetwork.h"

#include <cstdint>

namespace quorvane
{
namespace
{
void readAround (const LateNetworkState& s, const std::int32_t* index, int line, float& x0, float& x1, float& x2,
                 float& x3) noexcept
{
    const float* at = s.lines[line] + index[0];
    x0 = at[-1];
    x1 = at[0];
    x2 = at[1];
    x3 = at[2];
}
} // namespace
} // namespace quorvane

#include "LateNetworkKernel.h"

namespace quorvane
{
void runLateNetworkScalar (LateNetworkState& s, const LateRun& run) noexcept { runLateFrames<float> (s, run); }
} // namespace quorvane
