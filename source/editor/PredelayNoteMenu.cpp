/*
 * Builds the pre-delay knob's note-value menu in two stages: predelayMenuItems makes a plain list
 * of items, and makePredelayMenu turns that list into a popup menu. showPredelayMenu ties them
 * together. It reads the parameter's current value in ms, lists the note values that fit at the
 * tempo with the matching one ticked, and binds each note to writeAsOneGesture with that note's
 * milliseconds. predelayTooltip uses the same matchingNote test, so the tip and the tick agree.
 */
#include "PredelayNoteMenu.h"

#include "../common/NoteValues.h"

namespace quorvane
{

namespace
{
// The item keeps its defaults: disabled, unticked and 0 ms. Only the note branch below sets those
// fields, so headings, separators and messages can never be chosen.
PredelayMenuItem line (PredelayMenuItem::Kind kind, std::string text = {})
{
    PredelayMenuItem item;
    item.kind = kind;
    item.text = std::move (text);
    return item;
}
} // namespace

std::vector<PredelayMenuItem> predelayMenuItems (std::optional<double> bpm, float currentMs)
{
    using Kind = PredelayMenuItem::Kind;
    std::vector<PredelayMenuItem> items;
    // With no tempo, or one that isUsableTempo rejects, the list is just a heading and the "no
    // tempo" line, with no notes to pick.
    if (! bpm || ! isUsableTempo (*bpm))
    {
        items.push_back (line (Kind::heading, "NOTE VALUES"));
        items.push_back (line (Kind::message, "no tempo"));
        return items;
    }

    items.push_back (line (Kind::heading, "NOTE VALUES AT " + tempoText (*bpm)));
    const auto match = matchingNote (currentMs, *bpm);
    // Holds the feel of the last note listed, so a separator goes in only where the feel changes
    // between two listed notes. None goes before the first note, and skipped notes leave it
    // untouched.
    std::optional<NoteFeel> lastFeel;
    for (const auto note : allNoteValues())
    {
        if (! fitsPredelay (note, *bpm))
            continue;
        if (lastFeel && *lastFeel != note.feel)
            items.push_back (line (Kind::separator));
        lastFeel = note.feel;
        const double ms = noteMilliseconds (note, *bpm);
        auto item = line (Kind::note, noteName (note));
        item.length = noteLengthText (ms);
        item.milliseconds = (float) ms;
        item.enabled = true;
        // The match is an optional, so at most the note it holds is ticked, and none when the
        // value matches no note.
        item.ticked = match == note;
        items.push_back (std::move (item));
    }
    return items;
}

juce::String predelayTooltip (std::optional<double> bpm, float currentMs, const juce::String& ownTip)
{
    // Without a tempo, or with no matching note, the knob's own tip is returned unchanged.
    if (bpm)
        if (const auto match = matchingNote (currentMs, *bpm))
            return noteMatchText (*match, *bpm);
    return ownTip;
}

void writeAsOneGesture (juce::RangedAudioParameter& parameter, float ms)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (ms));
    parameter.endChangeGesture();
}

juce::PopupMenu makePredelayMenu (const std::vector<PredelayMenuItem>& items, juce::RangedAudioParameter& parameter)
{
    using Kind = PredelayMenuItem::Kind;
    juce::PopupMenu menu;
    for (const auto& item : items)
    {
        switch (item.kind)
        {
            case Kind::heading: menu.addSectionHeader (item.text); break;
            case Kind::separator: menu.addSeparator(); break;
            case Kind::message: menu.addItem (item.text, false, false, nullptr); break;
            case Kind::note:
            {
                juce::PopupMenu::Item entry (item.text);
                entry.shortcutKeyDescription = item.length;
                entry.isEnabled = item.enabled;
                entry.isTicked = item.ticked;
                // The processor, and with it the parameter, outlives every editor and its menus.
                entry.action = [&parameter, ms = item.milliseconds] { writeAsOneGesture (parameter, ms); };
                menu.addItem (std::move (entry));
                break;
            }
        }
    }
    return menu;
}

void showPredelayMenu (juce::Component& knob, juce::RangedAudioParameter& parameter, std::optional<double> bpm)
{
    // The menu works in milliseconds, so the normalised value is converted first. That lets the
    // match compare in the same unit as the note lengths.
    const float current = parameter.convertFrom0to1 (parameter.getValue());
    makePredelayMenu (predelayMenuItems (bpm, current), parameter)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&knob));
}

} // namespace quorvane
