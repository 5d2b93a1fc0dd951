// The audio callback allocates nothing and takes no lock, while other threads save and
// restore the state and every parameter moves between blocks.
//
// The probe interposes the C allocator and the pthread lock calls in this test program and
// counts the calls made on a thread while it is marked as inside the audio callback. Each case
// runs one callback on the audio thread under the same load: the plug-in's, which must make no
// such call, and one that does, which the probe must see (else a zero proves nothing).

#include "ProcessorTestUtils.h"

#include "support/CallbackProbe.h"
#include "../support/HostPlayHead.h"

#include <atomic>
#include <thread>

using namespace quorvane::test;

namespace
{
using Callback = void (*) (QuorvaneVocalVerbProcessor&, juce::AudioBuffer<float>&, juce::MidiBuffer&);

struct ProbeCase
{
    const char* name;
    Callback callback;
    bool allocatesAndLocks; // what the probe must report
};

void PrintTo (const ProbeCase& c, std::ostream* out)
{
    *out << c.name;
}

void pluginCallback (QuorvaneVocalVerbProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processor.processBlock (buffer, midi);
}

void allocatingAndLockingCallback (QuorvaneVocalVerbProcessor&, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    auto* volatile p = new std::vector<int> (100);
    delete p;
    juce::CriticalSection section;
    const juce::ScopedLock lock (section);
}

class RealtimeSafety : public ::testing::TestWithParam<ProbeCase>
{
};

} // namespace

TEST_P (RealtimeSafety, AudioThreadUnderTheProbe)
{
    const auto& c = GetParam();
    QuorvaneVocalVerbProcessor processor;
    HostPlayHead playHead { 126.0, true }; // reading its tempo is under the probe too
    processor.setPlayHead (&playHead);
    constexpr int blockSize = 512;
    processor.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    CallbackProbe::reset();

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
                CallbackProbe::Scope scope;
                c.callback (processor, view, midi);
            }
            blocks.fetch_add (1);
        }
        done = true;
    });

    // Meanwhile the host saves and restores its project (at least once, however the two
    // threads happen to be scheduled on a busy machine).
    int restores = 0;
    do
    {
        auto block = saveState (processor);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        ++restores;
        std::this_thread::yield();
    } while (! done);
    audio.join();

    std::printf ("[ figure ] %s: %d audio callbacks checked during %d state restores: %d allocations, %d lock calls\n",
                 c.name, blocks.load(), restores, CallbackProbe::allocations(), CallbackProbe::lockCalls());
    EXPECT_EQ (blocks.load(), 2000);
    EXPECT_GT (restores, 0);
    if (! c.allocatesAndLocks)
    {
        EXPECT_EQ (processor.getHostTempo(), 126.0);
    }
    if (c.allocatesAndLocks)
    {
        EXPECT_GE (CallbackProbe::allocations(), 2);
        EXPECT_GE (CallbackProbe::lockCalls(), 1);
    }
    else
    {
        EXPECT_EQ (CallbackProbe::allocations(), 0);
        EXPECT_EQ (CallbackProbe::lockCalls(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Callbacks, RealtimeSafety, ::testing::Values (
    ProbeCase { "TheProbeSeesAllocationsAndLocks", allocatingAndLockingCallback, true },
    ProbeCase { "ProcessBlockNeverAllocatesOrLocks", pluginCallback, false }),
    [] (const ::testing::TestParamInfo<ProbeCase>& param) { return std::string (param.param.name); });
