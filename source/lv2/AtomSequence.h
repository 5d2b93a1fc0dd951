#pragma once

// Walking a host's atom sequence. A sequence's events are meant to sit on 64-bit boundaries,
// but a host may hand the sequence at any 4-byte boundary (Ardour 7 does), where an event,
// whose time stamp is 64 bits wide, must not be read in place: each event's header is copied
// out before it is read.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // the SDK's iteration macros trip it
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <cstring>

namespace quorvane::lv2
{

// Calls visit (event, bytes) for each whole event of the sequence in turn, `bytes` being its
// header and body from `event` on, until visit returns false. An event whose stated size runs
// past the sequence's end ends the walk.
template <class Visit>
void forEachEvent (const LV2_Atom_Sequence& sequence, Visit&& visit)
{
    const auto* body = reinterpret_cast<const std::uint8_t*> (&sequence.body);
    const std::uint32_t size = sequence.atom.size; // of the body
    constexpr auto header = (std::uint32_t) sizeof (LV2_Atom_Event);
    for (std::uint32_t at = sizeof (LV2_Atom_Sequence_Body); at <= size && size - at >= header;)
    {
        LV2_Atom_Event event;
        std::memcpy (&event, body + at, header);
        if (event.body.size > size - at - header)
            return;
        const std::uint32_t bytes = header + event.body.size;
        if (! visit (static_cast<const void*> (body + at), bytes))
            return;
        at += lv2_atom_pad_size (bytes);
    }
}

} // namespace quorvane::lv2
