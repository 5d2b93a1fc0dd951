#pragma once

#include "../processor/ParameterTable.h"
#include "RememberedEditorSize.h"
#include "VellLookAndFeel.h"
#include "VellStereoMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <limits>

class QuorvaneVocalVerbProcessor;

// A rotary knob that also answers the keyboard while it has the focus: the arrow keys move
// it by a hundredth of its travel, the page keys by a tenth, Home and End to the ends of its
// range. Steps along the travel rather than in the parameter's unit, so that a press moves
// the pointer visibly on every scale. Dragging with Shift held moves it ten times more
// finely (Ctrl keeps the framework's velocity mode); the look and feel marks the focused knob.
class VellKnob : public juce::Slider
{
public:
    static constexpr double arrowStep = 0.01;
    static constexpr double pageStep = 0.1;
    static constexpr float fineDragRatio = 0.1f;

    VellKnob();
    bool keyPressed (const juce::KeyPress&) override;

    // Called on a right-click (or the platform's other menu click) instead of a drag; while
    // unset, such a click drags as the framework's slider does.
    std::function<void()> onMenuClick;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    bool menuClick = false;
    // The pointer's travel since the press, with Shift's stretches scaled down: what the
    // framework's drag sees, so that pressing or releasing Shift mid-drag never jumps.
    juce::Point<float> lastDragPosition, scaledDragPosition;
};

// The plug-in's window: a hardware panel over the backplate picture, laid out in a
// 1672 x 941 design space and scaled to the window.
class QuorvaneVocalVerbEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    static constexpr int designWidth = 1672;
    static constexpr int designHeight = 941;
    static constexpr int defaultWidth = 1338;
    static constexpr int defaultHeight = 753;
    static constexpr int minimumWidth = 1000;
    static constexpr int minimumHeight = 563;

    explicit QuorvaneVocalVerbEditor (QuorvaneVocalVerbProcessor&);
    ~QuorvaneVocalVerbEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void timerCallback() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    // The editor's timer (the status line) ticks with the meters' timers, started together
    // with them, so that one wake-up serves all three (see updateTimers).
    static constexpr int tickMilliseconds = VellStereoMeter::tickMilliseconds;
    static constexpr int ticksPerLook = 8; // asks whether the window still shows every 264 ms

    // A design-space rectangle scaled to a window of width w and height h.
    static juce::Rectangle<int> scaled (juce::Rectangle<int> design, int w, int h);

    // Read access for tests and tools.
    juce::Slider& getKnob (int index) { return knobs[(std::size_t) index]; }
    juce::Label& getKnobLabel (int index) { return knobLabels[(std::size_t) index]; }
    juce::ComboBox& getTypeBox() { return typeBox; }
    juce::ComboBox& getMacroBox() { return macroBox; }
    juce::ComboBox& getProgramBox() { return programBox; }
    juce::Label& getHeaderLabel() { return headerLabel; }
    juce::Label& getDisplayLabel() { return displayLabel; }
    VellStereoMeter& getInputMeter() { return inputMeter; }
    VellStereoMeter& getOutputMeter() { return outputMeter; }
    const juce::Image& getBackplate() const { return backplate; }
    const juce::Image& getScaledBackplate() const { return scaledBackplate; }

private:
    void configureKnob (int index, const char* parameterId, const char* caption, const char* tooltip);
    void applyFactoryPreset (int index);
    void clearProgramSelection();
    void showPredelayNotes();
    void refreshPredelayTooltip();
    // Runs the status line's and the meters' timers only while the window is showing.
    void updateTimers();
    // Keeps the tooltip window only while the window shows and the pointer is over it.
    void updateTooltipWindow (bool showing);
    void createTooltipWindow();

    // Tells the editor when the pointer comes onto any of its components or leaves them all,
    // from the events alone: asking the display where the pointer is would be a round trip.
    struct PointerWatch : juce::MouseListener
    {
        explicit PointerWatch (QuorvaneVocalVerbEditor& e) : editor (e) {}
        void mouseEnter (const juce::MouseEvent&) override { editor.updateTooltipWindow (editor.wasShowing); }
        void mouseExit (const juce::MouseEvent&) override { editor.updateTooltipWindow (editor.wasShowing); }
        QuorvaneVocalVerbEditor& editor;
    };
    bool isPointerOver() const;

    QuorvaneVocalVerbProcessor& processorRef;
    quorvane::RememberedEditorSize rememberedSize;
    VellLookAndFeel lookAndFeel;
    // Polls the pointer while it exists (see updateTooltipWindow); listens to the desktop only
    // while a tip shows.
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    PointerWatch pointerWatch { *this };
    bool wasShowing = false;
    int ticksUntilLook = 0;
    // What the status line and the pre-delay tip were last made from: algorithm, macro, decay,
    // pre-delay and the host's tempo (none at first, so the first tick makes them).
    using StatusInputs = std::array<double, 5>;
    StatusInputs shownStatus { std::numeric_limits<double>::quiet_NaN() };
    juce::Image backplate;
    juce::Image scaledBackplate; // the backplate stretched to the window, in physical pixels
    VellStereoMeter inputMeter;
    VellStereoMeter outputMeter;
    // One knob per continuous parameter.
    std::array<VellKnob, quorvane::numFloatParameters> knobs;
    std::array<juce::Label, quorvane::numFloatParameters> knobLabels;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, quorvane::numFloatParameters> knobAttachments;
    juce::ComboBox typeBox;
    juce::ComboBox macroBox;
    juce::ComboBox programBox;
    juce::Label headerLabel;
    juce::Label displayLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> typeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> macroAttachment;
    bool applyingPreset = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneVocalVerbEditor)
};
