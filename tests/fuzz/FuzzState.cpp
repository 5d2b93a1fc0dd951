// libFuzzer target: any byte block handed to setStateInformation. Afterwards every parameter
// must be inside its range, and the next saved block must parse and restore to the same bytes.

#include "processor/PluginProcessor.h"

#include <cstdint>
#include <cstdio>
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
    // Kept for the life of the process: the fuzzer ends with exit(), after which the
    // framework's shutdown must not run a second time.
    static auto* h = new Harness();
    return *h;
}

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "check failed: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    h.processor.setStateInformation (data, (int) size);

    for (const char* id : quorvane::parameterIds)
    {
        const auto& range = h.processor.apvts.getParameter (id)->getNormalisableRange();
        const float v = h.processor.apvts.getRawParameterValue (id)->load();
        check (v >= range.start && v <= range.end, id);
    }

    juce::MemoryBlock saved;
    h.processor.getStateInformation (saved);
    const bool parses = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()) != nullptr;
    if (! parses)
        std::fprintf (stderr, "saved: %s\n", juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9).toRawUTF8());
    check (parses, "saved block parses");

    h.mirror.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    h.mirror.getStateInformation (again);
    if (! (again == saved))
        std::fprintf (stderr, "saved:    %s\nrestored: %s\n", juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9).toRawUTF8(), juce::String::fromUTF8 ((const char*) again.getData() + 8, (int) again.getSize() - 9).toRawUTF8());
    check (again == saved, "saved block restores to the same bytes");
    return 0;
}
