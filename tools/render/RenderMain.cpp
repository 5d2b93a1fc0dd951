// vell-render: runs the plug-in's own processor over audio files, offline.
//
//   vell-render [options] [--] [INPUT] OUTPUT
//
// Without INPUT it renders a built-in sung demo phrase; with --impulse, the impulse response.
//
// The run is arranged so that nothing but the named outputs can change, and those only when
// complete: every argument, setting and input header is checked first, then every output
// gets its temporary file, then the audio streams through the processor block by block
// (memory does not grow with the length of the file), and only then are the outputs renamed
// into place.

#include "Analysis.h"
#include "AudioFiles.h"
#include "DemoPhrase.h"
#include "SafeFiles.h"

#include "processor/FactoryPrograms.h"
#include "processor/PluginProcessor.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>

#ifndef VELL_VERSION
 #error "VELL_VERSION comes from the CMake project version"
#endif

namespace
{
using vell::render::Failure;

struct Options
{
    std::vector<std::string> positional;
    juce::String program;
    std::vector<std::pair<juce::String, juce::String>> sets;
    std::string stateFile, saveStateFile, plotFile;
    std::optional<double> tailSeconds;
    int blockSize = 512;
    double rate = 48000.0;
    bool rateGiven = false;
    bool floatOutput = false, impulse = false, quiet = false, list = false, help = false, version = false;
};

const char* usage =
    "Usage: vell-render [options] [--] [INPUT] OUTPUT\n"
    "Runs the Vell reverb over INPUT and writes OUTPUT.\n"
    "INPUT is WAV, AIFF or FLAC (told by its content), mono or stereo, 8000..192000 Hz, rendered at\n"
    "its own rate; without INPUT, a built-in sung demo phrase is rendered.\n"
    "OUTPUT is .wav, .flac or .aiff (told by its name), or - for WAV on standard output. It is\n"
    "replaced only once complete; a folder, symbolic link, device or pipe is never replaced, and no\n"
    "output may be the same file as INPUT, --state or another output.\n"
    "\n"
    "  --program NAME|NUMBER  apply a factory program: its number 1..12 or its name (see --list)\n"
    "                         default: none\n"
    "  --set ID=VALUE         set a parameter in its own unit (repeatable), e.g. --set decay=3.5\n"
    "                         type: a name or its number 0..3 (0 Vocal Plate, 1 Chamber, 2 Vocal Hall, 3 Air)\n"
    "                         macro: a size step by its printed number 1..10 or name: 5, 05, Balanced\n"
    "                         or \"05 Balanced\" all mean step 5; bypass: on or off\n"
    "                         default: the plug-in's defaults (see --list)\n"
    "  --state FILE           load a state block saved by Vell first                      default: none\n"
    "  --save-state FILE      write the state block of the settings used                  default: none\n"
    "  --impulse              render the impulse response instead of INPUT or the demo     default: off\n"
    "  --tail SECONDS         reverb tail to append, 0..600\n"
    "                         default: the plug-in's own tail, 1.2 x decay + pre-delay + 0.4 s\n"
    "                         (3.08 s at the default settings)\n"
    "  --block N              host block size, 1..65536                                   default: 512\n"
    "  --rate HZ              sample rate of the demo and the impulse, 8000..192000;\n"
    "                         an INPUT is always rendered at its own rate                 default: 48000\n"
    "  --float                write 32-bit float samples (.wav only)                      default: 24-bit\n"
    "  --plot PNG             draw levels and a spectrogram, or for --impulse the decay\n"
    "                         per octave band                                             default: none\n"
    "  --list                 list the programs and the parameters, then stop\n"
    "  --quiet                print nothing but errors and warnings                       default: off\n"
    "  --version              print the version, then stop\n"
    "  --help, -h             print this text, then stop\n"
    "  --                     what follows is INPUT and OUTPUT, even when it starts with -\n"
    "Settings apply in this order: --state, --program, then each --set.\n"
    "A 24-bit output that would clip is written clipped, with a warning that counts the samples.\n";

juce::String validIds()
{
    return juce::StringArray (quorvane::parameterIds.data(), (int) quorvane::parameterIds.size()).joinIntoString (", ");
}

std::optional<double> toNumber (const juce::String& text)
{
    const auto s = text.trim();
    char* end = nullptr;
    const double v = std::strtod (s.toRawUTF8(), &end);
    if (s.isEmpty() || end == nullptr || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

double parseNumber (const juce::String& text, const std::string& option, const std::string& unit)
{
    if (auto v = toNumber (text))
        return *v;
    throw Failure (option + " takes a number" + unit + ", got '" + text.toStdString() + "'");
}

Options parseArguments (int argc, char** argv)
{
    Options o;
    bool onlyNames = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
                throw Failure ("option " + arg + " needs a value");
            return juce::String::fromUTF8 (argv[++i]);
        };

        if (onlyNames) o.positional.push_back (arg);
        else if (arg == "--") onlyNames = true;
        else if (arg == "--program") o.program = value();
        else if (arg == "--set")
        {
            const auto v = value();
            if (! v.containsChar ('='))
                throw Failure ("--set takes ID=VALUE, got '" + v.toStdString() + "'; valid IDs: " + validIds().toStdString());
            o.sets.emplace_back (v.upToFirstOccurrenceOf ("=", false, false).trim(), v.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (arg == "--state") o.stateFile = value().toStdString();
        else if (arg == "--save-state") o.saveStateFile = value().toStdString();
        else if (arg == "--plot") o.plotFile = value().toStdString();
        else if (arg == "--tail")
        {
            o.tailSeconds = parseNumber (value(), "--tail", " of seconds");
            if (*o.tailSeconds < 0.0 || *o.tailSeconds > 600.0)
                throw Failure ("--tail must be between 0 and 600 seconds");
        }
        else if (arg == "--block")
        {
            const double b = parseNumber (value(), "--block", "");
            if (b < 1.0 || b > 65536.0 || b != std::floor (b))
                throw Failure ("--block must be a whole number from 1 to 65536");
            o.blockSize = (int) b;
        }
        else if (arg == "--rate")
        {
            o.rate = parseNumber (value(), "--rate", " of hertz");
            o.rateGiven = true;
            if (o.rate < vell::render::lowestSampleRate || o.rate > vell::render::highestSampleRate)
                throw Failure ("--rate must be between 8000 and 192000 Hz, the rates Vell supports");
        }
        else if (arg == "--float") o.floatOutput = true;
        else if (arg == "--impulse") o.impulse = true;
        else if (arg == "--quiet") o.quiet = true;
        else if (arg == "--list") o.list = true;
        else if (arg == "--help" || arg == "-h") o.help = true;
        else if (arg == "--version") o.version = true;
        else if (arg.size() > 1 && arg[0] == '-') throw Failure ("unknown option " + arg + " (see --help; -- ends the options)");
        else o.positional.push_back (arg);
    }

    if (o.help || o.list || o.version)
        return o;
    const size_t wanted = o.impulse ? 1 : (o.positional.size() == 2 ? 2 : 1);
    if (o.positional.size() != wanted)
        throw Failure (o.impulse ? "--impulse takes only OUTPUT" : "expected [INPUT] OUTPUT (see --help)");
    for (const auto* name : { &o.plotFile, &o.saveStateFile })
        if (*name == "-")
            throw Failure ("--plot and --save-state write files; - (standard output) is only for OUTPUT");
    return o;
}

void listEverything (QuorvaneVocalVerbProcessor& processor)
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
        line << "   default " << ranged->getText (ranged->getDefaultValue(), 40);
        std::cout << line << "\n";
    }
}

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
    throw Failure ("unknown program '" + text.toStdString() + "': give its number 1..12 or its name (see --list)");
}

