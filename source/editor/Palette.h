#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quorvane::palette
{
// The panel's four named colours (32-bit ARGB).
inline const juce::Colour brass { 0xFFB08452 };
inline const juce::Colour champagne { 0xFFD8C39A };
inline const juce::Colour amber { 0xFFE0AA5C };
inline const juce::Colour dark { 0xFF0B0D0C };
} // namespace quorvane::palette
