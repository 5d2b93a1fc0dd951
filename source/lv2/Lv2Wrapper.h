#pragma once

// What the LV2 plug-in wrapper and its editor wrapper share: the port layout, the URIDs, and
// the plug-in wrapper's instance, which the editor wrapper reaches through instance-access
// (see VellLv2Wrapper.cpp for why the wrappers exist).

#include "AtomSequence.h"
#include "../processor/ParameterTable.h"

// The LV2 SDK's iteration macros (LV2_ATOM_SEQUENCE_FOREACH...) trip this warning.
#pragma GCC diagnostic ignored "-Wparentheses"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>


// The framework's entry points, renamed (cmake/Plugin.cmake defines these names).
extern "C" const LV2_Descriptor* vell_juce_lv2_descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* vell_juce_lv2ui_descriptor (uint32_t index);

namespace quorvane::lv2
{

constexpr uint32_t atomInPort = 4;        // the framework's port order
constexpr uint32_t atomOutPort = 5;
constexpr uint32_t firstControlPort = VELL_LV2_FIRST_CONTROL_PORT; // after the framework's own ports
constexpr int numControls = quorvane::numParameters;
constexpr const char* ardourAutomate = "http://ardour.org/lv2/automate#";

inline const LV2_Descriptor& innerDescriptor() { return *vell_juce_lv2_descriptor (0); }

template <typename T>
T* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (std::strcmp (features[i]->URI, uri) == 0)
            return static_cast<T*> (features[i]->data);
    return nullptr;
}

// One object event with two properties: patch:Set { property: URID, value: Float } for the
// framework, auto:finalize { parameter: Int, value: Float } for Ardour.
struct TwoPropertyEvent
{
    LV2_Atom_Event event;
    LV2_Atom_Object_Body object;
    LV2_Atom_Property_Body firstKey;
    uint32_t first;
    uint32_t pad0;
    LV2_Atom_Property_Body valueKey;
    float value;
    uint32_t pad1;
};

// An atom sequence in a fixed buffer owned by the wrapper.
struct SequenceBuffer
{
    std::unique_ptr<uint64_t[]> words; // 64-bit aligned, as atoms must be
    uint32_t capacity = 0;              // bytes, atom header included

    void allocate (uint32_t bytes)
    {
        capacity = bytes;
        words.reset (new uint64_t[(bytes + 7) / 8]());
    }
    LV2_Atom_Sequence* get() const { return reinterpret_cast<LV2_Atom_Sequence*> (words.get()); }

    void clear (LV2_URID sequenceType)
    {
        get()->atom.type = sequenceType;
        get()->atom.size = sizeof (LV2_Atom_Sequence_Body);
        get()->body.unit = 0;
        get()->body.pad = 0;
    }
};

// Appends an event of `bytes` bytes (header and body) to a sequence whose buffer holds
// `capacity` bytes; false if it does not fit.
inline bool append (LV2_Atom_Sequence* sequence, uint32_t capacity, const void* event, uint32_t bytes)
{
    const auto padded = lv2_atom_pad_size (bytes);
    if (sizeof (LV2_Atom) + sequence->atom.size + padded > capacity)
        return false;
    std::memcpy (reinterpret_cast<uint8_t*> (&sequence->body) + sequence->atom.size, event, bytes);
    sequence->atom.size += padded;
    return true;
}

// The same for an event of our own, which sits where events should.
inline bool append (LV2_Atom_Sequence* sequence, uint32_t capacity, const LV2_Atom_Event* event)
{
    return append (sequence, capacity, event, (uint32_t) sizeof (LV2_Atom_Event) + event->body.size);
}

struct Urids
{
    LV2_URID sequence, chunk, object, urid, floatType, intType, eventTransfer;
    LV2_URID patchSet, patchProperty, patchValue;
    LV2_URID finalize, finalizeParameter, finalizeValue;
    std::array<LV2_URID, numControls> parameter;

