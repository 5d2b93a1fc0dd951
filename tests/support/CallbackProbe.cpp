/*
 * Counts allocator and lock calls made on threads marked as inside an audio callback, by defining
 * malloc, calloc, realloc, free and four pthread lock functions that note each call and then
 * forward it. Allocations go straight to glibc's own entry points; lock calls go to the next
 * definition that dlsym finds. Scope sets a thread-local flag that gates all counting, and note
 * clears that flag while it walks the stack, so its own work is not counted. Once attributeTo has
 * filled the address ranges, each counted call goes to the plug-in counters or the host counters.
 */
#include "CallbackProbe.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C"
{
// glibc's internal allocator entry points let the malloc defined below reach the real allocator
// without calling itself.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
}

namespace
{
// Thread-local, so allocations made on other threads while one thread is in the callback are never
// counted.
thread_local bool insideAudioCallback = false;
std::atomic<int> allocationCount { 0 };
std::atomic<int> lockCount { 0 };
std::atomic<int> hostAllocationCount { 0 };
std::atomic<int> hostLockCount { 0 };

// The address ranges of the library calls are attributed to; none means every call counts.
struct Range
{
    std::uintptr_t start = 0, end = 0;
};
Range ranges[16];
// Stays at -1 until attributeTo runs, and every counted call then goes to the plug-in counters;
// ranges holds at most 16 segments.
std::atomic<int> numRanges { -1 };

bool fromAttributedLibrary() noexcept
{
    const int n = numRanges.load();
    if (n < 0)
        return true;
    void* frames[64];
    // Only the innermost 64 frames are checked, so a library frame deeper in the stack leaves the
    // call counted as a host call.
    const int depth = backtrace (frames, 64);
    for (int f = 0; f < depth; ++f)
        for (int r = 0; r < n; ++r)
            if ((std::uintptr_t) frames[f] >= ranges[r].start && (std::uintptr_t) frames[f] < ranges[r].end)
                return true;
    return false;
}

// VELL_PROBE_TRACE=1 prints the stack of each counted call, to find where it comes from.
void trace() noexcept
{
    static const bool wanted = std::getenv ("VELL_PROBE_TRACE") != nullptr;
    if (! wanted)
        return;
    insideAudioCallback = false; // the tracing itself may allocate
    void* frames[32];
    const int n = backtrace (frames, 32);
    backtrace_symbols_fd (frames, n, STDERR_FILENO);
    (void) ! write (STDERR_FILENO, "--\n", 3);
    insideAudioCallback = true;
}

// Counted calls whose stack lies outside the attributed library go to the host counter, and only
// those inside it are traced.
void note (std::atomic<int>& count, std::atomic<int>& hostCount) noexcept
{
    if (! insideAudioCallback)
        return;
    // The flag is cleared because backtrace may itself allocate, which would call note again and
    // count the walk.
    insideAudioCallback = false; // walking the stack must not count itself
    const bool ours = fromAttributedLibrary();
    insideAudioCallback = true;
    (ours ? count : hostCount).fetch_add (1, std::memory_order_relaxed);
    if (ours)
        trace();
}

void noteAllocation() noexcept { note (allocationCount, hostAllocationCount); }
void noteLock() noexcept { note (lockCount, hostLockCount); }

template <typename Function>
Function realFunction (const char* name) noexcept
{
    // RTLD_NEXT skips this object's own definition, so the wrappers reach the pthread library's
    // function instead of calling themselves.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

namespace quorvane::test
{
CallbackProbe::Scope::Scope() { insideAudioCallback = true; }
CallbackProbe::Scope::~Scope() { insideAudioCallback = false; }

void CallbackProbe::reset() noexcept
{
    allocationCount = 0;
    lockCount = 0;
    hostAllocationCount = 0;
    hostLockCount = 0;
}

int CallbackProbe::allocations() noexcept { return allocationCount.load(); }
int CallbackProbe::lockCalls() noexcept { return lockCount.load(); }
int CallbackProbe::hostAllocations() noexcept { return hostAllocationCount.load(); }
int CallbackProbe::hostLockCalls() noexcept { return hostLockCount.load(); }

bool CallbackProbe::attributeTo (const char* libraryName)
{
    struct Search
    {
        const char* name;
        int found = 0;
    } search { libraryName };

    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
    {
        auto& s = *static_cast<Search*> (data);
        const auto length = std::strlen (info->dlpi_name), nameLength = std::strlen (s.name);
        // Matching is by suffix: "libx.so" matches "/opt/libx.so", and every loaded object that
        // matches adds its segments.
        if (length < nameLength || std::strcmp (info->dlpi_name + length - nameLength, s.name) != 0)
            return 0;
        for (int i = 0; i < info->dlpi_phnum && s.found < 16; ++i)
            if (info->dlpi_phdr[i].p_type == PT_LOAD)
            {
                // dlpi_addr is the load bias, so adding a segment's p_vaddr gives its run-time
                // start, and p_memsz gives its length.
                const auto start = (std::uintptr_t) info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                ranges[s.found++] = { start, start + info->dlpi_phdr[i].p_memsz };
            }
        return 0;
    }, &search);

    void* warmUp[4];
    (void) backtrace (warmUp, 4); // its first call loads the unwinder, which allocates
    // The count is stored only after the ranges are filled and the unwinder has loaded, so note
    // never reads an unfilled range.
    numRanges = search.found;
    return search.found > 0;
}
} // namespace quorvane::test

extern "C"
{
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* ptr, size_t size)
{
    noteAllocation();
    return __libc_realloc (ptr, size);
}

void free (void* ptr)
{
    // free (nullptr) does nothing (the framework's buffers call it when they own no memory).
    if (ptr != nullptr)
        noteAllocation();
    __libc_free (ptr);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    // A function-local static looks up the real function once, on the first lock.
    static const Lock real = realFunction<Lock> ("pthread_mutex_lock");
    noteLock();
    return real (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const Lock real = realFunction<Lock> ("pthread_mutex_trylock");
    noteLock();
    return real (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    using Lock = int (*) (pthread_rwlock_t*);
    static const Lock real = realFunction<Lock> ("pthread_rwlock_rdlock");
    noteLock();
    return real (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    using Lock = int (*) (pthread_rwlock_t*);
    static const Lock real = realFunction<Lock> ("pthread_rwlock_wrlock");
    noteLock();
    return real (lock);
}
}
