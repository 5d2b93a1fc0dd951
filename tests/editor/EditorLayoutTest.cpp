// The editor's layout at every size: rectangles, captions, the status display, the selectors'
// texts, popups and the panel's colours in them.

#include "EditorTestUtils.h"
#include "editor/Palette.h"

#include <algorithm>
#include <limits>

using namespace quorvane::test;

namespace
{
using Rect = juce::Rectangle<int>;

// Builds a single left-button press at `position`, with `component` as both the event's target and
// its originator, the press position equal to `position`, a click count of 1 and "was dragged"
// false; the five zero floats are the pressure, orientation, rotation and tilt values.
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
    // The top and left start at the largest int and the bottom and right at -1, so the first inked
    // pixel sets all four; if no pixel is found, `bottom` stays -1, which callers check before
    // using the other fields.
    int top = std::numeric_limits<int>::max(), bottom = -1;
    int left = std::numeric_limits<int>::max(), right = -1;
    // The midpoint of the first and last inked rows, e.g. rows 12 to 24 give 18.0.
    float centreRow() const { return 0.5f * (float) (top + bottom); }
};

Ink textInk (juce::ComboBox& box)
{
    // The box is snapshotted at scale 1 with its children included, so the text drawn by its label
    // is part of the image and pixels map one to one onto box coordinates.
    const auto image = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
    Ink ink;
    // Skips 5 rows at the top and bottom and 3 columns on the left, and stops 22 columns short of
    // the right edge, so the outline and the arrow are never counted; a red channel above 0x40 is
    // what separates the text from the dark fill.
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
    // Any pixel with non-zero alpha counts, so a popup's soft edges and shadow are included in the
    // measured area.
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    juce::Rectangle<int> area;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    // Offset by the component's position into its parent's coordinates; the popup test first
    // checks that the parent is the editor, so this result is in editor coordinates.
    return area + c.getPosition();
}
} // namespace

using EditorLayout = Fixture;

TEST_F (EditorLayout, RectanglesScaleWithTheWindow)
{
    QuorvaneVocalVerbEditor editor (processor);
    // 1338 x 753 is the size the editor opens at; the blocks below resize it and check the same
    // controls again.
    EXPECT_EQ (editor.getWidth(), 1338);
    EXPECT_EQ (editor.getHeight(), 753);

    // At the default size.
    EXPECT_EQ (editor.getInputMeter().getBounds(), Rect (142, 177, 90, 364));
    EXPECT_EQ (editor.getOutputMeter().getBounds(), Rect (1096, 177, 90, 364));
    EXPECT_EQ (editor.getHeaderLabel().getBounds(), Rect (344, 179, 632, 18));
    // The three selectors share y 202 and height 37; the program box ends at 700, the type box
    // runs 714 to 864 and the macro box 877 to 967, the same right edge as the display label (360
    // + 607).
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
    // These figures agree with the default-size ones scaled by 1338/1672 and rounded: 177, 221,
    // 112 and 455 become 142, 177, 90 and 364.
    EXPECT_EQ (editor.getInputMeter().getBounds(), Rect (177, 221, 112, 455));
    // Written as a centre of 915 minus half the 130 width.
    EXPECT_EQ (editor.getKnob (3).getBounds(), Rect (915 - 65, 460, 130, 172));
    EXPECT_EQ (editor.getKnob (7).getBounds(), Rect (737, 738, 106, 130));

    // At the minimum.
    editor.setSize (1000, 563);
    // The design rectangle scaled by 1000/1672: 177 x 0.598 gives 106, and 455 x 0.598 gives 272.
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
    // Equals 1672 / 941, the design size, and the maximum height of 941 is the design height.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.776833176612854);
}

TEST_F (EditorLayout, CaptionsTooltipsAndSelectors)
{
    QuorvaneVocalVerbEditor editor (processor);
    // The captions are listed in knob order, so index i names knob i.
    const char* captions[] = { "DECAY", "PRE DELAY", "TONE", "VOCAL FOCUS", "LOW CUT", "MUD FREQ", "MUD CUT", "HIGH CUT", "MIX" };
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (editor.getKnobLabel (i).getText(), captions[i]);
        // A caption carries the same tooltip as its knob, so hovering either shows the same text.
        EXPECT_EQ (editor.getKnobLabel (i).getTooltip(), editor.getKnob (i).getTooltip());
    }
    EXPECT_EQ (editor.getKnob (8).getTooltip(), "Dry and wet signal balance; defaults to 100% wet for aux use.");
    EXPECT_EQ (editor.getHeaderLabel().getText(), "VELL PROGRAM LIBRARY  /  4 ALGORITHMS  /  12 PROGRAMS");
    EXPECT_EQ (editor.getTypeBox().getNumItems(), 4);
    EXPECT_EQ (editor.getMacroBox().getText(), "05 BALANCED");
    EXPECT_EQ (editor.getProgramBox().getNumItems(), 12);
    // An id of 0 means nothing is selected, so the box shows its nothing-selected text.
    EXPECT_EQ (editor.getProgramBox().getSelectedId(), 0);
    EXPECT_EQ (editor.getProgramBox().getTextWhenNothingSelected(), "FACTORY PROGRAMS");

    // The knobs show the parameters' own texts and reset to their defaults on double-click.
    EXPECT_EQ (editor.getKnob (7).getTextFromValue (editor.getKnob (7).getValue()), "12.0 kHz");
    EXPECT_TRUE (editor.getKnob (0).isDoubleClickReturnEnabled());
    // The decay default of 2.2 is the same value the status line shows as "DECAY 2.20 s".
    EXPECT_NEAR (editor.getKnob (0).getDoubleClickReturnValue(), 2.2, 1e-5);
    EXPECT_NEAR (editor.getKnob (7).getDoubleClickReturnValue(), 12000.0, 1e-3);
}

