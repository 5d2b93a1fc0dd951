#include "PluginEditor.h"

#include "../processor/FactoryPrograms.h"
#include "Palette.h"
#include "PredelayNoteMenu.h"
#include "../processor/PluginProcessor.h"

#include <VellAssets.h>

using namespace quorvane;

namespace
{
// A bold font of the given height in points.
juce::Font boldFont (float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::FontOptions (height).withStyle ("Bold");
#else
    return juce::Font (height, juce::Font::bold);
#endif
}

// What a knob shows on the panel besides its value: the parameter it turns, caption, tooltip.
struct KnobFace
{
    const char* parameterId;
    const char* caption;
    const char* tooltip;
};

const std::array<KnobFace, numFloatParameters> knobFaces {{
    { ids::decay, "DECAY", "Length of the vocal reverb tail." },
    { ids::predelay, "PRE DELAY", "Time before the vocal space begins." },
    { ids::tone, "TONE", "Balances warmth and air in the reverb." },
    { ids::focus, "VOCAL FOCUS", "Keeps the vocal clear and forward in the wet field." },
    { ids::lowcut, "LOW CUT", "Removes low frequencies from the reverb." },
    { ids::mudfreq, "MUD FREQ", "Selects the frequency of the low-mid mud control." },
    { ids::mudgain, "MUD CUT", "Cuts low-mid buildup in the reverb." },
    { ids::highcut, "HIGH CUT", "Softens the high-frequency edge of the reverb." },
    { ids::mix, "MIX", "Dry and wet signal balance; defaults to 100% wet for aux use." },
}};

// The pre-delay's knob, which also offers note values at the host's tempo.
std::size_t predelayKnobIndex()
{
    for (std::size_t i = 0; i < knobFaces.size(); ++i)
        if (juce::String (knobFaces[i].parameterId) == ids::predelay)
            return i;
    jassertfalse;
    return 0;
}

// The knobs in knobFaces' order: the main plate's row first, then the bottom plate's.
// Centres of the upper knob row, in design units.
constexpr std::array<float, 6> upperRowCentres { 450.0f, 605.0f, 760.0f, 915.0f, 1070.0f, 1225.0f };
constexpr int numUpperKnobs = (int) upperRowCentres.size();
constexpr int numLowerKnobs = numFloatParameters - numUpperKnobs;

// Lower knob row: caption and knob rectangles, in design units.
const std::array<juce::Rectangle<int>, numLowerKnobs> lowerCaptions { { { 495, 710, 130, 24 }, { 725, 710, 130, 24 }, { 955, 710, 130, 24 } } };
const std::array<juce::Rectangle<int>, numLowerKnobs> lowerKnobs { { { 507, 738, 106, 130 }, { 737, 738, 106, 130 }, { 967, 738, 106, 130 } } };

// A selector item as the display window prints it.
juce::String displayName (const char* name)
{
    return juce::String (name).toUpperCase();
}
} // namespace

VellKnob::VellKnob()
{
    setWantsKeyboardFocus (true);
}

bool VellKnob::keyPressed (const juce::KeyPress& key)
{
    if ((key == juce::KeyPress::homeKey || key == juce::KeyPress::endKey) && ! key.getModifiers().isAnyModifierKeyDown())
    {
        setValue (key == juce::KeyPress::homeKey ? getMinimum() : getMaximum(), juce::sendNotificationSync);
        return true;
    }

    const auto step = [&key]
    {
        if (key == juce::KeyPress::upKey || key == juce::KeyPress::rightKey) return arrowStep;
        if (key == juce::KeyPress::downKey || key == juce::KeyPress::leftKey) return -arrowStep;
        if (key == juce::KeyPress::pageUpKey) return pageStep;
        if (key == juce::KeyPress::pageDownKey) return -pageStep;
        return 0.0;
    }();
    if (step == 0.0 || key.getModifiers().isAnyModifierKeyDown())
        return juce::Slider::keyPressed (key);

    // The value snaps to the parameter's steps; where a step of travel is smaller than that,
    // go on until the value moves, so that no press is lost.
    const double start = getValue();
    double proportion = valueToProportionOfLength (start);
    for (int i = 0; i < 100 && getValue() == start; ++i)
    {
        proportion = juce::jlimit (0.0, 1.0, proportion + step);
        setValue (proportionOfLengthToValue (proportion), juce::sendNotificationSync);
        if (proportion <= 0.0 || proportion >= 1.0)
            break;
    }
    return true;
}

