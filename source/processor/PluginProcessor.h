#pragma once

#include "ParameterTable.h"
#include "../engine/VocalVerbCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

class QuorvaneVocalVerbProcessor : public juce::AudioProcessor
{
public:
    QuorvaneVocalVerbProcessor();
    ~QuorvaneVocalVerbProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The per-block snapshot handed to the engine: one atomic read per parameter.
    quorvane::VocalVerbParameters readParameters() const;

    // The published peak levels: row 0 input {left, right}, row 1 output {left, right}.
    float getMeterLevel (int row, int channel) const noexcept
    {
        return meterLevels[(std::size_t) row][(std::size_t) channel].load (std::memory_order_relaxed);
    }

    // The host's tempo in beats per minute as the latest block found it; none while the host
    // gives none or one outside the usable tempos (NoteValues.h).
    std::optional<double> getHostTempo() const noexcept
    {
        const double bpm = hostTempoBpm.load (std::memory_order_relaxed);
        return bpm > 0.0 ? std::optional<double> (bpm) : std::nullopt;
    }

    // A parameter's current raw value, in its own unit (any thread, no lock, no look-up).
    float getRawValue (quorvane::ParameterIndex i) const noexcept
    {
        return rawValues[(std::size_t) i]->load (std::memory_order_relaxed);
    }

    // Held while the state tree is saved, replaced, or given the editor's size.
    juce::CriticalSection& getStateLock() noexcept { return stateLock; }

    juce::AudioProcessorValueTreeState apvts;

private:
    juce::CriticalSection stateLock;
    quorvane::VocalVerbCore engine;
    // The right output of a mono insert, which the host never sees; the engine runs a block
    // through it this many frames at a time.
    std::array<float, 512> monoRight {};
    std::array<std::array<std::atomic<float>, 2>, 2> meterLevels {};
    // Written by the audio thread once per block, read by the editor: 0 means no tempo.
    std::atomic<double> hostTempoBpm { 0.0 };
    static_assert (std::atomic<double>::is_always_lock_free, "the audio thread publishes the tempo without a lock");

    void publishHostTempo() noexcept;

    // The parameters' raw values, looked up by ID once at construction.
    std::array<std::atomic<float>*, quorvane::numParameters> rawValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneVocalVerbProcessor)
};
