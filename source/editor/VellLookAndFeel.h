#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The panel's drawing style: dark knobs with a lit cap and a cream pointer, dark selector
// boxes with a brass arrow, gradient buttons with a brass outline.
class VellLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VellLookAndFeel();
    ~VellLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // Keeps a selector's text on one line, level with the other selectors' texts, and
    // small enough that its longest item stays readable in a narrow box.
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // The value bubble of a knob sits above it; the knob's tooltip goes below it.
    int getSliderPopupPlacement (juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> position,
                                           juce::Rectangle<int> parentArea) override;

    // Where a tip for the component at `target` (in the tooltip's parent's coordinates)
    // goes: below a knob, whose value bubble is above it; above anything else, so that a
    // caption's tip does not cover the knobs under it.
    juce::Rectangle<int> tooltipBoundsFor (const juce::String& tipText, juce::Rectangle<int> target,
                                           bool targetIsKnob, juce::Rectangle<int> parentArea);

    // How far the texts of a selector are squeezed at most before its font gets smaller.
    static constexpr float comboTextMinimumSqueeze = 0.5f;

    // The geometry behind the drawing, so it can be checked without pixels.
    struct KnobGeometry
    {
        juce::Rectangle<float> body; // the knob square B
        float radius;                // R
        juce::Point<float> centre;   // C
    };
    static KnobGeometry knobGeometry (int x, int y, int width, int height);

    // The pointer's outline for a position p between the start and end angles.
    static juce::Path pointerPath (const KnobGeometry&, float position, float startAngle, float endAngle);

    // The selector arrow's three corners for a box of the given size.
    static std::array<juce::Point<float>, 3> comboArrow (int width, int height);

    static float buttonCornerSize (juce::Rectangle<float> face);

    static juce::ColourGradient buttonGradient (juce::Rectangle<float> face, bool toggledOn, bool highlighted);

    static juce::Slider::SliderLayout sliderLayout (int width, int height, int textBoxWidth);
};
