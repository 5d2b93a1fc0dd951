#include "SafeFiles.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace quorvane::render
{

namespace
{
// The temporary files in progress, readable from a signal handler: each slot's path is
// complete before its flag is raised, and both change only with the signals blocked.
constexpr int maxPending = 8;
char pendingPaths[maxPending][PATH_MAX + 1];
volatile sig_atomic_t pendingUsed[maxPending];

// Every signal whose default action ends the process and that can be caught, bar those a
// fault raises in the faulting thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL), whose handlers belong
// to the sanitizers in the test builds. The real-time signals end a process too.
const int cleanupSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                               SIGPOLL, SIGPWR, SIGSTKFLT, SIGXCPU, SIGABRT, SIGTRAP, SIGSYS };

template <typename Use>
void forEachCleanupSignal (Use&& use)
{
    for (int s : cleanupSignals)
        use (s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        use (s);
}

mode_t creationMask = 022;
bool standardOutputWasClosed = false;

void removePendingAndRaise (int signalNumber)
{
    for (int i = 0; i < maxPending; ++i)
        if (pendingUsed[i] != 0)
            ::unlink (pendingPaths[i]);
    // SA_RESETHAND has restored the default action: the signal ends the process on return.
    ::raise (signalNumber);
}

// Blocks the cleanup signals for its lifetime, so that a temporary file and its entry in the
// table appear and disappear together.
struct SignalsBlocked
{
    sigset_t previous;

    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset (&set);
        forEachCleanupSignal ([&] (int s) { sigaddset (&set, s); });
        sigprocmask (SIG_BLOCK, &set, &previous);
    }
    ~SignalsBlocked() { sigprocmask (SIG_SETMASK, &previous, nullptr); }
};

std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

// The append-only and immutable attributes of a file or folder, which forbid replacing it even
// to its owner; 0 when it has neither or they cannot be read (the rename then has the last word).
int protectionFlags (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); // a folder may be named through a link
    if (fd < 0)
        return 0;
    int flags = 0;
    if (::ioctl (fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    ::close (fd);
    return flags & (FS_APPEND_FL | FS_IMMUTABLE_FL);
}

std::string lastPartOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}
} // namespace

std::string reason (int e)
{
    std::string text = std::strerror (e);
    if (! text.empty() && std::isupper ((unsigned char) text[0]) && ! (text.size() > 1 && std::isupper ((unsigned char) text[1])))
        text[0] = (char) std::tolower ((unsigned char) text[0]);
    return text;
}

void installInterruptCleanup()
{
    creationMask = ::umask (0);
    ::umask (creationMask);

    struct sigaction action {};
    action.sa_handler = removePendingAndRaise;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    forEachCleanupSignal ([&] (int s)
    {
        // Only where the signal would end the process as it stands: one ignored at start (SIGHUP
        // under nohup) stays ignored, as the caller asked, and a handler already there (a
        // profiler's SIGPROF, a sanitizer's) stays in charge.
        struct sigaction previous {};
        if (sigaction (s, nullptr, &previous) == 0 && (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL)
            sigaction (s, &action, nullptr);
    });

    // A write past the file-size limit or into a closed pipe then fails with a reason
    // (EFBIG, EPIPE) that is reported, and the temporary file is removed.
    std::signal (SIGXFSZ, SIG_IGN);
    std::signal (SIGPIPE, SIG_IGN);
}

void reopenClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl (fd, F_GETFD) < 0 && errno == EBADF)
        {
            // open() takes the lowest free number, which is this one.
            const int opened = ::open ("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd)
                ::close (opened);
            if (fd == 1)
                standardOutputWasClosed = true;
        }
}

std::optional<FileIdentity> identify (const std::string& path)
{
    struct stat st {};
    if (path == "-")
    {
        if (::fstat (1, &st) == 0 && S_ISREG (st.st_mode))
            return FileIdentity { st.st_dev, st.st_ino, {} };
        return std::nullopt;
    }
    if (::stat (path.c_str(), &st) == 0)
        return FileIdentity { st.st_dev, st.st_ino, {} };
    if (::stat (folderOf (path).c_str(), &st) == 0)
        return FileIdentity { st.st_dev, st.st_ino, lastPartOf (path) };
    return std::nullopt;
}

