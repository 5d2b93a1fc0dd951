// The editor window: layout, status display, factory programs, double-clicks, backplate, and
// opening and closing while audio runs.

#include "EditorTestUtils.h"
#include "processor/FactoryPrograms.h"
#include "editor/Palette.h"

#include <VellAssets.h>

#include <malloc.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <limits>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace vell::test;

namespace
{
using Rect = juce::Rectangle<int>;

struct Fixture : ::testing::Test
{
    ScopedTemporaryHome home;
    QuorvaneVocalVerbProcessor processor;
};

juce::MouseEvent doubleClickOn (juce::Component& component, juce::Component& originator)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &component, &originator, juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(),
             2, false };
}

juce::MouseEvent pressAt (juce::Component& component, juce::Point<float> position)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(), position,
             juce::Time::getCurrentTime(), 1, false };
}

// Where a selector's text lands, from its pixels: the rows and columns, in the box's own
// coordinates, where the amber text (or its faded form while nothing is selected) shows
// against the box's dark fill, between the outline and the arrow.
struct Ink
{
    int top = std::numeric_limits<int>::max(), bottom = -1;
    int left = std::numeric_limits<int>::max(), right = -1;
    float centreRow() const { return 0.5f * (float) (top + bottom); }
};

Ink textInk (juce::ComboBox& box)
{
    const auto image = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
    Ink ink;
    for (int y = 5; y < image.getHeight() - 5; ++y)
        for (int x = 3; x < image.getWidth() - 22; ++x)
            if (image.getPixelAt (x, y).getRed() > 0x40)
            {
                ink.top = std::min (ink.top, y);
                ink.bottom = std::max (ink.bottom, y);
                ink.left = std::min (ink.left, x);
                ink.right = std::max (ink.right, x);
            }
    return ink;
}

// The pixels a component draws, in its parent's coordinates.
juce::Rectangle<int> drawnArea (juce::Component& c)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    juce::Rectangle<int> area;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area + c.getPosition();
}
} // namespace

using EditorLayout = Fixture;

TEST_F (EditorLayout, RectanglesScaleWithTheWindow)
{
    QuorvaneVocalVerbEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 1338);
    EXPECT_EQ (editor.getHeight(), 753);

    // At the default size.
    EXPECT_EQ (editor.getInputMeter().getBounds(), Rect (142, 177, 90, 364));
    EXPECT_EQ (editor.getOutputMeter().getBounds(), Rect (1096, 177, 90, 364));
    EXPECT_EQ (editor.getHeaderLabel().getBounds(), Rect (344, 179, 632, 18));
    EXPECT_EQ (editor.getProgramBox().getBounds(), Rect (360, 202, 340, 37));
    EXPECT_EQ (editor.getTypeBox().getBounds(), Rect (714, 202, 150, 37));
    EXPECT_EQ (editor.getMacroBox().getBounds(), Rect (877, 202, 90, 37));
    EXPECT_EQ (editor.getDisplayLabel().getBounds(), Rect (360, 248, 607, 27));
    EXPECT_EQ (editor.getKnobLabel (0).getBounds(), Rect (302, 339, 115, 22));
    EXPECT_EQ (editor.getKnob (0).getBounds(), Rect (308, 368, 104, 138));
    EXPECT_EQ (editor.getKnob (5).getBounds(), Rect (928, 368, 104, 138));
    EXPECT_EQ (editor.getKnobLabel (6).getBounds(), Rect (396, 568, 104, 19));
    EXPECT_EQ (editor.getKnob (6).getBounds(), Rect (406, 591, 85, 104));
    EXPECT_EQ (editor.getKnob (8).getBounds(), Rect (774, 591, 85, 104));

    // At the design size every rectangle is its design rectangle.
    editor.setSize (1672, 941);
    EXPECT_EQ (editor.getInputMeter().getBounds(), Rect (177, 221, 112, 455));
    EXPECT_EQ (editor.getKnob (3).getBounds(), Rect (915 - 65, 460, 130, 172));
    EXPECT_EQ (editor.getKnob (7).getBounds(), Rect (737, 738, 106, 130));

    // At the minimum.
    editor.setSize (1000, 563);
    EXPECT_EQ (editor.getInputMeter().getBounds(), Rect (106, 132, 67, 272));
    EXPECT_EQ (editor.getProgramBox().getBounds(), Rect (269, 151, 254, 28));
    EXPECT_EQ (editor.getKnob (0).getBounds(), Rect (230, 275, 78, 103));
    EXPECT_EQ (editor.getKnob (8).getBounds(), Rect (578, 442, 63, 78));

    // The value boxes: 88 wide above, 80 below, 22 high.
    EXPECT_EQ (editor.getKnob (2).getTextBoxWidth(), 88);
    EXPECT_EQ (editor.getKnob (6).getTextBoxWidth(), 80);
    EXPECT_EQ (editor.getKnob (6).getTextBoxHeight(), 22);

    // Size limits and the fixed aspect ratio.
    auto* constrainer = editor.getConstrainer();
    EXPECT_EQ (constrainer->getMinimumWidth(), 1000);
    EXPECT_EQ (constrainer->getMaximumHeight(), 941);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.776833176612854);
}

