// The look and feel's geometry and the meter's segment rules.

#include "EditorTestUtils.h"
#include "editor/Palette.h"

#include <cmath>
#include <limits>

using namespace quorvane::test;

namespace
{
// Checks the editor's drawing rules through the look and feel's static geometry functions and the
// stereo meter. The geometry tests call those functions with fixed sizes and compare the
// rectangles, angles, points and gradient stops they return. The meter tests build a real
// processor, feed it blocks through processBlock, tick the meter with timerCallback and then read
// the displayed levels or paint into an image and compare pixels. The meter reads nothing new
// until it is ticked, so each processBlock is followed by a tick before anything is checked.
constexpr float pi = juce::MathConstants<float>::pi;
// In radians; it only absorbs float rounding in atan2 of a path's bounds.
constexpr float angleTolerance = 1e-4f;

// The direction of the pointer, clockwise from 12 o'clock, in [0, 2 pi).
float pointerAngle (float position)
{
    // Takes the centre of the pointer's bounds as its tip direction; atan2(x, -y) counts clockwise
    // from 12 o'clock because screen y grows downward. For example, a pointer straight up has x 0
    // and y negative, which gives atan2(0, +) = 0.
    const auto k = VellLookAndFeel::knobGeometry (0, 0, 130, 130);
    const auto tip = VellLookAndFeel::pointerPath (k, position, 1.2f * pi, 2.8f * pi).getBounds().getCentre() - k.centre;
    float angle = std::atan2 (tip.x, -tip.y);
    return angle < 0.0f ? angle + 2.0f * pi : angle;
}
} // namespace

TEST (LookAndFeel, KnobLayoutPutsASquareKnobOverA22PixelValueBox)
{
    // A 130 x 172 area with an 88-wide box gives a 130-square knob and a 22-high box at y 172 - 22
    // = 150, centred at x (130 - 88) / 2 = 21; an 80-wide area gives x (80 - 88) / 2 = -4.
    auto upper = VellLookAndFeel::sliderLayout (130, 172, 88);
    EXPECT_EQ (upper.sliderBounds, juce::Rectangle<int> (0, 0, 130, 130));
    EXPECT_EQ (upper.textBoxBounds, juce::Rectangle<int> (21, 150, 88, 22));

    auto narrow = VellLookAndFeel::sliderLayout (80, 172, 88);
    EXPECT_EQ (narrow.textBoxBounds, juce::Rectangle<int> (-4, 150, 88, 22)); // overhangs by 4 each side
    EXPECT_EQ (narrow.sliderBounds, juce::Rectangle<int> (0, 0, 80, 80));

    const auto k = VellLookAndFeel::knobGeometry (0, 0, 130, 130);
    // The body is inset by 4 on each side, so 130 - 8 = 122 and the radius is 61; an 8-wide area
    // leaves a body 0 wide and a radius of 0.
    EXPECT_EQ (k.body, juce::Rectangle<float> (4.0f, 4.0f, 122.0f, 122.0f));
    EXPECT_EQ (k.radius, 61.0f);
    EXPECT_EQ (VellLookAndFeel::knobGeometry (0, 0, 8, 30).radius, 0.0f);
}

TEST (LookAndFeel, PointerSweeps288DegreesClockwise)
{
    // The sweep runs from 1.2 pi to 2.8 pi, which is 288 degrees; 2.8 pi wraps to 0.8 pi. The
    // midpoint is 2 pi, so the value may land just below 2 pi or just above 0, and remainder folds
    // both cases to near 0.
    EXPECT_NEAR (pointerAngle (0.0f), 1.2f * pi, angleTolerance);  // 216 degrees
    EXPECT_NEAR (std::remainder (pointerAngle (0.5f), 2.0f * pi), 0.0f, angleTolerance); // straight up
    EXPECT_NEAR (pointerAngle (1.0f), 0.8f * pi, angleTolerance);  // 144 degrees

    // It runs from 0.20 R to 0.72 R out from the centre.
    const auto k = VellLookAndFeel::knobGeometry (0, 0, 130, 130);
    const auto up = VellLookAndFeel::pointerPath (k, 0.5f, 1.2f * pi, 2.8f * pi).getBounds();
    // At position 0.5 the pointer is vertical, so the top and bottom of its bounds sit at 0.72 R
    // and 0.20 R above the centre: with R 61, that is 43.92 and 12.2.
    EXPECT_NEAR (up.getY(), k.centre.y - 0.72f * k.radius, 1e-3f);
    EXPECT_NEAR (up.getBottom(), k.centre.y - 0.20f * k.radius, 1e-3f);
}

