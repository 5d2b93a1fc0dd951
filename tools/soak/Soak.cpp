// Long-run check of the built plug-ins as a host runs them, for sanitizer builds (not a test:
// tools/soak.sh runs it for as long as it is given). The built VST3 and LV2 run side by side,
// each on an audio thread of its own in real time (48 kHz, 256-frame blocks of noise); the
// message thread meanwhile automates every parameter of both with fresh values every 20 ms,
// saves each one's state and restores it every second, and opens and closes each one's
// editor every few seconds. Every output sample must be finite.
//
//   vell_soak SECONDS
//
// Prints one line of figures per format at the end; exit status 1 on a non-finite sample or
// a failure to load, save or restore. The sanitizers stop the program themselves on any
// fault they find.

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

namespace juce
{
// The framework's own step of its message loop (used by its dispatch loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        std::fprintf (stderr, "vell_soak: %s\n", error.toRawUTF8());
    return instance;
}

// One hosted plug-in, its audio thread and its figures.
struct Soaked
{
    const char* name;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::thread audio;
    std::atomic<bool> stop { false };
    std::atomic<long long> blocks { 0 }, nonFinite { 0 };
    long long writes = 0, restores = 0, editorsOpened = 0;
    std::unique_ptr<juce::Component> window; // holds the editor while it is open

    void start()
    {
        plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        plugin->prepareToPlay (sampleRate, blockSize);
        audio = std::thread ([this] { run(); });
    }

    // Real time: each block is due 256 / 48000 s after the last.
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1);
        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto due = std::chrono::steady_clock::now();
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < blockSize; ++n)
                    buffer.setSample (ch, n, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < blockSize; ++n)
                    if (! std::isfinite (buffer.getSample (ch, n)))
                        nonFinite.fetch_add (1);
            blocks.fetch_add (1);
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (due);
        }
    }

    void finish()
    {
        stop.store (true);
        audio.join();
        closeEditor();
        plugin->releaseResources();
    }

    void automate (juce::Random& random)
    {
        for (auto* parameter : plugin->getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        ++writes;
    }

    bool saveAndRestore()
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        if (state.isEmpty())
            return false;
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        ++restores;
        return true;
    }

    void toggleEditor()
    {
        if (window != nullptr)
        {
            closeEditor();
            return;
        }
        auto* editor = plugin->createEditorIfNeeded();
        if (editor == nullptr)
            return;
        window = std::make_unique<juce::Component>();
        window->setSize (editor->getWidth(), editor->getHeight());
        window->addAndMakeVisible (editor);
        window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window->setVisible (true);
        ++editorsOpened;
    }

    void closeEditor()
    {
        if (window == nullptr)
            return;
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (window->getChildComponent (0)))
        {
            window->removeChildComponent (editor);
            delete editor; // tells the plug-in itself
        }
        window.reset();
    }
};

void dispatchFor (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
} // namespace

int main (int argc, char* argv[])
{
    const double seconds = argc == 2 ? std::atof (argv[1]) : 0.0;
    if (! (seconds > 0.0))
    {
        std::fprintf (stderr, "usage: vell_soak SECONDS\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    // As the framework does in applications: a display without a window manager lacks some
    // of the property names set on a window, and Xlib's own handler would end the program.
    // The library is loaded here if the framework has not loaded it yet; it is the same one
    // the framework and the plug-ins load later, so the handler holds for them all.
    using Handler = int (*) (void*, void*);
    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto set = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            set (+[] (void*, void*) { return 0; });
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    lv2.searchPathsForPlugins (juce::FileSearchPath (juce::File (VELL_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                               true, false);

    Soaked soaked[2];
    soaked[0].name = "VST3";
    soaked[0].plugin = load (vst3, juce::File (VELL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName());
    soaked[1].name = "LV2";
    soaked[1].plugin = load (lv2, VELL_LV2_URI);
    for (auto& s : soaked)
        if (s.plugin == nullptr)
        {
            std::fprintf (stderr, "vell_soak: the %s plug-in did not load\n", s.name);
            return 1;
        }
    for (auto& s : soaked)
        s.start();

    juce::Random random (2);
    bool failed = false;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (seconds));
    for (long long tick = 0; std::chrono::steady_clock::now() < end && ! failed; ++tick)
    {
        for (auto& s : soaked)
            s.automate (random);
        if (tick % 50 == 0) // every second
            for (auto& s : soaked)
                failed = failed || ! s.saveAndRestore();
        if (tick % 150 == 75) // every three seconds, half a period apart from the restores
            for (auto& s : soaked)
                s.toggleEditor();
        dispatchFor (std::chrono::milliseconds (20));
    }
    for (auto& s : soaked)
        s.finish();

    const auto ran = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    for (auto& s : soaked)
    {
        std::printf ("%s: %.0f s, %lld blocks (%.1f s of audio), %lld automation passes over every parameter, "
                     "%lld state saves and restores, %lld editor openings, %lld non-finite samples\n",
                     s.name, ran, s.blocks.load(), (double) s.blocks.load() * blockSize / sampleRate, s.writes,
                     s.restores, s.editorsOpened, s.nonFinite.load());
        failed = failed || s.nonFinite.load() != 0;
    }
    if (failed)
        std::printf ("vell_soak: FAILED\n");
    return failed ? 1 : 0;
}
