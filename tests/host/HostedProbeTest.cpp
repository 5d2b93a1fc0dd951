// The built bundles' audio callbacks, driven through the framework's plug-in hosting as a DAW
// drives them, allocate nothing: at the rates and block sizes hosts use, with every parameter
// automated every block or steady, mono and stereo (the LV2 bundle is stereo only), and after
// the odd preparations hosts make (released resources, a rate and block size of 0 while an
// editor opens).
//
// The allocator and the lock calls are interposed in this program (see CallbackProbe), and the
// calls made while a block is processed are counted, on the plug-in's side and on the host's.

#include "support/CallbackProbe.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

using quorvane::test::CallbackProbe;

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    static juce::VST3PluginFormat format;
    // .../Vell.vst3/Contents/x86_64-linux/Vell.so
    const auto bundle = juce::File (VELL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.size() != 1)
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2()
{
    static juce::LV2PluginFormat format;
    const juce::File bundle (VELL_LV2_BUNDLE);
    format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, VELL_LV2_URI);
    if (found.size() != 1)
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

struct Counts
{
    int blocks = 0;
    int allocations = 0, locks = 0;         // with the plug-in's binary on the stack
    int hostAllocations = 0, hostLocks = 0; // the host's own work around it
};

// Prepares the plug-in for each rate and block size and processes noise, with every parameter
// moving every block when automated; counts what the block calls do.
Counts drive (juce::AudioPluginInstance& plugin, int channels, bool oddPreparationsFirst, bool automated)
{
    Counts counts;
    juce::Random random (17);
    juce::MidiBuffer midi;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int blockSize : { 64, 128, 256, 512, 1024 })
        {
            if (oddPreparationsFirst)
            {
                plugin.releaseResources();
                plugin.prepareToPlay (0.0, 0);
                plugin.releaseResources();
            }
            plugin.setPlayConfigDetails (channels, channels, rate, blockSize);
            plugin.prepareToPlay (rate, blockSize);
            juce::AudioBuffer<float> buffer (channels, blockSize);
            for (int b = 0; b < 10; ++b)
            {
                if (automated)
                    for (auto* param : plugin.getParameters())
                        if (param != plugin.getBypassParameter())
                            param->setValueNotifyingHost (random.nextFloat());
                for (int ch = 0; ch < channels; ++ch)
                    for (int n = 0; n < blockSize; ++n)
                        buffer.setSample (ch, n, random.nextFloat() - 0.5f);

                CallbackProbe::reset();
                {
                    CallbackProbe::Scope scope;
                    plugin.processBlock (buffer, midi);
                }
                counts.allocations += CallbackProbe::allocations();
                counts.locks += CallbackProbe::lockCalls();
                counts.hostAllocations += CallbackProbe::hostAllocations();
                counts.hostLocks += CallbackProbe::hostLockCalls();
                ++counts.blocks;
            }
            plugin.releaseResources();
        }
    return counts;
}

struct Case
{
    const char* format;
    int channels;
    bool oddPreparationsFirst;
    bool automated;
};

class HostedCallbacks : public ::testing::TestWithParam<Case> {};

TEST_P (HostedCallbacks, NeverAllocate)
{
    const auto c = GetParam();
    auto plugin = std::string (c.format) == "VST3" ? loadVst3() : loadLv2();
    ASSERT_NE (plugin, nullptr) << c.format << " bundle did not load";

    juce::AudioProcessor::BusesLayout layout;
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (plugin->setBusesLayout (layout));

    ASSERT_TRUE (CallbackProbe::attributeTo (std::string (c.format) == "VST3" ? "/Vell.so" : "/libVell.so"));
    const auto counts = drive (*plugin, c.channels, c.oddPreparationsFirst, c.automated);
    std::printf ("[ figure ] hosted %s, %s%s%s: %d blocks; in the plug-in %d allocations, %d lock calls;"
                 " in the host around it %d allocations, %d lock calls\n",
                 c.format, c.channels == 1 ? "mono" : "stereo", c.automated ? ", every parameter automated" : "",
                 c.oddPreparationsFirst ? ", after released and zero-rate preparations" : "", counts.blocks,
                 counts.allocations, counts.locks, counts.hostAllocations, counts.hostLocks);
    EXPECT_EQ (counts.allocations, 0);

    // The framework's wrappers take the processor's callback lock around every block; nothing
    // in this plug-in takes it (it never suspends processing), so it is never contended. With
    // automation, the framework's parameters also lock their listener lists for each change
    // the host sends; those are counted above and not judged here.
    if (! c.automated)
        EXPECT_LE (counts.locks, counts.blocks);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedCallbacks, ::testing::Values (
    Case { "VST3", 2, false, true }, Case { "VST3", 1, false, true }, Case { "VST3", 2, true, true },
    Case { "VST3", 2, false, false }, Case { "LV2", 2, false, true }, Case { "LV2", 2, true, true },
    Case { "LV2", 2, false, false }),
    [] (const auto& info)
    {
        return std::string (info.param.format) + (info.param.channels == 1 ? "Mono" : "Stereo")
               + (info.param.automated ? "Automated" : "Steady")
               + (info.param.oddPreparationsFirst ? "AfterOddPreparations" : "");
    });
} // namespace