void VellKnob::mouseDown (const juce::MouseEvent& e)
{
    menuClick = e.mods.isPopupMenu() && onMenuClick != nullptr;
    if (menuClick)
    {
        onMenuClick();
        return;
    }
    lastDragPosition = scaledDragPosition = e.position;
    juce::Slider::mouseDown (e);
}

void VellKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (menuClick)
        return;
    const auto moved = e.position - lastDragPosition;
    lastDragPosition = e.position;
    scaledDragPosition += e.mods.isShiftDown() ? moved * fineDragRatio : moved;
    juce::Slider::mouseDrag (e.withNewPosition (scaledDragPosition));
}

void VellKnob::mouseUp (const juce::MouseEvent& e)
{
    if (! menuClick)
        juce::Slider::mouseUp (e);
    menuClick = false;
}

void VellKnob::focusGained (FocusChangeType)
{
    repaint();
}

void VellKnob::focusLost (FocusChangeType)
{
    repaint();
}

QuorvaneVocalVerbEditor::QuorvaneVocalVerbEditor (QuorvaneVocalVerbProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      rememberedSize (p.apvts.state, p.getStateLock(), { defaultWidth, defaultHeight },
                      { minimumWidth, minimumHeight }, { designWidth, designHeight }),
      backplate (juce::ImageFileFormat::loadFrom (VellAssets::VellBackplate_Bordeaux_v1_png,
                                                  (size_t) VellAssets::VellBackplate_Bordeaux_v1_pngSize)),
      inputMeter (p, true),
      outputMeter (p, false)
{
    setLookAndFeel (&lookAndFeel);
    createTooltipWindow();
    addMouseListener (&pointerWatch, true);
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, designWidth, designHeight);
    getConstrainer()->setFixedAspectRatio ((double) ((float) designWidth / (float) designHeight));

    const auto size = rememberedSize.restoreSize();
    setSize (size.width, size.height);

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);

    for (std::size_t i = 0; i < knobFaces.size(); ++i)
        configureKnob ((int) i, knobFaces[i].parameterId, knobFaces[i].caption, knobFaces[i].tooltip);
    knobs[predelayKnobIndex()].onMenuClick = [this] { showPredelayNotes(); };

    // Items in parameter order, so that item k + 1 is choice k.
    for (std::size_t i = 0; i < algorithmNames.size(); ++i)
        typeBox.addItem (displayName (algorithmNames[i]), (int) i + 1);
    for (std::size_t i = 0; i < macroStepNames.size(); ++i)
        macroBox.addItem (displayName (macroStepNames[i]), (int) i + 1);
    for (int i = 0; i < (int) factoryPrograms.size(); ++i)
        programBox.addItem (factoryPrograms[(std::size_t) i].name, i + 1);

    const juce::String numPrograms (factoryPrograms.size());
    const std::pair<juce::ComboBox*, juce::String> selectors[] = {
        { &programBox, "Browse the " + numPrograms + " vocal factory programs." },
        { &typeBox, "Select the vocal reverb algorithm." },
        { &macroBox, "Select the size and intensity macro." },
    };
    for (const auto& [box, tip] : selectors)
    {
        box->setJustificationType (juce::Justification::centredLeft);
        box->setTooltip (tip);
        addAndMakeVisible (*box);
    }
    programBox.setTextWhenNothingSelected ("FACTORY PROGRAMS");

    typeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (p.apvts, ids::type, typeBox);
    macroAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (p.apvts, ids::macro, macroBox);

    programBox.onChange = [this]
    {
        const int id = programBox.getSelectedId();
        if (id >= 1)
            applyFactoryPreset (id - 1);
    };
    typeBox.onChange = [this] { clearProgramSelection(); };
    macroBox.onChange = [this] { clearProgramSelection(); };

    headerLabel.setText ("VELL PROGRAM LIBRARY  /  " + juce::String (numAlgorithms) + " ALGORITHMS  /  " + numPrograms + " PROGRAMS",
                         juce::dontSendNotification);
    headerLabel.setColour (juce::Label::textColourId, palette::brass);
    headerLabel.setFont (boldFont (14.0f));
    headerLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (headerLabel);

    displayLabel.setColour (juce::Label::textColourId, palette::champagne);
    displayLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (displayLabel);

    updateTimers();
}

