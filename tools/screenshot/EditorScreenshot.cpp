// Renders the editor at its default size (or a given width) with live-looking meters to a PNG.
// With --predelay-menu the pre-delay knob's note-value menu is drawn over it, at a host tempo of
// 120 BPM and a pre-delay of 1/16.
//
//   vell-editor-screenshot OUTPUT.png [WIDTH] [--predelay-menu]

#include "processor/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "editor/PredelayNoteMenu.h"
#include "../../tests/support/HostPlayHead.h"

#include <iostream>

namespace
{

// The menu as the framework's menu window draws it, with the panel's look and feel: its
// background, then each item at its ideal size in one column. Drawn here rather than opened,
// because a menu window needs a window manager that a virtual display does not have.
juce::Image drawMenu (const juce::PopupMenu& menu, juce::LookAndFeel& theme)
{
    const juce::PopupMenu::Options options;
    const int border = theme.getPopupMenuBorderSizeWithOptions (options);
    struct Row
    {
        juce::PopupMenu::Item item;
        int height;
    };
    std::vector<Row> rows;
    int width = 0, height = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        int w = 0, h = 0;
        const auto measured = item.shortcutKeyDescription.isNotEmpty() ? item.text + "   " + item.shortcutKeyDescription : item.text;
        theme.getIdealPopupMenuItemSizeWithOptions (measured, item.isSeparator, item.isSectionHeader ? -1 : 0, w, h, options);
        if (item.isSectionHeader)
        {
            h += h / 2;
            w += w / 4;
        }
        rows.push_back ({ item, h });
        width = std::max (width, w);
        height += h;
    }
    juce::Image image (juce::Image::ARGB, width + 2 * border, height + 2 * border, true);
    juce::Graphics g (image);
    theme.drawPopupMenuBackgroundWithOptions (g, image.getWidth(), image.getHeight(), options);
    int y = border;
    for (const auto& row : rows)
    {
        const juce::Rectangle<int> area (border, y, width, row.height);
        if (row.item.isSectionHeader)
            theme.drawPopupMenuSectionHeaderWithOptions (g, area, row.item.text, options);
        else
            theme.drawPopupMenuItemWithOptions (g, area, false, row.item, options);
        y += row.height;
    }
    return image;
}

// The editor with the pre-delay's menu opened by a right-click in the knob's middle.
juce::Image withPredelayMenu (QuorvaneVocalVerbEditor& editor, QuorvaneVocalVerbProcessor& processor)
{
    auto& knob = editor.getKnob (1);
    auto& predelay = *processor.apvts.getParameter ("predelay");
    const float ms = processor.apvts.getRawParameterValue ("predelay")->load();
    const auto menu = drawMenu (quorvane::makePredelayMenu (quorvane::predelayMenuItems (processor.getHostTempo(), ms), predelay),
                                knob.getLookAndFeel());

    const auto panel = editor.getLocalBounds();
    const auto click = knob.getBounds().getCentre() + juce::Point<int> (0, -12);
    const auto menuArea = menu.getBounds() + click;
    const auto area = panel.getUnion (menuArea);
    juce::Image picture (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (picture);
    g.drawImageAt (editor.createComponentSnapshot (panel, true, 1.0f), -area.getX(), -area.getY());
    g.drawImageAt (menu, menuArea.getX() - area.getX(), menuArea.getY() - area.getY());
    return picture;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: vell-editor-screenshot OUTPUT.png [WIDTH] [--predelay-menu]\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;

    // Keep the remembered size out of the user's settings.
    const auto home = juce::File::createTempFile ("vell-screenshot");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    bool predelayMenu = false;
    int width = QuorvaneVocalVerbEditor::defaultWidth;
    for (int i = 2; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--predelay-menu")
            predelayMenu = true;
        else
            width = juce::String (argv[i]).getIntValue();
    }

    QuorvaneVocalVerbProcessor processor;
    quorvane::test::HostPlayHead host { 120.0 };
    if (predelayMenu)
    {
        processor.setPlayHead (&host);
        auto* predelay = processor.apvts.getParameter ("predelay");
        predelay->setValueNotifyingHost (predelay->convertTo0to1 (125.0f));
    }
    processor.prepareToPlay (48000.0, 512);

    // A few blocks of a decaying tone, so the meters show a signal.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        for (int n = 0; n < 512; ++n)
        {
            const float t = (float) (b * 512 + n) / 48000.0f;
            const float s = 0.45f * std::sin (juce::MathConstants<float>::twoPi * 220.0f * t);
            buffer.setSample (0, n, s);
            buffer.setSample (1, n, 0.8f * s);
        }
        processor.processBlock (buffer, midi);
    }

    {
        QuorvaneVocalVerbEditor editor (processor);
        editor.setSize (width, juce::roundToInt (width * 753.0 / 1338.0));
        editor.timerCallback();
        editor.getInputMeter().timerCallback();
        editor.getOutputMeter().timerCallback();

        const auto image = predelayMenu ? withPredelayMenu (editor, processor)
                                        : editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "vell-editor-screenshot: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        processor.setPlayHead (nullptr);
        std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    }
    home.deleteRecursively();
    return 0;
}
