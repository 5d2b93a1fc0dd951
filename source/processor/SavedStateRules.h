#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The rules for a saved state coming back from a host, which is outside input. They work on
// the restored tree and on parameters looked up by ID, so that they can be checked (and
// fuzzed) without a processor around them.
namespace quorvane::savedState
{

// The root tag of every state this plug-in saves.
extern const juce::Identifier stateType;

// The parameter a state entry's ID names, or nullptr for an ID that names none.
using FindParameter = std::function<juce::RangedAudioParameter* (const juce::String& id)>;
// The value a parameter holds now, in its own unit.
using CurrentValue = std::function<float (const char* id)>;

// The XML of a saved block, or nullptr when the block is no state of this plug-in: not the
// framework's binary XML form, text that its XML reader cannot take safely, text that does
// not parse, or another root tag (compared in any letter case).
std::unique_ptr<juce::XmlElement> readBlock (const void* data, int sizeInBytes);

// Makes a restored tree say what the parameters will hold. The framework connects a parameter
// to any child of the state that carries its ID, whatever the child's type (a "PARAM" in every
// state this plug-in writes), so every such child counts as an entry. Afterwards each parameter
// is named by one entry only, the last, which is the one the framework connects it to; a
// repeated attribute counts once, the first; and each stored value of a known parameter is the
// value the parameter will actually hold (limited to its range, snapped to its step). A value
// that is not a number is dropped, so the parameter takes its default as if the value were
// missing; an infinite one becomes the end of the range it points to. Unknown entries and
// attributes are kept as they are.
void normaliseStoredValues (juce::ValueTree& state, const FindParameter& find);

// A parameter that a restored state does not name keeps its current value; its entry is
// appended at the end of the tree, in ascending order of IDs.
void appendMissingParameters (juce::ValueTree& state, const CurrentValue& current);

// The framework skips a stored value that means the same as the current one, which leaves a
// switch or a selector at a raw in-between value a host wrote earlier (0.45 for "Off"); this
// sets each parameter to exactly what the (normalised) state gives.
void holdTheRestoredValues (const juce::ValueTree& state, const FindParameter& find);

} // namespace quorvane::savedState