void QuorvaneVocalVerbEditor::updateTimers()
{
    // A hidden or minimised window shows nothing, so its timers would only cost the host's
    // CPU: they stop, and start again once the window shows (see paint). The three start
    // together with one period, so that the timer thread finds them due at the same moments
    // and one wake-up of the message thread serves all three.
    const bool showing = isShowing();
    if (! showing)
    {
        stopTimer();
        inputMeter.setTicking (false);
        outputMeter.setTicking (false);
    }
    else if (! isTimerRunning())
    {
        ticksUntilLook = 0;
        inputMeter.setTicking (false);
        outputMeter.setTicking (false);
        startTimer (tickMilliseconds);
        inputMeter.setTicking (true);
        outputMeter.setTicking (true);
    }
    updateTooltipWindow (showing);
    wasShowing = showing;
}

void QuorvaneVocalVerbEditor::updateTooltipWindow (bool showing)
{
    // The tooltip window asks the display where the pointer is about eight times a second,
    // wherever the pointer is: it lives only while the window shows and the pointer is over
    // the editor, and comes back with the pointer. The one made with the editor stays until
    // the editor first shows: an editor not yet in a window keeps its tooltips.
    const bool wanted = showing && isPointerOver();
    if (wanted && tooltipWindow == nullptr)
        createTooltipWindow();
    else if (! wanted && (showing || wasShowing))
        tooltipWindow.reset();
}

namespace
{
// The framework's tooltip window listens to every mouse event on the desktop, and while anyone
// does the desktop asks the display where the pointer is ten times a second. The window needs
// those events only to dismiss a tip that shows (a click or a wheel turn anywhere), so it
// listens only while one shows; finding the component under the pointer is its own timer's
// work, which goes on.
class TipWindow : public juce::TooltipWindow
{
public:
    TipWindow (juce::Component* parent, int millisecondsBeforeTip)
        : juce::TooltipWindow (parent, millisecondsBeforeTip)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
    }

    void visibilityChanged() override
    {
        juce::TooltipWindow::visibilityChanged();
        auto& desktop = juce::Desktop::getInstance();
        desktop.removeGlobalMouseListener (this);
        if (isVisible())
            desktop.addGlobalMouseListener (this);
    }
};
} // namespace

bool QuorvaneVocalVerbEditor::isPointerOver() const
{
    // The component the framework last found under the pointer (on an exit, already the one
    // the pointer went to).
    const auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    return under != nullptr && (under == this || isParentOf (under));
}

void QuorvaneVocalVerbEditor::createTooltipWindow()
{
    tooltipWindow = std::make_unique<TipWindow> (this, 650);
    // The tip is drawn with rounded corners, which an opaque window would leave unpainted.
    tooltipWindow->setOpaque (false);
}

void QuorvaneVocalVerbEditor::visibilityChanged()
{
    updateTimers();
}

void QuorvaneVocalVerbEditor::parentHierarchyChanged()
{
    updateTimers();
}

