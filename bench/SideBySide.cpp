// Side by side, in one interleaved run: the engine alone, the built plug-in hosted as a DAW
// would host it (VST3 and LV2), and the open-source reverbs a Linux engineer would pick
// instead, all at 48 kHz stereo on the same noise, in blocks of 512 and of 64. Prints
// real-time factors (seconds of audio per CPU second) and Vell's engine's speed as a multiple
// of each one's, in the same block size.
//
//   vell_side_by_side [ROUNDS] [--vell-only] [--automated]
//
// --automated: Vell only (the engine and the hosted builds), settled and with the decay or the
// vocal focus automated every block (a new value each block, as a host's automation sends it:
// to the engine as its parameter record, to the plug-ins through their parameters), each
// hosted build against the engine in the same situation and block size.
//
// The machine may be shared, so each contender runs a second of audio per round, the rounds
// are interleaved, and the figures are medians over the rounds: the real-time factor, and the
// ratio of Vell's engine to the contender within the same round.
// Peers that are not installed are reported as missing.

#include "engine/FlushToZero.h"
#include "engine/VocalVerbCore.h"
#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <map>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSizes[] = { 512, 64 };
constexpr int maxBlockSize = 512;
constexpr int framesPerRound = 48128; // about 1 s of audio, whole blocks of every size

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// What moves every block: nothing, or one parameter, swept slowly (a new value each block).
struct Situation
{
    const char* name;
    int parameter; // quorvane::ParameterIndex, or -1
};
constexpr Situation settled { "", -1 };
constexpr Situation automatedSituations[] = { settled, { ", decay automated", (int) quorvane::ParameterIndex::decay },
                                              { ", focus automated", (int) quorvane::ParameterIndex::focus } };

// Block b's position in the sweep, 0 .. 1 over 400 blocks, then again.
float sweep (int b) { return (float) (b % 400) / 400.0f; }

