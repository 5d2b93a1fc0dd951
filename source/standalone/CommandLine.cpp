// What the Standalone app does with its command line before the framework starts.
//
// The framework's application opens the X display while it initialises, before any of our
// code runs, and goes on without a display it could not open until it crashes; it also hands
// every argument to the window it opens. So the two options and the display check run here,
// from the executable's initialisation array, which the C library calls with the command line
// before main: "--help" and "--version" print and end with status 0, an unusable display ends
// with one line naming it and status 1. Other arguments are left to the framework, as before.
// This file is linked into the Standalone app only.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef VELL_VERSION
 #error "VELL_VERSION comes from the CMake project version"
#endif

namespace
{
const char* const usageText =
    "Usage: vell [--help | --version]\n"
    "Opens the Vell true-stereo vocal reverb in a window of its own and plays live input\n"
    "through it. Pick the audio device (JACK or ALSA) in the window's settings.\n"
    "\n"
    "  --help     print this help, then stop\n"
    "  --version  print the version, then stop\n"
    "\n"
    "The window needs an X display (the DISPLAY variable); without one vell stops with\n"
    "exit status 1.\n";

[[noreturn]] void finish (int status)
{
    std::fflush (stdout);
    std::fflush (stderr);
    // Nothing of the program has been built yet, so there is nothing to tear down.
    _exit (status);
}

// Whether an X display can be opened: the same library the framework loads at run time,
// loaded here for a moment, so the app needs no link to it.
bool displayOpens (const char* name)
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    bool opened = false;
    if (open != nullptr && close != nullptr)
        if (void* display = open (name))
        {
            opened = true;
            close (display);
        }
    dlclose (x11);
    return opened;
}

void checkCommandLine (int argc, char** argv, char**)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0)
        {
            std::fputs (usageText, stdout);
            finish (0);
        }
        if (std::strcmp (argv[i], "--version") == 0)
        {
            std::printf ("vell %s\n", VELL_VERSION);
            finish (0);
        }
    }

    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == '\0')
    {
        std::fputs ("vell: no display: DISPLAY is not set (vell needs an X display for its window)\n", stderr);
        finish (1);
    }
    if (! displayOpens (display))
    {
        std::fprintf (stderr, "vell: cannot open the display \"%s\" (vell needs an X display for its window)\n", display);
        finish (1);
    }
}

// Called by the C library with (argc, argv, envp) before the program's constructors and main.
__attribute__ ((section (".init_array"), used)) void (*const runCheckCommandLine) (int, char**, char**) = checkCommandLine;
} // namespace