TEST_F (EditorLayout, CaptionsTooltipsAndSelectors)
{
    QuorvaneVocalVerbEditor editor (processor);
    const char* captions[] = { "DECAY", "PRE DELAY", "TONE", "VOCAL FOCUS", "LOW CUT", "MUD FREQ", "MUD CUT", "HIGH CUT", "MIX" };
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (editor.getKnobLabel (i).getText(), captions[i]);
        EXPECT_EQ (editor.getKnobLabel (i).getTooltip(), editor.getKnob (i).getTooltip());
    }
    EXPECT_EQ (editor.getKnob (8).getTooltip(), "Dry and wet signal balance; defaults to 100% wet for aux use.");
    EXPECT_EQ (editor.getHeaderLabel().getText(), "VELL PROGRAM LIBRARY  /  4 ALGORITHMS  /  12 PROGRAMS");
    EXPECT_EQ (editor.getTypeBox().getNumItems(), 4);
    EXPECT_EQ (editor.getMacroBox().getText(), "05 BALANCED");
    EXPECT_EQ (editor.getProgramBox().getNumItems(), 12);
    EXPECT_EQ (editor.getProgramBox().getSelectedId(), 0);
    EXPECT_EQ (editor.getProgramBox().getTextWhenNothingSelected(), "FACTORY PROGRAMS");

    // The knobs show the parameters' own texts and reset to their defaults on double-click.
    EXPECT_EQ (editor.getKnob (7).getTextFromValue (editor.getKnob (7).getValue()), "12.0 kHz");
    EXPECT_TRUE (editor.getKnob (0).isDoubleClickReturnEnabled());
    EXPECT_NEAR (editor.getKnob (0).getDoubleClickReturnValue(), 2.2, 1e-5);
    EXPECT_NEAR (editor.getKnob (7).getDoubleClickReturnValue(), 12000.0, 1e-3);
}

TEST_F (EditorLayout, StatusDisplayShowsAlgorithmSpaceAndDecay)
{
    QuorvaneVocalVerbEditor editor (processor);
    EXPECT_EQ (editor.getDisplayLabel().getText(), ""); // until the first tick
    editor.timerCallback();
    EXPECT_EQ (editor.getDisplayLabel().getText(), "VOCAL PLATE   /   SPACE 5     DECAY 2.20 s");

    setRaw (processor, "type", 3.0f);
    setRaw (processor, "macro", 9.0f);
    setRaw (processor, "decay", 9.0f);
    editor.timerCallback();
    EXPECT_EQ (editor.getDisplayLabel().getText(), "AIR   /   SPACE 10     DECAY 9.00 s");
}

TEST_F (EditorLayout, SelectorTextsSitOnOneLineAtEverySize)
{
    QuorvaneVocalVerbEditor editor (processor);
    juce::ComboBox* boxes[] = { &editor.getProgramBox(), &editor.getTypeBox(), &editor.getMacroBox() };

    // Nothing chosen ("FACTORY PROGRAMS", drawn by another path than a chosen item's text), a
    // program chosen, and the longest size item.
    const std::pair<int, int> selections[] = { { 0, 5 }, { 8, 5 }, { 0, 1 } }; // program, macro item
    for (const int width : { 1338, 1000, 1672 })
    {
        editor.setSize (width, juce::roundToInt (width * 753.0 / 1338.0));
        for (const auto& [program, macro] : selections)
        {
            editor.getProgramBox().setSelectedId (program, juce::dontSendNotification);
            editor.getMacroBox().setSelectedId (macro, juce::dontSendNotification);
            SCOPED_TRACE (testing::Message() << width << " wide, program " << program << ", size item " << macro);

            float firstRow = 0.0f;
            for (auto* box : boxes)
            {
                const auto ink = textInk (*box);
                ASSERT_GE (ink.bottom, 0) << box->getText();
                std::printf ("[ figure ] %d wide: \"%s\" rows %d-%d, columns %d-%d of a %d x %d box at y %d\n", width,
                             (box->getText().isEmpty() ? box->getTextWhenNothingSelected() : box->getText()).toRawUTF8(),
                             box->getY() + ink.top, box->getY() + ink.bottom, ink.left, ink.right, box->getWidth(),
                             box->getHeight(), box->getY());

                // One line, in the middle of the box, clear of the arrow.
                const float row = (float) box->getY() + ink.centreRow();
                EXPECT_NEAR (ink.centreRow(), 0.5f * (float) box->getHeight(), 1.5f) << box->getText();
                EXPECT_LT (ink.bottom - ink.top, box->getHeight() / 2) << box->getText();
                EXPECT_LT (ink.right, box->getWidth() - 24) << box->getText();
                if (box == boxes[0])
                {
                    firstRow = row;
                }
                else
                {
                    EXPECT_NEAR (row, firstRow, 1.0f) << box->getText();
                }
            }
        }
    }
}

TEST_F (EditorLayout, EverySizeItemFitsItsSelectorWholeAndReadable)
{
    // The size selector is the narrowest: each item is drawn on one line, squeezed no further
    // than the label allows (so never cut short with an ellipsis), at a legible height.
    QuorvaneVocalVerbEditor editor (processor);
    auto& box = editor.getMacroBox();
    for (const int width : { 1000, 1338, 1672 })
    {
        editor.setSize (width, juce::roundToInt (width * 753.0 / 1338.0));
        auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
        ASSERT_NE (label, nullptr);
        const auto font = label->getFont();
        const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
        std::printf ("[ figure ] %d wide: size selector text %.1f px high in %d x %d, squeezed to %.2f at most\n", width,
                     (double) font.getHeight(), area.getWidth(), area.getHeight(),
                     (double) ((float) area.getWidth() / font.getStringWidthFloat ("05 BALANCED")));

        EXPECT_GE (font.getHeight(), 12.0f) << width;
        EXPECT_LT ((float) area.getHeight(), 2.0f * font.getHeight()) << width; // one line
        EXPECT_GE (label->getMinimumHorizontalScale(), 0.5f);
        for (int i = 0; i < box.getNumItems(); ++i)
            EXPECT_LT (font.getStringWidthFloat (box.getItemText (i)) * label->getMinimumHorizontalScale(),
                       (float) area.getWidth())
                << width << " " << box.getItemText (i);
    }
}

