#pragma once

#include <cstddef>

namespace quorvane
{

// The delay lines' memory: zeroed floats on 64-byte boundaries, carved from large blocks that
// every engine in the process shares and that the kernel is asked to back with huge pages.
//
// Each instance reads and writes its lines at some forty places a frame, each in a page of its
// own. With a reverb on every vocal track, the pages of all the instances outnumber what the
// processor's address-translation cache holds, and every block of every instance starts by
// walking page tables. In 2 MiB pages one instance's lines take one or two entries. Its lines
// do not fill a huge page (about 0.7 MiB at 48 kHz), so the instances share the blocks rather
// than each rounding up to one of its own.
//
// Where the kernel gives no huge pages, the blocks are ordinary memory and nothing changes but
// where the lines lie.
class DelayMemory
{
public:
    DelayMemory() noexcept = default;
    DelayMemory (DelayMemory&& other) noexcept;
    DelayMemory& operator= (DelayMemory&& other) noexcept;
    DelayMemory (const DelayMemory&) = delete;
    DelayMemory& operator= (const DelayMemory&) = delete;
    ~DelayMemory() { release(); }

    // `count` floats, all zero (the only call that allocates). A stretch of that size already
    // held is kept, so preparing again at the same rate keeps the lines where they are.
    void assign (std::size_t count);
    void release() noexcept;

    float* data() noexcept { return first; }
    const float* data() const noexcept { return first; }
    std::size_t size() const noexcept { return count; }
    float* begin() noexcept { return first; }
    float* end() noexcept { return first + count; }

private:
    float* first = nullptr;
    std::size_t count = 0;
};

// What the shared blocks hold, for tests and the benchmark's memory figures.
struct DelayMemoryUsage
{
    std::size_t blocks = 0;     // blocks mapped
    std::size_t bytesHeld = 0;  // their size
    std::size_t bytesInUse = 0; // handed out, with each stretch's rounding
};
DelayMemoryUsage delayMemoryUsage() noexcept;

} // namespace quorvane
