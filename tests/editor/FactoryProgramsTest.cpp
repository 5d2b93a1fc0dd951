// The factory programs menu: choosing a program, and the menu's text after other changes.

#include "EditorTestUtils.h"
#include "processor/FactoryPrograms.h"

using namespace quorvane::test;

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
