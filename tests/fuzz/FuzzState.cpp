// libFuzzer target: any byte block handed to setStateInformation. Afterwards every parameter
// must be inside its range, and the next saved block must parse and restore to the same bytes.

#include "processor/PluginProcessor.h"

#include <cstdint>
#include <cstdlib>

namespace
{
struct Harness
{
    juce::ScopedJuceInitialiser_GUI framework;
    QuorvaneVocalVerbProcessor processor;
    QuorvaneVocalVerbProcessor mirror;
};

Harness& harness()
{
    static Harness h;
    return h;
}

void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    h.processor.setStateInformation (data, (int) size);

    for (const char* id : quorvane::parameterIds)
    {
        const auto& range = h.processor.apvts.getParameter (id)->getNormalisableRange();
        const float v = h.processor.apvts.getRawParameterValue (id)->load();
        check (v >= range.start && v <= range.end);
    }

    juce::MemoryBlock saved;
    h.processor.getStateInformation (saved);
    check (juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()) != nullptr);

    h.mirror.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    h.mirror.getStateInformation (again);
    check (again == saved);
    return 0;
}