void checkReplaceable (const std::string& path, bool standardOutputAllowed)
{
    if (path == "-")
    {
        if (standardOutputWasClosed)
            throw Failure ("standard output is closed; redirect it to a file or a pipe, or name an output file");
        if (::isatty (1))
            throw Failure ("standard output is a terminal; redirect it to a file or a pipe to write the WAV there");
        return;
    }
    if (path.empty())
        throw Failure ("an output name is empty");
    const auto last = lastPartOf (path);
    if (path.back() == '/' || last == "." || last == "..")
        throw Failure ("cannot write " + path + ": the name ends in '" + (last.empty() ? "/" : last)
                       + "', so it names a folder, not a file");
    if (path.size() > PATH_MAX - 16)
        throw Failure ("cannot write " + path + ": " + reason (ENAMETOOLONG));

    struct stat st {};
    if (::lstat (path.c_str(), &st) == 0)
    {
        if (S_ISLNK (st.st_mode))
            throw Failure ("cannot write " + path + ": it is a symbolic link, and only regular files are replaced; "
                           "name the file it points to" + (standardOutputAllowed ? ", or - for standard output" : ""));
        if (S_ISDIR (st.st_mode))
            throw Failure ("cannot write " + path + ": " + reason (EISDIR));
        if (! S_ISREG (st.st_mode))
            throw Failure ("cannot write " + path + ": it is not a regular file (a device, pipe or socket is never replaced"
                           + (standardOutputAllowed ? "; use - for standard output)" : ")"));
        if ((st.st_mode & 0222) == 0)
            throw Failure ("cannot replace " + path + ": " + reason (EACCES) + " (the file is read-only)");
        if (const auto flags = protectionFlags (path); flags != 0)
            throw Failure ("cannot replace " + path + ": " + reason (EPERM) + " (the file is "
                           + ((flags & FS_IMMUTABLE_FL) != 0 ? "immutable" : "append-only") + "; see lsattr)");
        if (::access (path.c_str(), W_OK) != 0)
            throw Failure ("cannot replace " + path + ": " + reason (errno));
    }
    else if (errno != ENOENT)
        throw Failure ("cannot write " + path + ": " + reason (errno));
    const bool replacing = S_ISREG (st.st_mode);
    const uid_t owner = st.st_uid;

    const auto folder = folderOf (path);
    if (::stat (folder.c_str(), &st) != 0)
        throw Failure ("cannot write " + path + ": folder " + folder + ": " + reason (errno));
    if (! S_ISDIR (st.st_mode))
        throw Failure ("cannot write " + path + ": " + folder + ": " + reason (ENOTDIR));
    if (::access (folder.c_str(), W_OK | X_OK) != 0)
        throw Failure ("cannot write " + path + ": folder " + folder + ": " + reason (errno));

    // What only the final rename would otherwise find, after the whole render.
    const auto euid = ::geteuid();
    if (replacing && (st.st_mode & S_ISVTX) != 0 && euid != 0 && owner != euid && st.st_uid != euid)
        throw Failure ("cannot replace " + path + ": " + reason (EPERM) + " (the folder is sticky and the file belongs to another user)");
    if (const auto flags = protectionFlags (folder); (flags & FS_IMMUTABLE_FL) != 0 || (replacing && flags != 0))
        throw Failure ("cannot write " + path + ": folder " + folder + ": " + reason (EPERM) + " (the folder is "
                       + ((flags & FS_IMMUTABLE_FL) != 0 ? "immutable" : "append-only") + "; see lsattr)");
}

//==============================================================================
DescriptorOutputStream::DescriptorOutputStream (int descriptor, bool canSeek, int& firstError)
    : fd (descriptor), seekable (canSeek), error (firstError), buffer (1 << 16)
{
}

DescriptorOutputStream::~DescriptorOutputStream()
{
    drain();
}

bool DescriptorOutputStream::drain()
{
    const char* data = buffer.get();
    size_t left = used;
    used = 0;
    while (left > 0 && error == 0)
    {
        const auto n = ::write (fd, data, left);
        if (n < 0)
        {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        data += n;
        left -= (size_t) n;
    }
    return error == 0;
}

bool DescriptorOutputStream::write (const void* data, size_t numBytes)
{
    if (error != 0)
        return false;
    constexpr size_t capacity = 1 << 16;
    if (used + numBytes > capacity && ! drain())
        return false;
    if (numBytes >= capacity)
    {
        const char* from = static_cast<const char*> (data);
        size_t left = numBytes;
        while (left > 0)
        {
            const auto n = ::write (fd, from, left);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                error = errno;
                return false;
            }
            from += n;
            left -= (size_t) n;
        }
    }
    else
    {
        std::memcpy (buffer.get() + used, data, numBytes);
        used += numBytes;
    }
    position += (juce::int64) numBytes;
    return true;
}

void DescriptorOutputStream::flush()
{
    drain();
}

