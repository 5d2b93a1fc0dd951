/*
 * Turns the command-line options into processor settings, and prints what those options accept for
 * --list. configure applies a saved state block first, then a factory program, then each --set in
 * its given order, so a later step is applied over an earlier one. applySet handles each parameter
 * by its kind. Choices are matched by name or number through findChoice, and on/off switches by a
 * few words. Numeric parameters take a number, or, for the pre-delay only, a note value turned
 * into milliseconds at the given tempo. Each refusal throws Failure naming the bad input, while an
 * out-of-range number only warns.
 */
#include "Configure.h"

#include "SafeFiles.h"

#include "common/NoteValues.h"
#include "processor/FactoryPrograms.h"

#include <cmath>
#include <iostream>
#include <optional>

namespace quorvane::render
{

namespace
{
// Reads the option's bytes as UTF-8 using the string's own length, so names outside ASCII compare
// as text rather than as raw bytes.
juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Returns a zero-based index into factoryPrograms. An all-digit text is read as a one-based
// number, so "3" gives index 2. A number outside 1..size is not refused here: it falls through to
// the case-insensitive name match and then to the Failure.
int findProgram (const juce::String& text)
{
    if (text.trim().containsOnly ("0123456789") && text.trim().isNotEmpty())
    {
        const int n = text.trim().getIntValue();
        if (n >= 1 && n <= (int) quorvane::factoryPrograms.size())
            return n - 1;
    }
    for (std::size_t i = 0; i < quorvane::factoryPrograms.size(); ++i)
        if (text.trim().equalsIgnoreCase (quorvane::factoryPrograms[i].name))
            return (int) i;
    throw Failure ("unknown program '" + text.toStdString() + "': give its number 1.."
                   + std::to_string (quorvane::factoryPrograms.size()) + " or its name (see --list)");
}

// A choice by its name as the selector shows it; the macro steps also by their printed number,
// with or without the leading zero, or by the word alone ("05 Balanced", "05", "5", "Balanced").
int findChoice (const juce::AudioParameterChoice& choice, const juce::String& id, const juce::String& text)
{
    const auto t = text.trim();
    // Only the macro's choice names begin with a step number, so only the macro also matches the
    // word after the first space and counts its numbers from 1.
    const bool steps = id == quorvane::ids::macro;
    for (int i = 0; i < choice.choices.size(); ++i)
    {
        const auto& name = choice.choices[i];
        // For a choice named "05 Balanced", fromFirstOccurrenceOf (" ") yields "Balanced", so
        // "balanced" matches here. "05" and "5" match no name and reach the numeric branch below.
        if (t.equalsIgnoreCase (name) || (steps && t.equalsIgnoreCase (name.fromFirstOccurrenceOf (" ", false, false))))
            return i;
    }
    if (t.isNotEmpty() && t.containsOnly ("0123456789"))
    {
        const int n = t.getIntValue();
        // Steps count from 1, so "5" becomes index 4. Other choices count from 0, as --list
        // numbers them, so for the macro "0" gives -1 and is refused.
        const int index = steps ? n - 1 : n;
        if (index >= 0 && index < choice.choices.size())
            return index;
    }
    if (steps)
        throw Failure (id.toStdString() + " takes a size step 1.." + std::to_string (choice.choices.size()) + " or its name ("
                       + choice.choices.joinIntoString (", ").toStdString() + "), got '" + text.toStdString() + "'");
    // Lists the choices with the same zero-based numbers that listSettings prints, so the message
    // shows which number picks which choice.
    juce::StringArray numbered;
    for (int i = 0; i < choice.choices.size(); ++i)
        numbered.add (juce::String (i) + " " + choice.choices[i]);
    throw Failure (id.toStdString() + " takes one of: " + choice.choices.joinIntoString (", ").toStdString() + " (or its number: "
                   + numbered.joinIntoString (", ").toStdString() + "), got '" + text.toStdString() + "'");
}

// A pre-delay given as a note value, in milliseconds at the tempo. Refused rather than limited
// when it does not fit: a note value that is not the length asked for would only mislead.
double predelayFromNote (const juce::String& text, std::optional<double> tempo)
{
    const auto& range = quorvane::valueRanges::predelayMs;
    const auto given = text.trim().toStdString();
    const auto note = quorvane::parseNoteValue (given);
    if (! note)
        throw Failure ("predelay takes a number of ms or a note value 1/" + std::to_string (quorvane::noteDenominators.front())
                       + "..1/" + std::to_string (quorvane::noteDenominators.back())
                       + ", straight, dotted or triplet (1/16, 1/8d, 1/8t), got '" + text.toStdString() + "'");
    // Without a tempo a note value has no length in milliseconds, so it is refused rather than
    // given an assumed tempo.
    if (! tempo)
        throw Failure ("predelay=" + given + " is a note value: give the song's tempo with --tempo BPM");
    // The length is worked out before the fit test because the refusal message quotes it;
    // fitsPredelay alone decides whether it fits.
    const double ms = quorvane::noteMilliseconds (*note, *tempo);
    if (! quorvane::fitsPredelay (*note, *tempo))
        throw Failure ("predelay=" + given + " is " + quorvane::noteLengthText (ms) + " at " + quorvane::tempoText (*tempo)
                       + ", outside the pre-delay's " + juce::String (range.min).toStdString() + ".."
                       + juce::String (range.max).toStdString() + " ms");
    return ms;
}

// Choice and bool parameters are tested before the numeric path, because they also carry a
// normalisable range but take names or words rather than numbers.
void applySet (QuorvaneVocalVerbProcessor& processor, const juce::String& id, const juce::String& text,
               std::optional<double> tempo)
{
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        throw Failure ("unknown parameter '" + id.toStdString() + "'; valid IDs: " + validParameterIds());

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        // setValueNotifyingHost takes a value in 0..1, so the choice index is first mapped through
        // the parameter's own range.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) findChoice (*choice, id, text)));
        return;
    }
    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        // Trimming and lower-casing first lets "ON" and " Yes " count the same as "on" and "yes".
        const auto t = text.trim().toLowerCase();
        float on;
        if (t == "on" || t == "true" || t == "yes" || t == "1") on = 1.0f;
        else if (t == "off" || t == "false" || t == "no" || t == "0") on = 0.0f;
        else throw Failure (id.toStdString() + " takes on or off (also true/false, yes/no, 1/0), got '" + text.toStdString() + "'");
        parameter->setValueNotifyingHost (on);
        return;
    }

