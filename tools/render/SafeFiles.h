#pragma once

// The renderer's contact with the file system. Every file it writes goes to a temporary file
// beside the target that only this process created, and replaces the target by a rename once
// it is complete and closed without error; until then the target is untouched. Every failure
// carries the operating system's own reason.

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvane::render
{

// An error that ends the run: one line, printed after "vell-render: ".
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The system's reason for errno code e, e.g. "permission denied".
std::string reason (int e);

// What a name on the command line refers to, so that two different spellings of one file
// compare equal: an existing file by device and inode, a file yet to be made by its folder's
// device and inode and its name in that folder. Empty when the folder does not exist.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::string nameInFolder; // empty for an existing file

    bool operator== (const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && nameInFolder == other.nameInFolder;
    }
};
std::optional<FileIdentity> identify (const std::string& path);

// Removes the temporary files still pending when a signal that ends the process arrives
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM and the others that can be caught), then
// lets the signal end the process as it would have. A signal ignored at start stays ignored. Also makes an over-limit write fail with EFBIG
// instead of killing the process, so that it is reported and cleaned up like any other.
void installInterruptCleanup();

// Opens /dev/null on any of descriptors 0-2 that is closed, so that nothing opened later (the
// framework's own files and sockets) takes their numbers; remembers a closed standard output,
// which "-" then refuses. Call first thing, before the framework starts.
void reopenClosedStandardStreams();

// An output stream on a file descriptor that checks every write(2) and remembers the first
// error, which survives the stream itself: the framework's writers own and delete their stream.
class DescriptorOutputStream : public juce::OutputStream
{
public:
    DescriptorOutputStream (int fd, bool seekable, int& firstError);
    ~DescriptorOutputStream() override;

    bool write (const void* data, size_t numBytes) override;
    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }

private:
    bool drain();

    int fd;
    bool seekable;
    int& error;
    juce::HeapBlock<char> buffer;
    size_t used = 0;
    juce::int64 position = 0;
};

// A file to be written: the target's checks are made and its temporary file created when it
// is opened; commit() closes and renames it into place; anything else removes it.
class PendingFile
{
public:
    // path as given on the command line, which is also how messages name it; "-" is standard
    // output. Throws Failure, with the reason, when the target is not a regular file or cannot
    // be replaced, or its folder cannot take a file.
    explicit PendingFile (const std::string& path);
    ~PendingFile();

    // A stream into the temporary file (or standard output for "-"); errors land in error().
    std::unique_ptr<juce::OutputStream> createStream();
    int error() const { return firstError; }

    // Throws Failure with the reason when anything written so far failed.
    void throwIfFailed() const;

    // Closes the temporary file, checking every write and the close; throws Failure on error.
    void close();

    // Closes (when not yet closed) and renames the temporary file over the target.
    void commit();

    bool isStandardOutput() const { return toStandardOutput; }
    const std::string& name() const { return path; }

private:
    void discard() noexcept;

    std::string path;
    bool toStandardOutput = false;
    int fd = -1;
    int slot = -1; // in the interrupt cleanup's table
    int firstError = 0;
    bool committed = false;
};

// Refuses, with the reason, a target that vell-render would not replace, including one the
// final rename would fail on (an append-only or immutable file or folder, another user's file
// in a sticky folder); used by PendingFile and exposed so that every target can be checked
// before any of them is created.
// standardOutputAllowed: whether the messages may suggest "-" (only OUTPUT takes it).
void checkReplaceable (const std::string& path, bool standardOutputAllowed = true);

// A readable regular file, opened for the whole run. Throws Failure with the reason.
class InputFile
{
public:
    explicit InputFile (const std::string& path);
    ~InputFile();

    int descriptor() const { return fd; }
    std::int64_t size() const { return bytes; } // when it was opened
    std::int64_t currentSize() const;           // now, should another program have changed it
    const std::string& name() const { return path; }

    // Reads exactly count bytes at offset; false when the file holds fewer.
    bool readAt (std::int64_t offset, void* destination, size_t count) const;

    // Reads up to count bytes at offset: fewer only where the file ends.
    size_t readUpTo (std::int64_t offset, void* destination, size_t count) const;

private:
    std::string path;
    int fd = -1;
    std::int64_t bytes = 0;
};

} // namespace quorvane::render
