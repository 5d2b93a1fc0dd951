/*
 * Draws the two --plot pictures. RenderPlot is fed during the render, one block at a time.
 * addInput and addOutput fold samples into windows of mean-square level, and addOutput also keeps
 * the last fftSize output samples in a ring. A spectrum is computed as soon as a planned column's
 * frame is complete. draw is called at the end: it flushes the half-filled level windows and
 * paints the levels above the spectrogram. plotImpulse separately draws the decay curves it is
 * given with RT60 labels, using reverbTimeText. Both pictures share helpers for the canvas, the dB
 * grid and the curves.
 */
#include "Plots.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace quorvane::render
{

namespace
{
const juce::Colour background { 0xFF121015 };
const juce::Colour grid { 0xFF2C2630 };
const juce::Colour text { 0xFFD8C39A };
const juce::Colour inputColour { 0xFF1CD5C2 };
const juce::Colour outputColour { 0xFFE0AA5C };

void drawAxes (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (grid);
    g.drawRect (area, 1.0f);
}

// Linear time to x: with t 1 s, duration 4 s and an area at x 60 that is 1120 wide, x is 60 + 280
// = 340.
float xFor (double t, double duration, juce::Rectangle<float> area)
{
    return area.getX() + (float) (t / duration) * area.getWidth();
}

// A blank plot of the given size with its title in the top-left corner.
juce::Image titledCanvas (int width, int height, const juce::String& title)
{
    // The title box leaves a 60-pixel margin on each side of the canvas.
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.setColour (text);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText (title, 60, 8, width - 120, 26, juce::Justification::centredLeft);
    return image;
}

// Horizontal lines every stepDb from 0 dB at the top down to floorDb at the bottom, labelled.
void drawDecibelGrid (juce::Graphics& g, juce::Rectangle<float> area, int floorDb, int stepDb, int labelWidth)
{
    g.setFont (12.0f);
    // Draws floorDb and 0 inclusive: floor -72 with step 12 gives seven lines, at 0, -12 and so on
    // down to -72.
    for (int db = 0; db >= floorDb; db -= stepDb)
    {
        // Fraction db / floorDb down the area: -36 of -72 gives 0.5, so the line sits halfway.
        const float y = area.getY() + area.getHeight() * (float) db / (float) floorDb;
        g.setColour (grid);
        g.drawHorizontalLine ((int) y, area.getX(), area.getRight());
        g.setColour (text);
        g.drawText (juce::String (db) + " dB", 0, (int) y - 8, labelWidth, 16, juce::Justification::centredRight);
    }
}

// A curve of dB values spaced secondsPerValue apart, clipped to 0 .. floorDb.
void drawDecibelCurve (juce::Graphics& g, const std::vector<float>& dbs, double secondsPerValue, double duration,
                       juce::Rectangle<float> area, float floorDb, juce::Colour colour, std::size_t step = 1)
{
    juce::Path path;
    // A step above 1 thins the curve by using only every step-th value; index 0 is always used and
    // starts the path.
    for (std::size_t i = 0; i < dbs.size(); i += step)
    {
        const float x = xFor ((double) i * secondsPerValue, duration, area);
        // 0 dB maps to the top and floorDb to the bottom; values above 0 dB or below the floor are
        // clamped to the edge.
        const float y = area.getY() + area.getHeight() * juce::jlimit (0.0f, 1.0f, dbs[i] / floorDb);
        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.5f));
}
} // namespace

// Example: at 48000 Hz, 10 ms is 480 samples. For 60 s (2,880,000 frames), 2,880,000 / 4000 is
// 720, so the window is 720; for 10 s it stays 480. columns is width - 80, which is 1120, one per
// pixel of the spectrum area. frame holds 2 * fftSize values because JUCE's frequency-only
// transform works in place over twice the FFT size.
RenderPlot::RenderPlot (double sampleRate, std::int64_t totalFrames)
    // 10 ms windows, or longer ones for a long render, so that a curve has at most about 4000
    // points: more than the picture has pixels across, and a constant amount of memory.
    : rate (sampleRate), total (totalFrames),
      window (std::max ({ 1, (int) (0.01 * sampleRate), (int) std::ceil ((double) totalFrames / 4000.0) })),
      columns (width - 80), rows (420), recent ((std::size_t) fftSize, 0.0f), frame (2 * (std::size_t) fftSize)
{
    // Number of whole fftSize frames, spaced hop apart, that fit in the output. For 48000 frames:
    // (48000 - 2048) / 512 + 1 is 89 + 1, so 90. A total of at most fftSize plans no columns, and
    // the spectrogram stays blank.
    const auto frames = total > fftSize ? (total - fftSize) / hop + 1 : 0;
    if (frames > 0)
        for (int column = 0; column < columns; ++column)
            columnStarts.push_back ((std::int64_t) ((double) column / columns * (double) frames) * hop);
    columnDb.reserve (columnStarts.size() * (std::size_t) rows);
}

// sum and count carry over between calls, so a window may span several blocks.
void RenderPlot::Levels::add (const float* samples, int n, int windowLength)
{
    for (int i = 0; i < n; ++i)
    {
        sum += (double) samples[i] * samples[i];
        if (++count == windowLength)
            finish();
    }
}

