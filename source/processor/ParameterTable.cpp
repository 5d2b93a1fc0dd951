#include "ParameterTable.h"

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
    switch (info.numPoints)
    {
        case 5: return printedScaleRange<5> ({ info.points[0], info.points[1], info.points[2], info.points[3], info.points[4] }, info.step);
        case 7: return printedScaleRange<7> (info.points, info.step);
        default: return { info.start, info.end, info.step };
    }
}

} // namespace quorvane