QuorvaneVocalVerbEditor::~QuorvaneVocalVerbEditor()
{
    removeMouseListener (&pointerWatch);
    setLookAndFeel (nullptr);
}

void QuorvaneVocalVerbEditor::configureKnob (int index, const char* parameterId, const char* caption, const char* tooltip)
{
    auto& knob = knobs[(std::size_t) index];
    auto& label = knobLabels[(std::size_t) index];
    const bool upper = index < numUpperKnobs;

    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, upper ? 88 : 80, 22);
    knob.setColour (juce::Slider::textBoxTextColourId, palette::amber);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, palette::dark.withAlpha ((juce::uint8) 0xF0));
    knob.setColour (juce::Slider::textBoxOutlineColourId, palette::brass.withAlpha ((juce::uint8) 0x8C));
    // Set on the knob itself: its value box is built before the knob joins the panel, so the
    // panel's look and feel is not there yet to give it.
    knob.setColour (juce::Slider::textBoxHighlightColourId, palette::brass.withAlpha ((juce::uint8) 0x80));
    knob.setTooltip (tooltip);
    knob.onValueChange = [this] { clearProgramSelection(); };
    knob.setPopupDisplayEnabled (true, true, this, 2000);

    if (auto* parameter = processorRef.apvts.getParameter (parameterId))
        knob.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));

    addAndMakeVisible (knob);
    knobAttachments[(std::size_t) index] =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.apvts, parameterId, knob);

    label.setText (caption, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, palette::champagne);
    label.setFont (boldFont (upper ? 15.0f : 14.0f));
    label.setJustificationType (juce::Justification::centred);
    label.setTooltip (tooltip);
    addAndMakeVisible (label);
}

void QuorvaneVocalVerbEditor::clearProgramSelection()
{
    if (! applyingPreset)
        programBox.setSelectedId (0, juce::dontSendNotification);
}

void QuorvaneVocalVerbEditor::showPredelayNotes()
{
    if (auto* parameter = processorRef.apvts.getParameter (ids::predelay))
        showPredelayMenu (knobs[predelayKnobIndex()], *parameter, processorRef.getHostTempo());
}

void QuorvaneVocalVerbEditor::refreshPredelayTooltip()
{
    const auto i = predelayKnobIndex();
    const float ms = processorRef.getRawValue (quorvane::ParameterIndex::predelay);
    const auto tip = predelayTooltip (processorRef.getHostTempo(), ms, knobFaces[i].tooltip);
    if (knobs[i].getTooltip() != tip)
        knobs[i].setTooltip (tip);
}

void QuorvaneVocalVerbEditor::applyFactoryPreset (int index)
{
    applyingPreset = true;
    writeFactoryProgram (processorRef.apvts, index);
    applyingPreset = false;
}

juce::Rectangle<int> QuorvaneVocalVerbEditor::scaled (juce::Rectangle<int> design, int w, int h)
{
    // Each number on its own: multiply, divide, round halves to even.
    const auto sx = [w] (int v) { return juce::roundToInt ((float) v * (float) w / (float) designWidth); };
    const auto sy = [h] (int v) { return juce::roundToInt ((float) v * (float) h / (float) designHeight); };
    return { sx (design.getX()), sy (design.getY()), sx (design.getWidth()), sy (design.getHeight()) };
}

void QuorvaneVocalVerbEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const auto place = [w, h] (juce::Component& c, juce::Rectangle<int> design) { c.setBounds (scaled (design, w, h)); };

    place (inputMeter, { 177, 221, 112, 455 });
    place (outputMeter, { 1370, 221, 112, 455 });
    place (headerLabel, { 430, 224, 790, 22 });
    place (programBox, { 450, 252, 425, 46 });
    place (typeBox, { 892, 252, 188, 46 });
    place (macroBox, { 1096, 252, 112, 46 });
    place (displayLabel, { 450, 310, 758, 34 });

    for (std::size_t i = 0; i < upperRowCentres.size(); ++i)
    {
        const int cx = (int) upperRowCentres[i];
        place (knobLabels[i], { cx - 72, 424, 144, 28 });
        place (knobs[i], { cx - 65, 460, 130, 172 });
    }
    for (std::size_t i = 0; i < lowerKnobs.size(); ++i)
    {
        place (knobLabels[i + numUpperKnobs], lowerCaptions[i]);
        place (knobs[i + numUpperKnobs], lowerKnobs[i]);
    }

    rememberedSize.rememberWidth (w);
}