    explicit Urids (const LV2_URID_Map& map)
    {
        const auto m = [&map] (const std::string& uri) { return map.map (map.handle, uri.c_str()); };
        sequence = m (LV2_ATOM__Sequence);
        chunk = m (LV2_ATOM__Chunk);
        object = m (LV2_ATOM__Object);
        urid = m (LV2_ATOM__URID);
        floatType = m (LV2_ATOM__Float);
        intType = m (LV2_ATOM__Int);
        eventTransfer = m (LV2_ATOM__eventTransfer);
        patchSet = m (LV2_PATCH__Set);
        patchProperty = m (LV2_PATCH__property);
        patchValue = m (LV2_PATCH__value);
        finalize = m (std::string (ardourAutomate) + "finalize");
        finalizeParameter = m (std::string (ardourAutomate) + "parameter");
        finalizeValue = m (std::string (ardourAutomate) + "value");
        for (int i = 0; i < numControls; ++i) // the framework's parameter URIs: <plug-in URI>:<ID>
            parameter[(size_t) i] = m (std::string (JucePlugin_LV2URI) + ":" + quorvane::parameterIds[(size_t) i]);
    }

    // The parameter a patch:Set object sets, and its value; -1 if it is not one of ours.
    int parameterSet (const LV2_Atom* atom, float& value) const
    {
        if (atom->type != object)
            return -1;
        const auto* obj = reinterpret_cast<const LV2_Atom_Object*> (atom);
        if (obj->body.otype != patchSet)
            return -1;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* v = nullptr;
        lv2_atom_object_get (obj, patchProperty, &property, patchValue, &v, 0);
        if (property == nullptr || v == nullptr || property->type != urid || v->type != floatType)
            return -1;
        const auto key = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
        for (int i = 0; i < numControls; ++i)
            if (parameter[(size_t) i] == key)
            {
                value = reinterpret_cast<const LV2_Atom_Float*> (v)->body;
                return i;
            }
        return -1;
    }

    TwoPropertyEvent event (LV2_URID type, LV2_URID firstKey, LV2_URID firstType, uint32_t first,
                            LV2_URID valueKey, float value) const
    {
        TwoPropertyEvent e {};
        e.event.time.frames = 0;
        e.event.body.type = object;
        e.event.body.size = sizeof (TwoPropertyEvent) - sizeof (LV2_Atom_Event);
        e.object.otype = type;
        e.firstKey.key = firstKey;
        e.firstKey.value = { sizeof (uint32_t), firstType };
        e.first = first;
        e.valueKey.key = valueKey;
        e.valueKey.value = { sizeof (float), floatType };
        e.value = value;
        return e;
    }
};

struct Wrapper
{
    Wrapper (LV2_Handle framework, const LV2_URID_Map& map) : inner (framework), urids (map) {}

    LV2_Handle inner;
    Urids urids;
    const LV2_Atom_Sequence* hostIn = nullptr;
    LV2_Atom_Sequence* hostOut = nullptr;
    std::array<const float*, numControls> controls {};

    // What the framework reads and writes; the host's atom buffers are bounded by their size
    // option, the wrapper's are at least that large plus room for one message per port.
    SequenceBuffer innerIn, innerOut;

    // Per port: the value last seen on it, and the value the framework holds as far as the
    // wrapper knows (last sent to it or reported by it). A port change is sent only when it
    // differs from the latter: a host following a report (Ardour, auto:finalize, one cycle
    // later) sends nothing back, so a fast editor gesture never jumps back.
    std::array<float, numControls> lastPort {}, known {}, pending {};
    std::array<bool, numControls> hasLastPort {}, hasKnown {}, hasPending {};

    // Set by a state restore: the next run takes the ports as they are instead of sending
    // them, so the restored state wins over port values the host set before restoring.
    std::atomic<bool> adoptPorts { false };

    // Changes the framework reported, for the editor wrapper (read on the UI thread).
    std::array<std::atomic<float>, numControls> reportedValue {};
    std::array<std::atomic<uint32_t>, numControls> reportedCount {};

