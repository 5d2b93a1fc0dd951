// Peak memory and time of vell-render against the length of its input.
//
//   vell_render_memory_bench [--rate HZ] [--plot] [--minutes 1,10,60] [BINARY...]
//
// Writes a stereo 24-bit WAV of each length into a temporary folder, renders it with each
// binary (by default the vell-render built beside this program) as a child process, and
// prints the child's peak resident set size (getrusage of the child, through wait4) and its
// wall-clock time. A streaming renderer's peak stays flat as the input grows; its time grows
// linearly. Nothing is asserted: this is a measurement, not a test.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
void put32 (std::FILE* f, std::uint32_t v)
{
    const unsigned char b[4] = { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16), (unsigned char) (v >> 24) };
    std::fwrite (b, 1, 4, f);
}

void put16 (std::FILE* f, unsigned v)
{
    const unsigned char b[2] = { (unsigned char) v, (unsigned char) (v >> 8) };
    std::fwrite (b, 1, 2, f);
}

// A sung-like test signal: a gliding tone with bursts of noise and pauses, so the reverb has
// something to do and the file does not compress into nothing on any layer below.
bool writeInput (const std::string& path, double rate, double seconds)
{
    std::FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const auto frames = (std::uint64_t) std::llround (rate * seconds);
    const std::uint64_t bytes = frames * 6;
    if (bytes + 36 > 0xffffffffull)
    {
        std::fclose (f);
        return false;
    }
    std::fwrite ("RIFF", 1, 4, f);
    put32 (f, (std::uint32_t) (36 + bytes));
    std::fwrite ("WAVEfmt ", 1, 8, f);
    put32 (f, 16);
    put16 (f, 1);
    put16 (f, 2);
    put32 (f, (std::uint32_t) rate);
    put32 (f, (std::uint32_t) (rate * 6));
    put16 (f, 6);
    put16 (f, 24);
    std::fwrite ("data", 1, 4, f);
    put32 (f, (std::uint32_t) bytes);

    std::vector<unsigned char> block (6 * 4096);
    std::uint32_t noise = 12345;
    double phase = 0.0;
    for (std::uint64_t start = 0; start < frames; start += 4096)
    {
        const auto count = (std::size_t) std::min<std::uint64_t> (4096, frames - start);
        for (std::size_t i = 0; i < count; ++i)
        {
            const double t = (double) (start + i) / rate;
            const double note = std::fmod (t, 2.0);
            phase += 2.0 * M_PI * (220.0 + 40.0 * std::sin (0.7 * t)) / rate;
            noise = noise * 1664525u + 1013904223u;
            const double hiss = ((double) (noise >> 8) / 16777216.0 - 0.5) * (note < 0.05 ? 0.4 : 0.02);
            const double value = (note < 1.4 ? 0.3 * std::sin (phase) : 0.0) + hiss;
            const auto sample = (std::int32_t) std::lround (value * 8388607.0);
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 3; ++k)
                    block[6 * i + 3 * (std::size_t) ch + (std::size_t) k] = (unsigned char) (sample >> (8 * k));
        }
        std::fwrite (block.data(), 1, 6 * count, f);
    }
    return std::fclose (f) == 0;
}

struct Measurement
{
    int status;
    double seconds;
    double peakMegabytes;
};

Measurement measure (const std::string& binary, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv { const_cast<char*> (binary.c_str()) };
    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    int status = 0;
    rusage usage {};
    ::wait4 (pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return { WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status), seconds, (double) usage.ru_maxrss / 1024.0 };
}

std::vector<double> parseList (const char* text)
{
    std::vector<double> values;
    for (const char* p = text; *p != '\0';)
    {
        char* end = nullptr;
        values.push_back (std::strtod (p, &end));
        p = (*end == ',') ? end + 1 : end;
        if (end == p && *p != '\0')
            break;
    }
    return values;
}
} // namespace

int main (int argc, char** argv)
{
    double rate = 48000.0;
    bool plot = false;
    std::vector<double> minutes { 1.0, 10.0, 60.0 };
    std::vector<std::string> binaries;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--rate" && i + 1 < argc) rate = std::atof (argv[++i]);
        else if (arg == "--plot") plot = true;
        else if (arg == "--minutes" && i + 1 < argc) minutes = parseList (argv[++i]);
        else binaries.push_back (arg);
    }
    if (binaries.empty())
        binaries.push_back (VELL_RENDER_BINARY);

    std::string folderTemplate = std::filesystem::temp_directory_path().string() + "/vell-render-memory-XXXXXX";
    if (::mkdtemp (folderTemplate.data()) == nullptr)
        return 1;
    const std::string folder = folderTemplate;
    const auto input = folder + "/in.wav", output = folder + "/out.wav", picture = folder + "/out.png";

    std::printf ("%-40s %8s %6s %5s %12s %10s %7s\n", "binary", "minutes", "kHz", "plot", "peak RSS MB", "seconds", "status");
    for (double length : minutes)
    {
        if (! writeInput (input, rate, 60.0 * length))
        {
            std::fprintf (stderr, "cannot write a %.0f minute input\n", length);
            continue;
        }
        for (const auto& binary : binaries)
        {
            std::vector<std::string> arguments { "--quiet" };
            if (plot)
                arguments.insert (arguments.end(), { "--plot", picture });
            arguments.insert (arguments.end(), { input, output });
            const auto m = measure (binary, arguments);
            std::printf ("%-40s %8.0f %6.1f %5s %12.1f %10.2f %7d\n", binary.c_str(), length, rate / 1000.0, plot ? "yes" : "no",
                         m.peakMegabytes, m.seconds, m.status);
            std::fflush (stdout);
            ::unlink (output.c_str());
            ::unlink (picture.c_str());
        }
        ::unlink (input.c_str());
    }
    ::rmdir (folder.c_str());
    return 0;
}
