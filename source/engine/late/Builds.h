#pragma once

// Every build of the late network's frame loop, narrowest first: its name, and the compiler's
// instruction-set flags for its file, builds/<name>.cpp. This list is the only place the
// builds are named: the engine's build enum and its table of entry points are made from it,
// and the build system reads the file names and flags from it.
#define VELL_LATE_NETWORK_BUILDS(X)                 \
    X (scalar, "")                                   \
    X (sse2, "")                                     \
    X (avx2, "-mavx2 -mfma")                         \
    X (avx512, "-mavx512f -mavx512dq -mavx2 -mfma")

// Defines build `name`'s entry points over vector type V, after FrameLoop.h; `runsHere` says
// whether this processor has what the build needs.
#define VELL_LATE_NETWORK_BUILD(name, V, runsHere) \
    namespace quorvane                              \
    {                                               \
    extern const LateNetworkBuild lateNetwork_##name = lateNetworkBuild<V> (runsHere); \
    }

// A build compiled without vector code: no entry points, never chosen.
#define VELL_LATE_NETWORK_BUILD_ABSENT(name) \
    namespace quorvane                       \
    {                                        \
    extern const LateNetworkBuild lateNetwork_##name {}; \
    }
