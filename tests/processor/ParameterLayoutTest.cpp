// The twelve parameters: order, names, mappings, snapping and value texts.

#include "ProcessorTestUtils.h"

#include <cstring>
#include <limits>
#include <random>

using namespace quorvane::test;

namespace
{
// Absolute for normalised values; for values in parameter units it is multiplied by the value.
constexpr float mappingTolerance = 1e-5f;
}

TEST (ParameterLayout, TwelveParametersInHostOrder)
{
    QuorvaneVocalVerbProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 12);

    // Names and unit labels in the host's index order; Type, Macro and Bypass carry no label.
    const char* names[] = { "Decay", "Pre-delay", "Tone", "Vocal Focus", "Mix", "Reverb Low Cut",
                            "Mud Frequency", "Mud Cut", "Reverb High Cut", "Type", "Macro", "Bypass" };
    const char* labels[] = { "s", "ms", "%", "%", "%", "Hz", "Hz", "dB", "Hz", "", "", "" };
    for (int i = 0; i < 12; ++i)
    {
        // Each must be a RangedAudioParameter whose index and ID match quorvane::parameterIds at
        // the same position.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterIndex(), i);
        EXPECT_EQ (param->paramID, quorvane::parameterIds[(std::size_t) i]);
        EXPECT_EQ (param->getName (100), names[i]);
        EXPECT_EQ (param->getLabel(), labels[i]);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
    }
    // Type's normalised 1.0 is its last choice, Air, which typed text reads as raw 3; Macro has
    // ten steps.
    EXPECT_EQ (p.apvts.getParameter ("type")->getText (1.0f, 100), "Air");
    EXPECT_EQ (p.apvts.getParameter ("macro")->getNumSteps(), 10);
}

TEST (ParameterLayout, NormalisedDefaults)
{
    QuorvaneVocalVerbProcessor p;
    // Defaults as normalised values; pre-delay's 0.2111111 is 38 / 180, its 38 ms default over a 0
    // to 180 ms range.
    const std::pair<const char*, float> expected[] = {
        { "decay", 3.1f / 6.0f }, { "predelay", 0.2111111f }, { "tone", 0.55f }, { "focus", 0.38f },
        { "mix", 1.0f }, { "lowcut", 0.3f }, { "mudfreq", 0.25f }, { "mudgain", 0.6666667f },
        { "highcut", 0.6f }, { "type", 0.0f }, { "macro", 4.0f / 9.0f }, { "bypass", 0.0f },
    };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (parameter (p, id).getDefaultValue(), value, mappingTolerance) << id;
    // Mud frequency's default must be exactly 0.25, not just within tolerance: the point its
    // printed scale marks as 350 Hz.
    EXPECT_EQ (parameter (p, "mudfreq").getDefaultValue(), 0.25f);
}

struct MappingCase
{
    const char* id;
    float normalised;
    float value;
};

// Names each case in gtest's output as id@normalised.
static void PrintTo (const MappingCase& c, std::ostream* os) { *os << c.id << "@" << c.normalised; }

class PrintedScale : public ::testing::TestWithParam<MappingCase> {};

TEST_P (PrintedScale, PointsLandOnTheirMarks)
{
    QuorvaneVocalVerbProcessor p;
    const auto c = GetParam();
    auto& param = parameter (p, c.id);
    EXPECT_NEAR (param.convertFrom0to1 (c.normalised), c.value, c.value * mappingTolerance);
    // Only inputs inside 0..1 are mapped back: 1.5 and -0.5 clamp to the range ends, 9 s and 0.35
    // s, whose inverses are 1 and 0.
    if (c.normalised >= 0.0f && c.normalised <= 1.0f)
    {
        EXPECT_NEAR (param.convertTo0to1 (c.value), c.normalised, mappingTolerance);
    }
}

// Decay is not linear in its normalised value (0.3 gives 0.92 s, 0.5 gives 2 s, 0.75 gives 5 s);
// the last two decay rows check clamping outside 0..1.
INSTANTIATE_TEST_SUITE_P (Points, PrintedScale, ::testing::Values (
    MappingCase { "decay", 0.5f, 2.0f },
    MappingCase { "decay", 0.75f, 5.0f },     // halfway between the printed 4 and 6
    MappingCase { "decay", 0.3f, 0.92f },
    MappingCase { "decay", 1.0f, 9.0f },
    MappingCase { "decay", 1.5f, 9.0f },
    MappingCase { "decay", -0.5f, 0.35f },
    MappingCase { "predelay", 0.5f, 90.0f },
    MappingCase { "highcut", 0.5f, 10000.0f },
    MappingCase { "lowcut", 0.25f, 100.0f },
    MappingCase { "mudfreq", 0.75f, 900.0f },
    MappingCase { "mudfreq", 0.25f, 350.0f }));

