#pragma once

#include <juce_core/juce_core.h>

namespace quorvane
{

// Whether text read from outside (a saved state, a settings file) is safe to hand to the
// framework's XML reader. Two kinds of text make that reader misbehave: bytes that are not
// valid UTF-8 (it reads past the end of them) and a processing instruction ("<?...?>")
// anywhere after the leading XML declaration (it then loops forever on the text that
// follows). Neither occurs in anything this plug-in writes, so such text is refused.
inline bool isSafeXmlText (const char* text, int numBytes)
{
    if (numBytes <= 0)
        return true;
    if (! juce::CharPointer_UTF8::isValidString (text, numBytes))
        return false;

    int start = 0;
    while (start < numBytes && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) text[start]))
        ++start;
    if (start + 1 < numBytes && text[start] == '<' && text[start + 1] == '?')
    {
        // Skip the declaration itself.
        for (start += 2; start + 1 < numBytes && ! (text[start] == '?' && text[start + 1] == '>'); ++start)
            if (text[start] == 0)
                return true;
        start += 2;
    }
    for (int i = start; i + 1 < numBytes && text[i] != 0; ++i)
        if (text[i] == '<' && text[i + 1] == '?')
            return false;
    return true;
}

} // namespace quorvane
