// The audio callback allocates nothing and takes no lock, while other threads save and
// restore the state and every parameter moves between blocks.
//
// The probe interposes the C allocator and the pthread lock calls in this test program and
// counts the calls made on a thread while it is marked as inside the audio callback.

#include "ProcessorTestUtils.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <thread>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
}

namespace
{
thread_local bool insideAudioCallback = false;
std::atomic<int> allocations { 0 };
std::atomic<int> lockCalls { 0 };

void noteAllocation() noexcept
{
    if (insideAudioCallback)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

void noteLock() noexcept
{
    if (insideAudioCallback)
        lockCalls.fetch_add (1, std::memory_order_relaxed);
}

template <typename Function>
Function realFunction (const char* name) noexcept
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

struct AudioCallbackScope
{
    AudioCallbackScope() { insideAudioCallback = true; }
    ~AudioCallbackScope() { insideAudioCallback = false; }
};
} // namespace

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
    noteAllocation();
    __libc_free (ptr);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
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

using namespace vell::test;

TEST (RealtimeSafety, TheProbeSeesAllocationsAndLocks)
{
    allocations = 0;
    lockCalls = 0;
    {
        AudioCallbackScope scope;
        auto* volatile p = new std::vector<int> (100);
        delete p;
        juce::CriticalSection section;
        const juce::ScopedLock lock (section);
    }
    EXPECT_GE (allocations.load(), 2);
    EXPECT_GE (lockCalls.load(), 1);
}

TEST (RealtimeSafety, ProcessBlockNeverAllocatesOrLocks)
{
    QuorvaneVocalVerbProcessor processor;
    constexpr int blockSize = 512;
    processor.prepareToPlay (48000.0, blockSize);

    juce::Random random (99);
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    allocations = 0;
    lockCalls = 0;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random automation (5);
        for (int b = 0; b < 2000; ++b)
        {
            // Every parameter moves every block, as host automation would.
            for (auto* param : processor.getParameters())
                param->setValueNotifyingHost (automation.nextFloat());

            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < blockSize; ++n)
                    buffer.setSample (ch, n, automation.nextFloat() - 0.5f);

            const int length = b % 7 == 0 ? 0 : 1 + automation.nextInt (blockSize);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, length);
            {
                AudioCallbackScope scope;
                processor.processBlock (view, midi);
            }
            blocks.fetch_add (1);
        }
        done = true;
    });

    // Meanwhile the host saves and restores its project.
    int restores = 0;
    while (! done)
    {
        auto block = saveState (processor);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        ++restores;
        std::this_thread::yield();
    }
    audio.join();

    std::printf ("[ figure ] %d audio callbacks checked during %d state restores: %d allocations, %d lock calls\n",
                 blocks.load(), restores, allocations.load(), lockCalls.load());
    EXPECT_EQ (blocks.load(), 2000);
    EXPECT_GT (restores, 0);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (lockCalls.load(), 0);
}
