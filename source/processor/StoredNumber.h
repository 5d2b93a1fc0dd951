#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace quorvane
{

// Reads a number stored as text in a saved state, which is outside input. The framework's own
// reader overflows on a long exponent, so every stored number goes through here and only the
// result reaches the framework.
//
// Accepted: optional spaces, an optional sign, then "nan", "inf", or decimal digits with an
// optional point and an optional exponent ("2.2", "-3.0", ".5", "1e-05", "2.E7"), then optional
// spaces. A number too large for any float is the infinity of its sign, one too small is zero.
// Anything else, including text longer than a stored number ever is, is not a number: nullopt.
inline std::optional<double> parseStoredNumber (const juce::String& text)
{
    constexpr int longestText = 64;
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || trimmed.getNumBytesAsUTF8() > (size_t) longestText)
        return std::nullopt;

    const std::string s = trimmed.toStdString();
    std::size_t i = 0;
    const bool negative = s[i] == '-';
    if (s[i] == '-' || s[i] == '+')
        ++i;

    const auto rest = juce::String (s.substr (i)).toLowerCase();
    if (rest == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (rest == "inf" || rest == "infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    const auto isDigit = [&s] (std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    std::string mantissa = negative ? "-" : "";
    bool anyDigit = false;
    for (; isDigit (i); ++i, anyDigit = true)
        mantissa += s[i];
    if (i < s.size() && s[i] == '.')
    {
        mantissa += s[i++];
        for (; isDigit (i); ++i, anyDigit = true)
            mantissa += s[i];
    }
    if (! anyDigit)
        return std::nullopt;

    // The exponent is gathered with a cap: beyond a few hundred the result is already infinite
    // or zero whatever the (at most 64) mantissa digits say.
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        ++i;
        const bool negativeExponent = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            ++i;
        if (! isDigit (i))
            return std::nullopt;
        for (; isDigit (i); ++i)
            exponent = std::min (exponent * 10 + (s[i] - '0'), 100000L);
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != s.size())
        return std::nullopt;

    const auto full = mantissa + "e" + std::to_string (exponent);
    double value = 0.0;
    const auto [end, error] = std::from_chars (full.data(), full.data() + full.size(), value);
    if (error == std::errc::result_out_of_range)
    {
        double m = 0.0;
        std::from_chars (mantissa.data(), mantissa.data() + mantissa.size(), m);
        if (exponent < 0 || m == 0.0)
            return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (error != std::errc() || end != full.data() + full.size())
        return std::nullopt;
    return value;
}

} // namespace quorvane
