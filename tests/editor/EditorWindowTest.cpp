// The editor window: its timers, double-clicks, the backplate, the physical resolution, and
// opening, closing and resizing while audio runs and the host saves.

#include "EditorTestUtils.h"

#include <VellAssets.h>

#include <malloc.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane::test;

namespace
{
juce::MouseEvent doubleClickOn (juce::Component& component, juce::Component& originator)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &component, &originator, juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(),
             2, false };
}

std::vector<juce::TooltipWindow*> tooltipWindowsOf (juce::Component& editor)
{
    std::vector<juce::TooltipWindow*> found;
    for (auto* child : editor.getChildren())
        if (auto* t = dynamic_cast<juce::TooltipWindow*> (child))
            found.push_back (t);
    return found;
}
} // namespace

using EditorTimers = Fixture;

TEST_F (EditorTimers, RunOnlyWhileTheWindowShows)
{
    QuorvaneVocalVerbEditor editor (processor);
    auto& input = editor.getInputMeter();
    auto& output = editor.getOutputMeter();
    const auto running = [&] { return editor.isTimerRunning() && input.isTimerRunning() && output.isTimerRunning(); };
    const auto stopped = [&] { return ! editor.isTimerRunning() && ! input.isTimerRunning() && ! output.isTimerRunning(); };
    EXPECT_TRUE (stopped()) << "not in a window yet";

    ScopedDesktopWindow desktop (editor);
    auto& window = desktop.window;
    EXPECT_TRUE (running());
    EXPECT_EQ (editor.getTimerInterval(), VellStereoMeter::tickMilliseconds);
    EXPECT_EQ (input.getTimerInterval(), VellStereoMeter::tickMilliseconds);

    // The editor itself hidden by the host.
    editor.setVisible (false);
    EXPECT_TRUE (stopped());
    editor.setVisible (true);
    EXPECT_TRUE (running());

    // The window hidden (or minimised) around it: the next tick is the last; the status line
    // still gets that tick's text.
    setRaw (processor, "decay", 4.0f);
    window.setVisible (false);
    editor.timerCallback();
    EXPECT_TRUE (stopped());
    EXPECT_TRUE (editor.getDisplayLabel().getText().endsWith ("DECAY 4.00 s")) << editor.getDisplayLabel().getText();

    // Shown again, the window is repainted, which starts them.
    window.setVisible (true);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paint (g);
    EXPECT_TRUE (running());

    // Out of the window.
    window.removeChildComponent (&editor);
    EXPECT_TRUE (stopped());
}


// The tooltip window asks where the pointer is several times a second, wherever the pointer
// is: it lives only while the window shows and the pointer is over it, comes back, one of it
// and still see-through at its rounded corners, when the pointer does, and goes when the
// window stops showing. An editor never shown keeps its tooltips. The pointer's moves are
// handed to the window as its display would.
TEST_F (EditorTimers, TheTooltipWindowLivesWhileThePointerIsOverTheShownWindow)
{
    QuorvaneVocalVerbEditor editor (processor);
    ASSERT_EQ (tooltipWindowsOf (editor).size(), 1u) << "not in a window yet";
    editor.setVisible (false);
    editor.setVisible (true);
    ASSERT_EQ (tooltipWindowsOf (editor).size(), 1u) << "hidden and shown while in no window";

    ScopedDesktopWindow desktop (editor);
    auto& window = desktop.window;
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto pointerTo = [&] (juce::Point<int> inWindow)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow.toFloat(), {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };
    const auto pointerOnto = [&] (juce::Component& c) { pointerTo (window.getLocalPoint (&c, c.getLocalBounds().getCentre())); };
    const auto repaintedInWindow = [&]
    {
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        editor.paint (g);
    };
    const struct
    {
        const char* step;
        std::function<void()> action;
        bool hasTooltips;
    } steps[] = {
        { "in a window, the pointer elsewhere", [] {}, false },
        { "pointer onto a knob", [&] { pointerOnto (editor.getKnob (0)); }, true },
        { "pointer onto the panel", [&] { pointerTo ({ 4, 4 }); }, true },
        { "pointer onto the program menu", [&] { pointerOnto (editor.getProgramBox()); }, true },
        { "pointer off the window", [&] { pointerTo ({ -40, -40 }); }, false },
        { "pointer back onto a knob", [&] { pointerOnto (editor.getKnob (3)); }, true },
        { "hidden by the host", [&] { editor.setVisible (false); }, false },
        { "shown by the host", [&] { editor.setVisible (true); }, true },
        { "window hidden, next tick", [&] { window.setVisible (false); editor.timerCallback(); }, false },
        { "window shown, repainted", [&] { window.setVisible (true); repaintedInWindow(); }, true },
        { "pointer off again", [&] { pointerTo ({ window.getWidth() + 40, 10 }); }, false },
        { "out of the window and back", [&] { window.removeChildComponent (&editor); window.addAndMakeVisible (editor); }, false },
    };
    for (const auto& s : steps)
    {
        s.action();
        const auto windows = tooltipWindowsOf (editor);
        ASSERT_EQ (windows.size(), s.hasTooltips ? 1u : 0u) << s.step;
        if (! s.hasTooltips)
            continue;
        auto& tips = *windows.front();
        EXPECT_FALSE (tips.isOpaque()) << s.step;
        tips.displayTip (editor.localPointToGlobal (juce::Point<int> (400, 400)), editor.getKnob (0).getTooltip());
        EXPECT_TRUE (tips.isVisible()) << s.step;
        tips.hideTip();
    }
}