// Mean square is power, hence 10 log10: a full-scale sine's 0.5 gives about -3 dB. The 1e-12
// floors silence at -120 dB rather than minus infinity. With count 0 nothing is pushed, so an
// extra call to finish adds no window.
void RenderPlot::Levels::finish()
{
    if (count > 0)
        db.push_back ((float) (10.0 * std::log10 (sum / (double) count + 1e-12)));
    sum = 0.0;
    count = 0;
}

void RenderPlot::addInput (const float* mono, int count)
{
    // The input gets levels only; the spectrogram shows the output alone.
    input.add (mono, count, window);
}

void RenderPlot::addOutput (const float* mono, int count)
{
    output.add (mono, count, window);
    for (int i = 0; i < count; ++i)
    {
        // After the increment, outputPosition counts every output sample so far and also points
        // one past the newest entry in the ring.
        recent[(std::size_t) (outputPosition % fftSize)] = mono[i];
        ++outputPosition;
        // Checked after every sample, so a frame that ends partway through a block is caught at
        // exactly that sample.
        analyseColumnsEndingHere();
    }
}

// Several columns share a frame when the render is shorter than the picture is wide.
void RenderPlot::analyseColumnsEndingHere()
{
    // A frame is complete when its start plus fftSize equals outputPosition. Because the starts
    // never decrease, the loop finishes columns in order and computes each repeat of a start
    // separately.
    while (nextColumn < columnStarts.size() && columnStarts[nextColumn] + fftSize == outputPosition)
    {
        // Clears all 2 * fftSize values, since the upper half serves the FFT as work space.
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < fftSize; ++i)
            frame[(std::size_t) i] = recent[(std::size_t) ((outputPosition + i) % fftSize)];
        hann.multiplyWithWindowingTable (frame.data(), (size_t) fftSize);
        // The magnitudes land in the first half of frame, bin k at k * rate / fftSize Hz.
        fft.performFrequencyOnlyForwardTransform (frame.data());

        // highHz is capped at half the rate: at 32000 Hz it becomes 16000.
        const double lowHz = 50.0, highHz = std::min (20000.0, 0.5 * rate);
        for (int row = 0; row < rows; ++row)
        {
            // Log spacing with the top row at highHz and the last row at 50 Hz; at 48000 Hz the
            // middle row is near 1 kHz.
            const double hz = lowHz * std::pow (highHz / lowHz, (double) (rows - 1 - row) / (rows - 1));
            // Nearest bin: at 48000 Hz, 1000 Hz gives 42.67, rounded to 43. Clamping keeps away
            // from the DC and Nyquist bins.
            const auto bin = juce::jlimit (1, fftSize / 2 - 1, (int) std::lround (hz / rate * fftSize));
            // A full-scale sine under a Hann window peaks near fftSize / 4, so this scaling puts
            // it near 0 dB; the 1e-9 floor keeps silence finite.
            columnDb.push_back (20.0f * std::log10 (frame[(std::size_t) bin] / (fftSize / 4.0f) + 1e-9f));
        }
        ++nextColumn;
    }
}

