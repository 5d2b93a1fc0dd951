// vell-render against hostile files, awkward names and a failing system. Every case checks
// the exit status, the reason given, and that nothing in the scratch folder but the intended
// output was created, changed or removed.

#include "processor/PluginProcessor.h"
#include "support/AudioFileBytes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

using namespace quorvane::test;

namespace
{
struct Outcome
{
    int exitCode = -1;  // when it exited
    int signal = 0;     // when a signal ended it
    std::string err, out;
};

std::string readWhole (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeWhole (const std::string& path, const std::string& bytes)
{
    std::ofstream (path, std::ios::binary) << bytes;
}

std::string lower (std::string s)
{
    for (auto& c : s)
        c = (char) std::tolower ((unsigned char) c);
    return s;
}

// One entry of a folder listing: enough to see any creation, change or removal.
struct Entry
{
    mode_t mode;
    ino_t inode;
    off_t size;
    std::int64_t modified;
    std::string content; // regular files only

    bool operator== (const Entry& o) const
    {
        return mode == o.mode && inode == o.inode && size == o.size && modified == o.modified && content == o.content;
    }
};

std::map<std::string, Entry> listing (const std::string& folder, const std::string& prefix = {})
{
    std::map<std::string, Entry> result;
    DIR* dir = ::opendir (folder.c_str());
    if (dir == nullptr)
        return result;
    while (auto* e = ::readdir (dir))
    {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const auto path = folder + "/" + name;
        struct stat st {};
        ::lstat (path.c_str(), &st);
        Entry entry { st.st_mode, st.st_ino, st.st_size, (std::int64_t) st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec, {} };
        if (S_ISREG (st.st_mode))
            entry.content = readWhole (path);
        result[prefix + name] = entry;
        if (S_ISDIR (st.st_mode))
            for (auto& [n, sub] : listing (path, prefix + name + "/"))
                result[n] = sub;
    }
    ::closedir (dir);
    return result;
}

// The names whose entries differ between two listings, other than those allowed to.
std::string differences (const std::map<std::string, Entry>& before, const std::map<std::string, Entry>& after,
                         const std::vector<std::string>& allowed = {})
{
    std::string changed;
    const auto isAllowed = [&] (const std::string& n) { return std::find (allowed.begin(), allowed.end(), n) != allowed.end(); };
    for (const auto& [name, entry] : before)
        if (! isAllowed (name) && (after.count (name) == 0 || ! (after.at (name) == entry)))
            changed += " " + name + (after.count (name) == 0 ? " (removed)" : " (changed)");
    for (const auto& [name, entry] : after)
        if (! isAllowed (name) && before.count (name) == 0)
            changed += " " + name + " (created)";
    return changed;
}

class RenderSafety : public ::testing::Test
{
protected:
    std::string folder, logs;

    void SetUp() override
    {
        // Fresh folders in the system's temporary folder ($TMPDIR or its default).
        const auto temporary = std::filesystem::temp_directory_path().string();
        std::string scratch = temporary + "/vell-render-safety-XXXXXX";
        std::string logScratch = temporary + "/vell-render-logs-XXXXXX";
        ASSERT_NE (::mkdtemp (scratch.data()), nullptr);
        ASSERT_NE (::mkdtemp (logScratch.data()), nullptr);
        folder = scratch;
        logs = logScratch;
    }

    void TearDown() override
    {
        // Undo what makes a scratch folder hard to remove.
        ::chmod ((folder + "/locked").c_str(), 0755);
        for (const auto& [name, entry] : listing (folder))
            setProtection (at (name), 0);
        juce::File (folder).deleteRecursively();
        juce::File (logs).deleteRecursively();
    }

    std::string at (const std::string& name) const { return folder + "/" + name; }

    // Sets a file's append-only or immutable attribute (FS_APPEND_FL, FS_IMMUTABLE_FL; 0 clears
    // both); false when the file system or the user cannot.
    static bool setProtection (const std::string& path, int flags)
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0)
            return false;
        int current = 0;
        bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &current) == 0;
        if (done && (flags != 0 || (current & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0))
        {
            current = (current & ~(FS_APPEND_FL | FS_IMMUTABLE_FL)) | flags;
            done = ::ioctl (fd, FS_IOC_SETFLAGS, &current) == 0;
        }
        ::close (fd);
        return done;
    }

    // Waits for the process at most a minute: a render that hangs is a failure, not a stuck test.
    Outcome finishWithin (pid_t pid) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        int status = 0;
        while (::waitpid (pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                ADD_FAILURE() << "vell-render did not end within a minute";
                return {};
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return outcomeOf (status);
    }

    // Starts vell-render in the scratch folder with its output streams in the logs folder.
    // prepare runs in the child before exec (async-signal-safe calls only).
    pid_t start (const std::vector<std::string>& arguments, void (*prepare)() = nullptr) const
    {
        std::vector<std::string> all { VELL_RENDER_BINARY };
        all.insert (all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        const auto outPath = logs + "/out", errPath = logs + "/err";

        const pid_t pid = ::fork();
        if (pid == 0)
        {
            if (::chdir (folder.c_str()) != 0)
                ::_exit (126);
            const int out = ::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2 (out, 1);
            ::dup2 (err, 2);
            if (prepare != nullptr)
                prepare();
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }
        return pid;
    }

    Outcome finish (pid_t pid) const
    {
        int status = 0;
        ::waitpid (pid, &status, 0);
        return outcomeOf (status);
    }

    // What an ended child's wait status and its logged streams say.
    Outcome outcomeOf (int status) const
    {
        Outcome o;
        if (WIFEXITED (status))
            o.exitCode = WEXITSTATUS (status);
        if (WIFSIGNALED (status))
            o.signal = WTERMSIG (status);
        o.out = readWhole (logs + "/out");
        o.err = readWhole (logs + "/err");
        return o;
    }

    Outcome render (const std::vector<std::string>& arguments, void (*prepare)() = nullptr) const
    {
        return finishWithin (start (arguments, prepare));
    }

    void writeNoise (const std::string& name, int channels, double rate, int frames, float amplitude = 0.25f) const
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        juce::Random random (5);
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < frames; ++n)
                buffer.setSample (ch, n, amplitude * (2.0f * random.nextFloat() - 1.0f));
        write (name, buffer, rate, std::make_unique<juce::WavAudioFormat>());
    }

