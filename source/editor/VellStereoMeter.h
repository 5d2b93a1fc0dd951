#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuorvaneVocalVerbProcessor;

// Two ladders of 30 segments, 2 dB each from -60 dBFS to 0 dBFS, showing the processor's
// published input (teal) or output (amber) peak levels with their own fall-back. The editor's
// clock ticks it every tickMilliseconds while the window shows.
class VellStereoMeter : public juce::Component
{
public:
    static constexpr int numSegments = 30;
    static constexpr float fallPerTick = 0.84f; // -1.51 dB per 33 ms tick
    static constexpr int tickMilliseconds = 33;

    VellStereoMeter (QuorvaneVocalVerbProcessor& processor, bool showsInput);
    ~VellStereoMeter() override;

    void paint (juce::Graphics&) override;
    // Takes the latest published levels, lets the display fall back, repaints if that changed
    // what is lit.
    void tick();

    // How many segments a linear level lights (0..30; more above full scale).
    static int litSegments (float level) noexcept;

    float getDisplayedLeft() const noexcept { return displayedLeft; }
    float getDisplayedRight() const noexcept { return displayedRight; }

private:
    QuorvaneVocalVerbProcessor& processor;
    bool showsInput;
    float displayedLeft = 0.0f;
    float displayedRight = 0.0f;
    int paintedLit[2] { 0, 0 }; // the lit counts on screen

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VellStereoMeter)
};
