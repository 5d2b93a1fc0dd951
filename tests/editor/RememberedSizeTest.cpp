// The remembered window size: the properties file, the state tree, legacy files and bad values.

#include "EditorTestUtils.h"

#include <optional>
#include <string>

using namespace quorvane::test;

namespace
{
struct SizeCase
{
    const char* name;
    std::optional<std::string> file; // the VALUE elements of the properties file, if there is one
    int stateWidth;         // 0: the state tree has no size
    int stateHeight;
    int width, height;      // the size the editor opens at
};

void PrintTo (const SizeCase& c, std::ostream* os) { *os << c.name; }

juce::String value (const char* key, const char* v)
{
    return juce::String ("<VALUE name=\"") + key + "\" val=\"" + v + "\"/>";
}

std::string sizeFile (const char* w, const char* h, const char* version)
{
    juce::String s;
    if (w != nullptr) s += value ("editorWidth", w);
    if (h != nullptr) s += value ("editorHeight", h);
    if (version != nullptr) s += value ("editorSizePersistenceVersion", version);
    return s.toStdString();
}

class RememberedSize : public ::testing::TestWithParam<SizeCase> {};
} // namespace

TEST_P (RememberedSize, OpensAtTheRememberedSize)
{
    const auto c = GetParam();
    ScopedTemporaryHome home;
    if (c.file.has_value())
        home.writeSettings (*c.file);

    QuorvaneVocalVerbProcessor processor;
    if (c.stateWidth > 0)
    {
        processor.apvts.state.setProperty ("editorWidth", c.stateWidth, nullptr);
        processor.apvts.state.setProperty ("editorHeight", c.stateHeight, nullptr);
    }

    {
        QuorvaneVocalVerbEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
    }

    // Every opening but one at exactly the minimum writes its size back, with version 2.
    if (! (c.width == 1000 && c.height == 563))
    {
        EXPECT_EQ (home.setting ("editorWidth"), juce::String (c.width));
        EXPECT_EQ (home.setting ("editorHeight"), juce::String (c.height));
        EXPECT_EQ (home.setting ("editorSizePersistenceVersion"), "2");
        EXPECT_EQ ((int) processor.apvts.state["editorWidth"], c.width);
        EXPECT_EQ ((int) processor.apvts.state["editorHeight"], c.height);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, RememberedSize, ::testing::Values (
    SizeCase { "nothing stored", std::nullopt, 0, 0, 1338, 753 },
    SizeCase { "file 1500 x 844", sizeFile ("1500", "844", "2"), 0, 0, 1500, 844 },
    SizeCase { "stored height ignored", sizeFile ("1500", "600", "2"), 0, 0, 1500, 844 },
    SizeCase { "file 1200 x 675", sizeFile ("1200", "675", "2"), 0, 0, 1200, 675 },
    SizeCase { "width above the maximum", sizeFile ("2000", "900", "2"), 0, 0, 1338, 753 },
    SizeCase { "height below the minimum", sizeFile ("1500", "400", "2"), 0, 0, 1338, 753 },
    SizeCase { "legacy minimum, no version", sizeFile ("1000", "563", nullptr), 0, 0, 1338, 753 },
    SizeCase { "legacy minimum, version 1", sizeFile ("1000", "563", "1"), 0, 0, 1338, 753 },
    SizeCase { "minimum, version 2", sizeFile ("1000", "563", "2"), 0, 0, 1000, 563 },
    SizeCase { "legacy width fitting the minimum", sizeFile ("1000", "700", "1"), 0, 0, 1338, 753 },
    SizeCase { "state tree only", sizeFile (nullptr, nullptr, "2"), 1200, 675, 1200, 675 },
    SizeCase { "file wins over the state", sizeFile ("1400", nullptr, "2"), 1200, 675, 1400, 788 },
    SizeCase { "not a number", sizeFile ("wide", "tall", "2"), 0, 0, 1338, 753 },
    SizeCase { "unreadable file", "<<<not xml", 0, 0, 1338, 753 },
    SizeCase { "text that is not UTF-8", sizeFile ("1500", "844", "2") + "<VALUE name=\"x\" val=\"\xff", 0, 0, 1338, 753 }));

TEST (RememberedSizeRules, FitsWidthsToTheLimits)
{
    ScopedTemporaryHome home;
    juce::ValueTree tree ("VellState");
    juce::CriticalSection lock;
    quorvane::RememberedEditorSize size (tree, lock, { 1338, 753 }, { 1000, 563 }, { 1672, 941 });
    using Size = quorvane::RememberedEditorSize::Size;
    EXPECT_EQ (size.fitToWidth (999), (Size { 1000, 563 }));
    EXPECT_EQ (size.fitToWidth (1673), (Size { 1672, 941 }));
    EXPECT_EQ (size.fitToWidth (1200), (Size { 1200, 675 }));

    // Nothing is committed before the size is restored.
    size.rememberWidth (1200);
    EXPECT_FALSE (tree.hasProperty ("editorWidth"));
}

TEST (RememberedSizeRules, ResizingCommitsToTheStateAndTheFile)
{
    ScopedTemporaryHome home;
    QuorvaneVocalVerbProcessor processor;
    {
        QuorvaneVocalVerbEditor editor (processor);
        editor.setSize (1200, 675);
        EXPECT_EQ ((int) processor.apvts.state["editorWidth"], 1200);
        EXPECT_EQ ((int) processor.apvts.state["editorHeight"], 675);
    }
    EXPECT_EQ (home.setting ("editorWidth"), "1200");
    EXPECT_EQ (home.setting ("editorHeight"), "675");

    // The size travels in the saved state, after the parameters' own attributes.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getAttributeName (0), "editorWidth");
    EXPECT_EQ (xml->getAttributeName (1), "editorHeight");
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 1200);

    // A new instance restoring that state, with no file, opens at that size.
    home.settingsFile().deleteFile();
    QuorvaneVocalVerbProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    QuorvaneVocalVerbEditor editor (restored);
    EXPECT_EQ (editor.getWidth(), 1200);
}

// Found by fuzzing: a zero byte in the file, then bytes that are not UTF-8. The framework
// reads the whole file (the text check alone stopped at the zero byte), and its XML reader
// then read past the end of a value when the file was saved again. Such a file is unreadable:
// the default size, and a clean file written back.
TEST (RememberedSizeFile, AZeroByteMakesTheFileUnreadable)
{
    ScopedTemporaryHome home;
    juce::MemoryOutputStream found;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (found,
        "UFJPUGU+VFtFADxT/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8"
        "/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/Pz8/AA8U0xBgABQBwD+ngD+nv6e/w=="));
    const auto file = home.settingsFile();
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (found.getData(), found.getDataSize()));

    QuorvaneVocalVerbProcessor processor;
    {
        QuorvaneVocalVerbEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), 1338);
        EXPECT_EQ (editor.getHeight(), 753);
    }
    EXPECT_EQ (home.setting ("editorWidth"), "1338");
}