TEST (ParameterLayout, ValuesSnapToTheStepAndTheRange)
{
    QuorvaneVocalVerbProcessor p;
    const std::tuple<const char*, float, float> cases[] = {
        { "lowcut", 20.0f, 40.0f },        // below the printed range
        { "decay", 100.0f, 9.0f },
        { "decay", 2.226f, 2.23f },         // step 0.01
        { "highcut", 12000.4f, 12000.0f },  // step 1
        { "tone", 55.04f, 55.0f },          // linear, step 0.1
        { "mudgain", -12.0f, -9.0f },
    };
    // Raw values are clamped and rounded to the step: 2.226 s to 2.23 s, 12000.4 Hz to 12000 Hz,
    // 55.04 % to 55.0 %; low cut starts at 40 Hz and mud cut at -9 dB.
    for (const auto& [id, in, stored] : cases)
    {
        setRaw (p, id, in);
        EXPECT_NEAR (rawValue (p, id), stored, 1e-4f) << id << " " << in;
    }
    // And 20 Hz, below low cut's start, maps to normalised 0.
    EXPECT_EQ (parameter (p, "lowcut").convertTo0to1 (20.0f), 0.0f);
}

TEST (ParameterLayout, PrintedScalesStayInsideTheirPointsForAnyInput)
{
    // Out-of-range, infinite and NaN inputs must never index outside the points.
    QuorvaneVocalVerbProcessor p;
    // Fixed seed: 2000 random 32-bit patterns reinterpreted as floats bring NaNs, infinities,
    // denormals and huge values besides the listed ones.
    std::mt19937 rng (42);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::vector<float> inputs { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), -0.0f, 1e30f, -1e30f,
                                std::numeric_limits<float>::denorm_min() };
    for (int i = 0; i < 2000; ++i)
    {
        const auto b = bits (rng);
        float f;
        std::memcpy (&f, &b, sizeof f);
        inputs.push_back (f);
    }

    // Only the five parameters with printed scales; each input goes through both mappings and the
    // snapping, and every result must stay inside the range or 0..1.
    for (const char* id : { "decay", "predelay", "lowcut", "mudfreq", "highcut" })
    {
        const auto& range = parameter (p, id).getNormalisableRange();
        for (float x : inputs)
        {
            const float value = range.convertFrom0to1 (x);
            ASSERT_TRUE (value >= range.start && value <= range.end) << id << " from " << x;
            const float normalised = range.convertTo0to1 (x);
            ASSERT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << id << " to " << x;
            const float snapped = range.snapToLegalValue (x);
            ASSERT_TRUE (snapped >= range.start && snapped <= range.end) << id << " snap " << x;
        }
    }
}

struct TextCase
{
    quorvane::ValueTextFunction function;
    float value;
    const char* text;
};

static void PrintTo (const TextCase& c, std::ostream* os) { *os << c.text; }

class ValueText : public ::testing::TestWithParam<TextCase> {};

TEST_P (ValueText, WritesUnitsAndDecimals)
{
    const auto c = GetParam();
    EXPECT_EQ (c.function (c.value, 3), c.text);
}

// Seconds take two decimals, milliseconds and decibels one, percent none with halves to even; from
// 1000 on frequencies switch to kHz with one decimal, while 999.6 stays in Hz and rounds to 1000
// Hz.
INSTANTIATE_TEST_SUITE_P (Texts, ValueText, ::testing::Values (
    TextCase { quorvane::secondsText, 2.2f, "2.20 s" },
    TextCase { quorvane::secondsText, 9.0f, "9.00 s" },
    TextCase { quorvane::millisecondsText, 38.0f, "38.0 ms" },
    TextCase { quorvane::millisecondsText, 0.0f, "0.0 ms" },
    TextCase { quorvane::percentText, 55.0f, "55 %" },
    TextCase { quorvane::percentText, 54.5f, "54 %" },   // halves to even
    TextCase { quorvane::percentText, 55.5f, "56 %" },
    TextCase { quorvane::frequencyText, 120.0f, "120 Hz" },
    TextCase { quorvane::frequencyText, 999.6f, "1000 Hz" },
    TextCase { quorvane::frequencyText, 1000.0f, "1.0 kHz" }, // unit switch at 1000
    TextCase { quorvane::frequencyText, 1200.0f, "1.2 kHz" },
    TextCase { quorvane::frequencyText, 12000.0f, "12.0 kHz" },
    TextCase { quorvane::decibelsText, -3.0f, "-3.0 dB" },
    TextCase { quorvane::decibelsText, 0.0f, "0.0 dB" }));

