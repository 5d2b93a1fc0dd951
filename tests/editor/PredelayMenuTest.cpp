// The pre-delay knob's note values: the menu's content at a tempo, what choosing writes, the
// tooltip that names a match, and the right-click that opens the menu instead of dragging.

#include "EditorTestUtils.h"

#include "editor/PredelayNoteMenu.h"
#include "processor/ParameterTable.h"
#include "../support/HostPlayHead.h"

using namespace quorvane::test;
using Kind = quorvane::PredelayMenuItem::Kind;

namespace
{
constexpr const char* ownTip = "Time before the vocal space begins.";

// A menu as lines: "- " for a separator, "# " a heading, "! " a message, "x " a ticked note,
// "  " any other note, with its length; "(off)" marks a note that cannot be chosen.
std::vector<std::string> lines (const std::vector<quorvane::PredelayMenuItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items)
    {
        switch (item.kind)
        {
            case Kind::separator: out.push_back ("-"); break;
            case Kind::heading: out.push_back ("# " + item.text); break;
            case Kind::message: out.push_back ("! " + item.text + (item.enabled ? "" : " (off)")); break;
            case Kind::note:
                out.push_back ((item.ticked ? "x " : "  ") + item.text + " " + item.length + (item.enabled ? "" : " (off)"));
                break;
        }
    }
    return out;
}

// Counts what the host hears from one parameter.
struct HostEar : juce::AudioProcessorParameter::Listener
{
    int values = 0, gestureStarts = 0, gestureEnds = 0;
    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? gestureStarts : gestureEnds); }
};

// The knob is a drawn control, so a test presses it with a made-up event.
juce::MouseEvent press (juce::Component& c, juce::ModifierKeys mods, juce::Point<float> at)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
             juce::Time::getCurrentTime(), { 60.0f, 60.0f }, juce::Time::getCurrentTime(), 1, false };
}


struct PredelayNotes : ::testing::Test
{
    ScopedTemporaryHome home;
    QuorvaneVocalVerbProcessor processor;
    juce::RangedAudioParameter& predelay = *processor.apvts.getParameter (quorvane::ids::predelay);
};
} // namespace

TEST (PredelayMenu, ListsTheNotesThatFitAtTheTempoAndTicksTheMatch)
{
    // 120 BPM and 125 ms: 1/16 is ticked; 1/4, 1/8, 1/16d and longer are beyond 180 ms.
    EXPECT_EQ (lines (quorvane::predelayMenuItems (120.0, 125.0f)),
               (std::vector<std::string> { "# NOTE VALUES AT 120 BPM",
                                           "  1/128 15.6 ms", "  1/64 31.3 ms", "  1/32 62.5 ms", "x 1/16 125 ms",
                                           "-",
                                           "  1/128d 23.4 ms", "  1/64d 46.9 ms", "  1/32d 93.8 ms",
                                           "-",
                                           "  1/128t 10.4 ms", "  1/64t 20.8 ms", "  1/32t 41.7 ms", "  1/16t 83.3 ms",
                                           "  1/8t 166.7 ms" }));

    // 166.7 ms, the value the parameter keeps for 1/8t at 120 BPM (its step is 0.1 ms), is 1/16t
    // at 60 BPM.
    const auto atSlowTempo = quorvane::predelayMenuItems (60.0, 166.7f);
    EXPECT_EQ (lines (atSlowTempo),
               (std::vector<std::string> { "# NOTE VALUES AT 60 BPM",
                                           "  1/128 31.3 ms", "  1/64 62.5 ms", "  1/32 125 ms",
                                           "-",
                                           "  1/128d 46.9 ms", "  1/64d 93.8 ms",
                                           "-",
                                           "  1/128t 20.8 ms", "  1/64t 41.7 ms", "  1/32t 83.3 ms", "x 1/16t 166.7 ms" }));
    for (const auto& item : atSlowTempo)
    {
        if (item.kind == Kind::note)
        {
            EXPECT_EQ (item.ticked, item.text == "1/16t") << item.text;
        }
    }

    // Nothing ticked when the value is no note's; every length the menu writes is within range.
    const auto untimed = quorvane::predelayMenuItems (120.0, 38.0f);
    for (const auto& item : untimed)
    {
        EXPECT_FALSE (item.ticked) << item.text;
        if (item.kind == Kind::note)
        {
            EXPECT_GE (item.milliseconds, quorvane::valueRanges::predelayMs.min);
            EXPECT_LE (item.milliseconds, quorvane::valueRanges::predelayMs.max);
        }
    }

    // Without a tempo the menu says so, and offers nothing.
    EXPECT_EQ (lines (quorvane::predelayMenuItems (std::nullopt, 125.0f)),
               (std::vector<std::string> { "# NOTE VALUES", "! no tempo (off)" }));
}

