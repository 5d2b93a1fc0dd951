#pragma once

#include "processor/PluginProcessor.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <dlfcn.h>

#include <chrono>
#include <thread>

namespace juce
{
// The framework's own step of its message loop (used by its dispatch loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace quorvane::test
{

// Delivers every message waiting on the message thread's queue, as a running host would.
inline void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// Points HOME at a fresh folder for the life of a test, so the remembered size's
// properties file never touches the real one.
class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome()
        : folder (juce::File::createTempFile ("vell-home")), previous (std::getenv ("HOME"))
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTemporaryHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // Where the framework keeps the remembered size for these options on Linux.
    juce::File settingsFile() const { return folder.getChildFile ("Quorvane").getChildFile ("Quorvane Vell.settings"); }

    void writeSettings (const juce::String& values) const
    {
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + values + "</PROPERTIES>\n");
    }

    juce::String setting (const juce::String& key) const
    {
        if (auto xml = juce::parseXML (settingsFile()))
            if (auto* e = xml->getChildByAttribute ("name", key))
                return e->getStringAttribute ("val");
        return {};
    }

private:
    juce::File folder;
    juce::String previous;
};

// A component of its own on the desktop, as a host's window holds the editor. The framework
// ignores X errors in applications (a display without a window manager lacks some of the
// property names it sets on a window); a test program is no application, so its errors are
// ignored here the same way, or Xlib would end the program.
class ScopedDesktopWindow
{
public:
    explicit ScopedDesktopWindow (juce::Component& content)
    {
        static const bool ignoring = []
        {
            using Handler = int (*) (void*, void*);
            if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
                if (auto set = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
                    set (+[] (void*, void*) { return 0; });
            return true;
        }();
        juce::ignoreUnused (ignoring);
        window.setSize (content.getWidth(), content.getHeight());
        window.addAndMakeVisible (content);
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window.setVisible (true);
    }

    // Gives `c` the keyboard focus. The X server maps the window and lets it take the focus in
    // its own time, so this asks again, delivering the replies in between, until the focus is
    // there or ten seconds have passed. True when it is there.
    bool giveFocusTo (juce::Component& c)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! c.hasKeyboardFocus (false) && std::chrono::steady_clock::now() < deadline)
        {
            c.grabKeyboardFocus();
            dispatchPendingMessages();
            if (! c.hasKeyboardFocus (false))
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return c.hasKeyboardFocus (false);
    }

    ~ScopedDesktopWindow()
    {
        window.removeFromDesktop();
        window.removeAllChildren();
    }

    juce::Component window;
};

inline void setRaw (QuorvaneVocalVerbProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float rawValue (QuorvaneVocalVerbProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// A processor in a test's own home folder, for tests that open its editor.
struct Fixture : ::testing::Test
{
    ScopedTemporaryHome home;
    QuorvaneVocalVerbProcessor processor;
};

} // namespace quorvane::test
