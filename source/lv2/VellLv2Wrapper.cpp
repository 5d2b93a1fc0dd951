// The LV2 entry points of libVell.so: a thin wrapper around the framework's LV2 client that
// gives the twelve parameters real LV2 control input ports.
//
// Why: JUCE 7.0.5 publishes the parameters as LV2 patch properties only. Hosts such as
// Ardour 7 never show a property value that comes from the plug-in (they read 0), never save
// them, and ignore their menus, toggles and units; JUCE answers no patch:Get either. Control
// ports are what every LV2 host reads. So:
//  - ports 0..8 stay the framework's (audio, atom in/out, latency, free-wheeling, enabled);
//    ports 9..20 are the parameters, in ParameterTable order, in plug-in units (the
//    description is written by cmake/Lv2TtlFix.cmake);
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

namespace
{
constexpr uint32_t atomInPort = 4;        // the framework's port order
constexpr uint32_t atomOutPort = 5;
constexpr uint32_t firstControlPort = VELL_LV2_FIRST_CONTROL_PORT; // after the framework's own ports
constexpr int numControls = quorvane::numParameters;
constexpr const char* ardourAutomate = "http://ardour.org/lv2/automate#";

const LV2_Descriptor& innerDescriptor() { return *vell_juce_lv2_descriptor (0); }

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

// Appends an event to a sequence whose buffer holds `capacity` bytes; false if it does not fit.
bool append (LV2_Atom_Sequence* sequence, uint32_t capacity, const LV2_Atom_Event* event)
{
    const auto bytes = (uint32_t) sizeof (LV2_Atom_Event) + event->body.size;
    const auto padded = lv2_atom_pad_size (bytes);
    if (sizeof (LV2_Atom) + sequence->atom.size + padded > capacity)
        return false;
    std::memcpy (reinterpret_cast<uint8_t*> (&sequence->body) + sequence->atom.size, event, bytes);
    sequence->atom.size += padded;
    return true;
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
        LV2_ATOM_SEQUENCE_FOREACH (hostIn, ev)
            if (! append (innerIn.get(), innerIn.capacity, ev))
                break; // cannot happen: the buffer holds the host's whole sequence (see instantiate)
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

//==============================================================================
// The editor. The framework's editor reaches its processor through instance-access, which
// now carries the wrapper: it gets the framework's instance instead. Every extension that
// takes the editor's handle is wrapped to pass the framework's handle.
struct UiWrapper
{
    const LV2UI_Descriptor* innerUi = nullptr;
    LV2UI_Handle inner = nullptr;
    Wrapper* plugin = nullptr;
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    std::unique_ptr<Urids> urids;
    std::array<uint32_t, numControls> seen {};

    // Writes the control port of each parameter the processor reported since the last call:
    // an editor change, written the standard LV2 way so the host's control follows.
    void writeReportedChanges()
    {
        if (plugin == nullptr || write == nullptr)
            return;
        for (int i = 0; i < numControls; ++i)
        {
            const auto count = plugin->reportedCount[(size_t) i].load (std::memory_order_acquire);
            if (count == seen[(size_t) i])
                continue;
            seen[(size_t) i] = count;
            const float v = plugin->reportedValue[(size_t) i].load (std::memory_order_relaxed);
            write (controller, firstControlPort + (uint32_t) i, sizeof (float), 0, &v);
        }
    }
};

const LV2UI_Descriptor& innerUiDescriptor() { return *vell_juce_lv2ui_descriptor (0); }

// The framework's editor writes through here: a patch:Set for a parameter also writes its port.
void uiWrite (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    auto* ui = static_cast<UiWrapper*> (controller);
    ui->write (ui->controller, port, size, protocol, buffer);
    if (port == atomInPort && ui->urids != nullptr && protocol == ui->urids->eventTransfer && size >= sizeof (LV2_Atom))
    {
        float v = 0.0f;
        const int i = ui->urids->parameterSet (static_cast<const LV2_Atom*> (buffer), v);
        if (i >= 0)
            ui->write (ui->controller, firstControlPort + (uint32_t) i, sizeof (float), 0, &v);
    }
}

LV2UI_Handle uiInstantiate (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                            LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
{
    auto ui = std::make_unique<UiWrapper>();
    ui->innerUi = &innerUiDescriptor();
    ui->write = write;
    ui->controller = controller;
    if (const auto* map = featureData<const LV2_URID_Map> (features, LV2_URID__map))
        ui->urids = std::make_unique<Urids> (*map);

    // The same features, instance-access pointing at the framework's instance.
    std::vector<LV2_Feature> copies;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        copies.push_back (*features[i]);
    for (auto& f : copies)
        if (std::strcmp (f.URI, LV2_INSTANCE_ACCESS_URI) == 0 && f.data != nullptr)
        {
            ui->plugin = static_cast<Wrapper*> (f.data);
            f.data = ui->plugin->inner;
        }
    if (ui->plugin != nullptr)
        for (int i = 0; i < numControls; ++i) // only changes made from now on
            ui->seen[(size_t) i] = ui->plugin->reportedCount[(size_t) i].load (std::memory_order_acquire);
    std::vector<const LV2_Feature*> list;
    for (auto& f : copies)
        list.push_back (&f);
    list.push_back (nullptr);

    ui->inner = ui->innerUi->instantiate (ui->innerUi, pluginUri, bundlePath, uiWrite, ui.get(), widget, list.data());
    if (ui->inner == nullptr)
        return nullptr;
    return ui.release();
}

void uiCleanup (LV2UI_Handle h)
{
    auto* ui = static_cast<UiWrapper*> (h);
    ui->innerUi->cleanup (ui->inner);
    delete ui;
}

void uiPortEvent (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    auto* ui = static_cast<UiWrapper*> (h);
    if (ui->innerUi->port_event != nullptr)
        ui->innerUi->port_event (ui->inner, port, size, format, buffer);
}

template <typename T>
const T* innerUiExtension (const char* uri)
{
    return static_cast<const T*> (innerUiDescriptor().extension_data (uri));
}

int uiIdle (LV2UI_Handle h)
{
    auto* ui = static_cast<UiWrapper*> (h);
    ui->writeReportedChanges();
    const auto* idle = innerUiExtension<LV2UI_Idle_Interface> (LV2_UI__idleInterface);
    return idle != nullptr ? idle->idle (ui->inner) : 0;
}

int uiResize (LV2UI_Feature_Handle h, int width, int height)
{
    const auto* resize = innerUiExtension<LV2UI_Resize> (LV2_UI__resize);
    return resize != nullptr ? resize->ui_resize (static_cast<UiWrapper*> (h)->inner, width, height) : 1;
}

uint32_t uiGetOptions (LV2_Handle h, LV2_Options_Option* options)
{
    const auto* o = innerUiExtension<LV2_Options_Interface> (LV2_OPTIONS__interface);
    return o != nullptr ? o->get (static_cast<UiWrapper*> (h)->inner, options) : (uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
}

uint32_t uiSetOptions (LV2_Handle h, const LV2_Options_Option* options)
{
    const auto* o = innerUiExtension<LV2_Options_Interface> (LV2_OPTIONS__interface);
    return o != nullptr ? o->set (static_cast<UiWrapper*> (h)->inner, options) : (uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
}

const LV2UI_Idle_Interface uiIdleInterface { uiIdle };
const LV2UI_Resize uiResizeInterface { nullptr, uiResize };
const LV2_Options_Interface uiOptionsInterface { uiGetOptions, uiSetOptions };

const void* uiExtensionData (const char* uri)
{
    const void* innerData = innerUiDescriptor().extension_data (uri);
    if (innerData == nullptr)
        return nullptr; // offer exactly what the framework's editor offers
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &uiIdleInterface;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &uiResizeInterface;
    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &uiOptionsInterface;
    return nullptr; // anything else would take the editor's handle unwrapped
}

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor { JucePlugin_LV2URI, instantiate, connectPort, activate, run,
                                             deactivate, cleanup, extensionData };
    return index == 0 ? &descriptor : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2UI_Descriptor descriptor { innerUiDescriptor().URI, uiInstantiate, uiCleanup, uiPortEvent,
                                               uiExtensionData };
    return &descriptor;
}