    void sendPortChanges()
    {
        const bool adopt = adoptPorts.exchange (false);
        for (int i = 0; i < numControls; ++i)
        {
            if (controls[(size_t) i] == nullptr)
                continue;
            const float v = *controls[(size_t) i];
            if (hasLastPort[(size_t) i] && v == lastPort[(size_t) i])
                continue;
            if (adopt || (hasKnown[(size_t) i] && v == known[(size_t) i]))
            {
                lastPort[(size_t) i] = v;
                hasLastPort[(size_t) i] = true;
                continue;
            }
            const auto e = urids.event (urids.patchSet, urids.patchProperty, urids.urid,
                                        urids.parameter[(size_t) i], urids.patchValue, v);
            if (! append (innerIn.get(), innerIn.capacity, &e.event))
                continue; // no room: the port still differs, so it is sent next cycle
            lastPort[(size_t) i] = v;
            hasLastPort[(size_t) i] = true;
            known[(size_t) i] = v;
            hasKnown[(size_t) i] = true;
        }
        if (adopt)
            hasKnown.fill (false); // the framework reports the restored values itself
    }

    void forwardHostEvents()
    {
        if (hostIn == nullptr || hostIn->atom.type != urids.sequence)
            return;
        // Walked by copying (see AtomSequence.h): the host's buffer may not be 64-bit aligned.
        forEachEvent (*hostIn, [this] (const void* event, uint32_t bytes)
                      { return append (innerIn.get(), innerIn.capacity, event, bytes); }); // always fits: see instantiate
    }

    void collectReports()
    {
        auto* seq = innerOut.get();
        if (seq->atom.type != urids.sequence)
            return;
        LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
        {
            float v = 0.0f;
            const int i = urids.parameterSet (&ev->body, v);
            if (i < 0)
                continue;
            known[(size_t) i] = v;
            hasKnown[(size_t) i] = true;
            if (controls[(size_t) i] != nullptr && *controls[(size_t) i] == v)
                continue; // the port already shows it (the framework repeating a host change)
            pending[(size_t) i] = v;
            hasPending[(size_t) i] = true;
            reportedValue[(size_t) i].store (v, std::memory_order_relaxed);
            reportedCount[(size_t) i].fetch_add (1, std::memory_order_release);
        }
    }

    // The host's output: the framework's other events that fit, then one auto:finalize per
    // reported parameter, in place of the framework's patch:Set (the parameters are no longer
    // published as properties, so no host reads those; and hosts that queue every output event
    // for their editor, as the framework's own LV2 host does, get no more than before).
    // Reports that find no room wait for the next cycle (Ardour runs the plug-in with a tiny
    // output buffer while it loads a session).
    void writeHostOutput()
    {
        if (hostOut == nullptr)
            return;
        const uint32_t capacity = (uint32_t) sizeof (LV2_Atom) + hostOut->atom.size; // the host sets the size to the capacity
        if (capacity < sizeof (LV2_Atom_Sequence))
            return;
        hostOut->atom.type = urids.sequence;
        hostOut->atom.size = sizeof (LV2_Atom_Sequence_Body);
        hostOut->body.unit = 0;
        hostOut->body.pad = 0;
        auto* seq = innerOut.get();
        if (seq->atom.type == urids.sequence)
            LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
            {
                float unused = 0.0f;
                if (urids.parameterSet (&ev->body, unused) < 0)
                    append (hostOut, capacity, ev);
            }
        for (int i = 0; i < numControls; ++i)
        {
            if (! hasPending[(size_t) i])
                continue;
            const auto e = urids.event (urids.finalize, urids.finalizeParameter, urids.intType,
                                        firstControlPort + (uint32_t) i, urids.finalizeValue, pending[(size_t) i]);
            if (! append (hostOut, capacity, &e.event))
                break;
            hasPending[(size_t) i] = false;
        }
    }

    void run (uint32_t numSamples)
    {
        innerIn.clear (urids.sequence);
        sendPortChanges();
        forwardHostEvents();
        auto* out = innerOut.get();
        out->atom.type = urids.chunk;
        out->atom.size = innerOut.capacity - (uint32_t) sizeof (LV2_Atom);
        innerDescriptor().run (inner, numSamples);
        collectReports();
        writeHostOutput();
    }
};

} // namespace quorvane::lv2