TEST_F (EditorLayout, StatusDisplayShowsAlgorithmSpaceAndDecay)
{
    QuorvaneVocalVerbEditor editor (processor);
    EXPECT_EQ (editor.getDisplayLabel().getText(), ""); // until the first tick
    // The tick is driven by hand here instead of waiting for the timer, so the display text is
    // known at this point.
    editor.timerCallback();
    EXPECT_EQ (editor.getDisplayLabel().getText(), "VOCAL PLATE   /   SPACE 5     DECAY 2.20 s");

    setRaw (processor, "type", 3.0f);
    // The raw macro value 9 is shown as "SPACE 10", one more than the raw value, and the raw type
    // value 3 is shown as "AIR".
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
        // The height follows the 1338:753 ratio, e.g. 1000 wide gives 562.78, rounded to 563, and
        // 1672 wide gives 940.96, rounded to 941.
        editor.setSize (width, juce::roundToInt (width * 753.0 / 1338.0));
        for (const auto& [program, macro] : selections)
        {
            // dontSendNotification changes only what the boxes show; no listener runs, so no
            // program values are written to the parameters.
            editor.getProgramBox().setSelectedId (program, juce::dontSendNotification);
            editor.getMacroBox().setSelectedId (macro, juce::dontSendNotification);
            SCOPED_TRACE (testing::Message() << width << " wide, program " << program << ", size item " << macro);

            float firstRow = 0.0f;
            for (auto* box : boxes)
            {
                const auto ink = textInk (*box);
                // Stops this case if the box drew no ink, because centreRow would otherwise be
                // computed from the sentinel values.
                ASSERT_GE (ink.bottom, 0) << box->getText();
                // The "[ figure ]" lines report the measurements; an empty getText means nothing
                // is chosen, so the nothing-selected text is named instead.
                std::printf ("[ figure ] %d wide: \"%s\" rows %d-%d, columns %d-%d of a %d x %d box at y %d\n", width,
                             (box->getText().isEmpty() ? box->getTextWhenNothingSelected() : box->getText()).toRawUTF8(),
                             box->getY() + ink.top, box->getY() + ink.bottom, ink.left, ink.right, box->getWidth(),
                             box->getHeight(), box->getY());

                // One line, in the middle of the box, clear of the arrow.
                const float row = (float) box->getY() + ink.centreRow();
                // For a 37-pixel-high box, the text's centre row must lie within 1.5 of 18.5.
                EXPECT_NEAR (ink.centreRow(), 0.5f * (float) box->getHeight(), 1.5f) << box->getText();
                // Integer halving: a 37-pixel box allows at most 17 rows of ink, too few for two
                // lines of text.
                EXPECT_LT (ink.bottom - ink.top, box->getHeight() / 2) << box->getText();
                // The ink must end more than 24 columns from the right edge, two columns further
                // in than the scan limit.
                EXPECT_LT (ink.right, box->getWidth() - 24) << box->getText();
                if (box == boxes[0])
                {
                    // The program box sets the reference row; the type and macro text must sit
                    // within one pixel of it in editor coordinates.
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
        // Assumes the box's first child is the label that draws its text; the assertion stops this
        // case if it is not.
        auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
        ASSERT_NE (label, nullptr);
        const auto font = label->getFont();
        const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
        // The printed squeeze is the room available divided by the natural width of "05 BALANCED";
        // a value below 1 means the label must compress that text.
        std::printf ("[ figure ] %d wide: size selector text %.1f px high in %d x %d, squeezed to %.2f at most\n", width,
                     (double) font.getHeight(), area.getWidth(), area.getHeight(),
                     (double) ((float) area.getWidth() / font.getStringWidthFloat ("05 BALANCED")));

        EXPECT_GE (font.getHeight(), 12.0f) << width;
        // The text area must be less than two font heights tall, so only one line fits.
        EXPECT_LT ((float) area.getHeight(), 2.0f * font.getHeight()) << width; // one line
        EXPECT_GE (label->getMinimumHorizontalScale(), 0.5f);
        // Each item, compressed to the label's smallest horizontal scale, must still be narrower
        // than the area, e.g. a 100-pixel item at scale 0.5 needs more than 50 pixels of room.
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
    // A reference dynamic_cast throws std::bad_cast if the editor uses any other look-and-feel.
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
            // The press and the hover are ended before the next knob is pressed.
            knob.mouseUp (pressAt (knob, knob.getLocalBounds().getCentre().toFloat()));
            knob.mouseExit (pressAt (knob, knob.getLocalBounds().getCentre().toFloat()));

            // The bubble never covers the knob's own caption, and stays on the panel.
            const auto caption = editor.getKnobLabel (i).getBounds();
            EXPECT_FALSE (bubbleArea.intersects (caption)) << bubbleArea.toString() << " / " << caption.toString();
            EXPECT_TRUE (editor.getLocalBounds().contains (bubbleArea)) << bubbleArea.toString();

            // The knob's tooltip is placed against the knob and its caption together, and the
            // caption's tooltip against the caption alone, both inside the editor.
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
                // A bubble may overlap its own knob but no other knob, while neither tooltip may
                // overlap any knob, its own included.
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
    // Requires an exact colour match, so blended edge pixels do not count.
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
    // Only the size is used; the empty anchor and the 2000-pixel area just leave room for the tip.
    const auto tipSize = lookAndFeel.getTooltipBounds (tipText, {}, { 0, 0, 2000, 2000 });
    juce::Image tip (juce::Image::ARGB, tipSize.getWidth(), tipSize.getHeight(), true);
    {
        // The braces end the Graphics object's life before the pixels are read back.
        juce::Graphics g (tip);
        lookAndFeel.drawTooltip (g, tipText, tip.getWidth(), tip.getHeight());
    }
    // Reads the middle row, away from the rounded corners: column 3 is in the face and column 0 is
    // on the edge.
    EXPECT_EQ (tip.getPixelAt (3, tip.getHeight() / 2), quorvane::palette::dark);
    EXPECT_EQ (tip.getPixelAt (0, tip.getHeight() / 2), quorvane::palette::brass);
    EXPECT_TRUE (hasPixel (tip, quorvane::palette::champagne));

    // Shown on the panel, its rounded corners let the panel show through.
    editor.setVisible (true);
    juce::TooltipWindow* tooltipWindow = nullptr;
    // If several tooltip windows were children, the last one found would be used.
    for (auto* child : editor.getChildren())
        if (auto* t = dynamic_cast<juce::TooltipWindow*> (child))
            tooltipWindow = t;
    ASSERT_NE (tooltipWindow, nullptr);
    // The panel is captured before the tip shows, so the tip's corner pixel can be compared with
    // what was underneath it.
    const auto panel = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    tooltipWindow->displayTip (editor.localPointToGlobal (juce::Point<int> (400, 400)), tipText);
    ASSERT_TRUE (tooltipWindow->isVisible());
    const auto withTip = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto corner = tooltipWindow->getPosition();
    // An unchanged corner pixel shows that the tip's rounded corner is transparent.
    EXPECT_EQ (withTip.getPixelAt (corner.x, corner.y), panel.getPixelAt (corner.x, corner.y));
    EXPECT_EQ (withTip.getPixelAt (corner.x + 3, corner.y + tooltipWindow->getHeight() / 2), quorvane::palette::dark);
    tooltipWindow->hideTip();

    // The value bubble, the same.
    auto& knob = editor.getKnob (3);
    knob.mouseDown (pressAt (knob, knob.getLocalBounds().getCentre().toFloat()));
    // The bubble is captured before mouseUp, while the press still shows it.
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
    // The value box is the knob's Label child, and its editor exists only while the box is being
    // typed into.
    for (auto* child : knob.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            typing = box->getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    // Brass at alpha 0x80, about half opacity, so the selected text shows through the selection.
    EXPECT_EQ (typing->findColour (juce::TextEditor::highlightColourId), quorvane::palette::brass.withAlpha ((juce::uint8) 0x80));
    EXPECT_EQ (typing->findColour (juce::TextEditor::highlightedTextColourId), quorvane::palette::champagne);
    EXPECT_EQ (typing->findColour (juce::TextEditor::focusedOutlineColourId), quorvane::palette::amber);
    // The true argument lets the lookup fall back to parent components when the caret has no
    // colour of its own.
    EXPECT_EQ (typing->findColour (juce::CaretComponent::caretColourId, true), quorvane::palette::amber);
    // The true argument discards whatever was typed, so no value is committed.
    knob.hideTextBox (true);
}