TEST_F (EditorLayout, KnobPopupsKeepClearOfEachOtherAndOfTheOtherKnobs)
{
    QuorvaneVocalVerbEditor editor (processor);
    editor.setVisible (true);
    auto& lookAndFeel = dynamic_cast<VellLookAndFeel&> (editor.getLookAndFeel());

    for (const int width : { 1338, 1000 })
    {
        editor.setSize (width, juce::roundToInt (width * 753.0 / 1338.0));
        for (int i = 0; i < 9; ++i)
        {
            SCOPED_TRACE (testing::Message() << width << " wide, knob " << i);
            auto& knob = editor.getKnob (i);

            // The value bubble as a press on the knob shows it (a hover shows the same one).
            knob.mouseDown (pressAt (knob, knob.getLocalBounds().getCentre().toFloat()));
            auto* bubble = knob.getCurrentPopupDisplay();
            ASSERT_NE (bubble, nullptr);
            ASSERT_EQ (bubble->getParentComponent(), &editor);
            const auto bubbleArea = drawnArea (*bubble);
            knob.mouseUp (pressAt (knob, knob.getLocalBounds().getCentre().toFloat()));
            knob.mouseExit (pressAt (knob, knob.getLocalBounds().getCentre().toFloat()));

            // The bubble never covers the knob's own caption, and stays on the panel.
            const auto caption = editor.getKnobLabel (i).getBounds();
            EXPECT_FALSE (bubbleArea.intersects (caption)) << bubbleArea.toString() << " / " << caption.toString();
            EXPECT_TRUE (editor.getLocalBounds().contains (bubbleArea)) << bubbleArea.toString();

            const auto tip = lookAndFeel.tooltipBoundsFor (knob.getTooltip(), knob.getBounds().getUnion (caption),
                                                           editor.getLocalBounds());
            const auto captionTip = lookAndFeel.tooltipBoundsFor (editor.getKnobLabel (i).getTooltip(), caption,
                                                                  editor.getLocalBounds());
            EXPECT_FALSE (bubbleArea.intersects (tip)) << bubbleArea.toString() << " / " << tip.toString();
            EXPECT_FALSE (caption.intersects (tip)) << caption.toString() << " / " << tip.toString();
            EXPECT_TRUE (editor.getLocalBounds().contains (tip)) << tip.toString();
            EXPECT_TRUE (editor.getLocalBounds().contains (captionTip)) << captionTip.toString();
            for (int other = 0; other < 9; ++other)
            {
                const auto otherKnob = editor.getKnob (other).getBounds();
                if (other != i)
                {
                    EXPECT_FALSE (bubbleArea.intersects (otherKnob)) << other << ": " << bubbleArea.toString();
                }
                EXPECT_FALSE (tip.intersects (otherKnob)) << other << ": " << tip.toString();
                EXPECT_FALSE (captionTip.intersects (otherKnob)) << other << ": " << captionTip.toString();
            }
        }
    }
}

TEST_F (EditorLayout, PopupsAndTypedTextUseThePanelColours)
{
    QuorvaneVocalVerbEditor editor (processor);
    auto& lookAndFeel = editor.getLookAndFeel();
    const auto hasPixel = [] (const juce::Image& image, juce::Colour colour)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) == colour)
                    return true;
        return false;
    };

    // A tooltip: dark face, brass edge, champagne text.
    const juce::String tipText = editor.getKnob (0).getTooltip();
    const auto tipSize = lookAndFeel.getTooltipBounds (tipText, {}, { 0, 0, 2000, 2000 });
    juce::Image tip (juce::Image::ARGB, tipSize.getWidth(), tipSize.getHeight(), true);
    {
        juce::Graphics g (tip);
        lookAndFeel.drawTooltip (g, tipText, tip.getWidth(), tip.getHeight());
    }
    EXPECT_EQ (tip.getPixelAt (3, tip.getHeight() / 2), quorvane::palette::dark);
    EXPECT_EQ (tip.getPixelAt (0, tip.getHeight() / 2), quorvane::palette::brass);
    EXPECT_TRUE (hasPixel (tip, quorvane::palette::champagne));

    // Shown on the panel, its rounded corners let the panel show through.
    editor.setVisible (true);
    juce::TooltipWindow* tooltipWindow = nullptr;
    for (auto* child : editor.getChildren())
        if (auto* t = dynamic_cast<juce::TooltipWindow*> (child))
            tooltipWindow = t;
    ASSERT_NE (tooltipWindow, nullptr);
    const auto panel = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    tooltipWindow->displayTip (editor.localPointToGlobal (juce::Point<int> (400, 400)), tipText);
    ASSERT_TRUE (tooltipWindow->isVisible());
    const auto withTip = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto corner = tooltipWindow->getPosition();
    EXPECT_EQ (withTip.getPixelAt (corner.x, corner.y), panel.getPixelAt (corner.x, corner.y));
    EXPECT_EQ (withTip.getPixelAt (corner.x + 3, corner.y + tooltipWindow->getHeight() / 2), quorvane::palette::dark);
    tooltipWindow->hideTip();

    // The value bubble, the same.
    auto& knob = editor.getKnob (3);
    knob.mouseDown (pressAt (knob, knob.getLocalBounds().getCentre().toFloat()));
    auto* bubble = knob.getCurrentPopupDisplay();
    ASSERT_NE (bubble, nullptr);
    const auto bubbleImage = bubble->createComponentSnapshot (bubble->getLocalBounds(), true, 1.0f);
    knob.mouseUp (pressAt (knob, knob.getLocalBounds().getCentre().toFloat()));
    EXPECT_TRUE (hasPixel (bubbleImage, quorvane::palette::dark));
    EXPECT_TRUE (hasPixel (bubbleImage, quorvane::palette::brass));
    EXPECT_TRUE (hasPixel (bubbleImage, quorvane::palette::champagne));

    // Typing into a value box: the selection, the selected text, the caret and the edge.
    knob.showTextBox();
    juce::TextEditor* typing = nullptr;
    for (auto* child : knob.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            typing = box->getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    EXPECT_EQ (typing->findColour (juce::TextEditor::highlightColourId), quorvane::palette::brass.withAlpha ((juce::uint8) 0x80));
    EXPECT_EQ (typing->findColour (juce::TextEditor::highlightedTextColourId), quorvane::palette::champagne);
    EXPECT_EQ (typing->findColour (juce::TextEditor::focusedOutlineColourId), quorvane::palette::amber);
    EXPECT_EQ (typing->findColour (juce::CaretComponent::caretColourId, true), quorvane::palette::amber);
    knob.hideTextBox (true);
}