// A choice by its name as the selector shows it; the size steps also by their printed number,
// with or without the leading zero, or by the word alone ("05 Balanced", "05", "5", "Balanced").
int findChoice (const juce::AudioParameterChoice& choice, const juce::String& id, const juce::String& text)
{
    const auto t = text.trim();
    const bool steps = id == quorvane::ids::macro;
    for (int i = 0; i < choice.choices.size(); ++i)
    {
        const auto& name = choice.choices[i];
        if (t.equalsIgnoreCase (name) || (steps && t.equalsIgnoreCase (name.fromFirstOccurrenceOf (" ", false, false))))
            return i;
    }
    if (t.isNotEmpty() && t.containsOnly ("0123456789"))
    {
        const int n = t.getIntValue();
        const int index = steps ? n - 1 : n;
        if (index >= 0 && index < choice.choices.size())
            return index;
    }
    if (steps)
        throw Failure (id.toStdString() + " takes a size step 1.." + std::to_string (choice.choices.size()) + " or its name ("
                       + choice.choices.joinIntoString (", ").toStdString() + "), got '" + text.toStdString() + "'");
    juce::StringArray numbered;
    for (int i = 0; i < choice.choices.size(); ++i)
        numbered.add (juce::String (i) + " " + choice.choices[i]);
    throw Failure (id.toStdString() + " takes one of: " + choice.choices.joinIntoString (", ").toStdString() + " (or its number: "
                   + numbered.joinIntoString (", ").toStdString() + "), got '" + text.toStdString() + "'");
}

void applySet (QuorvaneVocalVerbProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        throw Failure ("unknown parameter '" + id.toStdString() + "'; valid IDs: " + validIds().toStdString());

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) findChoice (*choice, id, text)));
        return;
    }
    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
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
    const auto requested = toNumber (text);
    if (! requested)
        throw Failure (id.toStdString() + " takes a number" + unit + " (" + juce::String (range.start).toStdString() + ".."
                       + juce::String (range.end).toStdString() + "), got '" + text.toStdString() + "'");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) *requested));
    const float used = processor.apvts.getRawParameterValue (id)->load();
    if (*requested < range.start || *requested > range.end)
        std::cerr << "vell-render: warning: " << id << "=" << text << " is outside " << range.start << ".." << range.end
                  << "; using " << parameter->getText (parameter->getValue(), 40) << " (" << used << ")\n";
}

// A state block as the plug-in saves it: the framework's binary marker, then XML whose root
// is the plug-in's state tree.
void loadState (QuorvaneVocalVerbProcessor& processor, const vell::render::InputFile& file)
{
    const auto& path = file.name();
    constexpr std::int64_t largest = 1 << 20; // a saved state is a few kilobytes
    if (file.size() > largest)
        throw Failure (path + " is not a Vell state block: it is far too large");
    juce::MemoryBlock block ((size_t) file.size());
    if (! file.readAt (0, block.getData(), block.getSize()))
        throw Failure ("cannot read " + path + ": it changed while being read");
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const bool marked = block.getSize() >= 8 && bytes[0] == 'V' && bytes[1] == 'C' && bytes[2] == '2' && bytes[3] == '!';
    if (! marked)
        throw Failure (path + " is not a saved state block (it lacks the state block's marker)");
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (xml == nullptr)
        throw Failure (path + " is damaged: its state text cannot be read");
    if (! xml->hasTagName ("VellState"))
        throw Failure (path + " is the saved state of another plug-in (its root is '" + xml->getTagName().toStdString()
                       + "'), not of Vell");
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

struct NamedFile
{
    const char* role;
    std::string path;
};

// Refuses any output that is the same file as an input or another output, however it is
// spelled: by device and inode, or for a file yet to be made, by its folder's and its name.
void refuseSameFiles (const std::vector<std::pair<NamedFile, vell::render::FileIdentity>>& inputs,
                      const std::vector<NamedFile>& outputs)
{
    std::vector<std::pair<NamedFile, vell::render::FileIdentity>> seen;
    for (const auto& output : outputs)
    {
        const auto id = vell::render::identify (output.path);
        if (! id)
            continue; // its folder is missing, which the output's own check reports
        for (const auto& [input, inputId] : inputs)
            if (*id == inputId)
                throw Failure (std::string (output.role) + " " + output.path + " is the same file as " + input.role + " " + input.path
                               + "; it would be destroyed");
        for (const auto& [other, otherId] : seen)
            if (*id == otherId)
                throw Failure (std::string (other.role) + " " + other.path + " and " + output.role + " " + output.path
                               + " are the same file");
        seen.emplace_back (output, *id);
    }
}

juce::String decibels (float magnitude)
{
    const double db = 20.0 * std::log10 (std::max (magnitude, 1.0e-9f));
    return (db >= 0.0 ? "+" : "") + juce::String (db, 1);
}

// Half of each channel, summed in the order the channels come.
void monoMix (const juce::AudioBuffer<float>& buffer, int count, std::vector<float>& mono)
{
    const int channels = buffer.getNumChannels();
    for (int n = 0; n < count; ++n)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            sum += buffer.getSample (ch, n) / (float) channels;
        mono[(std::size_t) n] = sum;
    }
}