TEST (ParameterLayout, HostsSeeTheValueTexts)
{
    QuorvaneVocalVerbProcessor p;
    // Default texts: macro raw 4 shows as 05, numbered from one.
    EXPECT_EQ (parameter (p, "decay").getCurrentValueAsText(), "2.20 s");
    EXPECT_EQ (parameter (p, "highcut").getCurrentValueAsText(), "12.0 kHz");
    EXPECT_EQ (parameter (p, "bypass").getCurrentValueAsText(), "Off");
    EXPECT_EQ (parameter (p, "macro").getCurrentValueAsText(), "05 Balanced");
}

// Typing back what a value box or a host shows must give that value again, whatever the unit.
TEST (ParameterLayout, EveryPrintedTextTypedBackGivesItsValue)
{
    QuorvaneVocalVerbProcessor p;
    for (auto* base : p.getParameters())
    {
        auto& param = *dynamic_cast<juce::RangedAudioParameter*> (base);
        // 401 normalised points from 0 to 1; the value read back may differ from the one printed,
        // but must print as the same text.
        for (int k = 0; k <= 400; ++k)
        {
            const float normalised = (float) k / 400.0f;
            const auto text = param.getText (normalised, 100);
            const float back = param.getValueForText (text);
            ASSERT_EQ (param.getText (back, 100), text) << param.paramID;
        }
    }
}

TEST (ParameterLayout, TypedTextUnderstandsUnitsCommasAndNames)
{
    // Comma or point as the decimal mark, case and outer spaces ignored, units converted (900 ms
    // to 0.9 s, 0.1 s to 100 ms, k or kHz to thousands), and choices by full name in any case.
    const struct
    {
        const char* id;
        const char* typed;
        float expected;
    } read[] = {
        { "decay", "2.5 s", 2.5f },       { "decay", "2,5", 2.5f },          { "decay", "900 ms", 0.9f },
        { "decay", " 3.1S ", 3.1f },      { "predelay", "0.1 s", 100.0f },   { "predelay", "12,5 ms", 12.5f },
        { "highcut", "12 kHz", 12000.0f }, { "highcut", "12.5kHz", 12500.0f }, { "highcut", "9000 Hz", 9000.0f },
        { "highcut", "9000", 9000.0f },   { "mudfreq", "1.1 kHz", 1100.0f }, { "lowcut", "250hz", 250.0f },
        { "highcut", "6k", 6000.0f },     { "highcut", "8K", 8000.0f },      { "mudfreq", "1.2k", 1200.0f },
        { "lowcut", "0.25 k", 250.0f },
        { "tone", "40 %", 40.0f },        { "mix", "35%", 35.0f },           { "mudgain", "-4.5 dB", -4.5f },
        { "mudgain", "-4,5", -4.5f },     { "type", "vocal hall", 2.0f },    { "type", "Air", 3.0f },
        { "macro", "08 LUSH", 7.0f },     { "bypass", "On", 1.0f },          { "bypass", "yes", 1.0f },
    };
    for (const auto& c : read)
    {
        // A fresh processor per case, so no case sees an earlier one's value.
        QuorvaneVocalVerbProcessor p;
        auto& param = parameter (p, c.id);
        EXPECT_NEAR (param.convertFrom0to1 (param.getValueForText (c.typed)), c.expected, 1e-4f)
            << c.id << " \"" << c.typed << "\"";
    }

    // Text that cannot be read leaves the value as it is.
    const std::pair<const char*, const char*> unreadable[] = {
        { "decay", "fast" }, { "decay", "5 dB" }, { "decay", "" },        { "highcut", "kHz" },
        { "tone", "1.2.3" }, { "type", "Hall" },  { "macro", "11 Huge" }, { "bypass", "maybe" },
        { "decay", "2k" },   { "tone", "5k" },    { "highcut", "6kk" },
    };
    // The parameter is first moved to 0.3, away from its default, so returning the current value
    // can be told apart from returning the default; k is refused outside frequencies, as are
    // partial names and a macro number beyond ten.
    for (const auto& [id, typed] : unreadable)
    {
        QuorvaneVocalVerbProcessor p;
        auto& param = parameter (p, id);
        param.setValueNotifyingHost (0.3f);
        const float before = param.getValue();
        EXPECT_EQ (param.getValueForText (typed), before) << id << " \"" << typed << "\"";
    }
}
