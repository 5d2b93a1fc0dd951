#pragma once

// The pre-delay knob's context menu: the note values that fit the pre-delay at the host's
// tempo, with their lengths, the one the current value matches ticked; and the knob's tooltip
// naming that match. The content is a plain list, so that it can be checked without a mouse;
// the menu itself only shows that list.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane
{

struct PredelayMenuItem
{
    enum class Kind
    {
        heading,   // a section title
        separator, // between the feels
        note,      // a note value to choose
        message    // a line that says why there is nothing to choose
    };

    Kind kind = Kind::heading;
    std::string text;
    std::string length;        // a note's length, shown at the right ("125 ms")
    float milliseconds = 0.0f; // what choosing a note writes
    bool enabled = false;
    bool ticked = false;
};

// The menu at a tempo (none: the host gives none) for the pre-delay's current value in ms.
std::vector<PredelayMenuItem> predelayMenuItems (std::optional<double> bpm, float currentMs);

// The knob's tooltip: the match ("125 ms = 1/16 at 120 BPM") while the value matches a note
// value at the tempo, else the knob's own tip.
juce::String predelayTooltip (std::optional<double> bpm, float currentMs, const juce::String& ownTip);

// Writes ms to the parameter as one change gesture: one undo step in hosts that record them.
void writeAsOneGesture (juce::RangedAudioParameter& parameter, float ms);

// The list as a menu whose notes write the parameter when chosen.
juce::PopupMenu makePredelayMenu (const std::vector<PredelayMenuItem>& items, juce::RangedAudioParameter& parameter);

// Shows the menu next to the knob without waiting for it (a plug-in may not run a modal loop).
void showPredelayMenu (juce::Component& knob, juce::RangedAudioParameter& parameter, std::optional<double> bpm);

} // namespace quorvane
