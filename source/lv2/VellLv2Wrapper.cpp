// The LV2 entry points of libVell.so: a thin wrapper around the framework's LV2 client that
// gives the twelve parameters real LV2 control input ports.
//
// Why: JUCE 7.0.5 publishes the parameters as LV2 patch properties only. Hosts such as
// Ardour 7 never show a property value that comes from the plug-in (they read 0), never save
// them, and ignore their menus, toggles and units; JUCE answers no patch:Get either. Control
// ports are what every LV2 host reads. So:
//  - ports 0..8 stay the framework's (audio, atom in/out, latency, free-wheeling, enabled);
//    ports 9..20 are the parameters, in ParameterTable order, in plug-in units (the
//    description is written from the same table by tools/lv2/Lv2Description.cpp);
//  - a port the host changes becomes a patch:Set for the parameter's existing URI on the
//    framework's atom input: the message the framework already understands;
//  - a patch:Set the framework writes (a change in its editor, a state restore) goes on to
//    the host as Ardour's auto:finalize for the matching port (Ardour then sets its control,
//    see http://ardour.org/lv2/automate#), and is offered to the editor wrapper,
//    which writes the port the standard LV2 way, so other hosts' controls follow too;
//  - the state is the framework's, forwarded untouched: sessions saved before still load.
// The framework's own lv2_descriptor/lv2ui_descriptor are renamed at compile time for its LV2
// translation unit (see cmake/Plugin.cmake), so these are the ones the library exports.
// run() neither allocates nor locks nor waits: its buffers are sized at instantiation.

#undef lv2_descriptor
#undef lv2ui_descriptor

#include "Lv2Wrapper.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using namespace quorvane::lv2;

namespace
{
uint32_t hostSequenceSize (const LV2_Feature* const* features, const LV2_URID_Map& map)
{
    uint32_t size = 0;
    if (const auto* options = featureData<const LV2_Options_Option> (features, LV2_OPTIONS__options))
    {
        const auto key = map.map (map.handle, LV2_BUF_SIZE__sequenceSize);
        const auto intType = map.map (map.handle, LV2_ATOM__Int);
        for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
            if (o->key == key && o->type == intType && o->size == sizeof (int32_t))
                size = (uint32_t) std::max (0, *static_cast<const int32_t*> (o->value));
    }
    return size;
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    const auto* map = featureData<const LV2_URID_Map> (features, LV2_URID__map);
    if (map == nullptr)
        return nullptr;
    const auto& in = innerDescriptor();
    auto* inner = in.instantiate (&in, rate, bundle, features);
    if (inner == nullptr)
        return nullptr;
    auto* w = new (std::nothrow) Wrapper (inner, *map);
    if (w == nullptr)
    {
        in.cleanup (inner);
        return nullptr;
    }
    // The host's sequence (any size it declares, at least 64 KiB assumed) plus one patch:Set
    // per port; the framework's output gets the same.
    const uint32_t bytes = std::max<uint32_t> (hostSequenceSize (features, *map), 65536)
                           + numControls * (uint32_t) sizeof (TwoPropertyEvent) + (uint32_t) sizeof (LV2_Atom_Sequence);
    w->innerIn.allocate (bytes);
    w->innerOut.allocate (bytes);
    w->innerIn.clear (w->urids.sequence);
    w->innerOut.clear (w->urids.sequence);
    in.connect_port (inner, atomInPort, w->innerIn.get());
    in.connect_port (inner, atomOutPort, w->innerOut.get());
    return w;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto* w = static_cast<Wrapper*> (handle);
    if (port == atomInPort)
        w->hostIn = static_cast<const LV2_Atom_Sequence*> (data);
    else if (port == atomOutPort)
        w->hostOut = static_cast<LV2_Atom_Sequence*> (data);
    else if (port >= firstControlPort && port < firstControlPort + numControls)
        w->controls[port - firstControlPort] = static_cast<const float*> (data);
    else
        innerDescriptor().connect_port (w->inner, port, data);
}

void activate (LV2_Handle h) { innerDescriptor().activate (static_cast<Wrapper*> (h)->inner); }
void deactivate (LV2_Handle h) { innerDescriptor().deactivate (static_cast<Wrapper*> (h)->inner); }
void run (LV2_Handle h, uint32_t n) { static_cast<Wrapper*> (h)->run (n); }

void cleanup (LV2_Handle h)
{
    auto* w = static_cast<Wrapper*> (h);
    innerDescriptor().cleanup (w->inner);
    delete w;
}

const LV2_State_Interface& innerState()
{
    return *static_cast<const LV2_State_Interface*> (innerDescriptor().extension_data (LV2_STATE__interface));
}

LV2_State_Status saveState (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle s, uint32_t flags,
                            const LV2_Feature* const* features)
{
    return innerState().save (static_cast<Wrapper*> (h)->inner, store, s, flags, features);
}

LV2_State_Status restoreState (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle s, uint32_t flags,
                               const LV2_Feature* const* features)
{
    auto* w = static_cast<Wrapper*> (h);
    const auto status = innerState().restore (w->inner, retrieve, s, flags, features);
    if (status == LV2_STATE_SUCCESS)
        w->adoptPorts = true;
    return status;
}

const LV2_State_Interface stateInterface { saveState, restoreState };

const void* extensionData (const char* uri)
{
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &stateInterface;
    // Anything else the framework offers takes no instance handle (its description writer,
    // which juce_lv2_helper calls after linking).
    if (std::strncmp (uri, "https://lv2-extensions.juce.com/", 32) == 0)
        return innerDescriptor().extension_data (uri);
    return nullptr;
}

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor { JucePlugin_LV2URI, instantiate, connectPort, activate, run,
                                             deactivate, cleanup, extensionData };
    return index == 0 ? &descriptor : nullptr;
}
