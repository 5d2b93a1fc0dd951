/*
 * Builds the plug-in's parameters from the parameter table and gives them their text in both
 * directions. The text functions format values for display, while splitNumberAndUnit,
 * floatValueFromText, choiceFromText and switchFromText parse what a user types. Each parameter
 * class's getValueForText uses the matching parser and falls back to the parameter's current
 * value, so text that cannot be read changes nothing. makeParameters creates every float parameter
 * in table order, then the two choices, with bypass last.
 */
#include "ParameterTable.h"

#include <charconv>
#include <string>

namespace quorvane
{

juce::String secondsText (float value, int)
{
    return juce::String (value, 2) + " s";
}

juce::String millisecondsText (float value, int)
{
    return juce::String (value, 1) + " ms";
}

juce::String percentText (float value, int)
{
    // roundToInt rounds halves to the even neighbour.
    return juce::String (juce::roundToInt (value)) + " %";
}

juce::String frequencyText (float value, int)
{
    // At 1000 Hz and above the value switches to kilohertz with one decimal, so 12000 shows as
    // "12.0 kHz" and 350 as "350 Hz".
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 1) + " kHz";
    return juce::String (juce::roundToInt (value)) + " Hz";
}

juce::String decibelsText (float value, int)
{
    return juce::String (value, 1) + " dB";
}

juce::NormalisableRange<float> rangeFor (const FloatParameterInfo& info)
{
    // Five- and seven-point tables get a printed-scale range. The five-point case builds its list
    // from the first five entries of points. Any other count is a plain start-to-end range with
    // the table's step.
    switch (info.numPoints)
    {
        case 5: return printedScaleRange<5> ({ info.points[0], info.points[1], info.points[2], info.points[3], info.points[4] }, info.step);
        case 7: return printedScaleRange<7> (info.points, info.step);
        default: return { info.start(), info.end(), info.step };
    }
}

namespace
{
// A leading decimal number (point or comma) and the rest of the text, trimmed.
std::optional<std::pair<float, juce::String>> splitNumberAndUnit (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Anything longer than 40 characters after trimming is refused before any parsing.
    if (trimmed.length() > 40)
        return std::nullopt;

    std::string number;
    int i = 0;
    // On empty text this reads a zero character, which matches nothing, so the digit check below
    // refuses it.
    if (trimmed[i] == '-' || trimmed[i] == '+')
        number += (char) trimmed[i++];
    bool digits = false, point = false;
    // Only one decimal mark is taken, with a comma stored as a point. For " -2,5 dB" the number is
    // "-2.5" and the scan stops at the space.
    for (; i < trimmed.length(); ++i)
    {
        const auto c = trimmed[i];
        if (c >= '0' && c <= '9')
            number += (char) c, digits = true;
        else if ((c == '.' || c == ',') && ! point)
            number += '.', point = true;
        else
            break;
    }
    if (! digits)
        return std::nullopt;
    // std::from_chars takes no leading plus sign, so it is dropped here, while a minus sign is
    // kept.
    if (number[0] == '+')
        number.erase (0, 1);

    float value = 0.0f;
    const auto [end, error] = std::from_chars (number.data(), number.data() + number.size(), value);
    // The number must be consumed to its last character, or the text is refused.
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return std::make_pair (value, trimmed.substring (i).trim());
}

// The value as it is now (the framework keeps getValue private in the parameter classes).
float currentValue (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getValue();
}
} // namespace

std::optional<float> floatValueFromText (const FloatParameterInfo& info, const juce::String& text)
{
    const auto parsed = splitNumberAndUnit (text);
    if (! parsed)
        return std::nullopt;
    const auto [number, unit] = *parsed;
    // A bare number, or one followed by the parameter's own label in any letter case, is taken in
    // the parameter's units.
    if (unit.isEmpty() || unit.equalsIgnoreCase (info.label))
        return number;

    // Other units of the same kind, as factors to the parameter's own unit. A bare "k" after
    // a frequency is how engineers write kilohertz ("6k", "1.2k").
    const juce::String own (info.label);
    const struct { const char* unit; const char* own; float factor; } conversions[] = {
        { "ms", "s", 0.001f }, { "s", "ms", 1000.0f }, { "kHz", "Hz", 1000.0f }, { "k", "Hz", 1000.0f },
    };
    // The typed unit matches case-insensitively, but the parameter's label must match exactly. For
    // example, "250 ms" on a seconds parameter gives 0.25, and "6k" on a hertz parameter gives
    // 6000.
    for (const auto& c : conversions)
        if (unit.equalsIgnoreCase (c.unit) && own == c.own)
            return number * c.factor;
    return std::nullopt;
}

std::optional<int> choiceFromText (const juce::StringArray& choices, const juce::String& text)
{
    // The match ignores case, so "plate" finds "Plate". The result is the item's index.
    const int index = choices.indexOf (text.trim(), true);
    if (index < 0)
        return std::nullopt;
    return index;
}

std::optional<bool> switchFromText (const juce::String& text)
{
    const auto t = text.trim();
    for (const char* on : { "on", "yes", "true", "1" })
        if (t.equalsIgnoreCase (on))
            return true;
    for (const char* off : { "off", "no", "false", "0" })
        if (t.equalsIgnoreCase (off))
            return false;
    return std::nullopt;
}

FloatParameter::FloatParameter (const FloatParameterInfo& i)
    : juce::AudioParameterFloat (juce::ParameterID { i.id, 1 }, i.name, rangeFor (i), i.defaultValue(),
                                 juce::AudioParameterFloatAttributes().withLabel (i.label).withStringFromValueFunction (i.text)),
      info (i)
{
}

std::vector<std::unique_ptr<juce::RangedAudioParameter>> makeParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> result;
    for (const auto& info : floatParameters)
        result.push_back (std::make_unique<FloatParameter> (info));
    result.push_back (std::make_unique<ChoiceParameter> (ids::type, "Type", typeChoices, defaultTypeIndex));
    result.push_back (std::make_unique<ChoiceParameter> (ids::macro, "Macro", macroChoices, defaultMacroIndex));
    result.push_back (std::make_unique<SwitchParameter> (ids::bypass, "Bypass", false));
    return result;
}

// Returns a normalised value. Unreadable text returns the current value, so setting it leaves the
// parameter where it was.
float FloatParameter::getValueForText (const juce::String& text) const
{
    if (const auto typed = floatValueFromText (info, text))
        return convertTo0to1 (*typed);
    return currentValue (*this);
}

ChoiceParameter::ChoiceParameter (const char* id, const char* parameterName, const juce::StringArray& items,
                                  int defaultIndex)
    : juce::AudioParameterChoice (juce::ParameterID { id, 1 }, parameterName, items, defaultIndex)
{
}

float ChoiceParameter::getValueForText (const juce::String& text) const
{
    if (const auto index = choiceFromText (choices, text))
        return convertTo0to1 ((float) *index);
    return currentValue (*this);
}

SwitchParameter::SwitchParameter (const char* id, const char* parameterName, bool defaultValue)
    : juce::AudioParameterBool (juce::ParameterID { id, 1 }, parameterName, defaultValue)
{
}

float SwitchParameter::getValueForText (const juce::String& text) const
{
    // A switch's normalised value is 0 or 1, so no conversion is needed.
    if (const auto on = switchFromText (text))
        return *on ? 1.0f : 0.0f;
    return currentValue (*this);
}

} // namespace quorvane
