#include "PluginProcessor.h"

#include "MeterPeaks.h"
#include "SavedStateRules.h"
#include "TailLength.h"
#include "../common/NoteValues.h"
#include "../editor/PluginEditor.h"
#include "../engine/FlushToZero.h"

#include <algorithm>
#include <cmath>

namespace
{
float raw (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}
} // namespace

QuorvaneVocalVerbProcessor::QuorvaneVocalVerbProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, quorvane::savedState::stateType, createParameterLayout())
{
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        rawValues[i] = apvts.getRawParameterValue (quorvane::parameterIds[i]);

    for (auto& row : meterLevels)
        for (auto& level : row)
            level.store (0.0f, std::memory_order_relaxed);
}

QuorvaneVocalVerbProcessor::~QuorvaneVocalVerbProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout QuorvaneVocalVerbProcessor::createParameterLayout()
{
    auto parameters = quorvane::makeParameters();
    return { parameters.begin(), parameters.end() };
}

const juce::String QuorvaneVocalVerbProcessor::getName() const { return "Vell"; }

bool QuorvaneVocalVerbProcessor::acceptsMidi() const { return false; }
bool QuorvaneVocalVerbProcessor::producesMidi() const { return false; }
bool QuorvaneVocalVerbProcessor::isMidiEffect() const { return false; }

int QuorvaneVocalVerbProcessor::getNumPrograms() { return 1; }
int QuorvaneVocalVerbProcessor::getCurrentProgram() { return 0; }
void QuorvaneVocalVerbProcessor::setCurrentProgram (int) {}
// One program, named so that hosts and validators do not show a blank entry; the factory
// programs only write parameters.
const juce::String QuorvaneVocalVerbProcessor::getProgramName (int) { return "Default"; }
void QuorvaneVocalVerbProcessor::changeProgramName (int, const juce::String&) {}

bool QuorvaneVocalVerbProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* QuorvaneVocalVerbProcessor::createEditor()
{
    return new QuorvaneVocalVerbEditor (*this);
}

bool QuorvaneVocalVerbProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto output = layout.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layout.getMainInputChannelSet() == output;
}

double QuorvaneVocalVerbProcessor::getTailLengthSeconds() const
{
    using Index = quorvane::ParameterIndex;
    const double decay = raw (rawValues[(std::size_t) Index::decay]);
    const double predelay = raw (rawValues[(std::size_t) Index::predelay]);
    return quorvane::tailLengthSeconds (decay, predelay);
}

quorvane::VocalVerbParameters QuorvaneVocalVerbProcessor::readParameters() const
{
    using Index = quorvane::ParameterIndex;
    const auto get = [this] (Index i) { return raw (rawValues[(std::size_t) i]); };

    quorvane::VocalVerbParameters p;
    for (std::size_t i = 0; i < quorvane::floatParameters.size(); ++i)
    {
        const auto& row = quorvane::floatParameters[i];
        p.*row.engine.field = row.toEngine (raw (rawValues[i]));
    }
    const auto selectors = quorvane::selectorValues (get (Index::type), get (Index::macro));
    p.algorithm = selectors.algorithm;
    p.macro = selectors.macroStep;
    p.bypass = get (Index::bypass) > 0.5f;
    return p;
}

void QuorvaneVocalVerbProcessor::prepareToPlay (double sampleRate, int)
{
    // Preparing snaps the engine's smoothed values to the settings it was last given; give it
    // the host's settings first, so that a freshly loaded session or an offline bounce starts
    // on them instead of gliding in from the defaults. Changes during playback still glide.
    const auto snapshot = readParameters();
    engine.setParameters (snapshot);
    engine.prepare (sampleRate);
    engine.setParameters (snapshot);
    for (auto& row : meterLevels)
        for (auto& level : row)
            level.store (0.0f, std::memory_order_relaxed);
}

void QuorvaneVocalVerbProcessor::releaseResources() {}

void QuorvaneVocalVerbProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
#if defined(__SSE__)
    const quorvane::ScopedFlushToZero flushToZero; // writes the control word only when it must
#else
    juce::ScopedNoDenormals noDenormals;
#endif

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    for (int ch = getTotalNumInputChannels(); ch < std::min (getTotalNumOutputChannels(), numChannels); ++ch)
        buffer.clear (ch, 0, numSamples);

    engine.setParameters (readParameters());
    publishHostTempo();

    // Peaks: [input, output][left, right].
    float peaks[2][2] = {};
    if (numChannels > 1)
    {
        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);
        peaks[0][0] = quorvane::peakMagnitude (left, numSamples);
        peaks[0][1] = quorvane::peakMagnitude (right, numSamples);
        engine.process (left, right, left, right, numSamples);
        peaks[1][0] = quorvane::peakMagnitude (left, numSamples);
        peaks[1][1] = quorvane::peakMagnitude (right, numSamples);
    }
    else if (numChannels == 1)
    {
        // Mono: the one channel feeds both inputs and takes the left output back, in place; the
        // right output goes to a scratch channel, a piece of the block at a time.
        float* mono = buffer.getWritePointer (0);
        peaks[0][0] = peaks[0][1] = quorvane::peakMagnitude (mono, numSamples);
        for (int start = 0; start < numSamples; start += (int) monoRight.size())
        {
            const int count = std::min (numSamples - start, (int) monoRight.size());
            engine.process (mono + start, mono + start, mono + start, monoRight.data(), count);
            peaks[1][1] = std::max (peaks[1][1], quorvane::peakMagnitude (monoRight.data(), count));
        }
        peaks[1][0] = quorvane::peakMagnitude (mono, numSamples);
    }

    // Meters hold the block's peak and fall by 0.92 per block.
    for (std::size_t row = 0; row < 2; ++row)
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            auto& level = meterLevels[row][ch];
            level.store (std::max (level.load (std::memory_order_relaxed) * 0.92f, peaks[row][ch]),
                         std::memory_order_relaxed);
        }
}

void QuorvaneVocalVerbProcessor::publishHostTempo() noexcept
{
    // The wrappers fill the position from the host's own per-block data: no allocation, no
    // lock. The Standalone's player gives a position without a tempo, so it shows none.
    double bpm = 0.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto tempo = position->getBpm(); tempo && quorvane::isUsableTempo (*tempo))
                bpm = *tempo;
    hostTempoBpm.store (bpm, std::memory_order_relaxed);
}

void QuorvaneVocalVerbProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::ValueTree state;
    {
        const juce::ScopedLock sl (stateLock);
        state = apvts.copyState(); // flushes changed values under the tree's own lock too
    }
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

void QuorvaneVocalVerbProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    namespace rules = quorvane::savedState;
    const auto xml = rules::readBlock (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const rules::FindParameter find = [this] (const juce::String& id) { return apvts.getParameter (id); };
    auto restored = juce::ValueTree::fromXml (*xml);
    rules::normaliseStoredValues (restored, find);
    const juce::ScopedLock sl (stateLock);
    rules::appendMissingParameters (restored, [this] (const char* id) { return apvts.getRawParameterValue (id)->load(); });
    apvts.replaceState (restored);
    rules::holdTheRestoredValues (apvts.state, find);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvaneVocalVerbProcessor();
}
