#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuorvaneVocalVerbProcessor;

// Two ladders of 30 segments, 2 dB each from -60 dBFS to 0 dBFS, showing the processor's
// published input (teal) or output (amber) peak levels with their own fall-back.
class VellStereoMeter : public juce::Component, public juce::Timer
{
public:
    static constexpr int numSegments = 30;
    static constexpr float fallPerTick = 0.84f; // -1.51 dB per 33 ms tick
    static constexpr int tickMilliseconds = 33;

    VellStereoMeter (QuorvaneVocalVerbProcessor& processor, bool showsInput);
    ~VellStereoMeter() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // How many segments a linear level lights (0..30; more above full scale).
    static int litSegments (float level) noexcept;

    // Starts or stops the ticks; the editor stops them while the window is not showing.
    void setTicking (bool shouldTick);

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
