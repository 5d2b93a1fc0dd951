/*
 * Helpers for processor tests that look up a parameter by ID, read its raw value, set it in real
 * units through the host's notifying path, and build or unpack saved-state blocks laid out as a
 * 4-byte magic, a 4-byte length, the UTF-8 text and a trailing zero byte.
 */
#pragma once

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvane::test
{

inline juce::RangedAudioParameter& parameter (QuorvaneVocalVerbProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    // An unknown ID throws, so a misspelled ID fails the test instead of dereferencing null.
    if (param == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *param;
}

inline float rawValue (QuorvaneVocalVerbProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

inline void setRaw (QuorvaneVocalVerbProcessor& p, const char* id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

inline juce::MemoryBlock saveState (QuorvaneVocalVerbProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A state block in the framework's XML-to-binary form: magic, length, text, zero byte.
inline juce::MemoryBlock blockFromXml (const juce::String& xml, std::optional<int> lengthField = {})
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    const auto length = (int) xml.getNumBytesAsUTF8();
    // A lengthField that disagrees with the text, such as 0 or -4, lets tests exercise rejection
    // and truncation.
    out.writeInt (lengthField.value_or (length));
    out.write (xml.toRawUTF8(), (size_t) length);
    out.writeByte (0);
    out.flush();
    return block;
}

inline juce::String stateXmlText (const juce::MemoryBlock& block)
{
    // Skips the 8 header bytes and drops the final zero byte, so the text is size - 9 bytes long.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

} // namespace quorvane::test
