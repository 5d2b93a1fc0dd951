// The LV2 editor's entry point: a thin wrapper around the framework's LV2 editor that hands it
// the framework's instance, and writes the parameters' ports when the editor changes them (see
// VellLv2Wrapper.cpp).

#undef lv2_descriptor
#undef lv2ui_descriptor

#include "Lv2Wrapper.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace quorvane::lv2;

namespace
{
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

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2UI_Descriptor descriptor { innerUiDescriptor().URI, uiInstantiate, uiCleanup, uiPortEvent,
                                               uiExtensionData };
    return &descriptor;
}
