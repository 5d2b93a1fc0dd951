#pragma once

#include <juce_core/juce_core.h>

namespace quorvane
{

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
// The check stops at a zero byte, where the text ends for the reader too.
inline bool isStrictUtf8 (const char* text, int numBytes)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    for (int i = 0; i < numBytes && s[i] != 0;)
    {
        const unsigned c = s[i];
        int extra;
        unsigned lowest;
        if (c < 0x80)      { ++i; continue; }
        else if (c >= 0xC2 && c <= 0xDF) { extra = 1; lowest = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; lowest = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; lowest = 0x10000; }
        else return false;
        if (i + extra >= numBytes)
            return false;
        unsigned code = c & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned d = s[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Whether text read from outside (a saved state, a settings file) is safe to hand to the
// framework's XML reader. Two kinds of text make that reader misbehave: bytes that are not
// valid UTF-8 (it reads past the end of them) and a processing instruction ("<?...?>")
// anywhere after the leading XML declaration (it then loops forever on the text that
// follows). Neither occurs in anything this plug-in writes, so such text is refused.
inline bool isSafeXmlText (const char* text, int numBytes)
{
    if (numBytes <= 0)
        return true;
    if (! isStrictUtf8 (text, numBytes))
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
