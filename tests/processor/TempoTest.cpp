// Note values at a tempo (the arithmetic the editor and vell-render share), and the host's
// tempo as the processor publishes it.

#include "ProcessorTestUtils.h"

#include "common/NoteValues.h"
#include "../support/HostPlayHead.h"

#include <cmath>
#include <limits>

using namespace quorvane::test;
using quorvane::NoteFeel;
using quorvane::NoteValue;

namespace
{
constexpr NoteValue straight (int d) { return { d, NoteFeel::straight }; }
constexpr NoteValue dotted (int d) { return { d, NoteFeel::dotted }; }
constexpr NoteValue triplet (int d) { return { d, NoteFeel::triplet }; }


std::optional<double> tempoAfterABlock (QuorvaneVocalVerbProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return p.getHostTempo();
}
} // namespace

TEST (NoteValues, LengthsAtATempoAreExact)
{
    struct Case
    {
        double bpm;
        NoteValue note;
        double ms;
    };
    const Case cases[] = {
        { 120.0, straight (16), 125.0 },     { 120.0, straight (128), 15.625 }, { 120.0, dotted (8), 375.0 },
        { 120.0, triplet (8), 500.0 / 3.0 }, { 120.0, triplet (16), 250.0 / 3.0 }, { 120.0, straight (4), 500.0 },
        { 90.0, dotted (32), 125.0 },        { 90.0, straight (16), 500.0 / 3.0 }, { 100.0, triplet (64), 25.0 },
        { 60.0, straight (4), 1000.0 },      { 137.5, dotted (16), 163.63636363636363 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (quorvane::noteMilliseconds (c.note, c.bpm), c.ms) << quorvane::noteName (c.note) << " at " << c.bpm;

    // Within the pre-delay's 0..180 ms at 120 BPM: the straight values to 1/16, dotted to 1/32d,
    // triplets to 1/8t.
    std::vector<std::string> fitting;
    for (const auto note : quorvane::allNoteValues())
        if (quorvane::fitsPredelay (note, 120.0))
            fitting.push_back (quorvane::noteName (note));
    EXPECT_EQ (fitting, (std::vector<std::string> { "1/128", "1/64", "1/32", "1/16", "1/128d", "1/64d", "1/32d",
                                                    "1/128t", "1/64t", "1/32t", "1/16t", "1/8t" }));
}

TEST (NoteValues, NamesAreReadBackAndAnythingElseIsRefused)
{
    for (const auto note : quorvane::allNoteValues())
        EXPECT_EQ (quorvane::parseNoteValue (quorvane::noteName (note)), note) << quorvane::noteName (note);

    EXPECT_EQ (quorvane::parseNoteValue (" 1/8D "), dotted (8));
    EXPECT_EQ (quorvane::parseNoteValue ("1/8T"), triplet (8));
    for (const char* text : { "", "1/", "1/3", "1/2", "1/256", "1/016", "2/16", "1/16x", "1/8dt", "1/d", "1 / 16", "16", "1/-8" })
    {
        EXPECT_FALSE (quorvane::parseNoteValue (text).has_value()) << "'" << text << "'";
        EXPECT_EQ (quorvane::looksLikeNoteValue (text), std::string_view (text).substr (0, 2) == "1/") << "'" << text << "'";
    }
}

TEST (NoteValues, AValueMatchesTheNearestNoteWithinHalfAMillisecond)
{
    struct Case
    {
        double ms, bpm;
        std::optional<NoteValue> match;
    };
    const Case cases[] = {
        { 125.0, 120.0, straight (16) },  { 125.5, 120.0, straight (16) },  { 124.5, 120.0, straight (16) },
        { 125.6, 120.0, std::nullopt },   { 166.7, 120.0, triplet (8) },    { 38.0, 120.0, std::nullopt },
        { 180.0, 120.0, std::nullopt },   // 1/16d is 187.5 ms, beyond the range
        { 375.0, 120.0, std::nullopt },   // 1/8d exists, but not as a pre-delay
        // At 999 BPM 1/128t (1.2513 ms) and 1/128 (1.8769 ms) both lie within 0.5 ms of 1.55: the nearer wins.
        { 1.55, 999.0, triplet (128) },   { 1.6, 999.0, straight (128) },
        { 125.0, 10.0, std::nullopt },    { 125.0, std::numeric_limits<double>::quiet_NaN(), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (quorvane::matchingNote (c.ms, c.bpm), c.match) << c.ms << " ms at " << c.bpm;
}

TEST (NoteValues, TextsNameTheMatch)
{
    EXPECT_EQ (quorvane::noteMatchText (straight (16), 120.0), "125 ms = 1/16 at 120 BPM");
    EXPECT_EQ (quorvane::noteMatchText (triplet (8), 128.5), "155.6 ms = 1/8t at 128.5 BPM");
    EXPECT_EQ (quorvane::noteMatchText (dotted (128), 120.0), "23.4 ms = 1/128d at 120 BPM");
    EXPECT_EQ (quorvane::tempoText (97.126), "97.13 BPM");
    EXPECT_EQ (quorvane::noteLengthText (62.5), "62.5 ms");
}

TEST (HostTempo, PublishedFromThePlayHeadEveryBlock)
{
    QuorvaneVocalVerbProcessor p;
    p.prepareToPlay (48000.0, 64);
    EXPECT_EQ (tempoAfterABlock (p), std::nullopt); // no play head, as in a bare test host

    HostPlayHead head;
    p.setPlayHead (&head);
    EXPECT_EQ (tempoAfterABlock (p), std::nullopt); // a position without a tempo (the Standalone's player)

    head.bpm = 120.0;
    EXPECT_EQ (tempoAfterABlock (p), 120.0);
    head.bpm = 87.5;
    EXPECT_EQ (tempoAfterABlock (p), 87.5); // the next block follows the host

    for (const double unusable : { 0.0, -120.0, 5000.0, std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity() })
    {
        head.bpm = unusable;
        EXPECT_EQ (tempoAfterABlock (p), std::nullopt) << unusable;
    }

    head.bpm = 140.0;
    tempoAfterABlock (p);
    head.bpm = {};
    EXPECT_EQ (tempoAfterABlock (p), std::nullopt); // a tempo the host stopped giving is not kept
    p.setPlayHead (nullptr);
}
