#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorvane::test
{

// A host's play head, standing at one place: the tempo it gives (none for a host that gives
// no tempo) and whether its transport plays. Tests change both between blocks.
class HostPlayHead : public juce::AudioPlayHead
{
public:
    explicit HostPlayHead (juce::Optional<double> tempo = {}, bool transportPlays = false)
        : bpm (tempo), playing (transportPlays)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (4096);
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        return info;
    }

    juce::Optional<double> bpm;
    bool playing;
};

} // namespace quorvane::test