    const auto& range = parameter->getNormalisableRange();
    const auto unit = parameter->getLabel().isNotEmpty() ? " in " + parameter->getLabel().toStdString() : std::string();
    // Only the pre-delay reads note values, and only when the text looks like one.
    // predelayFromNote throws instead of returning nothing, so an empty result can only come from
    // readNumber.
    const bool noteValue = id == quorvane::ids::predelay && quorvane::looksLikeNoteValue (text.toStdString());
    const auto requested = noteValue ? std::optional<double> (predelayFromNote (text, tempo)) : readNumber (text.toStdString());
    if (! requested)
        throw Failure (id.toStdString() + " takes a number" + unit + " (" + juce::String (range.start).toStdString() + ".."
                       + juce::String (range.end).toStdString() + "), got '" + text.toStdString() + "'");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) *requested));
    // Read back after setting, because the parameter limits the value to its range; used is the
    // value actually in effect, and it is what the warning reports.
    const float used = processor.apvts.getRawParameterValue (id)->load();
    // A value inside the range prints nothing. Outside it, the warning shows both the parameter's
    // own text for the value it took and the raw number.
    if (*requested < range.start || *requested > range.end)
        std::cerr << "vell-render: warning: " << id << "=" << text << " is outside " << range.start << ".." << range.end
                  << "; using " << parameter->getText (parameter->getValue(), 40) << " (" << used << ")\n";
}

