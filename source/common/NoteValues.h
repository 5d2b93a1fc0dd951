#pragma once

// Note values against a tempo, for setting the pre-delay in time with a song: the table of
// values (1/128 to 1/4, straight, dotted and triplet), their length in milliseconds at a tempo,
// which of them lie in the pre-delay's range, which one a value matches, and their names as
// the editor shows them and vell-render reads them ("1/16", "1/8d", "1/8t").
// Plain C++: the editor, the processor and vell-render all use it.

#include "../engine/VocalVerbParameters.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane
{

enum class NoteFeel
{
    straight, // the plain value
    dotted,   // half as long again
    triplet   // three in the time of two
};

struct NoteValue
{
    int denominator; // 1/denominator of a whole note
    NoteFeel feel;

    bool operator== (const NoteValue& other) const noexcept { return denominator == other.denominator && feel == other.feel; }
};

// The denominators, shortest note first; each with every feel.
inline constexpr std::array<int, 6> noteDenominators { 128, 64, 32, 16, 8, 4 };
inline constexpr std::array<NoteFeel, 3> noteFeels { NoteFeel::straight, NoteFeel::dotted, NoteFeel::triplet };
inline constexpr int numNoteValues = (int) (noteDenominators.size() * noteFeels.size());

// Tempos that count: below the lowest not even the shortest triplet fits the pre-delay, above
// the highest no host goes. A tempo outside (or not a number) is no tempo.
inline constexpr double lowestTempoBpm = 20.0;
inline constexpr double highestTempoBpm = 999.0;
bool isUsableTempo (double bpm) noexcept;

// A value matches a note when it lies this close to the note's length.
inline constexpr double noteMatchToleranceMs = 0.5;

// Every note value: by feel (straight, dotted, triplet), each from 1/128 to 1/4.
std::array<NoteValue, numNoteValues> allNoteValues();

// The note's length at bpm quarter notes a minute, in milliseconds.
double noteMilliseconds (NoteValue note, double bpm) noexcept;

// True when the note's length at bpm lies within the pre-delay's range (the engine's).
bool fitsPredelay (NoteValue note, double bpm) noexcept;

// The note whose length at bpm lies nearest to ms, within noteMatchToleranceMs, among those that
// fit the pre-delay; none without a usable tempo.
std::optional<NoteValue> matchingNote (double ms, double bpm);

// "1/16", "1/8d", "1/8t".
std::string noteName (NoteValue note);

// A note by its name as noteName writes it (blanks around it and a capital D or T allowed);
// none for anything else.
std::optional<NoteValue> parseNoteValue (std::string_view text);

// True when text is written as a note value ("1/..."), valid or not: such text is never a
// number of milliseconds, so it gets a note value's messages.
bool looksLikeNoteValue (std::string_view text);

// Milliseconds to a tenth, without a zero tenth: "125 ms", "62.5 ms", "166.7 ms".
std::string noteLengthText (double ms);

// A tempo to a hundredth, without zero decimals: "120 BPM", "128.5 BPM".
std::string tempoText (double bpm);

// "125 ms = 1/16 at 120 BPM".
std::string noteMatchText (NoteValue note, double bpm);

} // namespace quorvane