using EditorWindow = Fixture;

TEST_F (EditorWindow, DoubleClickOnThePanelRestoresTheDefaultSize)
{
    QuorvaneVocalVerbEditor editor (processor);
    editor.setSize (1500, 844);

    // On a control: nothing happens to the window.
    editor.mouseDoubleClick (doubleClickOn (editor.getKnob (0), editor.getKnob (0)));
    EXPECT_EQ (editor.getWidth(), 1500);

    // On the panel, or on a meter (which lets clicks through to the panel).
    editor.mouseDoubleClick (doubleClickOn (editor, editor));
    EXPECT_EQ (editor.getWidth(), 1338);
    EXPECT_EQ (editor.getHeight(), 753);
    EXPECT_EQ ((int) processor.apvts.state["editorWidth"], 1338);
    editor.setVisible (true);
    EXPECT_EQ (editor.getComponentAt (editor.getInputMeter().getBounds().getCentre()), &editor);
}

TEST_F (EditorWindow, BackplateIsTheEmbeddedPicture)
{
    QuorvaneVocalVerbEditor editor (processor);
    const auto& image = editor.getBackplate();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1672);
    EXPECT_EQ (image.getHeight(), 941);
    EXPECT_FALSE (image.hasAlphaChannel());

    int size = 0;
    const auto* data = VellAssets::getNamedResource ("VellBackplate_Bordeaux_v1_png", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (size, VellAssets::VellBackplate_Bordeaux_v1_pngSize);
    EXPECT_EQ (std::memcmp (data, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ (VellAssets::getNamedResource ("VellBackplate_Bordeaux_v1.png", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_STREQ (VellAssets::getNamedResourceOriginalFilename ("VellBackplate_Bordeaux_v1_png"),
                  "VellBackplate_Bordeaux_v1.png");

    // Drawn pixel for pixel at the design size: the panel metal is a dark burgundy.
    editor.setSize (1672, 941);
    const auto shot = editor.createComponentSnapshot ({ 120, 420, 40, 40 }, false);
    const auto c = shot.getPixelAt (20, 20);
    EXPECT_GT (c.getRed(), c.getGreen() + 20);
    EXPECT_LT (c.getRed(), 130);
}

TEST_F (EditorWindow, PanelIsKeptAtThePhysicalResolution)
{
    QuorvaneVocalVerbEditor editor (processor);
    ASSERT_EQ (editor.getWidth(), 1338);

    // The panel as the window draws it, and the backplate stretched straight onto the
    // display, at a display scale of 2 and then back at 1.
    const auto render = [] (float scale, const std::function<void (juce::Graphics&)>& draw)
    {
        juce::Image image (juce::Image::RGB, juce::roundToInt (1338 * scale), juce::roundToInt (753 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        draw (g);
        return image;
    };
    const auto direct = [&editor] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
        g.drawImageTransformed (editor.getBackplate(), juce::AffineTransform::scale (1338.0f / 1672.0f, 753.0f / 941.0f));
    };

    for (const float scale : { 2.0f, 1.0f })
    {
        const auto painted = render (scale, [&editor] (juce::Graphics& g) { editor.paint (g); });
        const auto expected = render (scale, direct);
        EXPECT_EQ (editor.getScaledBackplate().getWidth(), juce::roundToInt (1338 * scale));
        EXPECT_EQ (editor.getScaledBackplate().getHeight(), juce::roundToInt (753 * scale));

        const juce::Image::BitmapData a (painted, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (expected, juce::Image::BitmapData::readOnly);
        int largest = 0;
        long differing = 0;
        for (int y = 0; y < painted.getHeight(); ++y)
            for (int x = 0; x < painted.getWidth(); ++x)
            {
                const auto p = a.getPixelColour (x, y);
                const auto q = b.getPixelColour (x, y);
                const int d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()) });
                largest = std::max (largest, d);
                differing += d > 1 ? 1 : 0;
            }
        std::printf ("[ figure ] display scale %.0f: %ld of %d pixels differ from direct drawing by more than 1, "
                     "largest difference %d\n", (double) scale, differing, painted.getWidth() * painted.getHeight(), largest);
        EXPECT_EQ (differing, 0) << "scale " << scale;
    }
}

TEST_F (EditorWindow, OpensAndClosesAHundredTimesWhileAudioRuns)
{
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (4);
        while (! stop)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample (ch, n, random.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    const auto openAndClose = [this]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* vell = dynamic_cast<QuorvaneVocalVerbEditor*> (editor.get());
        ASSERT_NE (vell, nullptr);
        vell->timerCallback();
        vell->getInputMeter().timerCallback();
        (void) vell->createComponentSnapshot (vell->getLocalBounds());
        dispatchPendingMessages();
    };

    for (int i = 0; i < 20; ++i)
        openAndClose(); // the first openings fill the font and glyph caches
    const auto before = mallinfo2().uordblks;
    for (int i = 0; i < 100; ++i)
        openAndClose();
    const auto after = mallinfo2().uordblks;
    // On a busy machine the audio thread may not have had a turn yet; give it one (bounded).
    for (int i = 0; i < 6000 && blocks.load() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    stop = true;
    audio.join();

    std::printf ("[ figure ] 100 editor openings during %d audio blocks: heap in use %+ld bytes\n", blocks.load(),
                 (long) after - (long) before);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_LT ((long) after - (long) before, 256L * 1024); // a leak per opening would pass this in a few dozen
}

TEST_F (EditorWindow, ResizingWhileTheHostSavesAndRestoresOnAnotherThread)
{
    // The size commits write the state tree on the message thread while a host thread saves
    // and restores it; the parameter tree's own timer flushes values meanwhile.
    QuorvaneVocalVerbEditor editor (processor);
    std::atomic<bool> stop { false };
    std::atomic<int> cycles { 0 };
    std::thread host ([&]
    {
        QuorvaneVocalVerbProcessor other;
        while (! stop)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            other.getParameters()[cycles % 12]->setValueNotifyingHost ((float) (cycles % 5) / 4.0f);
            ++cycles;
        }
    });

    juce::Random random (8);
    for (int i = 0; i < 300 || cycles < 50; ++i)
    {
        editor.setSize (1000 + random.nextInt (673), 563);
        setRaw (processor, "decay", 0.35f + random.nextFloat() * 8.0f);
        dispatchPendingMessages();
    }
    stop = true;
    host.join();
    dispatchPendingMessages();

    // A restore of a block saved before a resize brings that block's size back, as any
    // restore would; once the host is quiet, the next resize is what the state holds.
    editor.setSize (1200, 675);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 1200);
    EXPECT_EQ (xml->getIntAttribute ("editorHeight"), 675);
    EXPECT_GE (cycles.load(), 50);
}

namespace
{
// Delivers the message thread's messages (the display's events among them) until `condition`
// holds or thirty seconds have passed; whether it holds.
template <typename Condition>
bool dispatchUntil (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! condition() && std::chrono::steady_clock::now() < deadline)
    {
        dispatchPendingMessages();
        if (! condition())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return condition();
}

// Whether the process holds a shared-memory paint buffer: where the display offers shared
// memory the framework paints a window through one, and lets it go three seconds after the
// window's last paint, the moment its window goes idle.
bool holdsSharedPaintBuffer()
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
        if (line.find ("/SYSV") != std::string::npos)
            return true;
    return false;
}

struct PaintCounter : juce::Component
{
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};
} // namespace

// Needs a display (run on a virtual one by the tests' build file). An idle window stops the
// framework's refresh-rate timer that carries its repaints to the screen, and the next repaint
// starts it again: a repaint asked for by a component, or by the display when the window shows
// again, still reaches the screen, and with it the editor's timers and tooltips come back.
TEST_F (EditorWindow, IsPaintedAgainAfterIdling)
{
    ASSERT_FALSE (juce::Desktop::getInstance().getDisplays().displays.isEmpty()) << "no display";
    QuorvaneVocalVerbEditor editor (processor);
    PaintCounter probe;
    ScopedDesktopWindow desktop (editor);
    auto& window = desktop.window;
    probe.setBounds (0, 0, 8, 8);
    window.addAndMakeVisible (probe);
    ASSERT_TRUE (dispatchUntil ([&] { return probe.paints > 0; })) << "never painted";
    ASSERT_TRUE (holdsSharedPaintBuffer()) << "the display offers no shared memory, by whose paint buffer the idle window is told";

    const struct
    {
        const char* step;
        std::function<void()> action;
    } steps[] = {
        { "a component repaints", [&] { probe.repaint(); } },
        { "the window hidden and shown", [&]
          {
              window.setVisible (false);
              ASSERT_TRUE (dispatchUntil ([&] { return ! editor.isTimerRunning(); })) << "timers left running";
              window.setVisible (true);
          } },
    };
    for (const auto& s : steps)
    {
        ASSERT_TRUE (dispatchUntil ([] { return ! holdsSharedPaintBuffer(); })) << "never idle before: " << s.step;
        const int before = probe.paints;
        s.action();
        EXPECT_TRUE (dispatchUntil ([&] { return probe.paints > before; })) << "not painted: " << s.step;
        EXPECT_TRUE (editor.isTimerRunning()) << s.step;
        EXPECT_TRUE (editor.getInputMeter().isTimerRunning()) << s.step;
    }
}
