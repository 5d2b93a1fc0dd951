#pragma once

#include <vector>

namespace quorvane::render
{

// A short sung phrase, synthesized: vowels on a glottal pulse train with vibrato shaped by
// three formant resonators, consonant-like noise bursts, and pauses between the notes, so the
// reverb tail and the vocal-focus ducking can be heard. Fully deterministic.
std::vector<float> synthesizeDemoPhrase (double sampleRate);

} // namespace quorvane::render