juce::Image RenderPlot::draw (const juce::String& title)
{
    // Flushes the last, half-filled level windows; draw belongs after the final addInput and
    // addOutput.
    input.finish();
    output.finish();
    auto image = titledCanvas (width, height, title);
    juce::Graphics g (image);

    // The max keeps an empty render from dividing by zero.
    const double duration = std::max ((double) total, 1.0) / rate;
    const juce::Rectangle<float> levels (60.0f, 44.0f, width - 80.0f, 250.0f);
    const juce::Rectangle<float> spectrum (60.0f, 340.0f, width - 80.0f, 420.0f);

    // Levels in dB over time, 10 ms windows, -72..0 dBFS.
    drawAxes (g, levels);
    drawDecibelGrid (g, levels, -72, 12, 55);
    // Seconds per level value: 480 / 48000 is 0.01.
    drawDecibelCurve (g, input.db, window / rate, duration, levels, -72.0f, inputColour);
    drawDecibelCurve (g, output.db, window / rate, duration, levels, -72.0f, outputColour);
    g.setColour (inputColour);
    g.drawText ("input", (int) levels.getRight() - 160, (int) levels.getY() + 6, 70, 16, juce::Justification::centredRight);
    g.setColour (outputColour);
    g.drawText ("output", (int) levels.getRight() - 80, (int) levels.getY() + 6, 70, 16, juce::Justification::centredRight);

    // Spectrogram of the output: 2048-point FFT, hop 512, log frequency 50 Hz .. 20 kHz.
    g.setColour (text);
    g.drawText ("output spectrogram", (int) spectrum.getX(), (int) spectrum.getY() - 22, 300, 18,
                juce::Justification::centredLeft);
    const double lowHz = 50.0, highHz = std::min (20000.0, 0.5 * rate);
    // Only analysed columns are painted; anything past nextColumn stays background.
    for (std::size_t column = 0; column < nextColumn; ++column)
        for (int row = 0; row < rows; ++row)
        {
            const float db = columnDb[column * (std::size_t) rows + (std::size_t) row];
            // Maps -96 dB to 0 and -12 dB to 1; -54 dB gives 0.5.
            const float level = juce::jlimit (0.0f, 1.0f, (db + 96.0f) / 84.0f);
            // Two stages: level 0 to 0.5 blends the first colour into the second, and 0.5 to 1
            // blends that into outputColour.
            const auto colour = juce::Colour (0xFF0B0D0C).interpolatedWith (juce::Colour (0xFF6B2635), juce::jmin (1.0f, level * 2.0f))
                                    .interpolatedWith (outputColour, juce::jmax (0.0f, level * 2.0f - 1.0f));
            image.setPixelAt ((int) spectrum.getX() + (int) column, (int) spectrum.getY() + row, colour);
        }
    drawAxes (g, spectrum);
    g.setColour (text);
    for (double hz : { 100.0, 1000.0, 10000.0 })
    {
        // Uses the same log mapping as the rows: at 48000 Hz, 1000 Hz gives ln 20 / ln 400 = 0.5,
        // so its label sits midway.
        const float y = spectrum.getY() + (float) (rows - 1) * (1.0f - (float) (std::log (hz / lowHz) / std::log (highHz / lowHz)));
        g.drawText (hz >= 1000.0 ? juce::String (hz / 1000.0, 0) + " kHz" : juce::String ((int) hz) + " Hz", 0, (int) y - 8, 55,
                    16, juce::Justification::centredRight);
    }
    // A label every second, or at a round step that keeps about twenty across a long render.
    int step = 1;
    // Takes the first step that gives at most 24 labels: a 100 s render gives 100 / 5 = 20, so one
    // label every 5 s.
    for (int candidate : { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200 })
        if (duration / candidate <= 24.0)
        {
            step = candidate;
            break;
        }
    // Beyond 7200 s * 24, the step is simply duration / 24, rounded up.
    if (duration / step > 24.0)
        step = (int) std::ceil (duration / 24.0);
    // With steps of a minute or more, labels switch to whole minutes.
    for (int s = 0; s <= (int) duration; s += step)
        g.drawText (step >= 60 ? juce::String (s / 60) + " min" : juce::String (s) + " s", (int) xFor (s, duration, spectrum) - 25,
                    height - 34, 50, 16, juce::Justification::centred);
    return image;
}

juce::String reverbTimeText (double rt60)
{
    // Below 5 ms it would print as 0.00 s, which is no measurement either.
    return rt60 >= 0.005 ? juce::String (rt60, 2) + " s" : juce::String ("-");
}

// The time axis spans the longest decay curve, and at least 0.1 s.
juce::Image plotImpulse (const std::vector<analysis::BandDecay>& decays, double rate, const juce::String& title)
{
    constexpr int width = 1200, height = 700;
    auto image = titledCanvas (width, height, title);
    juce::Graphics g (image);

    const juce::Rectangle<float> area (70.0f, 50.0f, 820.0f, 590.0f);
    double duration = 0.0;
    for (const auto& d : decays)
        duration = std::max (duration, (double) d.decayCurveDb.size() / rate);
    duration = std::max (duration, 0.1);

    drawDecibelGrid (g, area, -80, 10, 64);
    // One gridline and label per whole second, whatever the duration.
    for (int s = 0; s <= (int) duration; ++s)
    {
        const float x = xFor (s, duration, area);
        g.setColour (grid);
        g.drawVerticalLine ((int) x, area.getY(), area.getBottom());
        g.setColour (text);
        g.drawText (juce::String (s) + " s", (int) x - 20, (int) area.getBottom() + 6, 40, 16, juce::Justification::centred);
    }
    drawAxes (g, area);

    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.setColour (text);
    g.drawText ("energy decay per octave band", 920, 50, 260, 20, juce::Justification::centredLeft);
    for (std::size_t b = 0; b < decays.size(); ++b)
    {
        const auto& d = decays[b];
        // Hues are spread over 0 to 0.8 of the wheel, so the last band does not wrap round to the
        // first band's hue.
        const auto colour = juce::Colour::fromHSV ((float) b / (float) decays.size() * 0.8f, 0.55f, 0.95f, 1.0f);
        // Thins each curve to about 2000 points: 96000 values give a step of 48.
        drawDecibelCurve (g, d.decayCurveDb, 1.0 / rate, duration, area, -80.0f, colour,
                          std::max<std::size_t> (1, d.decayCurveDb.size() / 2000));
        g.setColour (colour);

        const auto label = (d.centreHz >= 1000.0 ? juce::String (d.centreHz / 1000.0, 0) + " kHz" : juce::String ((int) d.centreHz) + " Hz")
                           + "   RT60 " + reverbTimeText (d.rt60);
        // Legend rows are 28 pixels apart, in band order.
        g.fillRect (920, 90 + (int) b * 28, 18, 4);
        g.setFont (14.0f);
        g.drawText (label, 946, 80 + (int) b * 28, 240, 22, juce::Justification::centredLeft);
    }
    return image;
}

} // namespace quorvane::render
