#pragma once

// The engine's recursive filters and feedback lines decay into denormal numbers, which cost
// many times an ordinary multiply on x86. The plug-in's audio callback sets flush-to-zero and
// denormals-are-zero with this guard (most hosts' audio threads already run with them), and so
// does code that drives the engine without the plug-in (tests, benchmarks), so that it hears
// and times what a host does.

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

namespace quorvane
{

// Flush-to-zero and denormals-are-zero from construction to destruction, on this thread; the
// previous control word comes back when it ends. Writing the control word stalls the
// processor for a while, so a thread that already has both modes (as most hosts' audio
// threads do) reads it once and writes nothing.
class ScopedFlushToZero
{
public:
    ScopedFlushToZero() noexcept
    {
#if defined(__SSE__)
        saved = _mm_getcsr();
        if ((saved & flushToZeroBits) != flushToZeroBits)
            _mm_setcsr (saved | flushToZeroBits);
#endif
    }

    ~ScopedFlushToZero()
    {
#if defined(__SSE__)
        if ((saved & flushToZeroBits) != flushToZeroBits)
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
