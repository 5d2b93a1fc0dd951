// The knobs by keyboard and mouse: keys, the focus mark, fine and velocity drags.

#include "EditorTestUtils.h"
#include "editor/Palette.h"

using namespace quorvane::test;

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
