// Draws the editor's backplate: a 1672 x 941 burgundy brushed-metal rack panel with brass
// rims and screws on black, and writes it as an RGB PNG. With --icon it draws the
// application icon from the same parts (plate, screws, engraving, knob well): a square
// SIZE x SIZE PNG with a transparent surround, for the desktop entry.
//
//   vell-draw-backplate OUTPUT.png
//   vell-draw-backplate --icon SIZE OUTPUT.png
//
// The regions follow the editor's design grid: every control rectangle of the editor is a
// position in this picture. Everything is seeded, so the same program draws the same bytes.

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr int width = 1672;
constexpr int height = 941;

const juce::Colour brass { 0xFFB08452 };
const juce::Colour brassLight { 0xFFE9C98C };
const juce::Colour brassDark { 0xFF5E4322 };
const juce::Colour champagne { 0xFFD8C39A };

juce::Rectangle<float> span (float x0, float y0, float x1, float y1)
{
    return { x0, y0, x1 - x0 + 1.0f, y1 - y0 + 1.0f };
}

// Horizontally brushed metal: a base colour, a slow brightness drift per row, long streaks
// along each row and a fine grain. Drawn straight into the pixels of the region.
void brushedMetal (juce::Image& image, juce::Rectangle<int> area, juce::Colour base, float brightness, juce::int64 seed)
{
    juce::Random random (seed);
    juce::Image::BitmapData pixels (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                    juce::Image::BitmapData::readWrite);
    float rowDrift = 0.0f;
    for (int y = 0; y < area.getHeight(); ++y)
    {
        rowDrift = 0.85f * rowDrift + 0.15f * (random.nextFloat() * 2.0f - 1.0f) * 9.0f;
        float streak = 0.0f;
        for (int x = 0; x < area.getWidth(); ++x)
        {
            streak = 0.96f * streak + 0.04f * (random.nextFloat() * 2.0f - 1.0f) * 14.0f;
            const float grain = (random.nextFloat() * 2.0f - 1.0f) * 2.5f;
            const float shade = brightness + rowDrift + streak + grain;
            const auto channel = [shade] (juce::uint8 c, float weight)
            {
                return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) c + shade * weight));
            };
            pixels.setPixelColour (x, y, juce::Colour (channel (base.getRed(), 1.0f), channel (base.getGreen(), 0.45f),
                                                       channel (base.getBlue(), 0.45f)));
        }
    }
}

// A plate: brushed metal with a light top-left edge and a dark bottom-right edge.
void plate (juce::Image& image, juce::Rectangle<float> r, juce::Colour base, juce::int64 seed)
{
    brushedMetal (image, r.toNearestInt(), base, 0.0f, seed);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.fillRect (r.getX(), r.getY(), r.getWidth(), 2.0f);
    g.fillRect (r.getX(), r.getY(), 2.0f, r.getHeight());
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRect (r.getX(), r.getBottom() - 3.0f, r.getWidth(), 3.0f);
    g.fillRect (r.getRight() - 3.0f, r.getY(), 3.0f, r.getHeight());
}

void screw (juce::Graphics& g, juce::Point<float> c, float radius, float slotAngle)
{
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillEllipse (juce::Rectangle<float> (radius * 2.0f + 4.0f, radius * 2.0f + 4.0f).withCentre (c.translated (1.5f, 2.0f)));
    g.setGradientFill (juce::ColourGradient (brassLight, c.x - radius * 0.6f, c.y - radius * 0.7f, brassDark,
                                             c.x + radius * 0.8f, c.y + radius, true));
    g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (c));
    g.setColour (brassDark.darker (0.4f));
    g.drawEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (c), 1.0f);

    // Cross-head slot.
    for (float a : { slotAngle, slotAngle + juce::MathConstants<float>::halfPi })
    {
        const juce::Point<float> d (std::cos (a) * radius * 0.62f, std::sin (a) * radius * 0.62f);
        g.setColour (juce::Colour (0xFF2A1D10));
        g.drawLine ({ c - d, c + d }, radius * 0.22f);
        g.setColour (brassLight.withAlpha (0.45f));
        g.drawLine ({ c - d + juce::Point<float> (0.0f, 1.2f), c + d + juce::Point<float> (0.0f, 1.2f) }, 0.8f);
    }
}

// A window: a brass bezel around black glass with a faint reflection.
void window (juce::Graphics& g, juce::Rectangle<float> bezel, juce::Rectangle<float> interior)
{
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (bezel.translated (2.0f, 3.0f).expanded (1.0f), 9.0f);

    g.setGradientFill (juce::ColourGradient (brassLight, bezel.getX(), bezel.getY(), brassDark, bezel.getX(),
                                             bezel.getBottom(), false));
    g.fillRoundedRectangle (bezel, 8.0f);
    g.setGradientFill (juce::ColourGradient (brass.darker (0.2f), bezel.getX(), bezel.getY(), brass.brighter (0.15f),
                                             bezel.getX(), bezel.getBottom(), false));
    g.fillRoundedRectangle (bezel.reduced (3.0f), 6.0f);

    g.setColour (juce::Colour (0xFF020303));
    g.fillRoundedRectangle (interior, 4.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), interior.getX(), interior.getY(),
                                             juce::Colours::transparentWhite, interior.getX(),
                                             interior.getY() + interior.getHeight() * 0.35f, false));
    g.fillRoundedRectangle (interior, 4.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (interior, 4.0f, 1.5f);
}