// A state block as the plug-in saves it: the framework's binary marker, then XML whose root
// is the plug-in's state tree.
void loadState (QuorvaneVocalVerbProcessor& processor, const InputFile& file)
{
    const auto& path = file.name();
    constexpr std::int64_t largest = 1 << 20; // a saved state is a few kilobytes
    if (file.size() > largest)
        throw Failure (path + " is not a Vell state block: it is far too large");
    // The whole block is read at once; the size check above keeps this buffer to at most 1 MiB. A
    // failed readAt means the file's size no longer matches what was measured.
    juce::MemoryBlock block ((size_t) file.size());
    if (! file.readAt (0, block.getData(), block.getSize()))
        throw Failure ("cannot read " + path + ": it changed while being read");
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    // Needs at least eight bytes: the four-byte marker and the four-byte length that the framework
    // writes after it.
    const bool marked = block.getSize() >= 8 && bytes[0] == 'V' && bytes[1] == 'C' && bytes[2] == '2' && bytes[3] == '!';
    if (! marked)
        throw Failure (path + " is not a saved state block (it lacks the state block's marker)");
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (xml == nullptr)
        throw Failure (path + " is damaged: its state text cannot be read");
    // The root tag is checked here so that a state saved by another plug-in is refused with a
    // clear message instead of being handed to the processor.
    if (! xml->hasTagName ("VellState"))
        throw Failure (path + " is the saved state of another plug-in (its root is '" + xml->getTagName().toStdString()
                       + "'), not of Vell");
    // The processor parses the block again itself; the checks above only decide whether to refuse
    // it first.
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

} // namespace

// Each step runs only when its option was given. --set entries are applied in order, so an ID
// given twice ends with its last value.
void configure (QuorvaneVocalVerbProcessor& processor, const Options& options)
{
    if (! options.stateFile.empty())
        loadState (processor, InputFile (options.stateFile));
    if (! options.program.empty())
        quorvane::writeFactoryProgram (processor.apvts, findProgram (fromUtf8 (options.program)));
    for (const auto& [id, text] : options.sets)
        applySet (processor, fromUtf8 (id), fromUtf8 (text), options.tempo);
}

void listSettings (QuorvaneVocalVerbProcessor& processor)
{
    std::cout << "Factory programs (--program NUMBER or NAME):\n";
    for (std::size_t i = 0; i < quorvane::factoryPrograms.size(); ++i)
        std::cout << "  " << (i + 1 < 10 ? " " : "") << (i + 1) << "  " << quorvane::factoryPrograms[i].name << "\n";

    std::cout << "\nParameters (--set ID=VALUE, in the unit shown):\n";
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& range = ranged->getNormalisableRange();
        juce::String line = "  " + ranged->paramID.paddedRight (' ', 10) + ranged->getName (40).paddedRight (' ', 18);
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            // The numbering printed here matches what findChoice accepts: macro steps from 1 and
            // every other choice from 0.
            if (ranged->paramID == quorvane::ids::macro)
                line << "step 1.." << choice->choices.size() << " or name (" << choice->choices.joinIntoString (", ") << ")";
            else
            {
                juce::StringArray numbered;
                for (int i = 0; i < choice->choices.size(); ++i)
                    numbered.add (juce::String (i) + " " + choice->choices[i]);
                line << "name or number (" << numbered.joinIntoString (", ") << ")";
            }
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
            line << "on or off";
        else
            line << juce::String (range.start) << ".." << juce::String (range.end) << " " << ranged->getLabel();
        // The default is shown through the parameter's own text, in the same form the warning in
        // applySet uses.
        line << "   default " << ranged->getText (ranged->getDefaultValue(), 40);
        std::cout << line << "\n";
    }
}

} // namespace quorvane::render
