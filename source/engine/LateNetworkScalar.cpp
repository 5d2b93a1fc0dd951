// The late network one line at a time: the build for processors without vector units, and
// the plain form that the vector builds are checked against.

#include "Simd.h"
#include "LateNetwork.h"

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

// One line after another.
template <class V> VELL_ALWAYS_INLINE void writeLines (const LateNetworkState& s, std::ptrdiff_t position, const V* written) noexcept
{
    constexpr int W = simd::lanes<V>;
    alignas (64) float lanes[LateNetworkState::numLines];
    for (int g = 0; g < LateNetworkState::numLines / W; ++g)
        simd::store (lanes + g * W, written[g]);
    for (int i = 0; i < LateNetworkState::numLines; ++i)
        s.lines[i][position] = lanes[i];
}
} // namespace
} // namespace quorvane

#include "LateNetworkKernel.h"

namespace quorvane
{
extern const LateNetworkBuild lateNetworkScalar = lateNetworkBuild<float>();
} // namespace quorvane