bool DescriptorOutputStream::setPosition (juce::int64 newPosition)
{
    if (! seekable || ! drain())
        return false;
    if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
    {
        error = errno;
        return false;
    }
    position = newPosition;
    return true;
}

//==============================================================================
PendingFile::PendingFile (const std::string& target) : path (target)
{
    checkReplaceable (path);
    if (path == "-")
    {
        toStandardOutput = true;
        return;
    }

    struct stat existing {};
    const bool replacing = ::lstat (path.c_str(), &existing) == 0;

    // A short name of our own in the same folder, so that the rename stays on one file system
    // and the name fits wherever the target's does.
    const auto pattern = folderOf (path) + "/.vell-XXXXXX";
    {
        const SignalsBlocked blocked;
        for (int i = 0; i < maxPending && slot < 0; ++i)
            if (pendingUsed[i] == 0)
                slot = i;
        if (slot < 0)
            throw Failure ("cannot write " + path + ": too many outputs");
        std::strncpy (pendingPaths[slot], pattern.c_str(), PATH_MAX);
        pendingPaths[slot][PATH_MAX] = '\0';
        fd = ::mkostemp (pendingPaths[slot], O_CLOEXEC);
        if (fd < 0)
        {
            const int e = errno;
            slot = -1;
            throw Failure ("cannot write " + path + ": " + reason (e));
        }
        pendingUsed[slot] = 1;
    }

    if (replacing)
    {
        // Keeping another user's file theirs is possible (and needed) only when running as root.
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) && ::fchown (fd, existing.st_uid, existing.st_gid) != 0)
            errno = 0;
        ::fchmod (fd, existing.st_mode & 07777);
    }
    else
        ::fchmod (fd, 0666 & ~creationMask);
}

PendingFile::~PendingFile()
{
    if (! committed)
        discard();
}

void PendingFile::discard() noexcept
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
    if (slot >= 0)
    {
        const SignalsBlocked blocked;
        ::unlink (pendingPaths[slot]);
        pendingUsed[slot] = 0;
        slot = -1;
    }
}

std::unique_ptr<juce::OutputStream> PendingFile::createStream()
{
    return std::make_unique<DescriptorOutputStream> (toStandardOutput ? 1 : fd, ! toStandardOutput, firstError);
}

void PendingFile::throwIfFailed() const
{
    if (firstError != 0)
        throw Failure ("cannot write " + (toStandardOutput ? std::string ("standard output") : path) + ": " + reason (firstError));
}

void PendingFile::close()
{
    throwIfFailed();
    if (toStandardOutput || fd < 0)
        return;
    const int closing = ::close (fd);
    fd = -1;
    if (closing != 0)
        throw Failure ("cannot write " + path + ": " + reason (errno));
}

void PendingFile::commit()
{
    close();
    if (toStandardOutput)
    {
        committed = true;
        return;
    }
    const SignalsBlocked blocked;
    if (::rename (pendingPaths[slot], path.c_str()) != 0)
        throw Failure ("cannot write " + path + ": " + reason (errno));
    pendingUsed[slot] = 0;
    slot = -1;
    committed = true;
}

//==============================================================================
InputFile::InputFile (const std::string& name) : path (name)
{
    // Non-blocking, so that a pipe named as input is refused instead of waiting for a writer.
    fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw Failure ("cannot read " + path + ": " + reason (errno));
    struct stat st {};
    if (::fstat (fd, &st) != 0)
    {
        const int e = errno;
        ::close (fd);
        throw Failure ("cannot read " + path + ": " + reason (e));
    }
    if (! S_ISREG (st.st_mode))
    {
        ::close (fd);
        throw Failure ("cannot read " + path + ": " + (S_ISDIR (st.st_mode) ? reason (EISDIR) : std::string ("it is not a regular file")));
    }
    bytes = (std::int64_t) st.st_size;
}

InputFile::~InputFile()
{
    ::close (fd);
}

std::int64_t InputFile::currentSize() const
{
    struct stat st {};
    return ::fstat (fd, &st) == 0 ? (std::int64_t) st.st_size : bytes;
}

bool InputFile::readAt (std::int64_t offset, void* destination, size_t count) const
{
    return readUpTo (offset, destination, count) == count;
}

size_t InputFile::readUpTo (std::int64_t offset, void* destination, size_t count) const
{
    char* to = static_cast<char*> (destination);
    size_t done = 0;
    while (done < count)
    {
        const auto n = ::pread (fd, to + done, count - done, (off_t) offset + (off_t) done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure ("cannot read " + path + ": " + reason (errno));
        if (n == 0)
            break;
        done += (size_t) n;
    }
    return done;
}

} // namespace quorvane::render
