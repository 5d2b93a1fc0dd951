#include "PluginProcessor.h"

#include "MeterPeaks.h"
#include "StoredNumber.h"
#include "../common/XmlTextCheck.h"
#include "../editor/PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
const juce::Identifier stateType { "VellState" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

float raw (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

// A repeated attribute in the stored text leaves repeated properties in the tree, of which
// readers see the first and writers may change another; keep only the first of each name.
void collapseRepeatedProperties (juce::ValueTree tree)
{
    std::vector<std::pair<juce::Identifier, juce::var>> firsts;
    bool repeated = false;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (std::any_of (firsts.begin(), firsts.end(), [&name] (const auto& p) { return p.first == name; }))
            repeated = true;
        else
            firsts.emplace_back (name, tree[name]);
    }
    if (repeated)
    {
        tree.removeAllProperties (nullptr);
        for (const auto& [name, value] : firsts)
            tree.setProperty (name, value, nullptr);
    }
    for (auto child : tree)
        collapseRepeatedProperties (child);
}

// A saved state is outside input. The framework connects a parameter to any child of the
// state that carries its ID, whatever the child's type (a "PARAM" in every state this plug-in
// writes), so every such child counts as an entry here. In the restored tree, each parameter
// is named by one entry only, the last, which is the one the framework connects it to; and each stored
// value of a known parameter becomes the value the parameter will actually hold (limited to
// its range, snapped to its step), so that the tree and the parameters agree and the next
// save says what is in use. A value that is not a number is dropped, so the parameter takes
// its default as if the value were missing; an infinite one becomes the end of the range it
// points to.
void normaliseStoredValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& tree)
{
    collapseRepeatedProperties (state);

    juce::StringArray seen;
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        const auto child = state.getChild (i);
        const auto id = child[idProperty].toString();
        if (tree.getParameter (id) == nullptr)
            continue;
        if (seen.contains (id))
            state.removeChild (i, nullptr);
        else
            seen.add (id);
    }

    for (auto child : state)
    {
        if (! child.hasProperty (valueProperty))
            continue;
        auto* parameter = tree.getParameter (child[idProperty].toString());
        if (parameter == nullptr)
            continue;

        // The stored text is read here, never by the framework: what the parameter tree gets
        // is a number (or no value at all). A value that is not a number counts as missing.
        const auto stored = quorvane::parseStoredNumber (child[valueProperty].toString());
        if (! stored.has_value() || std::isnan (*stored))
        {
            child.removeProperty (valueProperty, nullptr);
            continue;
        }
        // The same conversion the parameter tree applies to a stored value.
        const auto value = std::abs (*stored) <= (double) std::numeric_limits<float>::max()
                               ? (float) *stored
                               : (*stored > 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
        const auto& range = parameter->getNormalisableRange();
        const float held = std::isinf (value) ? (value > 0 ? range.end : range.start)
                                              : parameter->convertFrom0to1 (parameter->convertTo0to1 (value));
        child.setProperty (valueProperty, (double) held, nullptr);
    }
}

// A parameter that a restored state does not name keeps its current value; its entry is
// appended at the end of the tree, in ascending order of IDs.
void appendMissingParameters (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& tree)
{
    juce::StringArray named;
    for (const auto& child : state)
        named.add (child[idProperty].toString());

    juce::StringArray missing;
    for (const char* id : quorvane::parameterIds)
        if (! named.contains (id))
            missing.add (id);
    missing.sort (false);

    for (const auto& id : missing)
    {
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, (double) tree.getRawParameterValue (id)->load(), nullptr);
        state.appendChild (child, nullptr);
    }
}

// The parameter tree skips a stored value that means the same as the current one, which
// leaves a switch or a selector at a raw in-between value a host wrote earlier (0.45 for
// "Off"); after a restore each parameter holds exactly what the state gives.
void holdTheRestoredValues (juce::AudioProcessorValueTreeState& tree)
{
    for (const auto& child : tree.state)
    {
        if (! child.hasProperty (valueProperty))
            continue;
        auto* parameter = tree.getParameter (child[idProperty].toString());
        if (parameter == nullptr)
            continue;
        const float exact = parameter->convertTo0to1 ((float) (double) child[valueProperty]);
        if (parameter->getValue() != exact)
            parameter->setValueNotifyingHost (exact);
    }
}
} // namespace

QuorvaneVocalVerbProcessor::QuorvaneVocalVerbProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, createParameterLayout())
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
    return decay * 1.2 + predelay * 0.001 + 0.4;
}

quorvane::VocalVerbParameters QuorvaneVocalVerbProcessor::readParameters() const
{
    using Index = quorvane::ParameterIndex;
    const auto get = [this] (Index i) { return raw (rawValues[(std::size_t) i]); };

    quorvane::VocalVerbParameters p;
    for (std::size_t i = 0; i < quorvane::floatParameters.size(); ++i)
    {
        const auto& row = quorvane::floatParameters[i];
        p.*row.engineValue = row.toEngine (raw (rawValues[i]));
    }
    p.algorithm = juce::jlimit (0, quorvane::numAlgorithms - 1, juce::roundToInt (get (Index::type)));
    p.macro = juce::jlimit (0, quorvane::numSizeSteps - 1, juce::roundToInt (get (Index::macro))) + 1;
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
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    for (int ch = getTotalNumInputChannels(); ch < std::min (getTotalNumOutputChannels(), numChannels); ++ch)
        buffer.clear (ch, 0, numSamples);

    engine.setParameters (readParameters());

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
        // Mono: the one channel feeds both inputs, and the left output comes back.
        float* mono = buffer.getWritePointer (0);
        for (int n = 0; n < numSamples; ++n)
        {
            const float x = mono[n];
            float outL, outR;
            engine.processSample (x, x, outL, outR);
            mono[n] = outL;
            peaks[0][0] = std::max (peaks[0][0], std::abs (x));
            peaks[1][0] = std::max (peaks[1][0], std::abs (outL));
            peaks[1][1] = std::max (peaks[1][1], std::abs (outR));
        }
        peaks[0][1] = peaks[0][0];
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
    if (data == nullptr)
        return;

    // Text the framework's XML reader cannot take safely is refused like any other text
    // that does not parse.
    if (sizeInBytes > 8)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
        if (! quorvane::isSafeXmlText (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length)))
            return;
    }

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    normaliseStoredValues (restored, apvts);
    const juce::ScopedLock sl (stateLock);
    appendMissingParameters (restored, apvts);
    apvts.replaceState (restored);
    holdTheRestoredValues (apvts);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorvaneVocalVerbProcessor();
}
