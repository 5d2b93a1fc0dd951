#include "engine/AddressSanitizer.h"
#include "engine/DelayMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using quorvane::DelayMemory;
using quorvane::delayMemoryUsage;

namespace
{
bool holdsOnly (const DelayMemory& m, float value)
{
    return std::all_of (m.data(), m.data() + m.size(), [value] (float x) { return x == value; });
}

// Sizes the engine asks for, from an all-pass's few samples to the late lines at 192 kHz, and
// one of many huge pages.
constexpr std::size_t sizes[] = { 1, 15, 16, 1000, 48001, 16 * 10320, 16 * 40016, std::size_t (9) << 20 };
} // namespace

TEST (DelayMemory, StretchesAreZeroedAlignedApartAndAllGivenBack)
{
    const auto start = delayMemoryUsage();
    {
        std::vector<DelayMemory> held (std::size (sizes));
        for (std::size_t i = 0; i < held.size(); ++i)
        {
            held[i].assign (sizes[i]);
            ASSERT_EQ (held[i].size(), sizes[i]);
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (held[i].data()) % 64, 0u) << sizes[i];
            EXPECT_TRUE (holdsOnly (held[i], 0.0f)) << sizes[i];
            std::fill (held[i].begin(), held[i].end(), (float) (i + 1));
        }
        for (std::size_t i = 0; i < held.size(); ++i) // no stretch wrote into another
            EXPECT_TRUE (holdsOnly (held[i], (float) (i + 1))) << sizes[i];

        // Moved, a stretch stays where it is and is given back once.
        DelayMemory moved (std::move (held[3]));
        EXPECT_EQ (held[3].data(), nullptr);
        EXPECT_TRUE (holdsOnly (moved, 4.0f));
        held[3] = std::move (moved);
        EXPECT_TRUE (holdsOnly (held[3], 4.0f));
    }
    const auto end = delayMemoryUsage();
    EXPECT_EQ (end.bytesInUse, start.bytesInUse);
    EXPECT_EQ (end.blocks, start.blocks);
}

TEST (DelayMemory, PreparingAgainAndAgainReusesWhatWasGivenBack)
{
    // Three engines' lines prepared again and again at changing rates, as hosts do: the same
    // size stays in place and is cleared; other sizes take freed room, and the memory held stops
    // growing once the largest mix of sizes has been seen.
    const auto start = delayMemoryUsage();
    DelayMemory lines[3];
    std::mt19937 random (7);
    std::size_t mostHeld = 0;
    for (int round = 0; round < 300; ++round)
    {
        auto& m = lines[round % 3];
        const std::size_t size = sizes[4 + random() % 3];
        const float* before = m.data();
        const bool sameSize = m.size() == size;
        std::fill (m.begin(), m.end(), 1.0f);
        m.assign (size);
        ASSERT_TRUE (holdsOnly (m, 0.0f)) << round;
        if (sameSize)
        {
            EXPECT_EQ (m.data(), before) << round;
        }
        const auto held = delayMemoryUsage().bytesHeld - start.bytesHeld;
        if (round == 100)
            mostHeld = held;
        if (round > 100)
        {
            EXPECT_LE (held, mostHeld) << round;
        }
    }
    for (auto& m : lines)
        m.release();
    EXPECT_EQ (delayMemoryUsage().bytesInUse, start.bytesInUse);
    EXPECT_EQ (delayMemoryUsage().blocks, start.blocks);
}

TEST (DelayMemory, NeighboursGivenBackJoinIntoRoomForALongerLine)
{
    ASSERT_EQ (delayMemoryUsage().bytesInUse, 0u); // nothing else held, so the quarters below fill one block
    DelayMemory probe;
    probe.assign (1);
    const std::size_t block = delayMemoryUsage().bytesHeld;
    probe.release();

    // Four stretches of a quarter block each (with the sanitizer's guard), then the middle two
    // given back in either order: a line of both their lengths fits where they were.
    const std::size_t quarter = (block / 4 - 64) / sizeof (float);
    for (const auto& order : { std::pair { 1, 2 }, std::pair { 2, 1 } })
    {
        DelayMemory q[4];
        for (auto& m : q)
            m.assign (quarter);
        ASSERT_EQ (delayMemoryUsage().blocks, 1u);
        q[order.first].release();
        q[order.second].release();
        DelayMemory both;
        both.assign (2 * quarter);
        EXPECT_EQ (delayMemoryUsage().blocks, 1u) << order.first << " then " << order.second;
    }
}

TEST (DelayMemory, EnginesPreparedOnSeveralThreadsAtOnceKeepTheirOwnLines)
{
    // Hosts may prepare instances on several threads at the same time.
    std::vector<std::thread> threads;
    std::vector<int> faults (4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t, &faults]
                              {
                                  std::mt19937 random ((unsigned) t);
                                  DelayMemory mine[2];
                                  for (int round = 0; round < 200; ++round)
                                  {
                                      auto& m = mine[round % 2];
                                      m.assign (sizes[random() % 7]);
                                      std::fill (m.begin(), m.end(), (float) (t * 1000 + round));
                                      std::this_thread::yield();
                                      if (! holdsOnly (m, (float) (t * 1000 + round)))
                                          ++faults[(std::size_t) t];
                                  }
                              });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (faults[(std::size_t) t], 0) << "thread " << t;
}

#if VELL_ADDRESS_SANITIZER
// Lines sit side by side in the shared blocks; the sanitizer still sees a step past one's end.
TEST (DelayMemoryDeathTest, AStepPastALinesEndIsCaughtByTheAddressSanitizer)
{
    DelayMemory line, next;
    line.assign (1000);
    next.assign (1000);
    EXPECT_DEATH (
        {
            volatile float* end = line.data() + line.size();
            *end = 1.0f;
        },
        "use-after-poison|unknown-crash");
}
#endif
