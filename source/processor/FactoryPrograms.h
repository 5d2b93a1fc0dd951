#pragma once

#include "ParameterTable.h"

#include <array>

namespace quorvane
{

// The factory programs: complete settings of every parameter but bypass, in parameter units.
// They only write parameter values; hosts never see them as programs.
inline constexpr std::array factoryProgramFields {
    ids::type, ids::macro, ids::predelay, ids::decay, ids::tone, ids::focus,
    ids::lowcut, ids::mudfreq, ids::mudgain, ids::highcut, ids::mix
};
static_assert (factoryProgramFields.size() == numParameters - 1, "a program sets every parameter but bypass");

struct FactoryProgram
{
    const char* name;
    std::array<float, factoryProgramFields.size()> values; // in the order of factoryProgramFields
};

inline constexpr std::array<FactoryProgram, 12> factoryPrograms {{
    //                        type macro predelay decay tone focus lowcut mudfreq mudgain highcut  mix
    { "LEAD VOCAL PLATE",   { 0,   4,    38,     2.2f, 55,  38,   120,   350,   -3.0f,  12000, 100 } },
    { "WARM VOCAL PLATE",   { 0,   5,    45,     3.0f, 38,  48,   140,   320,   -4.5f,  8500,  100 } },
    { "AIRY VOCAL PLATE",   { 0,   6,    60,     3.8f, 78,  30,   100,   420,   -2.0f,  17000, 100 } },
    { "INTIMATE CHAMBER",   { 1,   2,    18,     1.2f, 48,  62,   150,   300,   -4.0f,  10000, 100 } },
    { "DENSE CHAMBER",      { 1,   4,    28,     2.0f, 42,  55,   170,   380,   -5.0f,  8500,  100 } },
    { "VINTAGE CHAMBER",    { 1,   5,    35,     2.8f, 32,  50,   180,   330,   -4.5f,  7000,  100 } },
    { "LUSH VOCAL HALL",    { 2,   7,    55,     5.5f, 58,  36,   120,   400,   -3.5f,  11000, 100 } },
    { "BALLAD VOCAL HALL",  { 2,   6,    70,     4.2f, 44,  52,   150,   350,   -4.0f,  9000,  100 } },
    { "BIG CHORUS HALL",    { 2,   8,    85,     7.0f, 68,  25,   100,   480,   -2.5f,  14000, 100 } },
    { "WHISPER AIR",        { 3,   3,    50,     2.4f, 82,  65,   180,   450,   -3.0f,  18000, 100 } },
    { "MODERN AIR",         { 3,   5,    75,     3.5f, 72,  52,   160,   500,   -4.0f,  16000, 100 } },
    { "ETHEREAL AIR",       { 3,   9,    110,    8.0f, 88,  28,   120,   600,   -2.0f,  20000, 100 } },
}};

namespace detail
{
// A row left out of the list above would be an unnamed program of zeros.
constexpr bool everyProgramNamed()
{
    for (const auto& program : factoryPrograms)
        if (program.name == nullptr)
            return false;
    return true;
}
static_assert (everyProgramNamed(), "the list of factory programs is shorter than its declared count");
} // namespace detail

// Writes program `index` (past the end means the last) into the parameters, field by field,
// each as one host-notified change. A field whose parameter is missing is skipped.
template <typename ParameterSource>
void writeFactoryProgram (ParameterSource& parameters, int index)
{
    const auto& program = factoryPrograms[(std::size_t) juce::jlimit (0, (int) factoryPrograms.size() - 1, index)];
    for (std::size_t f = 0; f < factoryProgramFields.size(); ++f)
        if (auto* parameter = parameters.getParameter (factoryProgramFields[f]))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (program.values[f]));
}

} // namespace quorvane
