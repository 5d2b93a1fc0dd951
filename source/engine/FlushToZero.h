#pragma once

// The engine's recursive filters and feedback lines decay into denormal numbers, which cost
// many times an ordinary multiply on x86. A host's audio thread, and the plug-in's audio
// callback, run with flush-to-zero and denormals-are-zero set; code that drives the engine
// without the plug-in (tests, benchmarks) sets them with this guard so that it hears and times
// what a host does.

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

namespace quorvane
{

// Flush-to-zero and denormals-are-zero from construction to destruction, on this thread; the
// previous control word comes back when it ends.
class ScopedFlushToZero
{
public:
    ScopedFlushToZero() noexcept
    {
#if defined(__SSE__)
        saved = _mm_getcsr();
        _mm_setcsr (saved | flushToZeroBits);
#endif
    }

    ~ScopedFlushToZero()
    {
#if defined(__SSE__)
        _mm_setcsr (saved);
#endif
    }

    ScopedFlushToZero (const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator= (const ScopedFlushToZero&) = delete;

private:
#if defined(__SSE__)
    // MXCSR bit 15 (flush to zero) and bit 6 (denormals are zero).
    static constexpr unsigned flushToZeroBits = 0x8040u;
    unsigned saved = 0;
#endif
};

} // namespace quorvane
