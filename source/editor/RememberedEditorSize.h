#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace quorvane
{

// The editor's window size, kept in two places: as "editorWidth"/"editorHeight" on the
// plug-in's state tree (saved with the host's project) and in a per-user properties file
// shared by every instance. A size is always derived from a width at the 1338 : 753 ratio.
class RememberedEditorSize
{
public:
    struct Size
    {
        int width;
        int height;
        bool operator== (const Size& o) const noexcept { return width == o.width && height == o.height; }
    };

    static constexpr int persistenceVersion = 2;

    // stateLock is the lock that the processor's state save and restore hold, so that
    // the size never touches the tree while the host saves or replaces it.
    RememberedEditorSize (juce::ValueTree& stateTree, juce::CriticalSection& stateLock,
                          Size defaultSize, Size minimumSize, Size maximumSize);
    ~RememberedEditorSize();

    // The opening size; arms committing.
    Size restoreSize();

    // The size a width gives at the default ratio, inside the limits.
    Size fitToWidth (int width) const;

    // Commits fitToWidth (width) once armed; does nothing before.
    void rememberWidth (int width);

    // Writes a size to the state tree and the properties file (saved 500 ms later or on close).
    void commit (int width, int height);

    bool isArmed() const noexcept { return armed; }

    static juce::PropertiesFile::Options fileOptions();

private:
    juce::ValueTree& stateTree;
    juce::CriticalSection& lock;
    std::unique_ptr<juce::PropertiesFile> propertiesFile;
    Size defaultSize, minimumSize, maximumSize;
    bool armed = false;

    JUCE_DECLARE_NON_COPYABLE (RememberedEditorSize)
};

} // namespace quorvane
