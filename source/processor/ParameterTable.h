#pragma once

#include "../engine/VocalVerbParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane
{

// The host-visible parameters, in host index order. Everything about a parameter
// (ID, name, mapping, label, value text, its unit against the engine's) lives in the tables
// below; ranges, defaults and counts are the engine's (VocalVerbParameters.h).
enum class ParameterIndex
{
    decay, predelay, tone, focus, mix, lowcut, mudfreq, mudgain, highcut, type, macro, bypass
};
constexpr int numParameters = (int) ParameterIndex::bypass + 1; // the last index + 1
constexpr int numFloatParameters = (int) std::size (continuousValues); // the engine's continuous values, in host order

// Every parameter ID, in host index order (the order of ParameterIndex): the one place the
// IDs are written.
inline constexpr std::array<const char*, numParameters> parameterIds {
    "decay", "predelay", "tone", "focus", "mix", "lowcut", "mudfreq", "mudgain", "highcut", "type", "macro", "bypass"
};

namespace detail
{
constexpr bool sameText (const char* a, const char* b)
{
    while (*a != 0 && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// One ID per index (an index added without its ID would leave a gap), no two alike.
constexpr bool everyIdGivenOnce()
{
    for (std::size_t i = 0; i < parameterIds.size(); ++i)
    {
        if (parameterIds[i] == nullptr || *parameterIds[i] == 0)
            return false;
        for (std::size_t k = 0; k < i; ++k)
            if (sameText (parameterIds[i], parameterIds[k]))
                return false;
    }
    return true;
}
static_assert (everyIdGivenOnce(), "a parameter index has no ID, or two parameters share one");
} // namespace detail

// Each ID by name, taken from the list at its index: code that names an ID and code that
// indexes by ParameterIndex always mean the same parameter.
namespace ids
{
constexpr const char* at (ParameterIndex i) { return parameterIds[(std::size_t) i]; }
inline constexpr const char* decay = at (ParameterIndex::decay);
inline constexpr const char* predelay = at (ParameterIndex::predelay);
inline constexpr const char* tone = at (ParameterIndex::tone);
inline constexpr const char* focus = at (ParameterIndex::focus);
inline constexpr const char* mix = at (ParameterIndex::mix);
inline constexpr const char* lowcut = at (ParameterIndex::lowcut);
inline constexpr const char* mudfreq = at (ParameterIndex::mudfreq);
inline constexpr const char* mudgain = at (ParameterIndex::mudgain);
inline constexpr const char* highcut = at (ParameterIndex::highcut);
inline constexpr const char* type = at (ParameterIndex::type);
inline constexpr const char* macro = at (ParameterIndex::macro);
inline constexpr const char* bypass = at (ParameterIndex::bypass);
} // namespace ids

// Value texts: real value in, text out; the host's length limit is ignored.
juce::String secondsText (float value, int maximumLength);      // "2.20 s"
juce::String millisecondsText (float value, int maximumLength); // "38.0 ms"
juce::String percentText (float value, int maximumLength);      // "55 %"
juce::String frequencyText (float value, int maximumLength);    // "120 Hz", "12.0 kHz"
juce::String decibelsText (float value, int maximumLength);     // "-3.0 dB"

using ValueTextFunction = juce::String (*) (float, int);

// How a value the parameter shows becomes the engine's value and back. The engine works in
// fractions where the controls show percent; the other units are the engine's own.
struct UnitConversion
{
    float toShown;  // shown = engine * toShown
    float toEngine; // engine = shown * toEngine
};
inline constexpr UnitConversion engineUnit { 1.0f, 1.0f };
inline constexpr UnitConversion percent { 100.0f, 0.01f };

// What the table says about a continuous parameter beyond the engine value it sets. A printed
// scale spreads its points evenly over the travel; numPoints == 0 means a linear mapping from
// start to end. Hosts that draw their own sliders (from the LV2 description) space a
// logarithmic one logarithmically: the nearest they offer to a printed scale that widens.
struct FloatParameterRow
{
    const char* id;
    const char* name;
    UnitConversion unit;
    float step;
    const char* label;
    ValueTextFunction text;
    int numPoints;
    std::array<float, 7> points;
    bool logarithmic;
};

// A continuous parameter: its row, paired with the engine value it sets (in host order, so the
// n-th row sets the engine's n-th continuous value); its range and default are that value's,
// converted to the unit it shows.
struct FloatParameterInfo : FloatParameterRow
{
    ContinuousValue engine; // where readParameters puts it, and its range

    constexpr float start() const noexcept { return engine.range.min * unit.toShown; }
    constexpr float end() const noexcept { return engine.range.max * unit.toShown; }
    constexpr float defaultValue() const noexcept { return engine.range.defaultValue * unit.toShown; }
    constexpr float toEngine (float shown) const noexcept { return shown * unit.toEngine; }
};

namespace detail
{
inline constexpr std::array<FloatParameterRow, numFloatParameters> floatParameterRows {{
    { ids::decay,    "Decay",           engineUnit, 0.01f, "s",  secondsText,      7, { 0.35f, 0.6f, 1.0f, 2.0f, 4.0f, 6.0f, 9.0f }, true  },
    { ids::predelay, "Pre-delay",       engineUnit, 0.1f,  "ms", millisecondsText, 7, { 0.0f, 30.0f, 60.0f, 90.0f, 120.0f, 150.0f, 180.0f }, false },
    { ids::tone,     "Tone",            percent,    0.1f,  "%",  percentText,      0, {},  false },
    { ids::focus,    "Vocal Focus",     percent,    0.1f,  "%",  percentText,      0, {},  false },
    { ids::mix,      "Mix",             percent,    0.1f,  "%",  percentText,      0, {},  false },
    { ids::lowcut,   "Reverb Low Cut",  engineUnit, 0.1f,  "Hz", frequencyText,    5, { 40.0f, 100.0f, 200.0f, 300.0f, 400.0f }, true  },
    { ids::mudfreq,  "Mud Frequency",   engineUnit, 0.1f,  "Hz", frequencyText,    5, { 150.0f, 350.0f, 600.0f, 900.0f, 1200.0f }, true  },
    { ids::mudgain,  "Mud Cut",         engineUnit, 0.1f,  "dB", decibelsText,     0, {},  false },
    { ids::highcut,  "Reverb High Cut", engineUnit, 1.0f,  "Hz", frequencyText,    5, { 3000.0f, 6000.0f, 10000.0f, 15000.0f, 20000.0f }, true  },
}};

constexpr std::array<FloatParameterInfo, numFloatParameters> pairedWithEngineValues()
{
    std::array<FloatParameterInfo, numFloatParameters> paired {};
    for (std::size_t i = 0; i < paired.size(); ++i)
        paired[i] = { floatParameterRows[i], continuousValues[i] };
    return paired;
}
} // namespace detail

inline constexpr std::array<FloatParameterInfo, numFloatParameters> floatParameters = detail::pairedWithEngineValues();

namespace detail
{
// Each row in host order, and a printed scale covering exactly the range: its first and last
// points are where the knob's travel starts and ends.
constexpr bool rowsAgreeWithTheirRanges()
{
    for (int i = 0; i < numFloatParameters; ++i)
    {
        const auto& row = floatParameters[(std::size_t) i];
        if (row.id != parameterIds[(std::size_t) i])
            return false;
        if (row.numPoints == 0)
            continue;
        if (row.numPoints < 2 || row.numPoints > (int) row.points.size()
            || row.points[0] != row.start() || row.points[(std::size_t) row.numPoints - 1] != row.end())
            return false;
        for (int k = 1; k < row.numPoints; ++k)
            if (! (row.points[(std::size_t) k - 1] < row.points[(std::size_t) k]))
                return false;
    }
    return true;
}
static_assert (rowsAgreeWithTheirRanges(), "a row is out of host order, or its printed scale does not span its range");
} // namespace detail

// The selectors' items: the algorithms and the size macro's steps, in the engine's order.
inline constexpr std::array<const char*, numAlgorithms> algorithmNames { "Vocal Plate", "Chamber", "Vocal Hall", "Air" };
inline constexpr std::array<const char*, numMacroSteps> macroStepNames { "01 Tight", "02 Compact", "03 Focused", "04 Natural", "05 Balanced",
                                                                       "06 Open", "07 Spacious", "08 Lush", "09 Grand", "10 Immense" };
namespace detail
{
template <std::size_t N>
constexpr bool everyNameGiven (const std::array<const char*, N>& names)
{
    for (const char* name : names)
        if (name == nullptr)
            return false;
    return true;
}
static_assert (everyNameGiven (algorithmNames) && everyNameGiven (macroStepNames), "a selector item has no name");
} // namespace detail

inline const juce::StringArray typeChoices (algorithmNames.data(), (int) algorithmNames.size());
inline const juce::StringArray macroChoices (macroStepNames.data(), (int) macroStepNames.size());

// The selectors' raw values (their choice indices) as the engine plays them: the algorithm is
// the type's choice, the macro step the macro's choice + 1, within the engine's limits.
struct SelectorValues
{
    int algorithm;
    int macroStep;
};
inline SelectorValues selectorValues (float typeChoice, float macroChoice) noexcept
{
    VocalVerbParameters p;
    p.algorithm = juce::roundToInt (typeChoice);
    p.macro = juce::roundToInt (macroChoice) + 1;
    const auto played = limited (p);
    return { played.algorithm, played.macro };
}
constexpr int defaultTypeIndex = defaultAlgorithm;
constexpr int defaultMacroIndex = defaultMacroStep - 1; // the selector counts from 0, the steps from 1

// Every parameter of the plug-in, in host index order, as the processor declares them.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> makeParameters();

// A range whose points p[0..M] sit at normalised k / M, piecewise linear between them.
// Every conversion stays inside the points for any float input, NaN included.
template <std::size_t N>
juce::NormalisableRange<float> printedScaleRange (std::array<float, N> points, float step)
{
    static_assert (N >= 2);
    constexpr int M = (int) N - 1;

    auto fromNormalised = [points] (float, float, float x)
    {
        x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; // NaN counts as 0
        const float pos = (float) M * x;
        const int i = std::min ((int) std::floor (pos), M - 1);
        const float t = pos - (float) i;
        return points[(std::size_t) i] + (points[(std::size_t) i + 1] - points[(std::size_t) i]) * t;
    };

    auto toNormalised = [points] (float, float, float v)
    {
        const float c = v > points[0] ? (v < points[N - 1] ? v : points[N - 1]) : points[0]; // NaN counts as the start
        int i = 0;
        while (i < M - 1 && points[(std::size_t) i + 1] < c)
            ++i;
        return ((float) i + (c - points[(std::size_t) i]) / (points[(std::size_t) i + 1] - points[(std::size_t) i])) / (float) M;
    };

    auto snap = [points, step] (float, float, float v)
    {
        if (step > 0.0f)
            v = std::round (v / step) * step;
        if (! (v >= points[0]))
            return points[0]; // also NaN
        return v > points[N - 1] ? points[N - 1] : v;
    };

    return { points[0], points[N - 1], fromNormalised, toNormalised, snap };
}

// The range of a continuous parameter, printed scale or linear.
juce::NormalisableRange<float> rangeFor (const FloatParameterInfo& info);

// Typed text back to a value, in the forms the value texts print: a number with a decimal point
// or comma, then optionally a unit of the parameter's kind ("2.5 s" or "250 ms" for a time,
// "12 kHz" or "12000 Hz" for a frequency, "55 %", "-3 dB"). Without a unit the number is in
// the parameter's own unit. Text that cannot be read gives nullopt.
std::optional<float> floatValueFromText (const FloatParameterInfo& info, const juce::String& text);

// A choice by its name, in any letter case; nullopt for text that names no choice.
std::optional<int> choiceFromText (const juce::StringArray& choices, const juce::String& text);

// A switch from "on"/"off", "yes"/"no", "true"/"false" or "1"/"0", in any letter case.
std::optional<bool> switchFromText (const juce::String& text);

// The parameter classes: the framework's, except that typed text is read as above and text
// that cannot be read leaves the value as it is.
class FloatParameter : public juce::AudioParameterFloat
{
public:
    explicit FloatParameter (const FloatParameterInfo& info);

private:
    float getValueForText (const juce::String& text) const override;
    const FloatParameterInfo& info;
};

class ChoiceParameter : public juce::AudioParameterChoice
{
public:
    ChoiceParameter (const char* id, const char* name, const juce::StringArray& choices, int defaultIndex);

private:
    float getValueForText (const juce::String& text) const override;
};

class SwitchParameter : public juce::AudioParameterBool
{
public:
    SwitchParameter (const char* id, const char* name, bool defaultValue);

private:
    float getValueForText (const juce::String& text) const override;
};

} // namespace quorvane