    void write (const std::string& name, const juce::AudioBuffer<float>& buffer, double rate, std::unique_ptr<juce::AudioFormat> format) const
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
            new juce::FileOutputStream (juce::File (at (name))), rate, (unsigned) buffer.getNumChannels(), 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    // Frames, channels and format name of an audio file, read by content.
    struct Audio
    {
        std::int64_t frames = -1;
        int channels = 0;
        juce::String format;
    };
    Audio inspect (const std::string& name) const
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (
            std::make_unique<juce::FileInputStream> (juce::File (at (name)))));
        if (reader == nullptr)
            return {};
        return { reader->lengthInSamples, (int) reader->numChannels, reader->getFormatName() };
    }
};

bool isRoot()
{
    return ::geteuid() == 0;
}

// For start(): the descriptor that becomes the child's standard output.
int pipeForStandardOutput = -1;

// For start(): runs vell-render as the unprivileged user nobody.
void becomeNobody()
{
    const gid_t none[] = { 65534 };
    if (::setgroups (1, none) != 0 || ::setresgid (65534, 65534, 65534) != 0 || ::setresuid (65534, 65534, 65534) != 0)
        ::_exit (125);
}

std::string stateBlock (const char* root)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement (root), block);
    return block.toString().isEmpty() ? std::string() : std::string ((const char*) block.getData(), block.getSize());
}
} // namespace

