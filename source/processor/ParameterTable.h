#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

namespace quorvane
{

// The host-visible parameters, in host index order. Everything about a parameter
// (ID, name, range, mapping, default, label, value text) lives in the tables below.
enum class ParameterIndex
{
    decay, predelay, tone, focus, mix, lowcut, mudfreq, mudgain, highcut, type, macro, bypass
};
constexpr int numParameters = 12;
constexpr int numFloatParameters = 9;

namespace ids
{
inline constexpr const char* decay = "decay";
inline constexpr const char* predelay = "predelay";
inline constexpr const char* tone = "tone";
inline constexpr const char* focus = "focus";
inline constexpr const char* mix = "mix";
inline constexpr const char* lowcut = "lowcut";
inline constexpr const char* mudfreq = "mudfreq";
inline constexpr const char* mudgain = "mudgain";
inline constexpr const char* highcut = "highcut";
inline constexpr const char* type = "type";
inline constexpr const char* macro = "macro";
inline constexpr const char* bypass = "bypass";
} // namespace ids

// Every parameter ID, in host index order.
inline constexpr std::array<const char*, numParameters> parameterIds {
    ids::decay, ids::predelay, ids::tone, ids::focus, ids::mix, ids::lowcut,
    ids::mudfreq, ids::mudgain, ids::highcut, ids::type, ids::macro, ids::bypass
};

// Value texts: real value in, text out; the host's length limit is ignored.
juce::String secondsText (float value, int maximumLength);      // "2.20 s"
juce::String millisecondsText (float value, int maximumLength); // "38.0 ms"
juce::String percentText (float value, int maximumLength);      // "55 %"
juce::String frequencyText (float value, int maximumLength);    // "120 Hz", "12.0 kHz"
juce::String decibelsText (float value, int maximumLength);     // "-3.0 dB"

using ValueTextFunction = juce::String (*) (float, int);

// A continuous parameter. A printed scale spreads its points evenly over the travel;
// numPoints == 0 means a linear mapping from start to end.
struct FloatParameterInfo
{
    const char* id;
    const char* name;
    float start;
    float end;
    float step;
    float defaultValue;
    const char* label;
    ValueTextFunction text;
    int numPoints;
    std::array<float, 7> points;
};

inline const std::array<FloatParameterInfo, numFloatParameters> floatParameters {{
    { ids::decay,    "Decay",           0.35f,    9.0f,     0.01f, 2.2f,     "s",  secondsText,      7, { 0.35f, 0.6f, 1.0f, 2.0f, 4.0f, 6.0f, 9.0f } },
    { ids::predelay, "Pre-delay",       0.0f,     180.0f,   0.1f,  38.0f,    "ms", millisecondsText, 7, { 0.0f, 30.0f, 60.0f, 90.0f, 120.0f, 150.0f, 180.0f } },
    { ids::tone,     "Tone",            0.0f,     100.0f,   0.1f,  55.0f,    "%",  percentText,      0, {} },
    { ids::focus,    "Vocal Focus",     0.0f,     100.0f,   0.1f,  38.0f,    "%",  percentText,      0, {} },
    { ids::mix,      "Mix",             0.0f,     100.0f,   0.1f,  100.0f,   "%",  percentText,      0, {} },
    { ids::lowcut,   "Reverb Low Cut",  40.0f,    400.0f,   0.1f,  120.0f,   "Hz", frequencyText,    5, { 40.0f, 100.0f, 200.0f, 300.0f, 400.0f } },
    { ids::mudfreq,  "Mud Frequency",   150.0f,   1200.0f,  0.1f,  350.0f,   "Hz", frequencyText,    5, { 150.0f, 350.0f, 600.0f, 900.0f, 1200.0f } },
    { ids::mudgain,  "Mud Cut",         -9.0f,    0.0f,     0.1f,  -3.0f,    "dB", decibelsText,     0, {} },
    { ids::highcut,  "Reverb High Cut", 3000.0f,  20000.0f, 1.0f,  12000.0f, "Hz", frequencyText,    5, { 3000.0f, 6000.0f, 10000.0f, 15000.0f, 20000.0f } },
}};

inline const juce::StringArray typeChoices { "Vocal Plate", "Chamber", "Vocal Hall", "Air" };
inline const juce::StringArray macroChoices { "01 Tight", "02 Compact", "03 Focused", "04 Natural", "05 Balanced",
                                              "06 Open", "07 Spacious", "08 Lush", "09 Grand", "10 Immense" };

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