// Engraved text: a dark cut with a light lower lip, filled with the given paint.
void engrave (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float fontHeight,
              float kerning, juce::Colour paint, juce::Justification justification = juce::Justification::centred)
{
    auto font = juce::Font (fontHeight, juce::Font::bold).withExtraKerningFactor (kerning);
    g.setFont (font);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawText (text, area.translated (0.0f, 1.2f), justification, false);
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.drawText (text, area.translated (0.0f, -1.0f), justification, false);
    g.setColour (paint);
    g.drawText (text, area, justification, false);
}

void groove (juce::Graphics& g, float x, float y0, float y1)
{
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillRect (x - 1.5f, y0, 3.0f, y1 - y0);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.fillRect (x + 1.5f, y0, 1.0f, y1 - y0);
}

// A recessed well with a thin brass ring behind a knob of radius r.
void knobWell (juce::Graphics& g, juce::Point<float> c, float r)
{
    const auto well = juce::Rectangle<float> (2.0f * (r + 6.0f), 2.0f * (r + 6.0f)).withCentre (c);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.65f), c.x, c.y - r,
                                             juce::Colours::black.withAlpha (0.25f), c.x, c.y + r, false));
    g.fillEllipse (well);
    g.setColour (brass.withAlpha (0.55f));
    g.drawEllipse (well.expanded (2.5f), 1.2f);
}

void rackEar (juce::Image& image, juce::Graphics& g, float x0, float x1, juce::int64 seed)
{
    const auto ear = span (x0, 50.0f, x1, 880.0f);
    brushedMetal (image, ear.toNearestInt(), juce::Colour (0xFF3E1519), -4.0f, seed);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.fillRect (ear.getX(), ear.getY(), 2.0f, ear.getHeight());
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRect (ear.getRight() - 3.0f, ear.getY(), 3.0f, ear.getHeight());

    // A slotted mounting hole and a screw near each end.
    const float cx = ear.getCentreX();
    for (float y : { 110.0f, 820.0f })
    {
        const auto slot = juce::Rectangle<float> (46.0f, 22.0f).withCentre ({ cx, y });
        g.setColour (juce::Colour (0xFF050505));
        g.fillRoundedRectangle (slot, 11.0f);
        g.setColour (juce::Colours::white.withAlpha (0.15f));
        g.drawRoundedRectangle (slot.translated (0.0f, 1.0f), 11.0f, 1.0f);
    }
    for (float y : { 190.0f, 740.0f })
        screw (g, { cx, y }, 11.0f, 0.4f);
}

void meterScale (juce::Graphics& g, float textX, juce::Justification justification)
{
    // Meter segments are 2 dB each; the ladder's bottom edge sits at y 657.8 and each dB
    // step is 7.01 units high in the design grid.
    for (int db = 0; db >= -60; db -= 12)
    {
        const float y = 657.8f - (float) (db + 60) * 7.01f;
        engrave (g, juce::String (db), { textX, y - 8.0f, 40.0f, 16.0f }, 13.0f, 0.02f, champagne.withAlpha (0.75f),
                 justification);
    }
}

