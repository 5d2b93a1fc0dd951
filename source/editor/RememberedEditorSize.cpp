#include "RememberedEditorSize.h"

#include "../common/XmlTextCheck.h"

#include <cmath>
#include <cstring>

namespace quorvane
{

namespace
{
const juce::Identifier widthKey { "editorWidth" };
const juce::Identifier heightKey { "editorHeight" };
const juce::String versionKey { "editorSizePersistenceVersion" };

// Opens the per-user file. One whose text the framework's XML reader cannot take safely
// counts as unreadable and is cleared first; it then reads as empty and is written afresh at
// the next save. A zero byte counts too: the framework reads a file past it (unlike a state
// block, whose text ends there), so the bytes after it would escape the check.
std::unique_ptr<juce::PropertiesFile> openPropertiesFile (const juce::PropertiesFile::Options& options)
{
    const auto file = options.getDefaultFile();
    juce::MemoryBlock bytes;
    if (file.existsAsFile() && file.loadFileAsData (bytes) && bytes.getSize() > 0)
    {
        const auto* text = static_cast<const char*> (bytes.getData());
        if (std::memchr (text, 0, bytes.getSize()) != nullptr || ! isSafeXmlText (text, (int) bytes.getSize()))
            file.deleteFile();
    }
    return std::make_unique<juce::PropertiesFile> (options);
}

// Nearest integer, halves to the even one, in double precision.
int roundHalfEven (double v) { return (int) std::nearbyint (v); }
} // namespace

juce::PropertiesFile::Options RememberedEditorSize::fileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quorvane Vell";
    options.filenameSuffix = "settings";
    options.folderName = "Quorvane";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 500;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

RememberedEditorSize::RememberedEditorSize (juce::ValueTree& tree, juce::CriticalSection& stateLock,
                                            Size defaultSz, Size minimumSz, Size maximumSz)
    : stateTree (tree), lock (stateLock),
      propertiesFile (openPropertiesFile (fileOptions())),
      defaultSize (defaultSz), minimumSize (minimumSz), maximumSize (maximumSz)
{
}

RememberedEditorSize::~RememberedEditorSize()
{
    propertiesFile->saveIfNeeded();
}

RememberedEditorSize::Size RememberedEditorSize::fitToWidth (int width) const
{
    const double ratio = (double) defaultSize.width / (double) defaultSize.height;
    int w = juce::jlimit (minimumSize.width, maximumSize.width, width);
    int h = roundHalfEven (w / ratio);
    if (h < minimumSize.height)
    {
        h = minimumSize.height;
        w = roundHalfEven (ratio * minimumSize.height);
    }
    else if (h > maximumSize.height)
    {
        h = maximumSize.height;
        w = roundHalfEven (ratio * maximumSize.height);
    }
    return { juce::jlimit (minimumSize.width, maximumSize.width, w),
             juce::jlimit (minimumSize.height, maximumSize.height, h) };
}

RememberedEditorSize::Size RememberedEditorSize::restoreSize()
{
    int w, h;
    {
        const juce::ScopedLock sl (lock);
        w = stateTree.hasProperty (widthKey) ? (int) stateTree[widthKey] : defaultSize.width;
        h = stateTree.hasProperty (heightKey) ? (int) stateTree[heightKey] : defaultSize.height;
    }

    // A key in the file wins over the saved state.
    w = propertiesFile->getIntValue (widthKey.toString(), w);
    h = propertiesFile->getIntValue (heightKey.toString(), h);

    if (w < minimumSize.width || w > maximumSize.width || h < minimumSize.height || h > maximumSize.height)
        w = defaultSize.width;

    armed = true;
    auto size = fitToWidth (w);

    // Sizes stored before version 2 could hold the minimum by accident: reopen at the default.
    const bool legacy = propertiesFile->getIntValue (versionKey, 0) < persistenceVersion;
    if (legacy && size == minimumSize)
        size = fitToWidth (defaultSize.width);
    return size;
}

void RememberedEditorSize::rememberWidth (int width)
{
    if (! armed)
        return;
    const auto size = fitToWidth (width);
    commit (size.width, size.height);
}

void RememberedEditorSize::commit (int width, int height)
{
    {
        const juce::ScopedLock sl (lock);
        stateTree.setProperty (widthKey, width, nullptr);
        stateTree.setProperty (heightKey, height, nullptr);
    }
    propertiesFile->setValue (widthKey.toString(), width);
    propertiesFile->setValue (heightKey.toString(), height);
    propertiesFile->setValue (versionKey, persistenceVersion);
}

} // namespace quorvane