using EditorKeyboard = Fixture;

TEST_F (EditorKeyboard, FocusedKnobsMoveWithArrowAndPageKeys)
{
    QuorvaneVocalVerbEditor editor (processor);
    const std::pair<int, double> keys[] = {
        { juce::KeyPress::upKey, 0.01 },   { juce::KeyPress::rightKey, 0.01 }, { juce::KeyPress::downKey, -0.01 },
        { juce::KeyPress::leftKey, -0.01 }, { juce::KeyPress::pageUpKey, 0.1 }, { juce::KeyPress::pageDownKey, -0.1 },
    };
    for (int i = 0; i < 9; ++i)
    {
        auto& knob = editor.getKnob (i);
        EXPECT_TRUE (knob.getWantsKeyboardFocus()) << i;
        const double start = knob.proportionOfLengthToValue (0.5);
        for (const auto& [code, step] : keys)
        {
            knob.setValue (start, juce::sendNotificationSync);
            const double before = knob.valueToProportionOfLength (knob.getValue());
            EXPECT_TRUE (knob.keyPressed (juce::KeyPress (code)));
            const double moved = knob.valueToProportionOfLength (knob.getValue()) - before;
            // The parameter's steps may round a press a little; it always moves the right way.
            EXPECT_NEAR (moved, step, 0.006) << "knob " << i << ", key " << code;
            EXPECT_GT (moved * step, 0.0) << "knob " << i << ", key " << code;
        }
    }

    // The parameter follows; the ends hold; keys with a modifier are left to the host.
    auto& tone = editor.getKnob (2);
    tone.setValue (50.0, juce::sendNotificationSync);
    tone.keyPressed (juce::KeyPress (juce::KeyPress::pageUpKey));
    EXPECT_FLOAT_EQ (rawValue (processor, "tone"), 60.0f);
    tone.setValue (100.0, juce::sendNotificationSync);
    EXPECT_TRUE (tone.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (tone.getValue(), 100.0);
    EXPECT_FALSE (tone.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (tone.getValue(), 100.0);
}

TEST_F (EditorKeyboard, HomeAndEndGoToTheRangesEnds)
{
    QuorvaneVocalVerbEditor editor (processor);
    const std::pair<const char*, int> knobs[] = { { "decay", 0 }, { "lowcut", 4 }, { "mudgain", 6 }, { "highcut", 7 } };
    for (const auto& [id, index] : knobs)
    {
        auto& knob = editor.getKnob (index);
        auto* parameter = processor.apvts.getParameter (id);
        const auto range = parameter->getNormalisableRange();
        knob.setValue (knob.proportionOfLengthToValue (0.4), juce::sendNotificationSync);
        EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::endKey))) << id;
        EXPECT_FLOAT_EQ (rawValue (processor, id), range.end) << id;
        EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::homeKey))) << id;
        EXPECT_FLOAT_EQ (rawValue (processor, id), range.start) << id;
        // With a modifier they are the host's.
        EXPECT_FALSE (knob.keyPressed (juce::KeyPress (juce::KeyPress::endKey, juce::ModifierKeys::ctrlModifier, 0))) << id;
        EXPECT_FLOAT_EQ (rawValue (processor, id), range.start) << id;
    }
}

