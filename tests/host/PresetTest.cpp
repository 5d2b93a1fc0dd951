// The factory programs as hosts load them: each .vstpreset through the framework's VST3
// hosting, each LV2 preset of the bundle through its LV2 hosting (lilv). Every preset must
// give its program's eleven values, bypass off, with the texts the plug-in shows for them.

#include "../../tools/presets/PresetSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
using namespace quorvane;

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    if (found.size() != 1)
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

// The program's values as the plug-in's own parameters hold and print them.
struct ExpectedValue
{
    juce::String id, name, text;
    float value;      // in parameter units
    float normalised;
};

// program < 0: every parameter at its default.
std::vector<ExpectedValue> expectedValues (int program)
{
    std::vector<ExpectedValue> result;
    for (auto& parameter : makeParameters())
    {
        float value = 0.0f; // bypass stays off
        for (size_t f = 0; f < factoryProgramFields.size(); ++f)
            if (parameter->getParameterID() == factoryProgramFields[f])
                value = program < 0 ? parameter->convertFrom0to1 (parameter->getDefaultValue())
                                    : factoryPrograms[(size_t) program].values[f];
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        result.push_back ({ parameter->getParameterID(), parameter->getName (100), parameter->getCurrentValueAsText(),
                            parameter->convertFrom0to1 (parameter->getValue()), parameter->getValue() });
    }
    return result;
}

// Compares the values in the plug-in's state block with the program's.
void expectStateHoldsProgram (const juce::MemoryBlock& block, int program)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    for (const auto& expected : expectedValues (program))
    {
        const auto* param = xml->getChildByAttribute ("id", expected.id);
        ASSERT_NE (param, nullptr) << expected.id;
        EXPECT_NEAR (param->getDoubleAttribute ("value", -1.0e9), expected.value, 1.0e-4 * std::max (1.0f, std::abs (expected.value)))
            << (program < 0 ? "defaults" : factoryPrograms[(size_t) program].name) << ": " << expected.id;
    }
}
} // namespace

TEST (Presets, EachVst3PresetFileSetsItsProgram)
{
    juce::VST3PluginFormat format;
    const auto bundle = juce::File (VELL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    auto plugin = load (format, bundle.getFullPathName());
    ASSERT_NE (plugin, nullptr);

    for (int i = 0; i < (int) factoryPrograms.size(); ++i)
    {
        SCOPED_TRACE (factoryPrograms[(size_t) i].name);
        const auto file = juce::File (VELL_VST3_PRESETS_DIR).getChildFile (vst3PresetFileName (i));
        juce::MemoryBlock preset;
        ASSERT_TRUE (file.loadFileAsData (preset)) << file.getFullPathName();
        ASSERT_GT (preset.getSize(), 48u);
        EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (preset.getData()), 4), "VST3");

        // Every control away from the program, bypass on: the preset must set them all.
        for (auto* p : plugin->getParameters())
            p->setValueNotifyingHost (p->getName (100) == "Bypass" ? 1.0f : 0.77f);
        juce::MemoryBlock unused;
        plugin->getStateInformation (unused); // hands the values to the plug-in

        // As a host's preset browser loads the file.
        struct Loader : juce::ExtensionsVisitor
        {
            explicit Loader (const juce::MemoryBlock& p) : preset (p) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (preset); }
            const juce::MemoryBlock& preset;
            bool loaded = false;
        } loader (preset);
        plugin->getExtensions (loader);
        ASSERT_TRUE (loader.loaded);

        // What the host's controls show.
        juce::StringArray shown;
        for (const auto& expected : expectedValues (i))
        {
            auto* hosted = findByName (*plugin, expected.name);
            ASSERT_NE (hosted, nullptr) << expected.name;
            EXPECT_NEAR (hosted->getValue(), expected.normalised, 1.0e-6f) << expected.name;
            EXPECT_EQ (hosted->getCurrentValueAsText(), expected.text) << expected.name;
            shown.add (expected.name + " " + hosted->getCurrentValueAsText());
        }
        std::printf ("%s: %s\n", file.getFileNameWithoutExtension().toRawUTF8(), shown.joinIntoString (", ").toRawUTF8());

        // What the plug-in itself now holds.
        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        const auto component = vst3ComponentState (hostState);
        ASSERT_TRUE (component.has_value());
        const auto state = processorStateBlock (*component);
        ASSERT_TRUE (state.has_value());
        expectStateHoldsProgram (*state, i);
    }
}

TEST (Presets, EachLv2PresetSetsItsProgram)
{
    juce::LV2PluginFormat format;
    // Search the build's own folder only, so no installed copy can stand in for it.
    format.searchPathsForPlugins (juce::FileSearchPath (juce::File (VELL_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                                  true, false);
    auto plugin = load (format, VELL_LV2_URI);
    ASSERT_NE (plugin, nullptr);

    // The hosting lists a bundle's presets as programs: "Default" and the twelve factory
    // programs, labelled with their numbers.
    juce::StringArray names;
    for (int p = 0; p < plugin->getNumPrograms(); ++p)
        names.add (plugin->getProgramName (p));
    std::printf ("LV2 presets as the framework's hosting lists them: %s\n", names.joinIntoString (", ").toRawUTF8());
    EXPECT_EQ (names.size(), 13);

    // The state the plug-in saves after a preset's restore, as lilv serialises it. (The
    // hosting's parameter objects are no witness here: for parameters published as LV2 patch
    // properties they keep showing their defaults after any restore.)
    const auto loadAndCheck = [&] (const juce::String& name, int program)
    {
        SCOPED_TRACE (name.toStdString());
        const auto index = names.indexOf (name);
        ASSERT_GE (index, 0);
        plugin->setCurrentProgram (index);
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        const auto text = saved.toString();
        const auto key = text.indexOf (":StateString>");
        ASSERT_GE (key, 0) << text;
        const auto open = text.indexOfChar (key, '"');
        const auto close = text.indexOfChar (open + 1, '"');
        ASSERT_GT (close, open);
        juce::MemoryBlock state;
        ASSERT_TRUE (state.fromBase64Encoding (text.substring (open + 1, close)));
        expectStateHoldsProgram (state, program);
    };

    for (int i = 0; i < (int) factoryPrograms.size(); ++i)
        loadAndCheck (presetLabel (i), i);
    // After the last program, "Default" brings every parameter back to its default.
    loadAndCheck (lv2DefaultPresetLabel, -1);
}
