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

    // The value bubble of a knob sits below it, clear of the caption above it; the knob's
    // tooltip goes above the knob and its caption.
    int getSliderPopupPlacement (juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> position,
                                           juce::Rectangle<int> parentArea) override;

    // Where a tip for the component at `target` (in the tooltip's parent's coordinates; for a
    // knob, the knob with its caption) goes: above it, so that it covers neither the knobs
    // under a caption nor a knob's value bubble; below it only where there is no room above.
    juce::Rectangle<int> tooltipBoundsFor (const juce::String& tipText, juce::Rectangle<int> target,
                                           juce::Rectangle<int> parentArea);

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

    // The ring that marks the knob with the keyboard focus (drawn in amber), centred on the
    // rim's outside; it stays inside the knob's square.
    static juce::Rectangle<float> focusRing (const KnobGeometry&);
    static constexpr float focusRingThickness = 1.5f;

    // The pointer's outline for a position p between the start and end angles.
    static juce::Path pointerPath (const KnobGeometry&, float position, float startAngle, float endAngle);

    // The selector arrow's three corners for a box of the given size.
    static std::array<juce::Point<float>, 3> comboArrow (int width, int height);

    static float buttonCornerSize (juce::Rectangle<float> face);

    static juce::ColourGradient buttonGradient (juce::Rectangle<float> face, bool toggledOn, bool highlighted);

    static juce::Slider::SliderLayout sliderLayout (int width, int height, int textBoxWidth);
};