TEST_F (EditorKeyboard, TheFocusedKnobCarriesAnAmberRing)
{
    QuorvaneVocalVerbEditor editor (processor);
    ScopedDesktopWindow window (editor); // a focus needs a window

    auto& knob = editor.getKnob (3);
    const auto snapshot = [&knob] { return knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f); };
    const auto isAmber = [] (juce::Colour c)
    {
        const auto a = quorvane::palette::amber;
        return std::abs (c.getRed() - a.getRed()) < 24 && std::abs (c.getGreen() - a.getGreen()) < 24
               && std::abs (c.getBlue() - a.getBlue()) < 24 && c.getAlpha() > 0x60;
    };
    // The pixels that differ from `before`: how many, how many of them amber, and their extent.
    struct Change
    {
        int changed = 0, amber = 0;
        juce::Rectangle<int> area;
    };
    const auto compare = [&isAmber] (const juce::Image& before, const juce::Image& after)
    {
        Change change;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                {
                    ++change.changed;
                    if (isAmber (after.getPixelAt (x, y)))
                        ++change.amber;
                    change.area = change.area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : change.area.getUnion ({ x, y, 1, 1 });
                }
        return change;
    };

    const auto unfocused = snapshot();
    ASSERT_TRUE (window.giveFocusTo (knob));
    const auto focused = compare (unfocused, snapshot());
    // A ring round the whole knob, about as wide as the knob, above the value box: at least
    // its circumference in amber pixels, and nothing else changed but its soft edges.
    const auto knobSide = knob.getWidth();
    EXPECT_GE (focused.amber, (int) (3.0f * (float) knobSide)) << focused.amber << " of " << focused.changed;
    EXPECT_GE (focused.area.getWidth(), knobSide - 4) << focused.area.toString();
    EXPECT_LE (focused.area.getHeight(), knob.getHeight() - 22) << focused.area.toString();
    EXPECT_GE (focused.amber, focused.changed / 2) << focused.amber << " of " << focused.changed;

    ASSERT_TRUE (window.giveFocusTo (editor.getKnob (4)));
    EXPECT_EQ (compare (unfocused, snapshot()).changed, 0);
}

using EditorMouse = Fixture;

TEST_F (EditorMouse, ShiftDragsTenTimesFinerAndCtrlKeepsTheVelocityMode)
{
    QuorvaneVocalVerbEditor editor (processor);
    editor.setVisible (true);
    auto& knob = editor.getKnob (2); // tone, linear: travel and value agree
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    const auto event = [&knob, centre] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                 mods.withFlags (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &knob, &knob, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, true);
    };
    // Drags straight up by `pixels` in one or more steps, with the modifiers of each step;
    // returns how far the knob moved, as a share of its travel.
    const auto drag = [&] (std::initializer_list<std::pair<float, juce::ModifierKeys>> steps)
    {
        knob.setValue (50.0, juce::sendNotificationSync);
        const double before = knob.valueToProportionOfLength (knob.getValue());
        knob.mouseDown (event (centre, steps.begin()->second));
        float y = centre.y;
        for (const auto& [pixels, mods] : steps)
        {
            y -= pixels;
            knob.mouseDrag (event ({ centre.x, y }, mods));
        }
        knob.mouseUp (event ({ centre.x, y }, {}));
        return knob.valueToProportionOfLength (knob.getValue()) - before;
    };
    const juce::ModifierKeys none, shift (juce::ModifierKeys::shiftModifier), ctrl (juce::ModifierKeys::ctrlModifier);
    const double full = 1.0 / knob.getMouseDragSensitivity(); // travel per pixel of a plain drag

    EXPECT_NEAR (drag ({ { 50.0f, none } }), 50.0 * full, 0.002);
    EXPECT_NEAR (drag ({ { 50.0f, shift } }), 5.0 * full, 0.002);
    // Shift pressed mid-drag: only the stretch with Shift held is fine, and nothing jumps.
    EXPECT_NEAR (drag ({ { 20.0f, none }, { 30.0f, shift } }), 23.0 * full, 0.002);
    EXPECT_NEAR (drag ({ { 30.0f, shift }, { 20.0f, none } }), 23.0 * full, 0.002);
    // Ctrl swaps to the framework's velocity mode, as before: some other amount, still upward.
    const double withCtrl = drag ({ { 10.0f, ctrl }, { 10.0f, ctrl }, { 10.0f, ctrl } });
    EXPECT_GT (withCtrl, 0.0);
    EXPECT_GT (std::abs (withCtrl - 30.0 * full), 0.002);
    // The parameter follows the knob.
    EXPECT_NEAR (rawValue (processor, "tone"), knob.getValue(), 1e-4);
}

using EditorTimers = Fixture;

TEST_F (EditorTimers, RunOnlyWhileTheWindowShows)
{
    QuorvaneVocalVerbEditor editor (processor);
    auto& input = editor.getInputMeter();
    auto& output = editor.getOutputMeter();
    const auto running = [&] { return editor.isTimerRunning() && input.isTimerRunning() && output.isTimerRunning(); };
    const auto stopped = [&] { return ! editor.isTimerRunning() && ! input.isTimerRunning() && ! output.isTimerRunning(); };
    EXPECT_TRUE (stopped()) << "not in a window yet";

    ScopedDesktopWindow desktop (editor);
    auto& window = desktop.window;
    EXPECT_TRUE (running());
    EXPECT_EQ (editor.getTimerInterval(), QuorvaneVocalVerbEditor::statusTickMilliseconds);
    EXPECT_EQ (input.getTimerInterval(), VellStereoMeter::tickMilliseconds);

    // The editor itself hidden by the host.
    editor.setVisible (false);
    EXPECT_TRUE (stopped());
    editor.setVisible (true);
    EXPECT_TRUE (running());

    // The window hidden (or minimised) around it: the next tick is the last; the status line
    // still gets that tick's text.
    setRaw (processor, "decay", 4.0f);
    window.setVisible (false);
    editor.timerCallback();
    EXPECT_TRUE (stopped());
    EXPECT_TRUE (editor.getDisplayLabel().getText().endsWith ("DECAY 4.00 s")) << editor.getDisplayLabel().getText();

    // Shown again, the window is repainted, which starts them.
    window.setVisible (true);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paint (g);
    EXPECT_TRUE (running());

    // Out of the window.
    window.removeChildComponent (&editor);
    EXPECT_TRUE (stopped());
}

