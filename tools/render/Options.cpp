/*
 * Turns vell-render's command line into an Options value and builds the --help text.
 * parseArguments reads the arguments once, left to right. Each option takes its value through a
 * lambda that uses up the next argument, and numbers go through parseNumber and readNumber. Each
 * range is checked right after its parse, so the first bad argument throws Failure and nothing
 * after it is read. Once the loop ends, --help, --list and --version return before the names are
 * counted. usage prints the same limits the parser checks against and the defaults of a
 * default-built Options, so the help and the checks cannot drift apart.
 */
#include "Options.h"

#include "AudioFiles.h"
#include "SafeFiles.h"

#include "common/NoteValues.h"
#include "processor/FactoryPrograms.h"
#include "processor/ParameterTable.h"
#include "processor/TailLength.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace quorvane::render
{

namespace
{
// Inclusive upper bound for --tail, in seconds; usage prints the same constant.
constexpr double longestTailSeconds = 600.0;
// Inclusive upper bound for --block, kept as a double so it compares directly with the parsed
// value before any cast to int.
constexpr double largestBlock = 65536.0;

// A number as the help and the messages print it: 600, 0.4, 192000.
std::string number (double value)
{
    // The default stream format drops trailing zeros (600.0 prints as 600), which keeps the help
    // and the messages short.
    std::ostringstream text;
    text << value;
    return text.str();
}

// The unit is pasted into the message: option "--tail", unit " of seconds" and text "abc" give
// "--tail takes a number of seconds, got 'abc'".
double parseNumber (const juce::String& text, const std::string& option, const std::string& unit)
{
    if (auto v = readNumber (text.toStdString()))
        return *v;
    throw Failure (option + " takes a number" + unit + ", got '" + text.toStdString() + "'");
}

} // namespace

Options parseArguments (int argc, char** argv)
{
    Options o;
    // After the loop this must hold exactly one name, or two when not in --impulse mode.
    std::vector<std::string> positional; // [INPUT] OUTPUT
    // Set by "--"; from then on every argument is a name, even one such as "-x" or "--help".
    bool onlyNames = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Captures i by reference and advances it, so the for loop skips the value that was used
        // up; an option given last on the line throws.
        const auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
                throw Failure ("option " + arg + " needs a value");
            // An empty value is a mistake (an unset shell variable), never a request for nothing.
            if (*argv[i + 1] == '\0')
                throw Failure ("option " + arg + " needs a value, got an empty one");
            return juce::String::fromUTF8 (argv[++i]);
        };

        // onlyNames is tested first, so a second "--" after the first is taken as a name.
        if (onlyNames) positional.push_back (arg);
        else if (arg == "--") onlyNames = true;
        else if (arg == "--program") o.program = value().toStdString();
        else if (arg == "--set")
        {
            const auto v = value();
            // Only the '=' is checked here. The split is at the first '=', so "a=b=c" gives ID "a"
            // and VALUE "b=c"; the ID is trimmed and the VALUE is kept as typed.
            if (! v.containsChar ('='))
                throw Failure ("--set takes ID=VALUE, got '" + v.toStdString() + "'; valid IDs: " + validParameterIds());
            o.sets.emplace_back (v.upToFirstOccurrenceOf ("=", false, false).trim().toStdString(),
                                 v.fromFirstOccurrenceOf ("=", false, false).toStdString());
        }
        else if (arg == "--state") o.stateFile = value().toStdString();
        else if (arg == "--save-state") o.saveStateFile = value().toStdString();
        else if (arg == "--plot") o.plotFile = value().toStdString();
        else if (arg == "--tail")
        {
            o.tailSeconds = parseNumber (value(), "--tail", " of seconds");
            // Both bounds are inclusive: 0 (no tail) and 600 are accepted.
            if (*o.tailSeconds < 0.0 || *o.tailSeconds > longestTailSeconds)
                throw Failure ("--tail must be between 0 and " + number (longestTailSeconds) + " seconds");
        }
        else if (arg == "--tempo")
        {
            o.tempo = parseNumber (value(), "--tempo", " of beats per minute");
            if (! quorvane::isUsableTempo (*o.tempo))
                throw Failure ("--tempo must be between " + number (quorvane::lowestTempoBpm) + " and "
                               + number (quorvane::highestTempoBpm) + " BPM");
        }
        else if (arg == "--block")
        {
            // Parsed as a double so that "1e3" is read as 1000 and accepted, while "512.5" fails
            // the floor test; the range is checked before the cast, so a huge value never reaches
            // int.
            const double b = parseNumber (value(), "--block", "");
            if (b < 1.0 || b > largestBlock || b != std::floor (b))
                throw Failure ("--block must be a whole number from 1 to " + number (largestBlock));
            // Exact, since b is whole and at most 65536.
            o.blockSize = (int) b;
        }
        else if (arg == "--rate")
        {
            o.rate = parseNumber (value(), "--rate", " of hertz");
            // The default rate is itself a valid rate, so this flag is the only way Source can
            // tell an explicit --rate, which it warns about when an INPUT's own rate wins.
            o.rateGiven = true;
            if (o.rate < lowestSampleRate || o.rate > highestSampleRate)
                throw Failure ("--rate must be between " + number (lowestSampleRate) + " and " + number (highestSampleRate)
                               + " Hz, the rates Vell supports");
        }
        else if (arg == "--float") o.floatOutput = true;
        else if (arg == "--impulse") o.impulse = true;
        else if (arg == "--quiet") o.quiet = true;
        else if (arg == "--list") o.list = true;
        else if (arg == "--help" || arg == "-h") o.help = true;
        else if (arg == "--version") o.version = true;
        else if (arg.size() > 1 && arg[0] == '-') throw Failure ("unknown option " + arg + " (see --help; -- ends the options)");
        else positional.push_back (arg);
    }

    // Returns before the name count is checked, so "vell-render --list" succeeds with input and
    // output left empty.
    if (o.help || o.list || o.version)
        return o;
    // With --impulse exactly one name is wanted; otherwise two when two were given, else one. So
    // no names, or three names such as "a b c", fail because wanted is 1.
    const size_t wanted = o.impulse ? 1 : (positional.size() == 2 ? 2 : 1);
    if (positional.size() != wanted)
        throw Failure (o.impulse ? "--impulse takes only OUTPUT" : "expected [INPUT] OUTPUT (see --help)");
    // Loops over pointers to the two fields so that both are tested the same way.
    for (const auto* name : { &o.plotFile, &o.saveStateFile })
        if (*name == "-")
            throw Failure ("--plot and --save-state write files; - (standard output) is only for OUTPUT");
    // OUTPUT is always the last name; INPUT is set only when there are two.
    o.output = positional.back();
    if (positional.size() == 2)
        o.input = positional.front();
    return o;
}

