// vell-render: runs the plug-in's own processor over audio files, offline.
//
//   vell-render [options] [INPUT] OUTPUT
//
// Without INPUT it renders a built-in sung demo phrase; with --impulse, the impulse response.

#include "Analysis.h"
#include "DemoPhrase.h"

#include "editor/FactoryPrograms.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace
{
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Options
{
    std::vector<juce::String> positional;
    juce::String program;
    std::vector<std::pair<juce::String, juce::String>> sets;
    juce::String stateFile, saveStateFile, plotFile;
    std::optional<double> tailSeconds;
    int blockSize = 512;
    double rate = 48000.0;
    bool floatOutput = false, impulse = false, quiet = false, list = false, help = false;
};

const char* usage =
    "usage: vell-render [options] [INPUT] OUTPUT\n"
    "Runs the Vell reverb over INPUT (WAV, AIFF or FLAC, mono or stereo) and writes OUTPUT as WAV.\n"
    "Without INPUT it renders a built-in sung demo phrase.\n"
    "\n"
    "  --program NAME|NUMBER  apply a factory program (1-12 or its name, see --list)\n"
    "  --set ID=VALUE         set a parameter in its own unit (repeatable), e.g. --set decay=3.5\n"
    "  --state FILE           load a saved state block first\n"
    "  --save-state FILE      write the state block of the settings used\n"
    "  --impulse              render the impulse response instead of a file or the demo\n"
    "  --tail SECONDS         reverb tail to append (default: the plug-in's own tail length)\n"
    "  --block N              host block size (default 512)\n"
    "  --rate HZ              sample rate of the demo and the impulse (default 48000)\n"
    "  --float                write 32-bit float (default 24-bit)\n"
    "  --plot PNG             draw levels and a spectrogram, or for --impulse the decay per octave band\n"
    "  --list                 list the programs and the parameters\n"
    "  --quiet                print nothing but errors and warnings\n"
    "Settings apply in this order: --state, --program, then each --set.\n";

juce::String validIds()
{
    return juce::StringArray (quorvane::parameterIds.data(), (int) quorvane::parameterIds.size()).joinIntoString (", ");
}

double parseNumber (const juce::String& text, const juce::String& what)
{
    const auto s = text.trim();
    char* end = nullptr;
    const double v = std::strtod (s.toRawUTF8(), &end);
    if (s.isEmpty() || end == nullptr || *end != '\0' || ! std::isfinite (v))
        throw Failure ("invalid " + what.toStdString() + ": '" + text.toStdString() + "'");
    return v;
}

Options parseArguments (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::String::fromUTF8 (argv[i]);
        const auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
                throw Failure ("option " + arg.toStdString() + " needs a value");
            return juce::String::fromUTF8 (argv[++i]);
        };

        if (arg == "--program") o.program = value();
        else if (arg == "--set")
        {
            const auto v = value();
            if (! v.containsChar ('='))
                throw Failure ("--set takes ID=VALUE, got '" + v.toStdString() + "'; valid IDs: " + validIds().toStdString());
            o.sets.emplace_back (v.upToFirstOccurrenceOf ("=", false, false).trim(), v.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (arg == "--state") o.stateFile = value();
        else if (arg == "--save-state") o.saveStateFile = value();
        else if (arg == "--plot") o.plotFile = value();
        else if (arg == "--tail")
        {
            o.tailSeconds = parseNumber (value(), "--tail");
            if (*o.tailSeconds < 0.0 || *o.tailSeconds > 600.0)
                throw Failure ("--tail must be between 0 and 600 seconds");
        }
        else if (arg == "--block")
        {
            const double b = parseNumber (value(), "--block");
            if (b < 1.0 || b > 65536.0 || b != std::floor (b))
                throw Failure ("--block must be a whole number from 1 to 65536");
            o.blockSize = (int) b;
        }
        else if (arg == "--rate")
        {
            o.rate = parseNumber (value(), "--rate");
            if (o.rate < 8000.0 || o.rate > 384000.0)
                throw Failure ("--rate must be between 8000 and 384000 Hz");
        }
        else if (arg == "--float") o.floatOutput = true;
        else if (arg == "--impulse") o.impulse = true;
        else if (arg == "--quiet") o.quiet = true;
        else if (arg == "--list") o.list = true;
        else if (arg == "--help" || arg == "-h") o.help = true;
        else if (arg.startsWith ("-") && arg.length() > 1) throw Failure ("unknown option " + arg.toStdString() + " (see --help)");
        else o.positional.push_back (arg);
    }

    if (o.help || o.list)
        return o;
    const size_t wanted = o.impulse ? 1 : (o.positional.size() == 2 ? 2 : 1);
    if (o.positional.size() != wanted)
        throw Failure (o.impulse ? "--impulse takes only OUTPUT" : "expected [INPUT] OUTPUT (see --help)");
    return o;
}

juce::File fileFor (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Writes through a temporary file beside the target, then renames it into place, so a
// failure never leaves a partial file behind.
template <typename WriteFunction>
void writeAtomically (const juce::File& target, WriteFunction&& write)
{
    if (! target.getParentDirectory().isDirectory())
        throw Failure ("cannot write " + target.getFullPathName().toStdString() + ": no such folder");
    const auto temporary = target.getSiblingFile ("." + target.getFileName() + ".partial");
    temporary.deleteFile();
    try
    {
        write (temporary);
        if (! temporary.existsAsFile() || ! temporary.moveFileTo (target))
            throw Failure ("cannot write " + target.getFullPathName().toStdString());
    }
    catch (...)
    {
        temporary.deleteFile();
        throw;
    }
}

std::unique_ptr<juce::FileOutputStream> openForWriting (const juce::File& file, const juce::File& target)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        throw Failure ("cannot write " + target.getFullPathName().toStdString());
    return stream;
}

void writeBytes (const juce::File& target, const void* data, size_t size)
{
    writeAtomically (target, [&] (const juce::File& temporary)
    {
        auto stream = openForWriting (temporary, target);
        if (! stream->write (data, size) || ! (stream->flush(), stream->getStatus().wasOk()))
            throw Failure ("cannot write " + target.getFullPathName().toStdString());
    });
}

void listEverything (QuorvaneVocalVerbProcessor& processor)
{
    std::cout << "Factory programs:\n";
    for (std::size_t i = 0; i < quorvane::factoryPrograms.size(); ++i)
        std::cout << "  " << (i + 1 < 10 ? " " : "") << (i + 1) << "  " << quorvane::factoryPrograms[i].name << "\n";

    std::cout << "\nParameters (--set ID=VALUE, in the unit shown):\n";
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& range = ranged->getNormalisableRange();
        juce::String line = "  " + ranged->paramID.paddedRight (' ', 10) + ranged->getName (40).paddedRight (' ', 18);
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
            line << "0.." << (choice->choices.size() - 1) << " (" << choice->choices.joinIntoString (", ") << ")";
        else if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
            line << "0 or 1";
        else
            line << juce::String (range.start) << ".." << juce::String (range.end) << " " << ranged->getLabel();
        line << "   default " << ranged->getText (ranged->getDefaultValue(), 40);
        std::cout << line << "\n";
    }
}