// The tooltip window asks where the pointer is several times a second, shown or not: it goes
// when the window stops showing and comes back, one of it and still see-through at its
// rounded corners, when the window shows again. An editor never shown keeps its tooltips.
TEST_F (EditorTimers, TheTooltipWindowLivesWhileTheWindowShows)
{
    QuorvaneVocalVerbEditor editor (processor);
    const auto tooltipWindows = [&]
    {
        std::vector<juce::TooltipWindow*> found;
        for (auto* child : editor.getChildren())
            if (auto* t = dynamic_cast<juce::TooltipWindow*> (child))
                found.push_back (t);
        return found;
    };
    ASSERT_EQ (tooltipWindows().size(), 1u) << "not in a window yet";
    editor.setVisible (false);
    editor.setVisible (true);
    ASSERT_EQ (tooltipWindows().size(), 1u) << "hidden and shown while in no window";

    ScopedDesktopWindow desktop (editor);
    auto& window = desktop.window;
    const auto repaintedInWindow = [&]
    {
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        editor.paint (g);
    };
    const struct
    {
        const char* step;
        std::function<void()> action;
        bool hasTooltips;
    } steps[] = {
        { "in a window", [] {}, true },
        { "hidden by the host", [&] { editor.setVisible (false); }, false },
        { "shown by the host", [&] { editor.setVisible (true); }, true },
        { "window hidden, next tick", [&] { window.setVisible (false); editor.timerCallback(); }, false },
        { "window shown, repainted", [&] { window.setVisible (true); repaintedInWindow(); }, true },
        { "out of the window", [&] { window.removeChildComponent (&editor); }, false },
        { "back in the window", [&] { window.addAndMakeVisible (editor); }, true },
    };
    for (const auto& s : steps)
    {
        s.action();
        const auto windows = tooltipWindows();
        ASSERT_EQ (windows.size(), s.hasTooltips ? 1u : 0u) << s.step;
        if (! s.hasTooltips)
            continue;
        auto& tips = *windows.front();
        EXPECT_FALSE (tips.isOpaque()) << s.step;
        tips.displayTip (editor.localPointToGlobal (juce::Point<int> (400, 400)), editor.getKnob (0).getTooltip());
        EXPECT_TRUE (tips.isVisible()) << s.step;
        tips.hideTip();
    }
}

using FactoryProgramsTest = Fixture;

TEST_F (FactoryProgramsTest, ChoosingAProgramWritesItsValuesAndKeepsItsName)
{
    QuorvaneVocalVerbEditor editor (processor);
    auto& programs = editor.getProgramBox();

    programs.setSelectedId (12, juce::sendNotificationSync); // ETHEREAL AIR
    const auto& expected = quorvane::factoryPrograms[11];
    for (std::size_t f = 0; f < quorvane::factoryProgramFields.size(); ++f)
        EXPECT_NEAR (rawValue (processor, quorvane::factoryProgramFields[f]), expected.values[f], 1e-3f)
            << quorvane::factoryProgramFields[f];
    EXPECT_EQ (programs.getSelectedId(), 12);
    EXPECT_EQ (programs.getText(), "ETHEREAL AIR");
    EXPECT_EQ (editor.getTypeBox().getText(), "AIR");
    EXPECT_EQ (editor.getMacroBox().getText(), "10 IMMENSE");
    EXPECT_EQ (editor.getKnob (7).getValue(), 20000.0);
    EXPECT_EQ (editor.getKnob (8).getValue(), 100.0);
    editor.timerCallback();
    EXPECT_EQ (editor.getDisplayLabel().getText(), "AIR   /   SPACE 10     DECAY 8.00 s");

    programs.setSelectedId (4, juce::sendNotificationSync); // INTIMATE CHAMBER
    editor.timerCallback();
    EXPECT_EQ (editor.getDisplayLabel().getText(), "CHAMBER   /   SPACE 3     DECAY 1.20 s");
}

TEST_F (FactoryProgramsTest, AnyOtherChangeBringsBackTheFactoryProgramsText)
{
    QuorvaneVocalVerbEditor editor (processor);
    auto& programs = editor.getProgramBox();
    const auto choose = [&] (int id)
    {
        programs.setSelectedId (id, juce::sendNotificationSync);
        ASSERT_EQ (programs.getSelectedId(), id);
    };

    // Program 1 equals the defaults: nothing moves, the name shows.
    choose (1);
    EXPECT_NEAR (rawValue (processor, "decay"), 2.2f, 1e-5f);

    // A knob moved by hand.
    choose (3);
    editor.getKnob (2).setValue (20.0, juce::sendNotificationSync);
    EXPECT_EQ (programs.getSelectedId(), 0);
    EXPECT_NEAR (rawValue (processor, "decay"), 3.8f, 1e-5f); // the other values stay

    // The algorithm or the macro changed.
    choose (5);
    editor.getTypeBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (programs.getSelectedId(), 0);
    choose (5);
    editor.getMacroBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (programs.getSelectedId(), 0);

    // Host automation.
    choose (7);
    setRaw (processor, "mudgain", -8.0f);
    EXPECT_EQ (programs.getSelectedId(), 0);

    // A restored state.
    QuorvaneVocalVerbProcessor other;
    setRaw (other, "tone", 11.0f);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    choose (9);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (programs.getSelectedId(), 0);
}

