#include "VellLookAndFeel.h"

#include "Palette.h"

#include <cmath>

using namespace quorvane;

VellLookAndFeel::VellLookAndFeel()
{
    setColour (juce::ComboBox::backgroundColourId, palette::dark);
    setColour (juce::ComboBox::textColourId, palette::amber);
    setColour (juce::ComboBox::outlineColourId, palette::brass.withAlpha ((juce::uint8) 0xC7));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF2D141B));
    setColour (juce::PopupMenu::textColourId, palette::champagne);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFF6B2635));
    setColour (juce::TextButton::textColourOffId, palette::champagne);
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    // Tooltips, the knobs' value bubbles and text being typed into a value box, in the
    // panel's colours rather than the framework's grey and blue.
    setColour (juce::TooltipWindow::backgroundColourId, palette::dark);
    setColour (juce::TooltipWindow::textColourId, palette::champagne); // also the value bubble's text
    setColour (juce::TooltipWindow::outlineColourId, palette::brass);
    setColour (juce::BubbleComponent::backgroundColourId, palette::dark);
    setColour (juce::BubbleComponent::outlineColourId, palette::brass);
    setColour (juce::TextEditor::highlightColourId, palette::brass.withAlpha ((juce::uint8) 0x80));
    setColour (juce::TextEditor::highlightedTextColourId, palette::champagne);
    setColour (juce::TextEditor::focusedOutlineColourId, palette::amber);
    setColour (juce::CaretComponent::caretColourId, palette::amber);
}

float VellLookAndFeel::buttonCornerSize (juce::Rectangle<float> face)
{
    return juce::jmin (0.18f * face.getHeight(), 7.0f);
}

juce::ColourGradient VellLookAndFeel::buttonGradient (juce::Rectangle<float> face, bool toggledOn, bool highlighted)
{
    const auto top = toggledOn ? palette::amber.brighter (0.1f) : juce::Colour (0xFF481E28);
    const auto bottom = toggledOn ? juce::Colour (0xFF7E4507) : juce::Colour (0xFF0C0E0C);
    juce::ColourGradient gradient (top, face.getCentreX(), face.getY(), bottom, face.getCentreX(), face.getBottom(), false);
    if (highlighted)
        gradient.addColour (0.5, toggledOn ? juce::Colour (0xFFEB9215) : juce::Colour (0xFF682A39));
    return gradient;
}

void VellLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool highlighted, bool down)
{
    const auto face = button.getLocalBounds().toFloat().reduced (2.0f);
    const auto corner = buttonCornerSize (face);

    g.setGradientFill (buttonGradient (face, button.getToggleState(), highlighted));
    g.fillRoundedRectangle (face, corner);

    g.setColour (palette::brass.withAlpha ((juce::uint8) (down ? 0x73 : 0xE6)));
    g.drawRoundedRectangle (face, corner, 1.2f);
}

std::array<juce::Point<float>, 3> VellLookAndFeel::comboArrow (int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;
    return { { { w - 22.0f, 0.42f * h }, { w - 10.0f, 0.42f * h }, { w - 16.0f, 0.62f * h } } };
}

void VellLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const auto box = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (1.0f);
    g.setColour (palette::dark.withAlpha ((juce::uint8) 0xF5));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (palette::brass.withAlpha ((juce::uint8) 0xC7));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    const auto arrow = comboArrow (width, height);
    juce::Path triangle;
    triangle.addTriangle (arrow[0], arrow[1], arrow[2]);
    g.setColour (palette::brass);
    g.fillPath (triangle);
}

VellLookAndFeel::KnobGeometry VellLookAndFeel::knobGeometry (int x, int y, int width, int height)
{
    // The largest centred square, reduced by 4 on every side.
    const auto m = (float) juce::jmin (width, height);
    const auto side = juce::jmax (0.0f, m - 8.0f);
    const juce::Rectangle<float> body ((float) x + (float) width / 2.0f - m / 2.0f + 4.0f,
                                       (float) y + (float) height / 2.0f - m / 2.0f + 4.0f, side, side);
    const auto radius = side / 2.0f;
    return { body, radius, { body.getX() + radius, body.getY() + radius } };
}

juce::Path VellLookAndFeel::pointerPath (const KnobGeometry& k, float position, float startAngle, float endAngle)
{
    // Knob coordinates: origin at the centre, 12 o'clock along negative y; rotated clockwise.
    const auto R = k.radius;
    juce::Path pointer;
    pointer.addRoundedRectangle (-0.035f * R, -0.72f * R, 0.07f * R, 0.52f * R, 0.025f * R);
    const auto angle = startAngle + position * (endAngle - startAngle);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (k.centre));
    return pointer;
}

void VellLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                        float startAngle, float endAngle, juce::Slider& slider)
{
    const auto k = knobGeometry (x, y, width, height);
    const auto R = k.radius;
    const auto C = k.centre;

    // Body.
    g.setColour (juce::Colour (0xFF070908));
    g.fillEllipse (k.body);

    // Scale: 13 ticks over the travel between the cap's edge and the rim, every third one bold.
    for (int i = 0; i <= 12; ++i)
    {
        const auto angle = startAngle + ((float) i / 12.0f) * (endAngle - startAngle);
        const auto inner = C.getPointOnCircumference (0.89f * R, angle);
        const auto outer = C.getPointOnCircumference (0.99f * R, angle);
        const bool major = i % 3 == 0;
        g.setColour (palette::brass.withAlpha ((juce::uint8) (major ? 0xF2 : 0x94)));
        g.drawLine ({ inner, outer }, major ? 1.8f : 1.0f);
    }

    // Rim.
    g.setColour (juce::Colour (0xFF84714B));
    g.drawEllipse (k.body.reduced (1.0f), 2.0f);

    // Cap, lit from the upper left.
    const auto cap = k.body.reduced (0.12f * R);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF43453C), C.x - 0.38f * R, C.y - 0.42f * R,
                                             juce::Colour (0xFF070908), C.x + 0.42f * R, C.y + 0.46f * R, false));
    g.fillEllipse (cap);
    g.setColour (juce::Colour (0xFF665B44));
    g.drawEllipse (cap, 1.0f);

    // Pointer.
    g.setColour (juce::Colour (0xFFE8CB8F));
    g.fillPath (pointerPath (k, position, startAngle, endAngle));

    // The keyboard's knob: an amber ring just outside the rim, in the margin around the body.
    if (slider.hasKeyboardFocus (false) && R > 0.0f)
    {
        g.setColour (palette::amber);
        g.drawEllipse (focusRing (k), focusRingThickness);
    }
}

juce::Rectangle<float> VellLookAndFeel::focusRing (const KnobGeometry& k)
{
    return k.body.expanded (2.5f);
}

juce::Slider::SliderLayout VellLookAndFeel::sliderLayout (int width, int height, int textBoxWidth)
{
    const int s = juce::jmin (width, height - 22);
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { (width - s) / 2, 0, s, s };
    layout.textBoxBounds = { (width - textBoxWidth) / 2, height - 22, textBoxWidth, 22 };
    return layout;
}

juce::Slider::SliderLayout VellLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return sliderLayout (slider.getWidth(), slider.getHeight(), slider.getTextBoxWidth());
}

void VellLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The framework draws the text shown while nothing is selected in the label's own
    // bounds but at the box's origin, so the label sits at the origin at full height: placed
    // anywhere else, that text would land on a different line from the items' texts. Its
    // border then centres a text area one line high, so a tall box never wraps an item.
    const int width = box.getWidth();
    const int height = box.getHeight();
    constexpr int textLeft = 4;
    constexpr int arrowLeft = 22;  // the arrow's left corner, from the right edge
    constexpr int arrowClearance = 3;
    label.setBounds (0, 0, juce::jmax (0, width - arrowLeft), height);

    // A narrow box squeezes its texts; below the limit the font gets smaller instead, so the
    // longest item is shown whole and stays readable rather than being cut short.
    auto font = getComboBoxFont (box);
    const auto room = (float) juce::jmax (1, width - arrowLeft - arrowClearance - textLeft);
    float widest = juce::jmax (font.getStringWidthFloat (box.getTextWhenNothingSelected()),
                               font.getStringWidthFloat (label.getText()));
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = juce::jmax (widest, font.getStringWidthFloat (box.getItemText (i)));
    if (widest * comboTextMinimumSqueeze > room)
        font.setHeight (font.getHeight() * 0.98f * room / (widest * comboTextMinimumSqueeze));

    const int lineHeight = juce::jmin (height, (int) std::ceil (font.getHeight()));
    const int top = (height - lineHeight) / 2;
    label.setBorderSize ({ top, textLeft, height - lineHeight - top, arrowClearance });
    label.setFont (font);
    label.setMinimumHorizontalScale (comboTextMinimumSqueeze);
}

int VellLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    // Below: above the knob is its caption, which the bubble would cover.
    return juce::BubbleComponent::below;
}

juce::Rectangle<int> VellLookAndFeel::tooltipBoundsFor (const juce::String& tipText, juce::Rectangle<int> target,
                                                        juce::Rectangle<int> parentArea)
{
    const auto size = LookAndFeel_V4::getTooltipBounds (tipText, {}, { 0, 0, 1 << 20, 1 << 20 });
    const int w = size.getWidth();
    const int h = size.getHeight();
    constexpr int gap = 4;

    const int below = target.getBottom() + gap;
    const int above = target.getY() - gap - h;
    const int y = above >= parentArea.getY() || below + h > parentArea.getBottom() ? above : below;

    return juce::Rectangle<int> (target.getCentreX() - w / 2, y, w, h).constrainedWithin (parentArea);
}

juce::Rectangle<int> VellLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> position,
                                                        juce::Rectangle<int> parentArea)
{
    // The tooltip window shows the tip of the component under the mouse; find that component
    // the same way, and place the tip beside it rather than beside the pointer, which would
    // put it over the neighbouring knob and under the value bubble.
    auto* target = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    if (target == nullptr)
        return LookAndFeel_V4::getTooltipBounds (tipText, position, parentArea);

    // A knob's value box shows the knob's own tip.
    auto* knob = dynamic_cast<juce::Slider*> (target);
    if (knob == nullptr)
        knob = target->findParentComponentOfClass<juce::Slider>();
    if (knob != nullptr)
        target = knob;

    // The pointer is at `position` in the parent and at the relative mouse position in the
    // target, which gives the target's place in the parent.
    const auto origin = position - target->getMouseXYRelative();
    auto area = target->getLocalBounds() + origin;

    // A knob's tip goes above its caption (the caption beside it that carries the same tip):
    // the value bubble is below the knob.
    if (knob != nullptr)
        if (auto* parent = knob->getParentComponent())
            for (auto* sibling : parent->getChildren())
                if (auto* caption = dynamic_cast<juce::Label*> (sibling);
                    caption != nullptr && caption->isVisible() && caption->getTooltip() == knob->getTooltip())
                    area = area.getUnion (caption->getBounds() - knob->getPosition() + area.getPosition());

    return tooltipBoundsFor (tipText, area, parentArea);
}