int findProgram (const juce::String& text)
{
    if (text.containsOnly ("0123456789"))
    {
        const int n = text.getIntValue();
        if (n >= 1 && n <= (int) quorvane::factoryPrograms.size())
            return n - 1;
    }
    for (std::size_t i = 0; i < quorvane::factoryPrograms.size(); ++i)
        if (text.trim().equalsIgnoreCase (quorvane::factoryPrograms[i].name))
            return (int) i;
    throw Failure ("unknown program '" + text.toStdString() + "' (see --list)");
}

void applySet (QuorvaneVocalVerbProcessor& processor, const juce::String& id, const juce::String& text, bool quiet)
{
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        throw Failure ("unknown parameter '" + id.toStdString() + "'; valid IDs: " + validIds().toStdString());

    double requested;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        const int byName = choice->choices.indexOf (text.trim(), true);
        requested = byName >= 0 ? byName : parseNumber (text, "value for " + id);
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        const auto t = text.trim().toLowerCase();
        if (t == "on" || t == "true") requested = 1.0;
        else if (t == "off" || t == "false") requested = 0.0;
        else requested = parseNumber (text, "value for " + id);
    }
    else
        requested = parseNumber (text, "value for " + id + " (valid IDs: " + validIds() + ")");

    const auto& range = parameter->getNormalisableRange();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) requested));
    const float used = processor.apvts.getRawParameterValue (id)->load();
    if (requested < range.start || requested > range.end)
        std::cerr << "vell-render: warning: " << id << "=" << text << " is outside " << range.start << ".." << range.end
                  << "; using " << parameter->getText (parameter->getValue(), 40) << " (" << used << ")\n";
    juce::ignoreUnused (quiet);
}

void loadState (QuorvaneVocalVerbProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.existsAsFile() || ! file.loadFileAsData (block))
        throw Failure ("cannot read state file " + file.getFullPathName().toStdString());
    if (juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()) == nullptr)
        throw Failure (file.getFullPathName().toStdString() + " is not a Vell state block");
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

juce::AudioBuffer<float> readInput (const juce::File& file, double& rate)
{
    if (! file.existsAsFile())
        throw Failure ("no such file: " + file.getFullPathName().toStdString());
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw Failure ("cannot read " + file.getFullPathName().toStdString() + ": not a readable WAV, AIFF or FLAC file");
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw Failure (file.getFullPathName().toStdString() + " has " + std::to_string (reader->numChannels)
                       + " channels; only mono and stereo are supported");
    if (reader->lengthInSamples > (juce::int64) 1 << 31 || reader->sampleRate < 1000.0)
        throw Failure ("cannot read " + file.getFullPathName().toStdString() + ": unsupported length or sample rate");

    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
        throw Failure ("cannot read " + file.getFullPathName().toStdString());
    return buffer;
}

std::vector<float> monoMix (const juce::AudioBuffer<float>& buffer)
{
    std::vector<float> mono ((std::size_t) buffer.getNumSamples(), 0.0f);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            mono[(std::size_t) n] += buffer.getSample (ch, n) / (float) buffer.getNumChannels();
    return mono;
}