// Every refusal: before any work, one line with the reason, nothing in the folder touched.
TEST_F (RenderSafety, RefusalsNameTheReasonAndTouchNothing)
{
    writeNoise ("in.wav", 2, 48000.0, 4800);
    writeNoise ("victim.wav", 2, 48000.0, 480);
    writeNoise ("three.wav", 3, 48000.0, 480);
    ASSERT_EQ (::link (at ("in.wav").c_str(), at ("alias.wav").c_str()), 0);
    ASSERT_EQ (::symlink ("victim.wav", at ("link.wav").c_str()), 0);
    writeNoise ("ro.wav", 2, 48000.0, 480);
    ::chmod (at ("ro.wav").c_str(), 0444);
    ::mkdir (at ("dir.wav").c_str(), 0755);
    ::mkdir (at ("sub").c_str(), 0755);
    ASSERT_EQ (::mkfifo (at ("pipe.wav").c_str(), 0644), 0);
    const bool device = ::mknod (at ("null.wav").c_str(), S_IFCHR | 0666, makedev (1, 3)) == 0;
    writeWhole (at (".new.wav.partial"), "someone else's"); // a name the renderer once used for itself
    writeWhole (at ("notes.txt"), "just text, long enough to be looked at");
    writeWhole (at ("empty.wav"), "");
    {
        QuorvaneVocalVerbProcessor processor;
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        writeWhole (at ("state.bin"), std::string ((const char*) state.getData(), state.getSize()));
    }
    writeWhole (at ("foreign.bin"), stateBlock ("OtherPluginState"));
    writeWhole (at ("float64.wav"), wav (3, 2, 48000, 64, 1600, 1600));
    writeWhole (at ("alaw.wav"), wav (6, 1, 8000, 8, 800, 800));
    writeWhole (at ("ima.wav"), wav (0x11, 1, 48000, 4, 800, 800));
    writeWhole (at ("pcm12.wav"), wav (1, 1, 48000, 12, 800, 800));
    writeWhole (at ("fast.wav"), wav (1, 2, 100000000, 16, 1800, 1800)); // 2 KB claiming 100 MHz
    writeWhole (at ("slow.wav"), wav (1, 1, 4000, 16, 800, 800));
    writeWhole (at ("bext.wav"), wav (1, 2, 48000, 16, 400, 400, "bext" + u32 (0xfffffff0u) + std::string (16, '\0')));
    writeWhole (at ("noframes.wav"), wav (1, 2, 48000, 16, 0, 0));
    writeWhole (at ("ulaw.aiff"), aifc ("ulaw", 16));
    writeWhole (at ("damaged.flac"), std::string ("fLaC\0\0\0\x22", 8) + std::string (30, '\x7f'));
    writeWhole (at ("fl64.aiff"), aifc ("fl64", 64));

    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* reason;
    };
    std::vector<Case> cases = {
        // Outputs that are an input or each other, however spelled.
        { "output is the input", { "in.wav", "in.wav" }, "is the same file as INPUT" },
        { "output is the input by another path", { "in.wav", "./sub/../in.wav" }, "is the same file as INPUT" },
        { "output is a hard link to the input", { "in.wav", "alias.wav" }, "is the same file as INPUT" },
        { "output is a symlink to the input", { "link.wav", "victim.wav" }, "is the same file as INPUT" },
        { "saved state over the input", { "--save-state", "in.wav", "in.wav", "new.wav" }, "--save-state in.wav is the same file as INPUT" },
        { "saved state over the loaded state", { "--state", "state.bin", "--save-state", "./state.bin", "in.wav", "new.wav" },
          "is the same file as --state" },
        { "plot over the output", { "--plot", "new.wav", "in.wav", "new.wav" }, "are the same file" },
        { "plot and state, new, one file", { "--plot", "sub/../n.png", "--save-state", "n.png", "in.wav", "new.wav" }, "are the same file" },
        // Outputs that are not regular files.
        { "symlink as output", { "in.wav", "link.wav" }, "symbolic link" },
        { "read-only output", { "in.wav", "ro.wav" }, "permission denied" },
        { "directory as output", { "in.wav", "dir.wav" }, "is a directory" },
        { "folder name as output", { "in.wav", "newdir/" }, "names a folder" },
        { "fifo as output", { "in.wav", "pipe.wav" }, "not a regular file" },
        { "missing folder for the output", { "in.wav", "nofolder/new.wav" }, "no such file or directory" },
        { "missing folder for the plot", { "--plot", "nofolder/p.png", "in.wav", "new.wav" }, "no such file or directory" },
        { "missing folder for the state", { "--save-state", "nofolder/s.bin", "in.wav", "new.wav" }, "no such file or directory" },
        { "plot to standard output", { "--plot", "-", "in.wav", "new.wav" }, "only for OUTPUT" },
        { "outputs are checked before the input is read", { "--plot", "nofolder/p.png", "notes.txt", "new.wav" },
          "cannot write nofolder/p.png" },
        // Output formats.
        { "unknown extension", { "in.wav", "new.txt" }, "end it in .wav, .flac or .aiff" },
        { "float FLAC", { "--float", "in.wav", "new.flac" }, "at most 24 bits" },
        { "float AIFF", { "--float", "in.wav", "new.aiff" }, "at most 24 bits" },
        // Inputs.
        { "missing input", { "missing.wav", "new.wav" }, "no such file or directory" },
        { "folder as input", { "sub", "new.wav" }, "is a directory" },
        { "fifo as input", { "pipe.wav", "new.wav" }, "not a regular file" },
        { "empty output name", { "in.wav", "" }, "empty" },
        { "text as input", { "notes.txt", "new.wav" }, "not a WAV, AIFF or FLAC file" },
        { "empty input", { "empty.wav", "new.wav" }, "the file is empty" },
        { "64-bit float", { "float64.wav", "new.wav" }, "64-bit float WAV is not supported" },
        { "A-law", { "alaw.wav", "new.wav" }, "A-law WAV is not supported" },
        { "IMA ADPCM", { "ima.wav", "new.wav" }, "IMA ADPCM WAV is not supported" },
        { "12-bit PCM", { "pcm12.wav", "new.wav" }, "12-bit PCM WAV is not supported" },
        { "mu-law AIFF-C", { "ulaw.aiff", "new.wav" }, "mu-law AIFF is not supported" },
        { "64-bit float AIFF-C", { "fl64.aiff", "new.wav" }, "64-bit float AIFF is not supported" },
        { "damaged FLAC", { "damaged.flac", "new.wav" }, "the file is damaged" },
        { "100 MHz", { "fast.wav", "new.wav" }, "100000000 Hz, is outside the 8000..192000 Hz" },
        { "4 kHz", { "slow.wav", "new.wav" }, "4000 Hz, is outside the 8000..192000 Hz" },
        { "chunk past the end", { "bext.wav", "new.wav" }, "'bext' chunk runs past the end of the file" },
        { "no frames, with a plot", { "--plot", "new.png", "noframes.wav", "new.wav" }, "holds no audio frames" },
        { "three channels", { "three.wav", "new.wav" }, "3 channels; only mono and stereo" },
        // States and settings.
        { "another plug-in's state", { "--state", "foreign.bin", "in.wav", "new.wav" }, "another plug-in (its root is 'OtherPluginState')" },
        { "not a state", { "--state", "notes.txt", "in.wav", "new.wav" }, "not a saved state block" },
        { "missing state", { "--state", "none.bin", "in.wav", "new.wav" }, "no such file or directory" },
        { "decay not a number", { "--set", "decay=abc", "in.wav", "new.wav" }, "decay takes a number in s (0.35..9), got 'abc'" },
        { "type by a word it lacks", { "--set", "type=Hall", "in.wav", "new.wav" }, "Vocal Plate, Chamber, Vocal Hall, Air" },
        { "bypass by a word it lacks", { "--set", "bypass=maybe", "in.wav", "new.wav" }, "takes on or off" },
        { "macro step 11", { "--set", "macro=11", "in.wav", "new.wav" }, "size step 1..10 or its name (01 Tight" },
        { "macro step 0", { "--set", "macro=0", "in.wav", "new.wav" }, "size step 1..10" },
        { "rate outside the plug-in's", { "--rate", "384000", "new.wav" }, "between 8000 and 192000 Hz" },
        { "unknown option", { "--reverse", "in.wav", "new.wav" }, "unknown option --reverse" },
        { "no output", {}, "expected [INPUT] OUTPUT" },
        // One name that exists is never replaced by the demo phrase.
        { "the only name is an existing recording", { "in.wav" }, "in.wav already exists and is the only name given: to render it, "
          "name an OUTPUT too (vell-render [options] in.wav OUTPUT); the demo phrase is written only to a new file" },
        { "the only name is an existing non-audio file", { "notes.txt" }, "notes.txt already exists and is the only name given" },
        // Empty values, as an unset shell variable gives them.
        { "empty --plot", { "--plot", "", "in.wav", "new.wav" }, "option --plot needs a value, got an empty one" },
        { "empty --save-state", { "--save-state", "", "in.wav", "new.wav" }, "option --save-state needs a value, got an empty one" },
        { "empty --state", { "--state", "", "in.wav", "new.wav" }, "option --state needs a value, got an empty one" },
        { "empty --program", { "--program", "", "in.wav", "new.wav" }, "option --program needs a value, got an empty one" },
    };
    // What only the rename at the end would otherwise find: refused before any rendering.
    writeNoise ("append.wav", 2, 48000.0, 480);
    writeNoise ("fixed.wav", 2, 48000.0, 480);
    writeWhole (at ("append.bin"), "an append-only log");
    ::mkdir (at ("journal").c_str(), 0755);
    writeNoise ("journal/old.wav", 2, 48000.0, 480);
    if (setProtection (at ("append.wav"), FS_APPEND_FL) && setProtection (at ("append.bin"), FS_APPEND_FL)
        && setProtection (at ("fixed.wav"), FS_IMMUTABLE_FL) && setProtection (at ("journal"), FS_APPEND_FL))
    {
        // A file may be added to an append-only folder, but none removed or replaced.
        cases.push_back ({ "output in an append-only folder", { "in.wav", "journal/old.wav" },
                           "cannot write journal/old.wav: folder journal: operation not permitted (the folder is append-only" });
        cases.push_back ({ "append-only output", { "in.wav", "append.wav" }, "cannot replace append.wav: operation not permitted (the file is append-only" });
        cases.push_back ({ "append-only --save-state", { "--save-state", "append.bin", "in.wav", "new.wav" },
                           "cannot replace append.bin: operation not permitted (the file is append-only" });
        cases.push_back ({ "immutable output", { "in.wav", "fixed.wav" }, "cannot replace fixed.wav: operation not permitted (the file is immutable" });
    }
    else
        ADD_FAILURE() << "cannot set the append-only or immutable attribute here: those cases were not run";
    if (device)
        cases.push_back ({ "device node as --plot", { "--plot", "null.wav", "in.wav", "new.wav" },
                           "cannot write null.wav: it is not a regular file (a device, pipe or socket is never replaced)" });
    if (device)
        cases.push_back ({ "device node as output", { "in.wav", "null.wav" }, "not a regular file" });
    else
        ADD_FAILURE() << "mknod failed (not root?): the device-node case was not run";

    for (const auto& c : cases)
    {
        const auto before = listing (folder);
        auto arguments = c.arguments;
        arguments.insert (arguments.begin(), "--quiet");
        const auto r = render (arguments);
        EXPECT_EQ (r.exitCode, 1) << c.name << ": " << r.err;
        EXPECT_EQ (r.err.rfind ("vell-render: ", 0), 0u) << c.name << ": " << r.err;
        EXPECT_EQ (std::count (r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_NE (lower (r.err).find (lower (c.reason)), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ (differences (before, listing (folder)), "") << c.name;
    }
    // The right parameter, a wrong value: the IDs are no help.
    EXPECT_EQ (render ({ "--set", "decay=abc", "in.wav", "new.wav" }).err.find ("valid IDs"), std::string::npos);
}

// Spellings of choices and names that the renderer accepts, and what they mean.
TEST_F (RenderSafety, ChoicesAcceptTheirShownNames)
{
    const struct
    {
        const char* set;
        const char* id;
        float raw;
    } cases[] = {
        { "macro=05 Balanced", "macro", 4.0f }, { "macro=05", "macro", 4.0f },      { "macro=5", "macro", 4.0f },
        { "macro=balanced", "macro", 4.0f },    { "macro=10", "macro", 9.0f },      { "macro=1", "macro", 0.0f },
        { "type=vocal hall", "type", 2.0f },    { "type=2", "type", 2.0f },         { "type=AIR", "type", 3.0f },
        { "bypass=yes", "bypass", 1.0f },       { "bypass=on", "bypass", 1.0f },    { "bypass=0", "bypass", 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto r = render ({ "--quiet", "--impulse", "--tail", "0", "--set", c.set, "--save-state", "s.bin", "ir.wav" });
        ASSERT_EQ (r.exitCode, 0) << c.set << ": " << r.err;
        const auto bytes = readWhole (at ("s.bin"));
        QuorvaneVocalVerbProcessor processor;
        processor.setStateInformation (bytes.data(), (int) bytes.size());
        EXPECT_EQ (processor.apvts.getRawParameterValue (c.id)->load(), c.raw) << c.set;
    }
}

// Inputs are known by their content, and only the frames a file holds are rendered.
TEST_F (RenderSafety, InputsAreToldByContentAndReadAsFarAsTheyGo)
{
    juce::AudioBuffer<float> tone (2, 48000);
    for (int n = 0; n < 48000; ++n)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, n, 0.3f * std::sin (0.05f * (float) n));
    write ("flac-named.wav", tone, 48000.0, std::make_unique<juce::FlacAudioFormat>());
    write ("wav-named.txt", tone, 48000.0, std::make_unique<juce::WavAudioFormat>());
    write ("take.aiff", tone, 44100.0, std::make_unique<juce::AiffAudioFormat>());
    write ("-dash.wav", tone, 48000.0, std::make_unique<juce::WavAudioFormat>());
    // A recording cut short: its header declares 10 s, it holds 1 s.
    writeWhole (at ("cut.wav"), wav (1, 2, 48000, 16, 48000 * 4 * 10, 48000 * 4));
    // 244 bytes declaring 2.1 G frames.
    writeWhole (at ("liar.wav"), wav (1, 1, 48000, 16, 0xfffffff0u, 200));
    // A FLAC stream that stops part-way.
    write ("whole.flac", tone, 48000.0, std::make_unique<juce::FlacAudioFormat>());
    const auto flac = readWhole (at ("whole.flac"));
    writeWhole (at ("cut.flac"), flac.substr (0, flac.size() / 2));

    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        std::int64_t frames;
        const char* warning; // empty: none
    } cases[] = {
        { "FLAC named .wav", { "flac-named.wav", "out.wav" }, 48000, "" },
        { "WAV named .txt", { "wav-named.txt", "out.wav" }, 48000, "" },
        { "AIFF", { "take.aiff", "out.wav" }, 48000, "" },
        { "a name after --", { "--", "-dash.wav", "out.wav" }, 48000, "" },
        { "cut short", { "cut.wav", "out.wav" }, 48000, "holds 48000 of the 480000 frames declared" },
        { "declaring 2.1 G frames", { "liar.wav", "out.wav" }, 100, "holds 100 of the 2147483640 frames declared" },
        { "FLAC cut short", { "cut.flac", "out.wav" }, -1, "shorter than its header says" },
        { "--rate with an input", { "--rate", "44100", "flac-named.wav", "out.wav" }, 48000, "--rate 44100 is ignored" },
    };
    for (const auto& c : cases)
    {
        const auto before = listing (folder);
        auto arguments = c.arguments;
        arguments.insert (arguments.begin(), { "--quiet", "--tail", "0" });
        const auto r = render (arguments);
        EXPECT_EQ (r.exitCode, 0) << c.name << ": " << r.err;
        EXPECT_EQ (differences (before, listing (folder), { "out.wav" }), "") << c.name;
        const auto out = inspect ("out.wav");
        if (c.frames >= 0)
            EXPECT_EQ (out.frames, c.frames) << c.name;
        else
            EXPECT_TRUE (out.frames > 0 && out.frames < 48000) << c.name << ": " << out.frames;
        if (*c.warning == '\0')
            EXPECT_EQ (r.err, "") << c.name;
        else
            EXPECT_NE (r.err.find (c.warning), std::string::npos) << c.name << ": " << r.err;
    }
}

// The output's format follows its name; "-" streams the same WAV bytes; a file that is
// replaced keeps its permissions; a name as long as the system allows works.
TEST_F (RenderSafety, OutputsFollowTheirNames)
{
    writeNoise ("in.wav", 2, 48000.0, 2400);
    const std::string longName = std::string (251, 'n') + ".wav";
    writeNoise ("old.wav", 1, 48000.0, 10);
    ::chmod (at ("old.wav").c_str(), 0640);
    writeWhole (at (".out.wav.partial"), "someone else's"); // a name the renderer once used for itself

    for (const auto& [name, format] : { std::pair<std::string, const char*> { "out.wav", "WAV file" }, { "out.flac", "FLAC file" },
                                        { "out.aiff", "AIFF file" }, { "OUT.WAV", "WAV file" }, { longName, "WAV file" },
                                        { "old.wav", "WAV file" } })
    {
        const auto before = listing (folder);
        const auto r = render ({ "--quiet", "--tail", "0.1", "in.wav", name });
        ASSERT_EQ (r.exitCode, 0) << name << ": " << r.err;
        EXPECT_EQ (differences (before, listing (folder), { name }), "") << name;
        const auto out = inspect (name);
        EXPECT_EQ (out.format, format) << name;
        EXPECT_EQ (out.frames, 2400 + 4800) << name;
        EXPECT_EQ (out.channels, 2) << name;
    }
    struct stat st {};
    ::stat (at ("old.wav").c_str(), &st);
    EXPECT_EQ (st.st_mode & 07777, 0640u);

    const auto piped = render ({ "--quiet", "--tail", "0.1", "in.wav", "-" });
    ASSERT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_EQ (piped.out, readWhole (at ("out.wav")));
}

// A 24-bit output that clips says so, with the count and the peak; the float output keeps it.
TEST_F (RenderSafety, ClippingIsReportedNotHidden)
{
    juce::AudioBuffer<float> held (2, 48000);
    for (int n = 0; n < 48000; ++n)
        for (int ch = 0; ch < 2; ++ch)
            held.setSample (ch, n, 0.988f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) n / 48000.0f));
    write ("loud.wav", held, 48000.0, std::make_unique<juce::WavAudioFormat>());

    const auto clipped = render ({ "--quiet", "--program", "12", "--set", "mix=100", "loud.wav", "out.wav" });
    ASSERT_EQ (clipped.exitCode, 0) << clipped.err;
    EXPECT_NE (clipped.err.find ("samples clip in the 24-bit output (peak +"), std::string::npos) << clipped.err;
    EXPECT_NE (clipped.err.find ("dBFS); --float keeps them"), std::string::npos) << clipped.err;

    const auto kept = render ({ "--quiet", "--float", "--program", "12", "--set", "mix=100", "loud.wav", "float.wav" });
    ASSERT_EQ (kept.exitCode, 0) << kept.err;
    EXPECT_EQ (kept.err, "");
    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatReader> reader (wavFormat.createReaderFor (new juce::FileInputStream (juce::File (at ("float.wav"))), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> out (2, (int) reader->lengthInSamples);
    reader->read (&out, 0, out.getNumSamples(), 0, true, true);
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 1.0f);

    held.applyGain (0.1f);
    write ("soft.wav", held, 48000.0, std::make_unique<juce::WavAudioFormat>());
    const auto quiet = render ({ "--quiet", "--program", "12", "--set", "mix=100", "soft.wav", "quiet.wav" });
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_EQ (quiet.err, "");
}

