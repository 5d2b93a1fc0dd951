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
// into place. Each step has a file of its own:
//
//   Options    the command line, as plain values
//   Configure  the processor's settings: state block, program, each --set
//   Render     the source (INPUT, demo phrase, impulse) through the processor
//   Outputs    the output files: checks, temporary files, state block, picture
//   Report     what is printed and drawn about the run

#include "Configure.h"
#include "Options.h"
#include "Outputs.h"
#include "Render.h"
#include "Report.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <iostream>
#include <optional>

#ifndef VELL_VERSION
 #error "VELL_VERSION comes from the CMake project version"
#endif

namespace
{
using namespace quorvane::render;

// What was printed must have arrived: a full device or a closed pipe is an error, not a success.
void flushStandardOutput()
{
    errno = 0;
    std::cout.flush();
    if (! std::cout.good())
        throw Failure ("cannot write standard output: " + reason (errno != 0 ? errno : EIO));
}

// The message as one line, whatever a file name in it holds: control characters are shown
// escaped (a newline as \n), so that the line stays one line and the name can be seen.
std::string oneLine (const std::string& text)
{
    std::string line;
    for (const char c : text)
    {
        if (c == '\n') line += "\\n";
        else if (c == '\t') line += "\\t";
        else if ((unsigned char) c < 32 || c == 127)
        {
            char hex[8];
            std::snprintf (hex, sizeof hex, "\\x%02x", (unsigned char) c);
            line += hex;
        }
        else line += c;
    }
    return line;
}

int run (int argc, char** argv)
{
    const auto options = parseArguments (argc, argv);
    if (options.help)
    {
        std::cout << usage();
        flushStandardOutput();
        return 0;
    }
    if (options.version)
    {
        std::cout << "vell-render " << VELL_VERSION << "\n";
        flushStandardOutput();
        return 0;
    }

    QuorvaneVocalVerbProcessor processor;
    if (options.list)
    {
        listSettings (processor);
        flushStandardOutput();
        return 0;
    }

    // When the audio goes to standard output, everything else printed goes to the error stream.
    auto& info = options.output == "-" ? std::cerr : std::cout;

    const auto format = checkOutputs (options);
    configure (processor, options);
    Source source (options);
    OutputFiles files (options);

    const double rate = source.sampleRate();
    const double tail = options.tailSeconds.value_or (processor.getTailLengthSeconds());
    const std::int64_t total = source.frames() + (std::int64_t) std::llround (tail * rate);
    AudioOutput sink (files.audio, format, rate, source.channels(), total, options.floatOutput);

    std::optional<PlotCollector> plot;
    if (files.plot)
        plot.emplace (options.impulse, rate, total);
    const bool showProgress = ! options.quiet && isatty (2) && (double) total > 5.0 * rate;
    const auto started = std::chrono::steady_clock::now();
    render (processor, source, total, options.blockSize, sink, plot ? &*plot : nullptr, showProgress);

    if (files.state)
        writeStateBlock (processor, *files.state);
    if (plot)
        writePng (plot->draw (processor, source.name(), options.quiet ? nullptr : &info), *files.plot);
    files.close();
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    if (! options.quiet)
        printSummary (info, (double) total / rate, seconds);
    flushStandardOutput();

    // All complete: now, and only now, the outputs replace what their names held.
    files.commit();

    source.warnIfNotFinite();
    warnIfClipped (sink, format);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Before the framework opens anything: a closed descriptor 1 would otherwise be taken by
    // one of its files or sockets, and the audio for "-" written into it.
    quorvane::render::reopenClosedStandardStreams();
    quorvane::render::installInterruptCleanup();
    juce::ScopedJuceInitialiser_GUI framework;
    try
    {
        return run (argc, argv);
    }
    catch (const std::exception& e)
    {
        std::cerr << "vell-render: " << oneLine (e.what()) << "\n";
        return 1;
    }
}