struct Contender
{
    juce::String name;
    int block = maxBlockSize;
    int situation = 0;
    std::function<void (juce::AudioBuffer<float>&, int)> process; // the buffer and the block's number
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
    auto instance = format.createInstanceFromDescription (*found[0], rate, maxBlockSize, error);
    if (instance == nullptr)
        return {};

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    instance->setBusesLayout (stereo);
    instance->setPlayConfigDetails (2, 2, rate, maxBlockSize);
    instance->prepareToPlay (rate, maxBlockSize);
    return instance;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    int rounds = 30;
    bool vellOnly = false; // the engine and the hosted builds, without the peers
    bool automated = false;
    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--vell-only")
            vellOnly = true;
        else if (juce::String (argv[i]) == "--automated")
            vellOnly = automated = true;
        else
            rounds = juce::jmax (1, juce::String (argv[i]).getIntValue());
    }
    const int numSituations = automated ? (int) std::size (automatedSituations) : 1;

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    juce::LADSPAPluginFormat ladspa;
    lv2.searchPathsForPlugins (juce::FileSearchPath (juce::File (VELL_LV2_BUNDLE).getParentDirectory().getFullPathName()), true, false);

    std::vector<std::unique_ptr<Contender>> contenders;
    const auto vst3Bundle = juce::File (VELL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    const std::vector<std::tuple<juce::String, juce::AudioPluginFormat*, juce::String>> plugins = {
        { "Vell VST3 (hosted)", &vst3, vst3Bundle.getFullPathName() },
        { "Vell LV2 (hosted)", &lv2, VELL_LV2_URI },
        { "Calf Reverb", &lv2, "http://calf.sourceforge.net/plugins/Reverb" },
        { "Gx zita-rev1 stereo", &lv2, "http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo" },
        { "zita-reverb (LADSPA)", &ladspa, "/usr/lib/ladspa/zita-reverbs.so" },
        { "Dragonfly Hall", &lv2, "https://github.com/michaelwillis/dragonfly-reverb" },
        { "Dragonfly Room", &lv2, "urn:dragonfly:room" },
        { "Dragonfly Plate", &lv2, "urn:dragonfly:plate" },
    };

    for (const int block : blockSizes)
        for (int situation = 0; situation < numSituations; ++situation)
        {
            const auto& what = automatedSituations[situation];
            // The engine alone, a block at a time in place, as the audio callback drives it.
            {
                auto c = std::make_unique<Contender>();
                c->name = juce::String ("Vell engine") + what.name;
                c->block = block;
                c->situation = situation;
                c->engine = std::make_unique<quorvane::VocalVerbCore>();
                c->engine->prepare (rate);
                c->engine->setParameters ({});
                auto* engine = c->engine.get();
                c->process = [engine, what] (juce::AudioBuffer<float>& buffer, int b)
                {
                    if (what.parameter >= 0)
                    {
                        // A stretch of the value's range, as the plug-ins' sweep below takes a stretch of
                        // their parameter's travel: a new value every block for both.
                        const auto& info = quorvane::floatParameters[(std::size_t) what.parameter];
                        quorvane::VocalVerbParameters p;
                        const auto& range = info.engine.range;
                        p.*(info.engine.field) = range.min + (range.max - range.min) * (0.2f + 0.3f * sweep (b));
                        engine->setParameters (p);
                    }
                    auto* l = buffer.getWritePointer (0);
                    auto* r = buffer.getWritePointer (1);
                    engine->process (l, r, l, r, buffer.getNumSamples());
                };
                contenders.push_back (std::move (c));
            }

            for (const auto& [name, format, identifier] : plugins)
            {
                if (vellOnly && ! name.startsWith ("Vell"))
                    continue;
                juce::String error;
                auto instance = load (*format, identifier, error);
                if (instance == nullptr)
                {
                    if (block == blockSizes[0] && situation == 0)
                        std::cout << name << ": missing (" << error << ")\n";
                    continue;
                }
                juce::AudioProcessorParameter* moved = nullptr;
                if (what.parameter >= 0)
                    for (auto* parameter : instance->getParameters())
                        if (parameter->getName (64) == quorvane::floatParameters[(std::size_t) what.parameter].name)
                            moved = parameter;
                if (what.parameter >= 0 && moved == nullptr)
                {
                    std::cout << name << what.name << ": the parameter is not found\n";
                    continue;
                }
                auto c = std::make_unique<Contender>();
                c->name = name + what.name;
                c->block = block;
                c->situation = situation;
                c->instance = std::move (instance);
                auto* plugin = c->instance.get();
                c->process = [plugin, moved] (juce::AudioBuffer<float>& buffer, int b)
                {
                    if (moved != nullptr)
                        moved->setValue (0.2f + 0.3f * sweep (b)); // normalised: a stretch of its travel
                    juce::MidiBuffer midi;
                    plugin->processBlock (buffer, midi);
                };
                contenders.push_back (std::move (c));
            }
        }

    // The same noise for everyone.
    juce::AudioBuffer<float> noise (2, maxBlockSize * 64);
    juce::Random random (2024);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < noise.getNumSamples(); ++n)
            noise.setSample (ch, n, 0.5f * (random.nextFloat() - 0.5f));

    const quorvane::ScopedFlushToZero flushDenormals; // as a host's audio thread

    juce::AudioBuffer<float> buffer (2, maxBlockSize);
    for (int round = 0; round < rounds; ++round)
        for (auto& c : contenders) // interleaved, so drifts of the machine hit everyone alike
        {
            const double start = threadSeconds();
            for (int offset = 0, n = 0, b = round * (framesPerRound / c->block); n < framesPerRound; n += c->block, ++b)
            {
                buffer.setSize (2, c->block, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, noise, ch, offset, c->block);
                c->process (buffer, b);
                offset = (offset + c->block) % (noise.getNumSamples() - maxBlockSize);
            }
            c->factors.push_back (framesPerRound / rate / (threadSeconds() - start));
        }

    std::cout << "\n48 kHz stereo, " << rounds << " interleaved rounds of " << juce::String (framesPerRound / rate, 2)
              << " s each per contender and block size; medians over the rounds\n";
    std::cout << juce::String ("contender").paddedRight (' ', 40) << juce::String ("block").paddedLeft (' ', 6)
              << juce::String ("real-time factor").paddedLeft (' ', 18) << juce::String ("Vell engine / it").paddedLeft (' ', 18)
              << "\n";
    for (const auto& c : contenders)
    {
        const auto& engine = **std::find_if (contenders.begin(), contenders.end(), [&] (const auto& e)
                                             { return e->engine != nullptr && e->block == c->block && e->situation == c->situation; });
        std::vector<double> ratios;
        for (std::size_t r = 0; r < c->factors.size(); ++r)
            ratios.push_back (engine.factors[r] / c->factors[r]);
        std::cout << c->name.paddedRight (' ', 40) << juce::String (c->block).paddedLeft (' ', 6)
                  << (juce::String (median (c->factors), 1) + "x").paddedLeft (' ', 18)
                  << juce::String (median (ratios), 2).paddedLeft (' ', 18) << "\n";
    }

    for (auto& c : contenders)
        if (c->instance != nullptr)
            c->instance->releaseResources();
    return 0;
}