TEST (LookAndFeel, SelectorArrowAndButtonFace)
{
    const auto arrow = VellLookAndFeel::comboArrow (120, 30);
    // In a 120 x 30 box the arrow spans x 98 to 110, which is 22 to 10 from the right edge, with
    // its apex at x 104 and 0.62 of the height.
    EXPECT_EQ (arrow[0], juce::Point<float> (98.0f, 0.42f * 30.0f));
    EXPECT_EQ (arrow[1], juce::Point<float> (110.0f, 0.42f * 30.0f));
    EXPECT_EQ (arrow[2], juce::Point<float> (104.0f, 0.62f * 30.0f));

    // A 96-high face gets a corner of 7; a 16-high face gets 0.18 x 16 = 2.88.
    EXPECT_EQ (VellLookAndFeel::buttonCornerSize ({ 2.0f, 2.0f, 96.0f, 96.0f }), 7.0f);
    EXPECT_FLOAT_EQ (VellLookAndFeel::buttonCornerSize ({ 2.0f, 2.0f, 96.0f, 16.0f }), 2.88f);

    const juce::Rectangle<float> face (2.0f, 2.0f, 96.0f, 26.0f);
    const auto onHover = VellLookAndFeel::buttonGradient (face, true, true);
    ASSERT_EQ (onHover.getNumColours(), 3);
    EXPECT_EQ (onHover.getColour (0).getARGB(), 0xFFE2B16Au);
    EXPECT_EQ (onHover.getColour (1).getARGB(), 0xFFEB9215u);
    EXPECT_EQ (onHover.getColour (2).getARGB(), 0xFF7E4507u);
    EXPECT_EQ (VellLookAndFeel::buttonGradient (face, true, false).getNumColours(), 2);
    EXPECT_EQ (VellLookAndFeel::buttonGradient (face, false, false).getColour (0).getARGB(), 0xFF481E28u);
}