juce::Image drawBackplate()
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);

    const juce::Colour burgundy (0xFF521A1F);

    rackEar (image, g, 14.0f, 98.0f, 11);
    rackEar (image, g, 1565.0f, 1651.0f, 12);

    // Header plate with the engraved two-line title.
    const auto header = span (112.0f, 50.0f, 1548.0f, 174.0f);
    plate (image, header, burgundy, 21);
    engrave (g, "VELL", { header.getX(), 76.0f, header.getWidth(), 58.0f }, 52.0f, 0.45f, brass);
    engrave (g, juce::String::fromUTF8 ("QUORVANE   \xc2\xb7   TRUE-STEREO VOCAL SPACE PROCESSOR"), { header.getX(), 136.0f, header.getWidth(), 24.0f },
             17.0f, 0.22f, champagne.withAlpha (0.85f));
    screw (g, { 142.0f, 112.0f }, 12.0f, 0.3f);
    screw (g, { 1518.0f, 112.0f }, 12.0f, 1.1f);

    // Main plate: meter bays, display window, upper knob row.
    const auto main = span (112.0f, 182.0f, 1548.0f, 709.0f);
    plate (image, main, burgundy, 22);
    groove (g, 339.0f, 194.0f, 687.0f);
    groove (g, 1300.0f, 194.0f, 687.0f);

    window (g, span (174.0f, 216.0f, 287.0f, 674.0f), span (186.0f, 224.0f, 276.0f, 663.0f));
    window (g, span (1366.0f, 216.0f, 1488.0f, 674.0f), span (1378.0f, 224.0f, 1479.0f, 663.0f));
    window (g, span (415.0f, 216.0f, 1230.0f, 385.0f), span (427.0f, 224.0f, 1220.0f, 373.0f));

    meterScale (g, 128.0f, juce::Justification::centredRight);
    meterScale (g, 1494.0f, juce::Justification::centredLeft);
    engrave (g, "INPUT", { 174.0f, 680.0f, 114.0f, 20.0f }, 14.0f, 0.25f, champagne.withAlpha (0.8f));
    engrave (g, "OUTPUT", { 1366.0f, 680.0f, 123.0f, 20.0f }, 14.0f, 0.25f, champagne.withAlpha (0.8f));

    for (float cx : { 450.0f, 605.0f, 760.0f, 915.0f, 1070.0f, 1225.0f })
        knobWell (g, { cx, 525.0f }, 61.0f);

    // Bottom plate: the lower knob row.
    const auto bottom = span (112.0f, 712.0f, 1548.0f, 880.0f);
    plate (image, bottom, burgundy.darker (0.12f), 23);
    for (float cx : { 560.0f, 790.0f, 1020.0f })
        knobWell (g, { cx, 791.0f }, 49.0f);
    screw (g, { 142.0f, 796.0f }, 12.0f, 0.8f);
    screw (g, { 1518.0f, 796.0f }, 12.0f, 0.2f);
    engrave (g, "WET SHAPING", { 180.0f, 770.0f, 260.0f, 22.0f }, 15.0f, 0.3f, champagne.withAlpha (0.7f),
             juce::Justification::centredLeft);
    engrave (g, juce::String::fromUTF8 ("TRUE STEREO  \xc2\xb7  16-LINE SPACE"), { 180.0f, 796.0f, 300.0f, 20.0f }, 12.0f, 0.2f,
             brass.withAlpha (0.8f), juce::Justification::centredLeft);
    engrave (g, "QUORVANE", { 1130.0f, 770.0f, 340.0f, 26.0f }, 22.0f, 0.5f, brass,
             juce::Justification::centredRight);
    engrave (g, juce::String::fromUTF8 ("MODEL VL-1  \xc2\xb7  VOCAL REVERB"), { 1130.0f, 798.0f, 340.0f, 20.0f }, 12.0f, 0.2f,
             champagne.withAlpha (0.7f), juce::Justification::centredRight);
    return image;
}
// The icon is laid out on a 256-unit grid and drawn at that size: the brushed metal, the
// hairline rims and the engraving are pixel-sized details, so they are drawn once at the
// design size and the finished picture is resampled to each icon size.
constexpr int iconGrid = 256;

juce::Image drawIcon (int size)
{
    juce::Image image (juce::Image::ARGB, iconGrid, iconGrid, true);
    juce::Graphics g (image);

    // A square burgundy plate with a soft shadow, inset so the shadow stays inside the picture.
    const auto face = span (14.0f, 12.0f, 241.0f, 239.0f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (face.translated (2.0f, 4.0f).expanded (2.0f), 6.0f);
    plate (image, face, juce::Colour (0xFF521A1F), 31);

    for (const auto corner : { juce::Point<float> (34.0f, 32.0f), juce::Point<float> (221.0f, 32.0f),
                               juce::Point<float> (34.0f, 219.0f), juce::Point<float> (221.0f, 219.0f) })
        screw (g, corner, 9.0f, 0.3f + corner.x * 0.004f);

    engrave (g, "VELL", { face.getX(), 36.0f, face.getWidth(), 48.0f }, 46.0f, 0.3f, brass);

    // One knob well with a brass cap, as on the main plate.
    const juce::Point<float> knob (128.0f, 160.0f);
    knobWell (g, knob, 44.0f);
    const auto cap = juce::Rectangle<float> (88.0f, 88.0f).withCentre (knob);
    g.setGradientFill (juce::ColourGradient (brassLight, cap.getX(), cap.getY(), brassDark, cap.getRight(),
                                             cap.getBottom(), false));
    g.fillEllipse (cap);
    g.setColour (brassDark.darker (0.4f));
    g.drawEllipse (cap, 1.5f);
    const auto pointer = juce::Point<float> (std::cos (-2.3f), std::sin (-2.3f)) * 34.0f;
    g.setColour (juce::Colour (0xFF2A1D10));
    g.drawLine ({ knob + pointer * 0.35f, knob + pointer }, 6.0f);

    return size == iconGrid ? image : image.rescaled (size, size, juce::Graphics::highResamplingQuality);
}
} // namespace

int main (int argc, char** argv)
{
    const bool icon = argc == 4 && juce::String (argv[1]) == "--icon";
    const int iconSize = icon ? juce::String (argv[2]).getIntValue() : 0;
    if (! (argc == 2 || (icon && iconSize >= 16 && iconSize <= 1024)))
    {
        std::cerr << "usage: vell-draw-backplate OUTPUT.png\n"
                     "       vell-draw-backplate --icon SIZE OUTPUT.png   (SIZE 16..1024)\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    const auto image = icon ? drawIcon (iconSize) : drawBackplate();

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[argc - 1]));
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "vell-draw-backplate: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