TEST_F (PredelayNotes, ChoosingANoteWritesItAsOneGesture)
{
    HostEar ear;
    predelay.addListener (&ear);
    const auto menu = quorvane::makePredelayMenu (quorvane::predelayMenuItems (120.0, 38.0f), predelay);

    int notes = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader || item.isSeparator)
            continue;
        ++notes;
        EXPECT_EQ (item.shortcutKeyDescription.isNotEmpty(), true) << item.text; // its length, at the right
        if (item.text == "1/8t")
            item.action();
    }
    predelay.removeListener (&ear);

    EXPECT_EQ (notes, 12);
    EXPECT_EQ (ear.gestureStarts, 1);
    EXPECT_EQ (ear.values, 1);
    EXPECT_EQ (ear.gestureEnds, 1);
    // 166.67 ms, kept to the parameter's step of 0.1 ms: well within the match.
    EXPECT_NEAR (rawValue (processor, quorvane::ids::predelay), 166.7, 1e-3);
    // The value text hosts show is the parameter's own, in milliseconds.
    EXPECT_EQ (predelay.getCurrentValueAsText(), "166.7 ms");
}

TEST_F (PredelayNotes, TooltipNamesTheMatchWhileTheValueMatches)
{
    QuorvaneVocalVerbEditor editor (processor);
    auto& knob = editor.getKnob (1);
    ASSERT_EQ (editor.getKnobLabel (1).getText(), "PRE DELAY");

    const auto tipAt = [&] (float ms)
    {
        setRaw (processor, quorvane::ids::predelay, ms);
        editor.timerCallback();
        return knob.getTooltip();
    };

    // Before the host gives a tempo, and with a value that is no note's: the knob's own tip.
    EXPECT_EQ (tipAt (125.0f), ownTip);

    HostPlayHead head { 120.0 };
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_EQ (tipAt (125.0f), "125 ms = 1/16 at 120 BPM");
    EXPECT_EQ (predelay.getCurrentValueAsText(), "125.0 ms");
    EXPECT_EQ (tipAt (125.4f), "125 ms = 1/16 at 120 BPM");
    EXPECT_EQ (tipAt (126.0f), ownTip);
    EXPECT_EQ (tipAt (166.7f), "166.7 ms = 1/8t at 120 BPM");
    EXPECT_EQ (editor.getKnobLabel (1).getTooltip(), ownTip); // the caption keeps its tip
    processor.setPlayHead (nullptr);
}

TEST_F (PredelayNotes, RightClickAsksForTheMenuInsteadOfDragging)
{
    QuorvaneVocalVerbEditor editor (processor);
    editor.setSize (QuorvaneVocalVerbEditor::designWidth, QuorvaneVocalVerbEditor::designHeight);

    // Only the pre-delay knob has a menu; the editor's own opens a window, so the test counts.
    for (int i = 0; i < quorvane::numFloatParameters; ++i)
        EXPECT_EQ (static_cast<VellKnob&> (editor.getKnob (i)).onMenuClick != nullptr, i == 1) << i;

    auto& knob = static_cast<VellKnob&> (editor.getKnob (1));
    int asked = 0;
    knob.onMenuClick = [&] { ++asked; };
    const double before = knob.getValue();

    knob.mouseDown (press (knob, juce::ModifierKeys::rightButtonModifier, { 60.0f, 60.0f }));
    knob.mouseDrag (press (knob, juce::ModifierKeys::rightButtonModifier, { 60.0f, 10.0f }));
    knob.mouseUp (press (knob, {}, { 60.0f, 10.0f }));
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (knob.getValue(), before);

    // A left-button drag still turns it.
    knob.mouseDown (press (knob, juce::ModifierKeys::leftButtonModifier, { 60.0f, 60.0f }));
    knob.mouseDrag (press (knob, juce::ModifierKeys::leftButtonModifier, { 60.0f, 10.0f }));
    knob.mouseUp (press (knob, {}, { 60.0f, 10.0f }));
    EXPECT_EQ (asked, 1);
    EXPECT_GT (knob.getValue(), before);
}