int run (int argc, char** argv)
{
    vell::render::installInterruptCleanup();
    const auto options = parseArguments (argc, argv);
    if (options.help)
    {
        std::cout << usage;
        return 0;
    }
    if (options.version)
    {
        std::cout << "vell-render " << VELL_VERSION << "\n";
        return 0;
    }

    QuorvaneVocalVerbProcessor processor;
    if (options.list)
    {
        listEverything (processor);
        return 0;
    }

    const std::string outputPath = options.positional.back();
    const bool toStandardOutput = outputPath == "-";
    auto& info = toStandardOutput ? std::cerr : std::cout;

    // Every output is checked before anything is read: none may be an input or another output,
    // and each must be a file that can be replaced, in a folder that can take it.
    const bool fromFile = ! options.impulse && options.positional.size() == 2;
    std::vector<std::pair<NamedFile, vell::render::FileIdentity>> inputs;
    for (const NamedFile& named : { NamedFile { "--state", options.stateFile },
                                    NamedFile { "INPUT", fromFile ? options.positional[0] : std::string() } })
        if (! named.path.empty())
            if (const auto id = vell::render::identify (named.path); id && id->nameInFolder.empty())
                inputs.emplace_back (named, *id);
    std::vector<NamedFile> outputs { { "OUTPUT", outputPath } };
    if (! options.plotFile.empty())
        outputs.push_back ({ "--plot", options.plotFile });
    if (! options.saveStateFile.empty())
        outputs.push_back ({ "--save-state", options.saveStateFile });
    refuseSameFiles (inputs, outputs);
    for (const auto& output : outputs)
        vell::render::checkReplaceable (output.path);
    const auto format = vell::render::outputFormatFor (outputPath, options.floatOutput);

    // Settings: state, program, then each --set.
    if (! options.stateFile.empty())
        loadState (processor, vell::render::InputFile (options.stateFile));
    if (options.program.isNotEmpty())
        quorvane::writeFactoryProgram (processor.apvts, findProgram (options.program));
    for (const auto& [id, text] : options.sets)
        applySet (processor, id, text);

    // The input: a file, the demo phrase, or an impulse.
    double rate = options.rate;
    juce::String inputName;
    std::optional<vell::render::AudioInput> input;
    std::vector<float> phrase;
    std::int64_t inputFrames = 1;
    int channels = 2;
    if (fromFile)
    {
        input.emplace (options.positional[0]);
        rate = input->sampleRate();
        channels = input->channels();
        inputFrames = input->frames();
        inputName = juce::String (options.positional[0]).fromLastOccurrenceOf ("/", false, false);
        if (options.rateGiven)
            std::cerr << "vell-render: warning: --rate " << options.rate << " is ignored: " << options.positional[0]
                      << " is rendered at its own rate, " << rate << " Hz\n";
        if (input->declaredFrames() > inputFrames)
            std::cerr << "vell-render: warning: " << options.positional[0] << " is shorter than its header says: it holds "
                      << inputFrames << " of the " << input->declaredFrames() << " frames declared ("
                      << juce::String ((double) inputFrames / rate, 2) << " of " << juce::String ((double) input->declaredFrames() / rate, 2)
                      << " s); rendering the " << inputFrames << " it holds\n";
    }
    else if (options.impulse)
        inputName = "impulse";
    else
    {
        phrase = vell::render::synthesizeDemoPhrase (rate);
        inputFrames = (std::int64_t) phrase.size();
        inputName = "demo phrase";
    }

    // Every output gets its temporary file before any audio is rendered.
    vell::render::PendingFile audioFile (outputPath);
    std::optional<vell::render::PendingFile> plotFile, stateOutFile;
    if (! options.plotFile.empty())
        plotFile.emplace (options.plotFile);
    if (! options.saveStateFile.empty())
        stateOutFile.emplace (options.saveStateFile);

    const double tail = options.tailSeconds.value_or (processor.getTailLengthSeconds());
    const std::int64_t total = inputFrames + (std::int64_t) std::llround (tail * rate);
    vell::render::AudioOutput sink (audioFile, format, rate, channels, total, options.floatOutput);

    std::optional<vell::render::RenderPlot> picture;
    std::vector<float> impulseResponse;
    if (plotFile && ! options.impulse)
        picture.emplace (rate, total);

    // Render in host-sized blocks: read, process, write, and collect the picture on the way.
    const int blockSize = options.blockSize;
    processor.setPlayConfigDetails (channels, channels, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    std::vector<float> mono ((std::size_t) blockSize);
    juce::MidiBuffer midi;
    const bool showProgress = ! options.quiet && isatty (2) && (double) total > 5.0 * rate;
    const auto started = std::chrono::steady_clock::now();
    int lastPercent = -1;
    for (std::int64_t start = 0; start < total; start += blockSize)
    {
        const int length = (int) std::min<std::int64_t> (blockSize, total - start);
        const int fromInput = (int) juce::jlimit<std::int64_t> (0, length, inputFrames - start);
        buffer.clear();
        if (fromInput > 0)
        {
            if (input)
                input->read (buffer, fromInput, start);
            else if (options.impulse)
                for (int ch = 0; ch < channels; ++ch)
                    buffer.setSample (ch, 0, 1.0f);
            else
                for (int ch = 0; ch < channels; ++ch)
                    buffer.copyFrom (ch, 0, phrase.data() + start, fromInput);
            if (picture)
            {
                monoMix (buffer, fromInput, mono);
                picture->addInput (mono.data(), fromInput);
            }
        }

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, 0, length);
        processor.processBlock (block, midi);
        sink.write (block, length);
        if (picture)
        {
            monoMix (block, length, mono);
            picture->addOutput (mono.data(), length);
        }
        else if (plotFile)
            impulseResponse.insert (impulseResponse.end(), block.getReadPointer (0), block.getReadPointer (0) + length);

        const int percent = (int) ((start + length) * 100 / total);
        if (showProgress && percent / 5 != lastPercent / 5)
        {
            std::cerr << "\rrendering " << percent << " %" << std::flush;
            lastPercent = percent;
        }
    }
    sink.finish();
    processor.releaseResources();

    if (stateOutFile)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        auto stream = stateOutFile->createStream();
        stream->write (state.getData(), state.getSize());
        stream.reset();
    }

    if (plotFile)
    {
        juce::Image image;
        const auto title = "Vell - " + inputName + " - " + processor.apvts.getParameter ("type")->getCurrentValueAsText()
                           + ", " + processor.apvts.getParameter ("macro")->getCurrentValueAsText() + ", decay "
                           + processor.apvts.getParameter ("decay")->getCurrentValueAsText();
        if (options.impulse)
        {
            const auto decays = vell::render::octaveBandDecays (impulseResponse, rate);
            if (! options.quiet)
            {
                info << "reverberation time (left channel, T30 from -5 to -35 dB):\n";
                for (const auto& d : decays)
                    info << "  " << juce::String (d.centreHz, 0).paddedLeft (' ', 5) << " Hz  " << juce::String (d.rt60, 2) << " s\n";
            }
            image = vell::render::plotImpulse (decays, rate, title);
        }
        else
            image = picture->draw (title);

        juce::MemoryOutputStream png;
        if (! juce::PNGImageFormat().writeImageToStream (image, png))
            throw Failure ("cannot draw " + options.plotFile);
        auto stream = plotFile->createStream();
        stream->write (png.getData(), png.getDataSize());
        stream.reset();
    }
    if (showProgress)
        std::cerr << "\r              \r";
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    // All complete: now, and only now, the outputs replace what their names held.
    audioFile.commit();
    if (stateOutFile)
        stateOutFile->commit();
    if (plotFile)
        plotFile->commit();

    if (sink.clips())
        std::cerr << "vell-render: warning: " << sink.samplesBeyondFullScale() << " samples clip in the 24-bit output (peak "
                  << decibels (sink.peak()) << " dBFS); "
                  << (format == vell::render::OutputFormat::wav ? "--float keeps them" : "a .wav with --float keeps them")
                  << ", or lower the input or the mix\n";

    if (! options.quiet)
    {
        const double audioSeconds = (double) total / rate;
        info << "rendered " << juce::String (audioSeconds, 1) << " s in " << juce::String (seconds, 2) << " s, "
             << juce::roundToInt (audioSeconds / std::max (seconds, 1e-6)) << "x real time\n";
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    try
    {
        return run (argc, argv);
    }
    catch (const std::exception& e)
    {
        std::cerr << "vell-render: " << e.what() << "\n";
        return 1;
    }
}
