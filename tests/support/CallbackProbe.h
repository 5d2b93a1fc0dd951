#pragma once

// Counts the allocator and lock calls made on a thread while it is marked as inside an audio
// callback. The program that links CallbackProbe.cpp has its C allocator and pthread lock calls
// interposed; a sanitizer runtime, which owns the same symbols, must not be linked with it.

#include <atomic>

namespace quorvane::test
{
struct CallbackProbe
{
    // Marks the current thread as inside the audio callback for the scope's lifetime.
    struct Scope
    {
        Scope();
        ~Scope();
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

    static void reset() noexcept;
    static int allocations() noexcept;
    static int lockCalls() noexcept;

    // From now on, calls are counted only when the calling stack passes through the loaded
    // library whose path ends with the given name (a hosted plug-in's binary), so that the
    // host's own work around the plug-in is told apart; the others are counted as host calls.
    // Returns false when no such library is loaded.
    static bool attributeTo (const char* libraryName);
    static int hostAllocations() noexcept;
    static int hostLockCalls() noexcept;
};
} // namespace quorvane::test