int run (int argc, char** argv)
{
    const auto options = parseArguments (argc, argv);
    if (options.help)
    {
        std::cout << usage;
        return 0;
    }

    QuorvaneVocalVerbProcessor processor;
    if (options.list)
    {
        listEverything (processor);
        return 0;
    }

    // Settings: state, program, then each --set.
    if (options.stateFile.isNotEmpty())
        loadState (processor, fileFor (options.stateFile));
    if (options.program.isNotEmpty())
        quorvane::writeFactoryProgram (processor.apvts, findProgram (options.program));
    for (const auto& [id, text] : options.sets)
        applySet (processor, id, text, options.quiet);

    // The input: a file, the demo phrase, or an impulse.
    double rate = options.rate;
    juce::String inputName;
    juce::AudioBuffer<float> input;
    const bool fromFile = ! options.impulse && options.positional.size() == 2;
    if (fromFile)
    {
        input = readInput (fileFor (options.positional[0]), rate);
        inputName = fileFor (options.positional[0]).getFileName();
    }
    else if (options.impulse)
    {
        input.setSize (2, 1);
        input.setSample (0, 0, 1.0f);
        input.setSample (1, 0, 1.0f);
        inputName = "impulse";
    }
    else
    {
        const auto phrase = vell::render::synthesizeDemoPhrase (rate);
        input.setSize (2, (int) phrase.size());
        for (int ch = 0; ch < 2; ++ch)
            input.copyFrom (ch, 0, phrase.data(), (int) phrase.size());
        inputName = "demo phrase";
    }
    const auto output = fileFor (options.positional.back());

    // Render in host-sized blocks, then the tail.
    const int channels = input.getNumChannels();
    const double tail = options.tailSeconds.value_or (processor.getTailLengthSeconds());
    const int inputLength = input.getNumSamples();
    const int total = inputLength + (int) std::lround (tail * rate);
    juce::AudioBuffer<float> rendered (channels, total);
    rendered.clear();
    for (int ch = 0; ch < channels; ++ch)
        rendered.copyFrom (ch, 0, input, ch, 0, inputLength);

    processor.setPlayConfigDetails (channels, channels, rate, options.blockSize);
    processor.prepareToPlay (rate, options.blockSize);
    juce::MidiBuffer midi;
    const bool showProgress = ! options.quiet && isatty (2) && total > 5.0 * rate;
    const auto started = std::chrono::steady_clock::now();
    int lastPercent = -1;
    for (int start = 0; start < total; start += options.blockSize)
    {
        const int length = std::min (options.blockSize, total - start);
        juce::AudioBuffer<float> block (rendered.getArrayOfWritePointers(), channels, start, length);
        processor.processBlock (block, midi);
        const int percent = (int) ((long long) (start + length) * 100 / total);
        if (showProgress && percent / 5 != lastPercent / 5)
        {
            std::cerr << "\rrendering " << percent << " %" << std::flush;
            lastPercent = percent;
        }
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    if (showProgress)
        std::cerr << "\r              \r";
    processor.releaseResources();

    // Write the WAV.
    writeAtomically (output, [&] (const juce::File& temporary)
    {
        auto stream = openForWriting (temporary, output);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) channels, options.floatOutput ? 32 : 24, {}, 0));
        if (writer == nullptr)
            throw Failure ("cannot write " + output.getFullPathName().toStdString() + " as WAV");
        stream.release(); // the writer owns the stream now
        if (! writer->writeFromAudioSampleBuffer (rendered, 0, total) || ! writer->flush())
            throw Failure ("cannot write " + output.getFullPathName().toStdString());
    });

    if (options.saveStateFile.isNotEmpty())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        writeBytes (fileFor (options.saveStateFile), state.getData(), state.getSize());
    }

    if (options.plotFile.isNotEmpty())
    {
        juce::Image image;
        const auto title = "Vell - " + inputName + " - " + processor.apvts.getParameter ("type")->getCurrentValueAsText()
                           + ", " + processor.apvts.getParameter ("macro")->getCurrentValueAsText() + ", decay "
                           + processor.apvts.getParameter ("decay")->getCurrentValueAsText();
        if (options.impulse)
        {
            std::vector<float> ir;
            for (int n = 0; n < total; ++n)
                ir.push_back (rendered.getSample (0, n));
            const auto decays = vell::render::octaveBandDecays (ir, rate);
            if (! options.quiet)
            {
                std::cout << "reverberation time (left channel, T30 from -5 to -35 dB):\n";
                for (const auto& d : decays)
                    std::cout << "  " << juce::String (d.centreHz, 0).paddedLeft (' ', 5) << " Hz  "
                              << juce::String (d.rt60, 2) << " s\n";
            }
            image = vell::render::plotImpulse (decays, rate, title);
        }
        else
            image = vell::render::plotRender (monoMix (input), monoMix (rendered), rate, title);

        juce::MemoryOutputStream png;
        if (! juce::PNGImageFormat().writeImageToStream (image, png))
            throw Failure ("cannot draw " + options.plotFile.toStdString());
        writeBytes (fileFor (options.plotFile), png.getData(), png.getDataSize());
    }

    if (! options.quiet)
    {
        const double audioSeconds = (double) total / rate;
        std::cout << "rendered " << juce::String (audioSeconds, 1) << " s in " << juce::String (seconds, 2) << " s, "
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
    catch (const Failure& e)
    {
        std::cerr << "vell-render: " << e.what() << "\n";
        return 1;
    }
    catch (const std::exception& e)
    {
        std::cerr << "vell-render: " << e.what() << "\n";
        return 1;
    }
}