TEST_F (FactoryProgramsTest, ChoosingTheProgramAlreadyShownDoesNothing)
{
    QuorvaneVocalVerbEditor editor (processor);
    auto& programs = editor.getProgramBox();

    struct Writes : juce::AudioProcessorListener
    {
        int count = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++count; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } writes;
    processor.addListener (&writes);

    // As the selector's menu does: the change arrives on the message loop.
    const auto choose = [&] (int id)
    {
        writes.count = 0;
        programs.setSelectedId (id, juce::sendNotificationAsync);
        dispatchPendingMessages();
    };

    choose (3);
    EXPECT_EQ (writes.count, 11);
    choose (3); // the program already shown
    EXPECT_EQ (writes.count, 0);
    EXPECT_EQ (programs.getSelectedId(), 3);

    // To apply it again, change a control first, then choose it.
    editor.getKnob (2).setValue (20.0, juce::sendNotificationSync);
    ASSERT_EQ (programs.getSelectedId(), 0);
    choose (3);
    EXPECT_EQ (writes.count, 11);
    EXPECT_NEAR (rawValue (processor, "tone"), 78.0f, 1e-4f);
    processor.removeListener (&writes);
}

using EditorWindow = Fixture;

TEST_F (EditorWindow, DoubleClickOnThePanelRestoresTheDefaultSize)
{
    QuorvaneVocalVerbEditor editor (processor);
    editor.setSize (1500, 844);

    // On a control: nothing happens to the window.
    editor.mouseDoubleClick (doubleClickOn (editor.getKnob (0), editor.getKnob (0)));
    EXPECT_EQ (editor.getWidth(), 1500);

    // On the panel, or on a meter (which lets clicks through to the panel).
    editor.mouseDoubleClick (doubleClickOn (editor, editor));
    EXPECT_EQ (editor.getWidth(), 1338);
    EXPECT_EQ (editor.getHeight(), 753);
    EXPECT_EQ ((int) processor.apvts.state["editorWidth"], 1338);
    editor.setVisible (true);
    EXPECT_EQ (editor.getComponentAt (editor.getInputMeter().getBounds().getCentre()), &editor);
}

