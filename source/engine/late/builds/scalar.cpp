// The late network one line at a time: the build for processors without vector units, and
// the plain form that the vector builds are checked against.

#include "engine/Simd.h"
#include "engine/late/LateNetwork.h"

#include <cstdint>

namespace quorvane
{
namespace
{
VELL_ALWAYS_INLINE void readAround (const float* storage, const std::int32_t* at, float& x0, float& x1, float& x2, float& x3) noexcept
{
    const float* p = storage + at[0];
    x0 = p[0];
    x1 = p[1];
    x2 = p[2];
    x3 = p[3];
}

} // namespace
} // namespace quorvane

#include "engine/late/FrameLoop.h"

VELL_LATE_NETWORK_BUILD (scalar, float, []() noexcept { return true; })
