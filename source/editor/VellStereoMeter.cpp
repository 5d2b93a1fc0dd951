/*
 * A level meter that polls one row of the processor's meter levels (input or output) every 33 ms.
 * Each tick decays the shown left and right peaks and converts them to lit segment counts, and it
 * repaints only when a count changes. paint() draws the two channels side by side, bottom up.
 */
#include "VellStereoMeter.h"

#include "Palette.h"
#include "../processor/PluginProcessor.h"

#include <cmath>

VellStereoMeter::VellStereoMeter (QuorvaneVocalVerbProcessor& p, bool input)
    : processor (p), showsInput (input)
{
    // The meter ignores clicks, so they pass through to whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
    startTimer (tickMilliseconds);
}

void VellStereoMeter::setTicking (bool shouldTick)
{
    // The running check keeps startTimer from restarting an already ticking timer's countdown.
    if (! shouldTick)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (tickMilliseconds);
}

VellStereoMeter::~VellStereoMeter() = default;

int VellStereoMeter::litSegments (float level) noexcept
{
    // jmax keeps a NaN level as NaN, which lights nothing.
    const float v = juce::jmax (level, 0.00001f);
    // A level of 0.5 gives -6.02 dB, then d = 53.98 and 26.99, which rounds to 27 segments; the
    // floor of 0.00001 clamps to -60 dB and lights none.
    const float d = v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -60.0f) + 60.0f : 0.0f;
    return juce::roundToInt (d / 60.0f * (float) numSegments); // halves to even
}

void VellStereoMeter::timerCallback()
{
    const int row = showsInput ? 0 : 1;
    // A new peak shows at once; otherwise the shown value falls by the factor each tick.
    displayedLeft = juce::jmax (displayedLeft * fallPerTick, processor.getMeterLevel (row, 0));
    displayedRight = juce::jmax (displayedRight * fallPerTick, processor.getMeterLevel (row, 1));

    // The picture depends only on the lit counts: repaint when one of them changes.
    const int left = litSegments (displayedLeft);
    const int right = litSegments (displayedRight);
    if (left != paintedLit[0] || right != paintedLit[1])
    {
        paintedLit[0] = left;
        paintedLit[1] = right;
        repaint();
    }
}

void VellStereoMeter::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    const float px = 0.1f * W;
    const float py = 0.04f * H;
    const float aw = juce::jmax (0.0f, W - 2.0f * px);
    const float ah = juce::jmax (0.0f, H - 2.0f * py);
    const float yb = py + ah;

    const float cw = 0.5f * aw;
    const float bw = juce::jmax (0.0f, cw - 6.0f);
    const float sh = (ah - 58.0f) / (float) numSegments; // 30 segments, 29 gaps of 2 px
    const float sp = sh + 2.0f;

    const auto base = showsInput ? juce::Colour (0xFF1CD5C2) : quorvane::palette::amber;
    const juce::Colour hot (0xFFEB4522);

    const float levels[2] = { displayedLeft, displayedRight };
    for (int channel = 0; channel < 2; ++channel)
    {
        const float barX = px + (float) channel * cw + 3.0f;
        const int lit = litSegments (levels[channel]);
        for (int i = 0; i < numSegments; ++i)
        {
            // The top four segments always use the hot colour, lit or not.
            const auto colour = i >= 26 ? hot : base;
            g.setColour (i < lit ? colour : colour.withAlpha ((juce::uint8) 0x14));
            // Segment i's top edge sits (i + 1) steps above the bottom, so segment 0 is lowest.
            g.fillRoundedRectangle (barX, yb - (float) (i + 1) * sp, bw, sh, 1.0f);
        }
    }
}
