// libFuzzer target: any text as the remembered editor size's properties file. The size that
// comes back must lie inside the limits and follow the width at the default ratio, and a
// commit must leave a file that reads back as that size.

#include "editor/RememberedEditorSize.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "check failed: %s\n", what);
        std::abort();
    }
}

juce::File settingsFile()
{
    static const auto home = []
    {
        auto folder = juce::File::createTempFile ("vell-fuzz-home");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        return folder;
    }();
    return home.getChildFile ("Quorvane").getChildFile ("Quorvane Vell.settings");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* framework = new juce::ScopedJuceInitialiser_GUI(); // kept for the life of the process
    juce::ignoreUnused (framework);
    const auto file = settingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    using Size = quorvane::RememberedEditorSize::Size;
    juce::ValueTree tree ("VellState");
    juce::CriticalSection lock;
    Size opened {};
    {
        quorvane::RememberedEditorSize remembered (tree, lock, { 1338, 753 }, { 1000, 563 }, { 1672, 941 });
        opened = remembered.restoreSize();
        check (opened.width >= 1000 && opened.width <= 1672 && opened.height >= 563 && opened.height <= 941, "size inside the limits");
        check (remembered.fitToWidth (opened.width) == opened, "size follows its width");
        remembered.rememberWidth (opened.width);
    } // saved here

    juce::ValueTree fresh ("VellState");
    quorvane::RememberedEditorSize reread (fresh, lock, { 1338, 753 }, { 1000, 563 }, { 1672, 941 });
    check (reread.restoreSize() == opened, "committed size reads back");
    return 0;
}
