// Renders the editor at its default size (or a given width) with live-looking meters to a PNG.
//
//   vell-editor-screenshot OUTPUT.png [WIDTH]

#include "processor/PluginProcessor.h"
#include "editor/PluginEditor.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: vell-editor-screenshot OUTPUT.png [WIDTH]\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;

    // Keep the remembered size out of the user's settings.
    const auto home = juce::File::createTempFile ("vell-screenshot");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    QuorvaneVocalVerbProcessor processor;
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

    int width = QuorvaneVocalVerbEditor::defaultWidth;
    if (argc >= 3)
        width = juce::String (argv[2]).getIntValue();

    {
        QuorvaneVocalVerbEditor editor (processor);
        editor.setSize (width, juce::roundToInt (width * 753.0 / 1338.0));
        editor.timerCallback();
        editor.getInputMeter().timerCallback();
        editor.getOutputMeter().timerCallback();

        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "vell-editor-screenshot: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    }
    home.deleteRecursively();
    return 0;
}