TEST_F (EditorWindow, BackplateIsTheEmbeddedPicture)
{
    QuorvaneVocalVerbEditor editor (processor);
    const auto& image = editor.getBackplate();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1672);
    EXPECT_EQ (image.getHeight(), 941);
    EXPECT_FALSE (image.hasAlphaChannel());

    int size = 0;
    const auto* data = VellAssets::getNamedResource ("VellBackplate_Bordeaux_v1_png", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (size, VellAssets::VellBackplate_Bordeaux_v1_pngSize);
    EXPECT_EQ (std::memcmp (data, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ (VellAssets::getNamedResource ("VellBackplate_Bordeaux_v1.png", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_STREQ (VellAssets::getNamedResourceOriginalFilename ("VellBackplate_Bordeaux_v1_png"),
                  "VellBackplate_Bordeaux_v1.png");

    // Drawn pixel for pixel at the design size: the panel metal is a dark burgundy.
    editor.setSize (1672, 941);
    const auto shot = editor.createComponentSnapshot ({ 120, 420, 40, 40 }, false);
    const auto c = shot.getPixelAt (20, 20);
    EXPECT_GT (c.getRed(), c.getGreen() + 20);
    EXPECT_LT (c.getRed(), 130);
}

TEST_F (EditorWindow, PanelIsKeptAtThePhysicalResolution)
{
    QuorvaneVocalVerbEditor editor (processor);
    ASSERT_EQ (editor.getWidth(), 1338);

    // The panel as the window draws it, and the backplate stretched straight onto the
    // display, at a display scale of 2 and then back at 1.
    const auto render = [] (float scale, const std::function<void (juce::Graphics&)>& draw)
    {
        juce::Image image (juce::Image::RGB, juce::roundToInt (1338 * scale), juce::roundToInt (753 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        draw (g);
        return image;
    };
    const auto direct = [&editor] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
        g.drawImageTransformed (editor.getBackplate(), juce::AffineTransform::scale (1338.0f / 1672.0f, 753.0f / 941.0f));
    };

    for (const float scale : { 2.0f, 1.0f })
    {
        const auto painted = render (scale, [&editor] (juce::Graphics& g) { editor.paint (g); });
        const auto expected = render (scale, direct);
        EXPECT_EQ (editor.getScaledBackplate().getWidth(), juce::roundToInt (1338 * scale));
        EXPECT_EQ (editor.getScaledBackplate().getHeight(), juce::roundToInt (753 * scale));

        const juce::Image::BitmapData a (painted, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (expected, juce::Image::BitmapData::readOnly);
        int largest = 0;
        long differing = 0;
        for (int y = 0; y < painted.getHeight(); ++y)
            for (int x = 0; x < painted.getWidth(); ++x)
            {
                const auto p = a.getPixelColour (x, y);
                const auto q = b.getPixelColour (x, y);
                const int d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()) });
                largest = std::max (largest, d);
                differing += d > 1 ? 1 : 0;
            }
        std::printf ("[ figure ] display scale %.0f: %ld of %d pixels differ from direct drawing by more than 1, "
                     "largest difference %d\n", (double) scale, differing, painted.getWidth() * painted.getHeight(), largest);
        EXPECT_EQ (differing, 0) << "scale " << scale;
    }
}

TEST_F (EditorWindow, OpensAndClosesAHundredTimesWhileAudioRuns)
{
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (4);
        while (! stop)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample (ch, n, random.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    const auto openAndClose = [this]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* vell = dynamic_cast<QuorvaneVocalVerbEditor*> (editor.get());
        ASSERT_NE (vell, nullptr);
        vell->timerCallback();
        vell->getInputMeter().timerCallback();
        (void) vell->createComponentSnapshot (vell->getLocalBounds());
        dispatchPendingMessages();
    };

    for (int i = 0; i < 20; ++i)
        openAndClose(); // the first openings fill the font and glyph caches
    const auto before = mallinfo2().uordblks;
    for (int i = 0; i < 100; ++i)
        openAndClose();
    const auto after = mallinfo2().uordblks;
    // On a busy machine the audio thread may not have had a turn yet; give it one (bounded).
    for (int i = 0; i < 6000 && blocks.load() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    stop = true;
    audio.join();

    std::printf ("[ figure ] 100 editor openings during %d audio blocks: heap in use %+ld bytes\n", blocks.load(),
                 (long) after - (long) before);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_LT ((long) after - (long) before, 256L * 1024); // a leak per opening would pass this in a few dozen
}

TEST_F (EditorWindow, ResizingWhileTheHostSavesAndRestoresOnAnotherThread)
{
    // The size commits write the state tree on the message thread while a host thread saves
    // and restores it; the parameter tree's own timer flushes values meanwhile.
    QuorvaneVocalVerbEditor editor (processor);
    std::atomic<bool> stop { false };
    std::atomic<int> cycles { 0 };
    std::thread host ([&]
    {
        QuorvaneVocalVerbProcessor other;
        while (! stop)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            other.getParameters()[cycles % 12]->setValueNotifyingHost ((float) (cycles % 5) / 4.0f);
            ++cycles;
        }
    });

    juce::Random random (8);
    for (int i = 0; i < 300 || cycles < 50; ++i)
    {
        editor.setSize (1000 + random.nextInt (673), 563);
        setRaw (processor, "decay", 0.35f + random.nextFloat() * 8.0f);
        dispatchPendingMessages();
    }
    stop = true;
    host.join();
    dispatchPendingMessages();

    // A restore of a block saved before a resize brings that block's size back, as any
    // restore would; once the host is quiet, the next resize is what the state holds.
    editor.setSize (1200, 675);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 1200);
    EXPECT_EQ (xml->getIntAttribute ("editorHeight"), 675);
    EXPECT_GE (cycles.load(), 50);
}

namespace
{
// Delivers the message thread's messages (the display's events among them) until `condition`
// holds or thirty seconds have passed; whether it holds.
template <typename Condition>
bool dispatchUntil (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! condition() && std::chrono::steady_clock::now() < deadline)
    {
        dispatchPendingMessages();
        if (! condition())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return condition();
}

// Whether the process holds a shared-memory paint buffer: where the display offers shared
// memory the framework paints a window through one, and lets it go three seconds after the
// window's last paint, the moment its window goes idle.
bool holdsSharedPaintBuffer()
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
        if (line.find ("/SYSV") != std::string::npos)
            return true;
    return false;
}

struct PaintCounter : juce::Component
{
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};
} // namespace

// Needs a display (run on a virtual one by the tests' build file). An idle window stops the
// framework's refresh-rate timer that carries its repaints to the screen, and the next repaint
// starts it again: a repaint asked for by a component, or by the display when the window shows
// again, still reaches the screen, and with it the editor's timers and tooltips come back.
TEST_F (EditorWindow, IsPaintedAgainAfterIdling)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";
    QuorvaneVocalVerbEditor editor (processor);
    PaintCounter probe;
    ScopedDesktopWindow desktop (editor);
    auto& window = desktop.window;
    probe.setBounds (0, 0, 8, 8);
    window.addAndMakeVisible (probe);
    ASSERT_TRUE (dispatchUntil ([&] { return probe.paints > 0; })) << "never painted";
    if (! holdsSharedPaintBuffer())
        GTEST_SKIP() << "the display offers no shared memory, by whose paint buffer the idle window is told";

    const struct
    {
        const char* step;
        std::function<void()> action;
    } steps[] = {
        { "a component repaints", [&] { probe.repaint(); } },
        { "the window hidden and shown", [&]
          {
              window.setVisible (false);
              ASSERT_TRUE (dispatchUntil ([&] { return ! editor.isTimerRunning(); })) << "timers left running";
              window.setVisible (true);
          } },
    };
    for (const auto& s : steps)
    {
        ASSERT_TRUE (dispatchUntil ([] { return ! holdsSharedPaintBuffer(); })) << "never idle before: " << s.step;
        const int before = probe.paints;
        s.action();
        EXPECT_TRUE (dispatchUntil ([&] { return probe.paints > before; })) << "not painted: " << s.step;
        EXPECT_TRUE (editor.isTimerRunning()) << s.step;
        EXPECT_TRUE (editor.getInputMeter().isTimerRunning()) << s.step;
        const auto& children = editor.getChildren();
        EXPECT_EQ (std::count_if (children.begin(), children.end(),
                                  [] (auto* c) { return dynamic_cast<juce::TooltipWindow*> (c) != nullptr; }), 1)
            << s.step;
    }
}
