#pragma once

// The files vell-render writes: the audio, and with --plot and --save-state a picture and a
// state block. Each is checked before anything is read, gets its temporary file before any
// audio is rendered, and replaces what its name held only once every output is complete.

#include "AudioFiles.h"
#include "Options.h"
#include "SafeFiles.h"

#include "processor/PluginProcessor.h"

#include <optional>

namespace quorvane::render
{

// Refuses any output that is an input (INPUT, --state) or another output, however it is
// spelled, and any that could not be replaced; gives OUTPUT's format. Throws Failure.
OutputFormat checkOutputs (const Options& options);

struct OutputFiles
{
    explicit OutputFiles (const Options& options);

    // Closes every output, checking each write and close: a failure in any of them throws
    // before any target is replaced.
    void close();

    // Closes (when not yet closed), then renames every output into place, the audio first.
    void commit();

    PendingFile audio;
    std::optional<PendingFile> plot, state;
};

// The processor's state block, as the plug-in saves it for a host.
void writeStateBlock (QuorvaneVocalVerbProcessor& processor, PendingFile& file);

void writePng (const juce::Image& image, PendingFile& file);

} // namespace quorvane::render
