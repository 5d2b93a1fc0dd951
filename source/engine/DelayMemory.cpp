#include "DelayMemory.h"
#include "AddressSanitizer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#endif

#if VELL_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#define VELL_POISON(p, n) ASAN_POISON_MEMORY_REGION (p, n)
#define VELL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION (p, n)
#else
#define VELL_POISON(p, n) ((void) (p), (void) (n))
#define VELL_UNPOISON(p, n) ((void) (p), (void) (n))
#endif

namespace quorvane
{
namespace
{
constexpr std::size_t hugePage = std::size_t (2) << 20;
constexpr std::size_t alignment = 64;
// Under the address sanitizer all but the floats handed out stays poisoned, and each stretch
// ends in at least a cache line of it, so a read or write past a line's end is caught as it
// would be past the end of a heap allocation.
#if VELL_ADDRESS_SANITIZER
constexpr std::size_t guardBytes = alignment;
#else
constexpr std::size_t guardBytes = 0;
#endif

std::size_t roundUp (std::size_t n, std::size_t to) noexcept { return (n + to - 1) / to * to; }

std::size_t bytesFor (std::size_t floats) noexcept { return roundUp (floats * sizeof (float) + guardBytes, alignment); }

// A new block holds twice the stretch that needs it, in whole huge pages: room for the next
// instances' lines beside it (three of the late lines' stretches at 48 kHz and at 96 kHz), and
// no more, since a host that locks its memory (mlockall) makes the whole block resident at once.
std::size_t blockFor (std::size_t bytes) noexcept { return std::max (hugePage, roundUp (2 * bytes, hugePage)); }

// A block advised for huge pages, on a huge page boundary when `onBoundary` (mapped with room
// to find one, which is trimmed); null if the system refuses it.
char* mapBlock (std::size_t size, bool onBoundary) noexcept
{
#if defined(__unix__)
    const std::size_t spare = onBoundary ? size + hugePage : size;
    void* raw = mmap (nullptr, spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t> (raw);
    const auto aligned = onBoundary ? roundUp (start, hugePage) : start;
    if (aligned > start)
        munmap (raw, aligned - start);
    if (const auto tail = start + spare - (aligned + size); tail > 0)
        munmap (reinterpret_cast<void*> (aligned + size), tail);
    auto* block = reinterpret_cast<char*> (aligned);
#ifdef MADV_HUGEPAGE
    madvise (block, size, MADV_HUGEPAGE); // a request: without it, ordinary pages
#endif
#else
    auto* block = static_cast<char*> (std::aligned_alloc (onBoundary ? hugePage : alignment, size));
    if (block == nullptr)
        return nullptr;
#endif
    VELL_POISON (block, size);
    return block;
}

void unmapBlock (char* block, std::size_t size) noexcept
{
    VELL_UNPOISON (block, size); // the addresses may be mapped again by anyone
#if defined(__unix__)
    munmap (block, size);
#else
    std::free (block);
#endif
}

// Set once the pool is destroyed (the process ends or the plug-in's library is unloaded): an
// engine destroyed later still (a static object's own) then leaves its lines to the system.
bool poolGone = false;

// The blocks and their free stretches. Taken only while engines are prepared or destroyed,
// never on the audio thread.
class Pool
{
public:
    Pool() = default;
    Pool (const Pool&) = delete;
    Pool& operator= (const Pool&) = delete;
    // Blocks still holding lines stay mapped for the engines that hold them.
    ~Pool() { poolGone = true; }

    // `bytes` in all, of which the first `usable` are the caller's.
    char* acquire (std::size_t bytes, std::size_t usable)
    {
        const std::lock_guard<std::mutex> hold (lock);
        for (auto& block : blocks)
            for (std::size_t i = 0; i < block.free.size(); ++i)
                if (block.free[i].length >= bytes)
                {
                    block.free.reserve (freeRoomFor (block.handedOut + 1));
                    auto& stretch = block.free[i];
                    char* at = block.base + stretch.offset;
                    stretch.offset += bytes;
                    stretch.length -= bytes;
                    if (stretch.length == 0)
                        block.free.erase (block.free.begin() + (std::ptrdiff_t) i);
                    return handOut (block, at, bytes, usable);
                }

        // No room: a new block (see blockFor). Where that is refused (a host's limit on locked
        // memory may refuse it), a block just large enough for the stretch, with no room taken
        // to find a huge page boundary.
        blocks.reserve (blocks.size() + 1);
        Block block { nullptr, blockFor (bytes), {}, 0, 0 };
        block.free.reserve (freeRoomFor (1));
        block.base = mapBlock (block.size, true);
        if (block.base == nullptr)
        {
            block.size = bytes;
            block.base = mapBlock (block.size, false);
        }
        if (block.base == nullptr)
            throw std::bad_alloc();
        const std::size_t size = block.size; // nothing below throws
        if (size > bytes)
            block.free.push_back ({ bytes, size - bytes });
        blocks.push_back (std::move (block));
        return handOut (blocks.back(), blocks.back().base, bytes, usable);
    }

    void release (char* at, std::size_t bytes) noexcept
    {
        const std::lock_guard<std::mutex> hold (lock);
        const auto owner = std::find_if (blocks.begin(), blocks.end(),
                                         [at] (const Block& b) { return at >= b.base && at < b.base + b.size; });
        if (owner == blocks.end())
            return;
        auto& block = *owner;
        VELL_POISON (at, bytes);
        block.inUse -= bytes;
        --block.handedOut;
        if (block.handedOut == 0)
        {
            unmapBlock (block.base, block.size);
            blocks.erase (owner);
            return;
        }
        // Back among the free stretches in order of offset, joined with its neighbours.
        const std::size_t offset = (std::size_t) (at - block.base);
        auto next = std::find_if (block.free.begin(), block.free.end(), [offset] (const Stretch& s) { return s.offset > offset; });
        auto here = block.free.insert (next, { offset, bytes });
        if (auto after = std::next (here); after != block.free.end() && here->offset + here->length == after->offset)
        {
            here->length += after->length;
            block.free.erase (after);
        }
        if (here != block.free.begin())
            if (auto before = std::prev (here); before->offset + before->length == here->offset)
            {
                before->length += here->length;
                block.free.erase (here);
            }
    }

    DelayMemoryUsage usage() noexcept
    {
        const std::lock_guard<std::mutex> hold (lock);
        DelayMemoryUsage u;
        for (const auto& block : blocks)
        {
            ++u.blocks;
            u.bytesHeld += block.size;
            u.bytesInUse += block.inUse;
        }
        return u;
    }

private:
    struct Stretch
    {
        std::size_t offset, length;
    };
    struct Block
    {
        char* base;
        std::size_t size;
        std::vector<Stretch> free; // in order of offset, none touching another
        std::size_t inUse, handedOut;
    };

    // Room in a block's free list for any release while `handedOut` stretches are out, so that
    // release() never allocates: free stretches lie between and around those handed out (at
    // most one more), and a release inserts its stretch before joining it to its neighbours.
    static constexpr std::size_t freeRoomFor (std::size_t handedOut) noexcept { return handedOut + 2; }

    static char* handOut (Block& block, char* at, std::size_t bytes, std::size_t usable) noexcept
    {
        block.inUse += bytes;
        ++block.handedOut;
        VELL_UNPOISON (at, usable);
        return at;
    }

    std::mutex lock;
    std::vector<Block> blocks;
};

// Made on first use, destroyed with the other statics, so unloading the library leaves nothing
// of it behind.
Pool& pool()
{
    static Pool shared;
    return shared;
}
} // namespace

DelayMemory::DelayMemory (DelayMemory&& other) noexcept
    : first (std::exchange (other.first, nullptr)), count (std::exchange (other.count, 0))
{
}

DelayMemory& DelayMemory::operator= (DelayMemory&& other) noexcept
{
    if (this != &other)
    {
        release();
        first = std::exchange (other.first, nullptr);
        count = std::exchange (other.count, 0);
    }
    return *this;
}

void DelayMemory::assign (std::size_t newCount)
{
    if (first == nullptr || newCount != count)
    {
        release();
        if (newCount == 0)
            return;
        first = reinterpret_cast<float*> (pool().acquire (bytesFor (newCount), newCount * sizeof (float)));
        count = newCount;
    }
    std::fill (first, first + count, 0.0f);
}

void DelayMemory::release() noexcept
{
    if (first != nullptr && ! poolGone)
        pool().release (reinterpret_cast<char*> (first), bytesFor (count));
    first = nullptr;
    count = 0;
}

DelayMemoryUsage delayMemoryUsage() noexcept { return pool().usage(); }

} // namespace quorvane
