// Side by side, in one interleaved run: the engine alone, the built plug-in hosted as a DAW
// would host it (VST3 and LV2), and the open-source reverbs a Linux engineer would pick
// instead, all at 48 kHz stereo in blocks of 512 on the same noise. Prints real-time
// factors (seconds of audio per CPU second) and each one's ratio to Vell's engine.
//
//   vell_side_by_side [ROUNDS] [--vell-only]
//
// The machine may be shared, so each contender runs a second of audio per round, the rounds
// are interleaved, and the figures are medians over the rounds: the real-time factor, and the
// ratio of Vell's engine to the contender within the same round.
// Peers that are not installed are reported as missing.

#include "engine/FlushToZero.h"
#include "engine/VocalVerbCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <map>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerRound = 94; // about 1 s of audio

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

struct Contender
{
    juce::String name;
    std::function<void (juce::AudioBuffer<float>&)> process;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<quorvane::VocalVerbCore> engine;
    std::vector<double> factors; // real-time factor in each round
};

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& identifier,
                                                 juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    if (found.isEmpty())
    {
        error = "not found";
        return {};
    }
    auto instance = format.createInstanceFromDescription (*found[0], rate, blockSize, error);
    if (instance == nullptr)
        return {};

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    instance->setBusesLayout (stereo);
    instance->setPlayConfigDetails (2, 2, rate, blockSize);
    instance->prepareToPlay (rate, blockSize);
    return instance;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    int rounds = 30;
    bool vellOnly = false; // the engine and the hosted builds, without the peers
    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--vell-only")
            vellOnly = true;
        else
            rounds = juce::jmax (1, juce::String (argv[i]).getIntValue());
    }

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    lv2.searchPathsForPlugins (juce::FileSearchPath (juce::File (VELL_LV2_BUNDLE).getParentDirectory().getFullPathName()), true, false);

    std::vector<std::unique_ptr<Contender>> contenders;

    // The engine alone, a block at a time in place, as the audio callback drives it.
    {
        auto c = std::make_unique<Contender>();
        c->name = "Vell engine";
        c->engine = std::make_unique<quorvane::VocalVerbCore>();
        c->engine->prepare (rate);
        c->engine->setParameters ({});
        auto* engine = c->engine.get();
        c->process = [engine] (juce::AudioBuffer<float>& buffer)
        {
            auto* l = buffer.getWritePointer (0);
            auto* r = buffer.getWritePointer (1);
            engine->process (l, r, l, r, buffer.getNumSamples());
        };
        contenders.push_back (std::move (c));
    }

    const auto vst3Bundle = juce::File (VELL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    const std::vector<std::tuple<juce::String, juce::AudioPluginFormat*, juce::String>> plugins = {
        { "Vell VST3 (hosted)", &vst3, vst3Bundle.getFullPathName() },
        { "Vell LV2 (hosted)", &lv2, VELL_LV2_URI },
        { "Dragonfly Hall", &lv2, "https://github.com/michaelwillis/dragonfly-reverb" },
        { "Dragonfly Room", &lv2, "urn:dragonfly:room" },
        { "Dragonfly Plate", &lv2, "urn:dragonfly:plate" },
        { "Calf Reverb", &lv2, "http://calf.sourceforge.net/plugins/Reverb" },
    };
    for (const auto& [name, format, identifier] : plugins)
    {
        if (vellOnly && ! name.startsWith ("Vell"))
            continue;
        juce::String error;
        auto instance = load (*format, identifier, error);
        if (instance == nullptr)
        {
            std::cout << name << ": missing (" << error << ")\n";
            continue;
        }
        auto c = std::make_unique<Contender>();
        c->name = name;
        c->instance = std::move (instance);
        auto* plugin = c->instance.get();
        c->process = [plugin] (juce::AudioBuffer<float>& buffer)
        {
            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);
        };
        contenders.push_back (std::move (c));
    }

    // The same noise for everyone.
    juce::AudioBuffer<float> noise (2, blockSize * 64);
    juce::Random random (2024);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < noise.getNumSamples(); ++n)
            noise.setSample (ch, n, 0.5f * (random.nextFloat() - 0.5f));

    const quorvane::ScopedFlushToZero flushDenormals; // as a host's audio thread

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int round = 0; round < rounds; ++round)
        for (auto& c : contenders) // interleaved, so drifts of the machine hit everyone alike
        {
            const double start = threadSeconds();
            for (int b = 0; b < blocksPerRound; ++b)
            {
                const int offset = (b % 64) * blockSize;
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, noise, ch, offset, blockSize);
                c->process (buffer);
            }
            c->factors.push_back (blocksPerRound * blockSize / rate / (threadSeconds() - start));
        }

    const auto& engine = *contenders.front();
    std::cout << "\n48 kHz stereo, blocks of " << blockSize << ", " << rounds << " interleaved rounds of "
              << juce::String (blocksPerRound * blockSize / rate, 1) << " s each; medians over the rounds\n";
    std::cout << juce::String ("contender").paddedRight (' ', 22) << juce::String ("real-time factor").paddedLeft (' ', 18)
              << juce::String ("Vell engine / it").paddedLeft (' ', 18) << "\n";
    for (const auto& c : contenders)
    {
        std::vector<double> ratios;
        for (std::size_t r = 0; r < c->factors.size(); ++r)
            ratios.push_back (engine.factors[r] / c->factors[r]);
        std::cout << c->name.paddedRight (' ', 22) << (juce::String (median (c->factors), 1) + "x").paddedLeft (' ', 18)
                  << juce::String (median (ratios), 2).paddedLeft (' ', 18) << "\n";
    }

    for (auto& c : contenders)
        if (c->instance != nullptr)
            c->instance->releaseResources();
    return 0;
}