void QuorvaneVocalVerbEditor::paint (juce::Graphics& g)
{
    // The window system tells the editor of no minimising and no restoring: a restored window
    // is repainted, which is when the stopped timers start again.
    if (! isTimerRunning())
        updateTimers();

    // The backplate stretched to the window is drawn once per window size and display scale
    // and then copied, so the meters' repaints do not resample the whole picture behind them.
    // It is kept at the display's physical resolution (twice the window's size on a display
    // scaled by 2), so that the copy maps pixel for pixel and the panel stays sharp.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::jmax (1, juce::roundToInt ((float) getWidth() * scale));
    const int h = juce::jmax (1, juce::roundToInt ((float) getHeight() * scale));
    if (scaledBackplate.getWidth() != w || scaledBackplate.getHeight() != h)
    {
        scaledBackplate = juce::Image (juce::Image::RGB, w, h, false);
        juce::Graphics s (scaledBackplate);
        s.addTransform (juce::AffineTransform::scale ((float) w / (float) juce::jmax (1, getWidth()),
                                                      (float) h / (float) juce::jmax (1, getHeight())));
        s.fillAll (juce::Colours::black);
        if (backplate.isValid())
            s.drawImageTransformed (backplate,
                                    juce::AffineTransform::scale ((float) getWidth() / (float) backplate.getWidth(),
                                                                  (float) getHeight() / (float) backplate.getHeight()));
    }
    g.drawImageTransformed (scaledBackplate, juce::AffineTransform::scale ((float) getWidth() / (float) w,
                                                                          (float) getHeight() / (float) h));
}

void QuorvaneVocalVerbEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    setSize (defaultWidth, defaultHeight);
    rememberedSize.rememberWidth (defaultWidth);
}

void QuorvaneVocalVerbEditor::timerCallback()
{
    // Whether the window still shows (not minimised) is a question to the display, a round
    // trip: asked every eighth tick and on the first tick after a start.
    if (ticksUntilLook-- == 0)
    {
        ticksUntilLook = ticksPerLook - 1;
        if (! isShowing())
            updateTimers(); // hidden or minimised since the last look: this tick is the last one
        else if (tooltipWindow != nullptr && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
                 && ! isMouseOver (true))
            tooltipWindow.reset(); // the pointer has left, though the event saying so has not
                                   // come through (a round trip can leave it waiting in the
                                   // display connection's queue until the next event arrives)
    }

    // The status line and the pre-delay knob's tip are made again only when what they show
    // has moved: building their texts costs more than the rest of the tick.
    using quorvane::ParameterIndex;
    const auto raw = [this] (ParameterIndex i) { return processorRef.getRawValue (i); };
    const StatusInputs inputs { raw (ParameterIndex::type), raw (ParameterIndex::macro), raw (ParameterIndex::decay),
                                raw (ParameterIndex::predelay), processorRef.getHostTempo().value_or (0.0) };
    if (inputs == shownStatus)
        return;
    shownStatus = inputs;

    const auto selectors = selectorValues (raw (ParameterIndex::type), raw (ParameterIndex::macro));
    const float d = raw (ParameterIndex::decay);

    displayLabel.setText (displayName (algorithmNames[(std::size_t) selectors.algorithm]) + "   /   SPACE "
                              + juce::String (selectors.macroStep) + "     DECAY "
                              + juce::String (d, 2) + " s",
                          juce::dontSendNotification);
    refreshPredelayTooltip();
}
