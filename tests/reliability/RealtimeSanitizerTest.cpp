// Every audio callback runs inside LLVM's RealtimeSanitizer: a call that may allocate, lock,
// block or do I/O on the audio thread stops the program with a report. Meanwhile every
// parameter moves every block, the bypass toggles, the editor is open on the message thread
// and the host saves and restores the state.

#include "processor/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "../support/HostPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

extern "C"
{
void __rtsan_init();
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();
}

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using quorvane::test::HostPlayHead;

TEST (RealtimeSanitizer, EveryCallbackIsRealtimeSafe)
{
    __rtsan_init();
    const auto home = juce::File::createTempFile ("vell-rtsan-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    QuorvaneVocalVerbProcessor processor;
    HostPlayHead playHead { 126.0 }; // the callback reads and publishes its tempo
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 512);
    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    std::atomic<bool> done { false };
    std::atomic<int> callbacks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (9);
        auto* bypass = processor.apvts.getParameter ("bypass");
        for (int b = 0; b < 4000; ++b)
        {
            // Host automation arrives between callbacks: every parameter, every block.
            for (auto* param : processor.getParameters())
                if (param != bypass)
                    param->setValueNotifyingHost (random.nextFloat());
            bypass->setValueNotifyingHost ((b / 50) % 2 == 0 ? 0.0f : 1.0f);

            const int length = b % 11 == 0 ? 0 : 1 + random.nextInt (512);
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < length; ++n)
                    buffer.setSample (ch, n, random.nextFloat() - 0.5f);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, length);

            __rtsan_realtime_enter();
            processor.processBlock (view, midi);
            __rtsan_realtime_exit();
            ++callbacks;
        }
        done = true;
    });

    // The message thread: the editor's timers and repaints, and the host's state traffic.
    auto* vell = dynamic_cast<QuorvaneVocalVerbEditor*> (editor.get());
    ASSERT_NE (vell, nullptr);
    int restores = 0;
    while (! done)
    {
        vell->timerCallback();
        vell->getInputMeter().timerCallback();
        vell->getOutputMeter().timerCallback();
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        ++restores;
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }
    audio.join();
    editor.reset();
    home.deleteRecursively();

    std::printf ("[ figure ] RealtimeSanitizer: %d audio callbacks checked, 0 reports (%d state restores meanwhile)\n",
                 callbacks.load(), restores);
    EXPECT_EQ (callbacks.load(), 4000);
}

TEST (RealtimeSanitizer, ReportsAnAllocationOnTheAudioThread)
{
    // The check itself works: an allocation inside the real-time region stops the program.
    __rtsan_init();
    EXPECT_DEATH (
        {
            __rtsan_realtime_enter();
            auto* volatile p = new std::vector<float> (64);
            delete p;
            __rtsan_realtime_exit();
        },
        "Real-time violation");
}