TEST (StereoMeter, LitSegmentsFollowTheLevelInTwoDecibelSteps)
{
    // The meter covers 60 dB in 30 segments, 2 dB each, and the count is not capped at 30. Level
    // 2.0 (+6 dB) gives (66 / 60) x 30 = 33, and 0.5 (-6.02 dB) gives 26.99, which rounds to 27.
    // Zero, negative and NaN levels light nothing.
    const std::pair<float, int> cases[] = {
        { 1.0f, 30 }, { 2.0f, 33 }, { 0.5f, 27 }, { 0.1f, 20 }, { 0.001f, 0 }, { 0.0f, 0 }, { -1.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
    };
    for (const auto& [level, lit] : cases)
        EXPECT_EQ (VellStereoMeter::litSegments (level), lit) << level;

    // Exact halves round to the even count: find levels whose segment value is n + 0.5.
    const auto halfway = [] (float target)
    {
        // The search starts at the level whose decibels equal 2 x target - 60 and steps up one
        // float at a time, for at most 4096 steps, until the meter's own formula gives exactly
        // target. It returns NaN if no such level exists.
        float v = std::pow (10.0f, (target * 2.0f - 60.0f) / 20.0f);
        for (int i = 0; i < 4096; ++i, v = std::nextafter (v, 2.0f))
            if ((std::max (20.0f * std::log10 (v), -60.0f) + 60.0f) / 60.0f * 30.0f == target)
                return v;
        return std::numeric_limits<float>::quiet_NaN();
    };
    const float at26 = halfway (26.5f);
    const float at27 = halfway (27.5f);
    ASSERT_FALSE (std::isnan (at26));
    ASSERT_FALSE (std::isnan (at27));
    // 26.5 goes down and 27.5 goes up, which is rounding half to even.
    EXPECT_EQ (VellStereoMeter::litSegments (at26), 26);
    EXPECT_EQ (VellStereoMeter::litSegments (at27), 28);
}

TEST (StereoMeter, RisesAtOnceAndFallsByPointEightyFourPerTick)
{
    ScopedTemporaryHome home;
    QuorvaneVocalVerbProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    VellStereoMeter meter (processor, true);
    EXPECT_EQ (meter.getDisplayedLeft(), 0.0f);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 5, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    meter.timerCallback();
    // A single impulse of 1.0 at sample 5 on the left shows in full after one tick: the meter
    // rises at once, and the right channel stays at 0.
    EXPECT_EQ (meter.getDisplayedLeft(), 1.0f);
    EXPECT_EQ (meter.getDisplayedRight(), 0.0f);

    processor.prepareToPlay (48000.0, 64); // published levels back to 0
    for (int tick = 0; tick < 10; ++tick)
        meter.timerCallback();
    // Each tick multiplies the displayed level by 0.84, so 0.84^10 ≈ 0.175. That is about -15.1
    // dB, or 22.4 segments, which gives 22.
    EXPECT_NEAR (meter.getDisplayedLeft(), std::pow (0.84f, 10.0f), 1e-6f);
    EXPECT_EQ (VellStereoMeter::litSegments (meter.getDisplayedLeft()), 22);
    bool clicks = true, childClicks = true;
    // The meter lets every click pass through, both for itself and for its children.
    meter.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
}

TEST (StereoMeter, PaintsTwoLaddersOfThirtySegmentsInTheirColours)
{
    ScopedTemporaryHome home;
    QuorvaneVocalVerbProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    VellStereoMeter input (processor, true);
    VellStereoMeter output (processor, false);

    const auto paint = [] (VellStereoMeter& meter)
    {
        meter.setSize (112, 455);
        juce::Image image (juce::Image::ARGB, 112, 455, true);
        juce::Graphics g (image);
        meter.paint (g);
        return image;
    };
    // A colour as a pixel of a transparent image stores it, to compare drawn pixels exactly.
    const auto stored = [] (juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, 1, 1, true);
        juce::Graphics (image).fillAll (colour);
        return image.getPixelAt (0, 0);
    };

    // At 112 x 455: bars at x 14.2 and 59.0, 38.8 wide; segment i is 12.02 high with its top
    // at 422.78 - 14.02 i, so segment 0 ends at 434.8 and segment 29 starts at 16.2.
    const float barX[2] = { 14.2f, 59.0f };
    // Segment 0 spans 422.78 to 434.8 (height 12.02). The 14.02 pitch leaves a 2-pixel gap between
    // segments.
    const auto segmentTop = [] (int i) { return 422.78f - 14.02f * (float) i; };
    const juce::Colour teal (0xFF1CD5C2), hot (0xFFEB4522);

    const auto check = [&] (VellStereoMeter& meter, juce::Colour base, const int (&lit)[2], const char* what)
    {
        SCOPED_TRACE (what);
        const auto image = paint (meter);
        for (int channel = 0; channel < 2; ++channel)
        {
            const int middle = (int) (barX[channel] + 19.4f);
            EXPECT_EQ (image.getPixelAt ((int) barX[channel] - 1, 200).getAlpha(), 0); // beside the bar
            EXPECT_EQ (image.getPixelAt ((int) std::ceil (barX[channel] + 38.8f), 200).getAlpha(), 0);
            EXPECT_EQ (image.getPixelAt (middle, 15).getAlpha(), 0);  // above segment 29
            EXPECT_EQ (image.getPixelAt (middle, 435).getAlpha(), 0); // below segment 0
            for (int i = 0; i < 30; ++i)
            {
                // The top four segments (26 to 29) always use the hot colour. Lit segments are
                // drawn in full colour; unlit ones use the same colour at alpha 0x14.
                const auto colour = i >= 26 ? hot : base;
                const auto expected = stored (i < lit[channel] ? colour : colour.withAlpha ((juce::uint8) 0x14));
                EXPECT_EQ (image.getPixelAt (middle, (int) (segmentTop (i) + 6.0f)), expected)
                    << "channel " << channel << ", segment " << i;
                EXPECT_EQ (image.getPixelAt ((int) barX[channel] + 1, (int) segmentTop (i) + 1), expected)
                    << "channel " << channel << ", segment " << i << " inner corner";
                // floor(top - 2) + 1 falls inside the 2-pixel gap above segment i.
                EXPECT_EQ (image.getPixelAt (middle, (int) std::floor (segmentTop (i) - 2.0f) + 1).getAlpha(), 0)
                    << "gap above segment " << i;
            }
        }
    };

    // Before the first tick nothing is lit.
    check (input, teal, { 0, 0 }, "input before the first tick");
    check (output, quorvane::palette::amber, { 0, 0 }, "output before the first tick");

    // Peaks of 0.5 left (27 segments, into the red) and 0.1 right (20) at the input, and
    // whatever the reverb makes of them at the output.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Twenty identical blocks let the reverb build up at the output. The input peaks stay at 0.5
    // and 0.1 whatever the count.
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        buffer.setSample (0, 5, 0.5f);
        buffer.setSample (1, 5, 0.1f);
        processor.processBlock (buffer, midi);
    }
    input.timerCallback();
    output.timerCallback();
    ASSERT_EQ (VellStereoMeter::litSegments (input.getDisplayedLeft()), 27);
    ASSERT_EQ (VellStereoMeter::litSegments (input.getDisplayedRight()), 20);
    check (input, teal, { 27, 20 }, "input");
    const int outputLit[2] = { VellStereoMeter::litSegments (output.getDisplayedLeft()),
                               VellStereoMeter::litSegments (output.getDisplayedRight()) };
    // The output's exact count depends on the reverb, so the test only requires that something is
    // lit on the left, and then checks the painting against the counts it reads.
    ASSERT_GT (outputLit[0], 0);
    check (output, quorvane::palette::amber, outputLit, "output");
}
