#pragma once

// vell-render's command line as plain values, checked for form only: nothing is opened or
// looked up here. The parts that use a value check what only they can (a file, a program's
// name, a parameter's range).

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::render
{

struct Options
{
    std::optional<std::string> input; // INPUT; none for the demo phrase and for --impulse
    std::string output;               // OUTPUT; "-" is standard output
    std::string program;              // --program as given; empty for none
    std::vector<std::pair<std::string, std::string>> sets; // each --set as ID (trimmed) and VALUE, in order
    std::string stateFile, saveStateFile, plotFile;         // empty for none
    std::optional<double> tailSeconds;                      // none: the plug-in's own tail
    std::optional<double> tempo;                            // --tempo in BPM, for note values; none without
    int blockSize = 512;
    double rate = 48000.0;
    bool rateGiven = false;
    bool floatOutput = false, impulse = false, quiet = false, list = false, help = false, version = false;
};

// Throws Failure naming the argument that is wrong. With --help, --list or --version the
// names are not checked, and input and output are left empty.
Options parseArguments (int argc, char** argv);

// The --help text.
std::string usage();

// The whole text, blanks around it aside, as a finite number; none when it is anything else.
std::optional<double> readNumber (const std::string& text);

// Every parameter ID, for the messages that refuse one.
std::string validParameterIds();

} // namespace quorvane::render
