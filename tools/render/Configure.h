#pragma once

// The processor's settings from the options: a saved state block first, then a factory
// program, then each --set in its order, as a user would make them in the editor.

#include "Options.h"

#include "processor/PluginProcessor.h"

namespace quorvane::render
{

// Throws Failure naming the state block, program, parameter or value that is wrong. A number
// outside its parameter's range is used at the range's end, with a warning.
void configure (QuorvaneVocalVerbProcessor& processor, const Options& options);

// What configure() accepts, for --list: the factory programs, and each parameter with its
// unit or choices and its default.
void listSettings (QuorvaneVocalVerbProcessor& processor);

} // namespace quorvane::render
