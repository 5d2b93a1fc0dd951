#pragma once

// What the preset writer and the preset tests share: where the presets live, and how the
// plug-in's own state block is found inside what a host saves.

#include "../../source/processor/FactoryPrograms.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace quorvane
{

inline juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// "01 Lead Vocal Plate": the program's number and name, so that hosts which sort presets by
// name list them in program order.
inline juce::String presetLabel (int index)
{
    juce::StringArray words;
    words.addTokens (factoryPrograms[(size_t) index].name, " ", "");
    for (auto& word : words)
        word = word.substring (0, 1) + word.substring (1).toLowerCase();
    return juce::String (index + 1).paddedLeft ('0', 2) + " " + words.joinIntoString (" ");
}

// "01 Lead Vocal Plate.vstpreset": VST3 hosts show the file name as the preset's name.
inline juce::String vst3PresetFileName (int index)
{
    return presetLabel (index) + ".vstpreset";
}

inline juce::String lv2PresetUri (int index)
{
    return juce::String (VELL_LV2_URI) + ":factory" + juce::String (index + 1).paddedLeft ('0', 2);
}

// The preset the framework lists as "Default". The framework's own entry only selects program
// 0, which this plug-in does not have, so loading it changed nothing; the writer replaces it,
// under the same URI (hosts may have stored it), with one that sets every parameter to its
// default.
inline constexpr const char* lv2DefaultPresetLabel = "Default";
inline juce::String lv2DefaultPresetUri()
{
    return juce::String (VELL_LV2_URI) + ":preset1";
}

inline constexpr const char* lv2ManifestMarker = "# The factory programs, described in presets.ttl.";

// The component state inside the state the framework's VST3 hosting saves.
inline std::optional<juce::MemoryBlock> vst3ComponentState (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr
        || ! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        return std::nullopt;
    return component;
}

// The processor's state block at the start of data: magic, length L, L bytes of text and a
// zero byte. The VST3 build stores the framework's own data after it.
inline std::optional<juce::MemoryBlock> processorStateBlock (const juce::MemoryBlock& data)
{
    constexpr std::uint32_t magic = 0x21324356;
    if (data.getSize() < 9)
        return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic || length == 0 || (size_t) length + 9 > data.getSize()
        || bytes[length + 8] != 0)
        return std::nullopt;
    return juce::MemoryBlock (bytes, (size_t) length + 9);
}

} // namespace quorvane
