/*
 * Converts note values to milliseconds at a tempo, matches a millisecond value back to a note, and
 * reads and writes note names. allNoteValues builds the table feel by feel, and noteMilliseconds
 * scales a whole note by the feel's ratio. matchingNote passes every table entry through
 * noteMilliseconds and fitsPredelay to find the closest length in range. parseNoteValue accepts
 * the forms noteName writes, plus blanks and capitals; the text helpers format numbers through
 * shortNumber. The functions keep no state between calls.
 */
#include "NoteValues.h"

#include <cmath>
#include <cstdio>

namespace quorvane
{

namespace
{
// The feel as a fraction of the plain value: numerator over denominator.
struct Ratio
{
    int numerator, denominator;
};

constexpr Ratio feelRatio (NoteFeel feel) noexcept
{
    switch (feel)
    {
        // Straight falls through to the 1/1 after the switch.
        case NoteFeel::dotted: return { 3, 2 };
        case NoteFeel::triplet: return { 2, 3 };
        case NoteFeel::straight: break;
    }
    return { 1, 1 };
}

constexpr const char* feelSuffix (NoteFeel feel) noexcept
{
    switch (feel)
    {
        case NoteFeel::dotted: return "d";
        case NoteFeel::triplet: return "t";
        case NoteFeel::straight: break;
    }
    return "";
}

// A number to at most `decimals` places, trailing zeros (and a bare point) dropped.
std::string shortNumber (double value, int decimals)
{
    char text[64];
    // Zeros are stripped only when a point is present, so "120" keeps its zero while "125.0"
    // becomes "125". A value such as -0.04 at one place prints "-0.0", which is trimmed to "-0"
    // and then returned as "0".
    std::snprintf (text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    if (s.find ('.') != std::string::npos)
    {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::string_view trimmed (std::string_view text)
{
    const auto blank = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (! text.empty() && blank (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && blank (text.back()))
        text.remove_suffix (1);
    return text;
}
} // namespace

bool isUsableTempo (double bpm) noexcept
{
    return bpm >= lowestTempoBpm && bpm <= highestTempoBpm; // false for NaN
}

std::array<NoteValue, numNoteValues> allNoteValues()
{
    std::array<NoteValue, numNoteValues> notes {};
    std::size_t i = 0;
    for (const auto feel : noteFeels)
        for (const int denominator : noteDenominators)
            notes[i++] = { denominator, feel };
    return notes;
}

double noteMilliseconds (NoteValue note, double bpm) noexcept
{
    // A whole note is four beats of 60000 / bpm ms. Multiplied out before the one division,
    // so that the lengths that are whole or short decimals come out exactly.
    const auto r = feelRatio (note.feel);
    // For a dotted 1/8 at 120 BPM: 240000 × 3 / (120 × 8 × 2) = 375 ms. For a triplet 1/16: 480000
    // / 5760 ≈ 83.33 ms.
    return 240000.0 * r.numerator / (bpm * note.denominator * r.denominator);
}

bool fitsPredelay (NoteValue note, double bpm) noexcept
{
    const double ms = noteMilliseconds (note, bpm);
    return ms >= valueRanges::predelayMs.min && ms <= valueRanges::predelayMs.max;
}

std::optional<NoteValue> matchingNote (double ms, double bpm)
{
    if (! isUsableTempo (bpm))
        return std::nullopt;
    std::optional<NoteValue> best;
    // Starting from the tolerance excludes every note farther off. Because the test is <=, a later
    // note at an equal distance replaces an earlier one, so ties go to the later feel, or to the
    // longer note within one feel.
    double bestDistance = noteMatchToleranceMs;
    for (const auto note : allNoteValues())
    {
        const double distance = std::abs (noteMilliseconds (note, bpm) - ms);
        if (fitsPredelay (note, bpm) && distance <= bestDistance)
        {
            best = note;
            bestDistance = distance;
        }
    }
    return best;
}

std::string noteName (NoteValue note)
{
    return "1/" + std::to_string (note.denominator) + feelSuffix (note.feel);
}

std::optional<NoteValue> parseNoteValue (std::string_view text)
{
    text = trimmed (text);
    // At least one character must follow "1/".
    if (text.size() < 3 || text.substr (0, 2) != "1/")
        return std::nullopt;
    text.remove_prefix (2);

    NoteFeel feel = NoteFeel::straight;
    // At least one character is left here, so back() has something to read.
    const char last = text.back();
    if (last == 'd' || last == 'D')
        feel = NoteFeel::dotted;
    else if (last == 't' || last == 'T')
        feel = NoteFeel::triplet;
    if (feel != NoteFeel::straight)
        text.remove_suffix (1);

    // This rejects a bare suffix such as "1/d", a leading zero such as "1/08", and more than three
    // digits.
    if (text.empty() || text.size() > 3 || text.front() == '0')
        return std::nullopt;
    int denominator = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        denominator = denominator * 10 + (c - '0');
    }
    // Only denominators in the table are accepted, so "1/12" parses as digits but returns none.
    for (const int d : noteDenominators)
        if (d == denominator)
            return NoteValue { denominator, feel };
    return std::nullopt;
}

bool looksLikeNoteValue (std::string_view text)
{
    text = trimmed (text);
    // Even "1/" alone counts here, though parseNoteValue refuses it.
    return text.size() >= 2 && text.substr (0, 2) == "1/";
}

std::string noteLengthText (double ms)
{
    // Rounding to a tenth before formatting turns 166.666 ms into "166.7 ms".
    return shortNumber (std::round (ms * 10.0) / 10.0, 1) + " ms";
}

std::string tempoText (double bpm)
{
    return shortNumber (bpm, 2) + " BPM";
}

std::string noteMatchText (NoteValue note, double bpm)
{
    return noteLengthText (noteMilliseconds (note, bpm)) + " = " + noteName (note) + " at " + tempoText (bpm);
}

} // namespace quorvane