// A disk that fills up: through a small tmpfs mounted in a private mount namespace when the
// tests run as root, and always through the file-size limit (the same failed write).
TEST_F (RenderSafety, AFullDiskLosesNothing)
{
    writeNoise ("in.wav", 2, 48000.0, 48000);
    writeNoise ("small.wav", 2, 48000.0, 1700);
    writeNoise ("good.wav", 2, 48000.0, 2000);

    // The file-size limit: the write fails with EFBIG after 64 KB.
    writeWhole (at ("out.wav"), readWhole (at ("good.wav")));
    auto before = listing (folder);
    const auto limited = render ({ "--quiet", "in.wav", "out.wav" }, [] {
        const rlimit limit { 64 * 1024, 64 * 1024 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ (limited.exitCode, 1) << limited.err;
    EXPECT_NE (limited.err.find ("cannot write out.wav: file too large"), std::string::npos) << limited.err;
    EXPECT_EQ (differences (before, listing (folder)), "");

    // The audio fits, the picture does not: the failure of one output replaces none of them.
    writeWhole (at ("p.png"), "the previous picture");
    before = listing (folder);
    const auto pictureTooLarge = render ({ "--quiet", "--tail", "0", "--plot", "p.png", "small.wav", "out.wav" }, [] {
        const rlimit limit { 16 * 1024, 16 * 1024 }; // the audio takes 10 KB, the picture more than 20
        ::setrlimit (RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ (pictureTooLarge.exitCode, 1) << pictureTooLarge.err;
    EXPECT_NE (pictureTooLarge.err.find ("cannot write p.png: file too large"), std::string::npos) << pictureTooLarge.err;
    EXPECT_EQ (differences (before, listing (folder)), "");

    if (! isRoot())
    {
        std::cout << "not root: the full disk is covered by the file-size limit only\n";
        return;
    }
    // Inside the namespace: fill the tmpfs to leave `room` bytes, put a good file there,
    // render over it, and list what the folder holds afterwards.
    ::mkdir (at ("mnt").c_str(), 0755);
    const char* script =
        "mount -t tmpfs -o size=256k tmpfs mnt || exit 99\n"
        "cp good.wav mnt/out.wav\n"
        "head -c \"$2\" /dev/zero > mnt/filler 2>/dev/null\n"
        "\"$1\" --quiet --tail \"$3\" \"$4\" mnt/out.wav\n"
        "echo \"status $?\" >&2\n"
        "ls -A mnt | tr '\\n' ' ' >&2\n"
        "cmp -s good.wav mnt/out.wav && echo intact >&2\n";
    const struct
    {
        const char* name;
        const char* fill;
        const char* tail;
        const char* input;
    } cases[] = {
        { "full before a small output", "245760", "0", "small.wav" }, // smaller than any stream buffer
        { "full part-way", "0", "3", "in.wav" },
    };
    for (const auto& c : cases)
    {
        before = listing (folder);
        const auto r = [&] {
            const pid_t pid = ::fork();
            if (pid == 0)
            {
                if (::chdir (folder.c_str()) != 0)
                    ::_exit (126);
                const int err = ::open ((logs + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2 (err, 2);
                ::execlp ("unshare", "unshare", "-m", "sh", "-c", script, "sh", VELL_RENDER_BINARY, c.fill, c.tail, c.input, (char*) nullptr);
                ::_exit (127);
            }
            return finish (pid);
        }();
        ASSERT_EQ (r.exitCode, 0) << c.name << ": could not mount a tmpfs in a private namespace: " << r.err;
        EXPECT_NE (r.err.find ("cannot write mnt/out.wav: no space left on device"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE (r.err.find ("status 1"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE (r.err.find ("filler out.wav intact"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ (differences (before, listing (folder)), "") << c.name;
    }

    // A read-only file system is named as such, before anything is rendered.
    before = listing (folder);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (::chdir (folder.c_str()) != 0)
            ::_exit (126);
        const int err = ::open ((logs + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2 (err, 2);
        ::execlp ("unshare", "unshare", "-m", "sh", "-c",
                  "mount -t tmpfs -o size=64k,ro tmpfs mnt || exit 99\n"
                  "\"$1\" --quiet in.wav mnt/out.wav\n"
                  "echo \"status $?, $(ls -A mnt | wc -l) files\" >&2\n",
                  "sh", VELL_RENDER_BINARY, (char*) nullptr);
        ::_exit (127);
    }
    const auto readOnly = finish (pid);
    EXPECT_NE (readOnly.err.find ("cannot write mnt/out.wav: folder mnt: read-only file system"), std::string::npos) << readOnly.err;
    EXPECT_NE (readOnly.err.find ("status 1, 0 files"), std::string::npos) << readOnly.err;
    EXPECT_EQ (differences (before, listing (folder)), "");
}

// Every signal that ends the process, in the middle of a long render, removes the temporary
// file and leaves the previous output as it was; the signal still ends the process. A signal
// ignored at start (SIGHUP under nohup) stays ignored.
TEST_F (RenderSafety, AnInterruptedRenderLeavesNothing)
{
    writeNoise ("out.wav", 2, 48000.0, 100);
    const auto startLongRender = [&] (void (*prepare)()) {
        // Ten minutes of tail at 192 kHz: far longer than it takes to see the temporary file.
        const pid_t pid = start ({ "--quiet", "--impulse", "--rate", "192000", "--tail", "600", "out.wav" }, prepare);
        bool writing = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! writing && std::chrono::steady_clock::now() < deadline)
        {
            for (const auto& [name, entry] : listing (folder))
                writing = writing || (name.rfind (".vell-", 0) == 0 && entry.size > 0);
            if (! writing)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        EXPECT_TRUE (writing) << "no temporary file appeared";
        return pid;
    };
    // No core file in the scratch folder from SIGQUIT.
    const auto noCore = [] {
        const rlimit none { 0, 0 };
        ::setrlimit (RLIMIT_CORE, &none);
    };
    for (int signalNumber : { SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM })
    {
        const auto before = listing (folder);
        const pid_t pid = startLongRender (noCore);
        ::kill (pid, signalNumber);
        const auto r = finishWithin (pid);
        EXPECT_EQ (r.signal, signalNumber) << strsignal (signalNumber) << ": " << r.err;
        EXPECT_EQ (differences (before, listing (folder)), "") << strsignal (signalNumber);
    }

    // As under nohup: SIGHUP is ignored before the start, so only the SIGTERM after it ends the render.
    const auto before = listing (folder);
    const pid_t pid = startLongRender ([] {
        const rlimit none { 0, 0 };
        ::setrlimit (RLIMIT_CORE, &none);
        ::signal (SIGHUP, SIG_IGN);
    });
    ::kill (pid, SIGHUP);
    ::kill (pid, SIGTERM);
    const auto r = finishWithin (pid);
    EXPECT_EQ (r.signal, SIGTERM) << r.err;
    EXPECT_EQ (differences (before, listing (folder)), "");
}

// What the last rename would find only after the whole render is found before it: another
// user's file in a sticky folder, for an unprivileged user.
TEST_F (RenderSafety, AnotherUsersFileInAStickyFolderIsRefusedFirst)
{
    if (! isRoot())
    {
        ADD_FAILURE() << "not root: cannot make a file of another user, so the sticky-folder case was not run";
        return;
    }
    ::chmod (folder.c_str(), 0755);
    writeNoise ("in.wav", 2, 48000.0, 4800);
    ::mkdir (at ("shared").c_str(), 0755);
    ::chmod (at ("shared").c_str(), 01777);
    writeNoise ("shared/theirs.wav", 2, 48000.0, 480);
    ::chmod (at ("shared/theirs.wav").c_str(), 0666); // writable by nobody, yet not replaceable by nobody

    auto before = listing (folder);
    const auto refused = render ({ "--quiet", "--tail", "0", "in.wav", "shared/theirs.wav" }, becomeNobody);
    EXPECT_EQ (refused.exitCode, 1) << refused.err;
    EXPECT_EQ (refused.err, "vell-render: cannot replace shared/theirs.wav: operation not permitted (the folder is sticky and "
                            "the file belongs to another user)\n");
    EXPECT_EQ (differences (before, listing (folder)), "");

    // The same user may write a file of its own there.
    before = listing (folder);
    const auto own = render ({ "--quiet", "--tail", "0", "in.wav", "shared/mine.wav" }, becomeNobody);
    EXPECT_EQ (own.exitCode, 0) << own.err;
    EXPECT_EQ (differences (before, listing (folder), { "shared", "shared/mine.wav" }), "");
}

// Standard streams: a closed one is never taken by the framework, "-" refuses a closed output,
// and what is printed to a full device is an error.
TEST_F (RenderSafety, ClosedAndFullStandardStreams)
{
    const auto closedOutput = [] { ::close (1); };
    auto before = listing (folder);
    const auto toClosed = render ({ "--impulse", "--tail", "0.01", "-" }, closedOutput);
    EXPECT_EQ (toClosed.exitCode, 1) << toClosed.err;
    EXPECT_NE (toClosed.err.find ("vell-render: standard output is closed"), std::string::npos) << toClosed.err;
    EXPECT_EQ (differences (before, listing (folder)), "");

    const auto summaryToClosed = render ({ "--impulse", "--tail", "0.01", "ir.wav" }, [] {
        ::close (0);
        ::close (1);
    });
    EXPECT_EQ (summaryToClosed.exitCode, 0) << summaryToClosed.err;
    EXPECT_EQ (summaryToClosed.err, "");
    EXPECT_EQ (inspect ("ir.wav").frames, 1 + 480);
    ::unlink (at ("ir.wav").c_str());

    const auto fullOutput = [] {
        const int full = ::open ("/dev/full", O_WRONLY);
        ::dup2 (full, 1);
    };
    for (const auto& arguments : std::vector<std::vector<std::string>> { { "--help" }, { "--list" }, { "--version" },
                                                                          { "--impulse", "--tail", "0.01", "ir.wav" } })
    {
        before = listing (folder);
        const auto r = render (arguments, fullOutput);
        EXPECT_EQ (r.exitCode, 1) << arguments[0] << ": " << r.err;
        EXPECT_EQ (r.err, "vell-render: cannot write standard output: no space left on device\n") << arguments[0];
        EXPECT_EQ (differences (before, listing (folder)), "") << arguments[0];
    }
}

// A WAV or AIFF that another program truncates during the render: the missing part is silence,
// and the warning gives both lengths.
TEST_F (RenderSafety, AFileCutDuringTheRenderIsReported)
{
    constexpr int frames = 48000 * 20;
    juce::AudioBuffer<float> noise (2, frames);
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < frames; ++n)
            noise.setSample (ch, n, 0.2f * (2.0f * random.nextFloat() - 1.0f));
    write ("long.wav", noise, 48000.0, std::make_unique<juce::WavAudioFormat>());
    write ("long.aiff", noise, 48000.0, std::make_unique<juce::AiffAudioFormat>());

    for (const std::string name : { "long.wav", "long.aiff" })
    {
        // The audio goes into a pipe that is not read until the input is cut, so the render
        // waits, a fraction of a second in, however busy the machine is.
        int audio[2];
        ASSERT_EQ (::pipe (audio), 0);
        pipeForStandardOutput = audio[1];
        const auto before = listing (folder);
        const pid_t pid = start ({ "--quiet", "--tail", "0", name, "-" }, [] { ::dup2 (pipeForStandardOutput, 1); });
        ::close (audio[1]);
        char first = 0;
        ASSERT_EQ (::read (audio[0], &first, 1), 1) << name << ": no audio came";
        const auto size = (off_t) readWhole (at (name)).size();
        ASSERT_EQ (::truncate (at (name).c_str(), size - (off_t) frames / 2 * 6), 0); // the audio is the last chunk
        std::string wavBytes (1, first);
        char chunk[65536];
        for (ssize_t n; (n = ::read (audio[0], chunk, sizeof chunk)) != 0;)
            if (n > 0)
                wavBytes.append (chunk, (size_t) n);
        ::close (audio[0]);
        const auto r = finishWithin (pid);
        EXPECT_EQ (r.exitCode, 0) << name << ": " << r.err;
        EXPECT_NE (r.err.find ("vell-render: warning: " + name + " was cut short while it was read: it now holds 480000 of the "
                               "960000 frames it held at the start (10.00 of 20.00 s); the rest is rendered as silence"),
                   std::string::npos) << name << ": " << r.err;
        EXPECT_EQ (wavBytes.size(), 104u + (size_t) frames * 6) << name;
        EXPECT_EQ (differences (before, listing (folder), { name }), "") << name;
    }
}

// A render whose wet part is silent (mix 0, or bypass) gives an integer input back exactly,
// in every integer output format.
TEST_F (RenderSafety, ADryRenderIsSampleExact)
{
    std::vector<std::int32_t> samples16 { -32768, 32767, 16955, -16955, 1, -1, 0, 12345 }, samples24 { -8388608, 8388607, 4340480, -1, 1, 7 };
    juce::Random random (11);
    for (int n = 0; n < 20000; ++n)
    {
        samples16.push_back (random.nextInt (65536) - 32768);
        samples24.push_back (random.nextInt (16777216) - 8388608);
    }
    writeWhole (at ("in16.wav"), wavOf (1, 2, 16, samples16));
    writeWhole (at ("in24.wav"), wavOf (1, 2, 24, samples24));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& [input, bits, expected] : { std::tuple { "in16.wav", 16, &samples16 }, std::tuple { "in24.wav", 24, &samples24 } })
        for (const auto* setting : { "mix=0", "bypass=on" })
            for (const auto* output : { "out.wav", "out.flac", "out.aiff" })
            {
                const auto r = render ({ "--quiet", "--tail", "0", "--set", setting, input, output });
                ASSERT_EQ (r.exitCode, 0) << r.err;
                EXPECT_EQ (r.err, "") << input << " " << setting << " " << output;
                // The framework's FLAC and AIFF readers shift negative samples left, which the
                // sanitizer build stops on; those outputs come back through a second dry render
                // into WAV, whose exactness the first case checks.
                std::string readable = output;
                if (std::string (output) != "out.wav")
                {
                    const auto back = render ({ "--quiet", "--tail", "0", "--set", "mix=0", output, "back.wav" });
                    ASSERT_EQ (back.exitCode, 0) << back.err;
                    readable = "back.wav";
                }
                std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (at (readable))));
                ASSERT_NE (reader, nullptr) << output;
                const int frames = (int) expected->size() / 2;
                ASSERT_EQ (reader->lengthInSamples, frames) << output;
                std::vector<int> left ((std::size_t) frames), right ((std::size_t) frames);
                int* channels[] = { left.data(), right.data() };
                reader->read (channels, 2, 0, frames, false);
                int differing = 0;
                for (int n = 0; n < frames; ++n)
                    for (int ch = 0; ch < 2; ++ch)
                        differing += (channels[ch][n] >> 8) != (*expected)[(std::size_t) (2 * n + ch)] * (1 << (24 - bits)) ? 1 : 0;
                EXPECT_EQ (differing, 0) << input << " " << setting << " " << output;
            }
}

// --impulse --plot keeps no more of the response than the decay analysis can use, however
// long the tail: two minutes of tail take the memory of twelve seconds (compared with each
// other, so that the sanitizers' own memory cancels out).
TEST_F (RenderSafety, AnImpulsePlotKeepsWhatItAnalyses)
{
    const auto peakKilobytes = [&] (const char* tail) -> long {
        const pid_t pid = start ({ "--quiet", "--impulse", "--tail", tail, "--plot", "ir.png", "ir.wav" });
        int status = 0;
        rusage usage {};
        EXPECT_EQ (::wait4 (pid, &status, 0, &usage), pid);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << tail << ": " << readWhole (logs + "/err");
        EXPECT_EQ (inspect ("ir.wav").frames, 1 + std::lround (std::stod (tail) * 48000)) << tail;
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (juce::File (at ("ir.png"))).isValid()) << tail;
        return usage.ru_maxrss;
    };
    const long twelveSeconds = peakKilobytes ("12"), twoMinutes = peakKilobytes ("120");
    // Keeping the whole response took 240 MB more for the longer tail.
    EXPECT_LT (twoMinutes - twelveSeconds, 50 * 1024) << twelveSeconds << " KB, then " << twoMinutes << " KB";
}

// Samples that are not numbers are counted once; a float output's format chunk carries cbSize.
TEST_F (RenderSafety, NonFiniteInputIsCountedAndFloatOutputIsStrict)
{
    const auto bitsOf = [] (float f) {
        std::int32_t v;
        std::memcpy (&v, &f, 4);
        return v;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<std::int32_t> samples;
    for (int n = 0; n < 4800; ++n)
        samples.push_back (bitsOf (n == 100 || n == 101 ? nan : n == 2000 ? inf : n == 3001 ? -inf : 0.25f));
    writeWhole (at ("odd.wav"), wavOf (3, 2, 32, samples));

    const auto before = listing (folder);
    const auto r = render ({ "--quiet", "--float", "--tail", "0", "--set", "mix=0", "odd.wav", "out.wav" });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (r.err, "vell-render: warning: odd.wav holds 4 samples that are not finite numbers (NaN or infinity); the output "
                      "holds them wherever the dry signal carries them\n");
    EXPECT_EQ (differences (before, listing (folder), { "out.wav" }), "");
    const auto bytes = readWhole (at ("out.wav"));
    const auto format = bytes.find ("fmt ");
    ASSERT_NE (format, std::string::npos);
    EXPECT_EQ (bytes.substr (format + 4, 4), u32 (18));          // a format chunk of 18 bytes
    EXPECT_EQ (bytes.substr (format + 8, 2), u16 (3));           // IEEE float
    EXPECT_EQ (bytes.substr (format + 24, 2), u16 (0));          // cbSize
    EXPECT_EQ (bytes.substr (format + 26, 4), "data");
    EXPECT_EQ (inspect ("out.wav").frames, 2400);
}

// Files that are odd but readable are read, and faults are named for what they are.
TEST_F (RenderSafety, FaultsAreNamedForWhatTheyAre)
{
    juce::AudioBuffer<float> tone (2, 48000);
    for (int n = 0; n < 48000; ++n)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, n, 0.3f * std::sin (0.05f * (float) n));
    write ("whole.flac", tone, 48000.0, std::make_unique<juce::FlacAudioFormat>());
    const auto flac = readWhole (at ("whole.flac"));
    auto damaged = flac;
    for (std::size_t i = flac.size() / 2; i < flac.size() / 2 + 64; ++i)
        damaged[i] = (char) (damaged[i] ^ 0x5a);
    writeWhole (at ("damaged-frame.flac"), damaged);
    writeWhole (at ("tagged.flac"), "ID3" + std::string ("\x04\0\0\0\0\0\x14", 7) + std::string (20, '\0') + flac);

    // A streaming recorder's header: the sizes still 0.
    auto streaming = wav (1, 2, 48000, 16, 0, 4800);
    writeWhole (at ("streaming.wav"), streaming);
    streaming.replace (4, 4, u32 (0));
    writeWhole (at ("riff0.wav"), streaming);
    // An odd-length chunk without its pad byte.
    writeWhole (at ("unpadded.wav"), wav (1, 2, 48000, 16, 4800, 4800, "LIST" + u32 (3) + "abc"));
    // RF64 and BW64, one with a data size beyond 2^63.
    const auto sixtyFour = [] (const char* kind, std::uint64_t dataBytes) {
        const std::string ds64 = "ds64" + u32 (28) + u32 (0) + u32 (0) + u32 ((std::uint32_t) dataBytes) + u32 ((std::uint32_t) (dataBytes >> 32))
                                 + std::string (12, '\0');
        const std::string fmt = "fmt " + u32 (16) + u16 (1) + u16 (2) + u32 (48000) + u32 (48000 * 4) + u16 (4) + u16 (16);
        return std::string (kind) + u32 (0xffffffffu) + "WAVE" + ds64 + fmt + "data" + u32 (0xffffffffu) + std::string (4800, '\2');
    };
    writeWhole (at ("bw64.wav"), sixtyFour ("BW64", 4800));
    writeWhole (at ("huge.rf64"), sixtyFour ("RF64", 0x8000000000000000ull));
    writeWhole (at ("frames31.aiff"), aiff (0x80000000u, 100));
    writeWhole (at ("half.aiff"), aiff (88200, 44100));

    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::int64_t frames; // of out.wav; -1: none written
        const char* message; // in the error stream; empty: nothing at all
    } cases[] = {
        { "damaged FLAC frame", { "damaged-frame.flac", "out.wav" }, 1, -1, "cannot read damaged-frame.flac: the file is damaged" },
        { "FLAC after an ID3v2 tag", { "tagged.flac", "out.wav" }, 0, 48000, "" },
        { "WAV data size 0", { "streaming.wav", "out.wav" }, 0, 1200, "streaming.wav has a header that was never finished" },
        { "RIFF size 0", { "riff0.wav", "out.wav" }, 0, 1200, "riff0.wav has a header that was never finished" },
        { "odd chunk without its pad byte", { "unpadded.wav", "out.wav" }, 0, 1200, "" },
        { "BW64", { "bw64.wav", "out.wav" }, 0, 1200, "" },
        { "RF64 data size beyond 2^63", { "huge.rf64", "out.wav" }, 0, 1200, "holds 1200 of the 2305843009213693952 frames declared" },
        { "AIFF declaring 2^31 frames", { "frames31.aiff", "out.wav" }, 0, 100, "holds 100 of the 2147483648 frames declared" },
        { "AIFF holding half its frames", { "half.aiff", "out.wav" }, 0, 44100, "holds 44100 of the 88200 frames declared" },
        { "a name holding a newline", { "two\nlines.wav", "out.wav" }, 1, -1, "cannot read two\\nlines.wav: no such file or directory" },
    };
    for (const auto& c : cases)
    {
        ::unlink (at ("out.wav").c_str());
        const auto before = listing (folder);
        auto arguments = c.arguments;
        arguments.insert (arguments.begin(), { "--quiet", "--tail", "0" });
        const auto r = render (arguments);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.name << ": " << r.err;
        if (*c.message == '\0')
            EXPECT_EQ (r.err, "") << c.name;
        else
        {
            EXPECT_NE (r.err.find (c.message), std::string::npos) << c.name << ": " << r.err;
            EXPECT_EQ (std::count (r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        }
        EXPECT_EQ (inspect ("out.wav").frames, c.frames) << c.name;
        EXPECT_EQ (differences (before, listing (folder), { "out.wav" }), "") << c.name;
    }

    // A band too short to measure shows "-" in the printed table, as in the picture.
    const auto shortImpulse = render ({ "--impulse", "--tail", "0.05", "--plot", "ir.png", "ir.wav" });
    EXPECT_EQ (shortImpulse.exitCode, 0) << shortImpulse.err;
    EXPECT_EQ (shortImpulse.out.find ("0.00 s\n"), std::string::npos) << shortImpulse.out;
    EXPECT_NE (shortImpulse.out.find (" Hz  -\n"), std::string::npos) << shortImpulse.out;
}

TEST_F (RenderSafety, VersionIsTheProjects)
{
    const auto r = render ({ "--version" });
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_EQ (r.out, std::string ("vell-render ") + VELL_PROJECT_VERSION + "\n");
}
