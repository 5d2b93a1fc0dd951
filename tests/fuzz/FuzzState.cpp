// libFuzzer target: any byte block as a saved state. First the restore rules on their own:
// the tree they leave names each parameter once, with a value inside its range that the
// parameter holds exactly, and applying them again changes nothing. Then the same block
// through setStateInformation: afterwards every parameter must be inside its range, and the
// next saved block must parse and restore to the same bytes.

#include "processor/PluginProcessor.h"
#include "processor/SavedStateRules.h"

#include <cmath>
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

void checkTheRules (QuorvaneVocalVerbProcessor& processor, const std::uint8_t* data, std::size_t size)
{
    namespace rules = quorvane::savedState;
    const auto xml = rules::readBlock (data, (int) size);
    if (xml == nullptr)
        return;

    const rules::FindParameter find = [&processor] (const juce::String& id) { return processor.apvts.getParameter (id); };
    auto tree = juce::ValueTree::fromXml (*xml);
    rules::normaliseStoredValues (tree, find);

    auto again = tree.createCopy();
    rules::normaliseStoredValues (again, find);
    check (again.isEquivalentTo (tree), "the rules change nothing the second time");

    rules::appendMissingParameters (tree, [&processor] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); });
    for (const char* id : quorvane::parameterIds)
    {
        int entries = 0;
        for (const auto& child : tree)
        {
            if (child["id"].toString() != id)
                continue;
            ++entries;
            if (! child.hasProperty ("value"))
                continue; // the parameter takes its default
            const auto* parameter = find (id);
            const auto& range = parameter->getNormalisableRange();
            const double value = child["value"];
            check (std::isfinite (value) && value >= range.start && value <= range.end, id);
            check ((float) value == parameter->convertFrom0to1 (parameter->convertTo0to1 ((float) value)), id);
        }
        check (entries == 1, "each parameter named once");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    checkTheRules (h.processor, data, size);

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