std::string usage()
{
    // A default-built Options supplies the default block size and rate that the help prints.
    const Options defaults;
    const auto rates = number (lowestSampleRate) + ".." + number (highestSampleRate);
    const auto& decay = quorvane::floatParameters[(std::size_t) quorvane::ParameterIndex::decay];
    const auto& predelay = quorvane::floatParameters[(std::size_t) quorvane::ParameterIndex::predelay];
    // The default tail is computed from the defaults of decay and pre-delay, so the help shows the
    // same figure a render with no settings gets.
    const double defaultTail = quorvane::tailLengthSeconds (decay.defaultValue(), predelay.defaultValue());
    std::string algorithms;
    // Builds a list such as "0 A, 1 B" from the algorithm names, in index order.
    for (std::size_t i = 0; i < quorvane::algorithmNames.size(); ++i)
        algorithms += (i > 0 ? ", " : "") + number ((double) i) + " " + quorvane::algorithmNames[i];
    // defaultMacroStep is the printed 1-based step number, so one is subtracted to index
    // macroStepNames.
    const std::string middleStep = quorvane::macroStepNames[(std::size_t) quorvane::defaultMacroStep - 1]; // "05 Balanced"
    // Splits the step name at its first space so that the help can show the number part and the
    // word part as separate accepted spellings.
    const auto space = middleStep.find (' ');
    // Each description is written as sentences, so that it still reads as such when the manual
    // page joins its lines into one paragraph.
    return "Usage: vell-render [options] [--] [INPUT] OUTPUT\n"
    "Runs the Vell reverb over INPUT and writes OUTPUT.\n"
    "INPUT is WAV, AIFF or FLAC (told by its content), mono or stereo, " + rates + " Hz, rendered at\n"
    "its own rate. Given one name only, vell-render renders a built-in sung demo phrase into it,\n"
    "and only when no file of that name exists: an existing file is never replaced by the demo.\n"
    "OUTPUT is .wav, .flac or .aiff (told by its name), or - for WAV on standard output. It is\n"
    "replaced only once complete; a folder, symbolic link, device or pipe is never replaced, and no\n"
    "output may be the same file as INPUT, --state or another output.\n"
    "\n"
    "  --program NAME|NUMBER  Apply a factory program: its number 1.." + number ((double) quorvane::factoryPrograms.size())
    + " or its name (see --list).\n"
    "                         Default: none.\n"
    "  --set ID=VALUE         Set a parameter in its own unit, e.g. --set decay=3.5; repeatable.\n"
    "                         The type takes a name or its number 0.." + number ((double) quorvane::numAlgorithms - 1) + " (" + algorithms + ").\n"
    "                         The macro takes a size step by its printed number 1.." + number ((double) quorvane::numMacroSteps)
    + " or its name:\n"
    "                         " + number ((double) quorvane::defaultMacroStep) + ", " + middleStep.substr (0, space) + ", "
    + middleStep.substr (space + 1) + " and \"" + middleStep + "\" all mean step " + number ((double) quorvane::defaultMacroStep)
    + ".\n"
    "                         Bypass takes on or off. The pre-delay also takes a note value at --tempo:\n"
    "                         1/" + number (quorvane::noteDenominators.front()) + "..1/" + number (quorvane::noteDenominators.back())
    + ", dotted (1/8d) or triplet (1/8t), if it fits " + number (predelay.start()) + ".." + number (predelay.end()) + " ms.\n"
    "                         Default: the plug-in's defaults (see --list).\n"
    "  --tempo BPM            The song's tempo for note values, " + number (quorvane::lowestTempoBpm) + ".."
    + number (quorvane::highestTempoBpm) + ". Default: none.\n"
    "  --state FILE           Load a state block saved by Vell first. Default: none.\n"
    "  --save-state FILE      Write the state block of the settings used. Default: none.\n"
    "  --impulse              Render the impulse response instead of INPUT or the demo.\n"
    "  --tail SECONDS         Reverb tail to append, 0.." + number (longestTailSeconds) + ". Default: the plug-in's own tail,\n"
    "                         " + number (quorvane::tailDecayFactor) + " x decay + pre-delay + " + number (quorvane::tailMarginSeconds)
    + " s (" + juce::String (defaultTail, 2).toStdString() + " s at the default settings).\n"
    "  --block N              Host block size, 1.." + number (largestBlock) + ". Default: " + number (defaults.blockSize) + ".\n"
    "  --rate HZ              Sample rate of the demo and the impulse, " + rates + "; an INPUT is always\n"
    "                         rendered at its own rate. Default: " + number (defaults.rate) + ".\n"
    "  --float                Write 32-bit float samples (.wav only). Default: 24-bit integers.\n"
    "  --plot PNG             Draw levels and a spectrogram, or for --impulse the decay per octave\n"
    "                         band. Default: none.\n"
    "  --list                 List the programs and the parameters, then stop.\n"
    "  --quiet                Print nothing but errors and warnings.\n"
    "  --version              Print the version, then stop.\n"
    "  --help, -h             Print this text, then stop.\n"
    "  --                     What follows is INPUT and OUTPUT, even when it starts with -.\n"
    "Settings apply in this order: --state, --program, then each --set.\n"
    "A 24-bit output that would clip is written clipped, with a warning that counts the samples.\n";
}

std::optional<double> readNumber (const std::string& text)
{
    const auto s = juce::String::fromUTF8 (text.data(), (int) text.size()).trim();
    char* end = nullptr;
    const double v = std::strtod (s.toRawUTF8(), &end);
    if (s.isEmpty() || end == nullptr || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

// Joins the IDs with ", " for use in refusal messages such as the one for --set.
std::string validParameterIds()
{
    return juce::StringArray (quorvane::parameterIds.data(), (int) quorvane::parameterIds.size()).joinIntoString (", ").toStdString();
}

} // namespace quorvane::render
