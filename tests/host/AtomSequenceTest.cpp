// Walking a host's atom sequence wherever the host's buffer sits.

#include "../../source/lv2/AtomSequence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// One event as the test writes it into a sequence and as the walk reads it back: frame time, atom
// type and body bytes.
struct Event
{
    std::int64_t frames;
    std::uint32_t type;
    std::vector<std::uint8_t> body;
};

// A sequence of the events, written `offset` bytes into a 64-bit aligned buffer; the last
// event's stated body size is `lastSizeExtra` bytes more than it has.
struct Sequence
{
    // 64 words give 512 bytes, far more than the three test events need (16 + 72 bytes); holding
    // them as 64-bit words makes the storage start 8-byte aligned, so `offset` alone decides how
    // the sequence itself is aligned.
    std::vector<std::uint64_t> words = std::vector<std::uint64_t> (64);
    std::size_t offset;

    Sequence (std::size_t byteOffset, const std::vector<Event>& events, std::uint32_t lastSizeExtra = 0) : offset (byteOffset)
    {
        // Events begin right after the sequence header, which is the atom header followed by the
        // sequence body's unit and pad fields.
        auto* at = bytes() + sizeof (LV2_Atom_Sequence);
        // The atom's size covers the sequence body header plus every padded event, but not the
        // atom's own header.
        std::uint32_t size = sizeof (LV2_Atom_Sequence_Body);
        for (std::size_t i = 0; i < events.size(); ++i)
        {
            const auto& e = events[i];
            LV2_Atom_Event header {};
            header.time.frames = e.frames;
            header.body.type = e.type;
            // Only the last event gets the overstated size, so every earlier event stays well
            // formed and can still be read.
            header.body.size = (std::uint32_t) e.body.size() + (i + 1 == events.size() ? lastSizeExtra : 0);
            std::memcpy (at, &header, sizeof header);
            std::memcpy (at + sizeof header, e.body.data(), e.body.size());
            // Each event is padded to 8 bytes from its real size rather than its stated size, so
            // the next event sits where a host would put it: a 16-byte header plus 3 body bytes
            // gives 19, padded to 24.
            const auto padded = lv2_atom_pad_size ((std::uint32_t) (sizeof header + e.body.size()));
            at += padded;
            size += padded;
        }
        // The head is written last because its size is only known once all events are laid out;
        // unit and pad stay zero.
        const LV2_Atom_Sequence head { { size, 7 }, { 0, 0 } };
        std::memcpy (bytes(), &head, sizeof head);
    }

    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*> (words.data()) + offset; }
    // At offset 4 this reference and every time stamp inside it are only 4-byte aligned, which is
    // the case `forEachEvent` is tested against.
    const LV2_Atom_Sequence& get() { return *reinterpret_cast<const LV2_Atom_Sequence*> (bytes()); }
};

// Copies each event's header out with memcpy, so reading it never depends on the buffer's
// alignment, and checks that the byte count passed in equals header plus stated body size.
std::vector<Event> walk (const LV2_Atom_Sequence& sequence)
{
    std::vector<Event> seen;
    quorvane::lv2::forEachEvent (sequence,
                                 [&seen] (const void* event, std::uint32_t bytes)
                                 {
                                     LV2_Atom_Event header;
                                     std::memcpy (&header, event, sizeof header);
                                     const auto* body = static_cast<const std::uint8_t*> (event) + sizeof header;
                                     EXPECT_EQ (bytes, sizeof header + header.body.size);
                                     seen.push_back ({ header.time.frames, header.body.type,
                                                       std::vector<std::uint8_t> (body, body + header.body.size) });
                                     return true;
                                 });
    return seen;
}

// Body sizes 3, 8 and 5 make the first and last events need padding and the middle one not; the
// frames differ so a misread time stamp shows up.
const std::vector<Event> events { { 0, 11, { 1, 2, 3 } }, { 17, 12, { 4, 5, 6, 7, 8, 9, 10, 11 } }, { 63, 13, { 12, 13, 14, 15, 16 } } };
} // namespace

TEST (Lv2Sequence, EventsAreReadWhereverTheHostsBufferSits)
{
    // Offset 4: a buffer on a 4-byte boundary only, as Ardour 7 hands some; read in place, the
    // events' 64-bit time stamps would be misaligned (the sanitizer build reports that).
    for (const std::size_t offset : { 0u, 4u, 8u })
    {
        Sequence s (offset, events);
        const auto seen = walk (s.get());
        ASSERT_EQ (seen.size(), events.size()) << "offset " << offset;
        for (std::size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ (seen[i].frames, events[i].frames);
            EXPECT_EQ (seen[i].type, events[i].type);
            EXPECT_EQ (seen[i].body, events[i].body);
        }
    }
}

TEST (Lv2Sequence, AnEventThatRunsPastTheEndEndsTheWalk)
{
    for (const std::size_t offset : { 0u, 4u })
    {
        // The last event now claims 105 body bytes, past the sequence's end, so only the first two
        // may come back.
        Sequence s (offset, events, 100);
        EXPECT_EQ (walk (s.get()).size(), 2u) << "offset " << offset;
    }
    // An empty sequence on a 4-byte boundary: its size is only the body header, so the walk must
    // yield nothing.
    Sequence empty (4, {});
    EXPECT_TRUE (walk (empty.get()).empty());
}
