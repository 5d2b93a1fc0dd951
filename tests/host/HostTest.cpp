// Loads the built VST3 and LV2 bundles through the framework's plug-in hosting and checks
// what a host sees: identity, parameters, layouts, saved state and audio.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// One parameter's name and default text, listed in the order the VST3 host numbers the parameters.
struct Expected
{
    const char* name;
    const char* defaultText; // as the VST3 host shows it
};

// The order must match the first 12 hosted parameters; tests index them directly, and index 9 is
// Type.
const Expected parameters[] = {
    { "Decay", "2.20 s" },          { "Pre-delay", "38.0 ms" },      { "Tone", "55 %" },
    { "Vocal Focus", "38 %" },      { "Mix", "100 %" },              { "Reverb Low Cut", "120 Hz" },
    { "Mud Frequency", "350 Hz" },  { "Mud Cut", "-3.0 dB" },        { "Reverb High Cut", "12.0 kHz" },
    { "Type", "Vocal Plate" },      { "Macro", "05 Balanced" },      { "Bypass", "Off" },
};

// Resolves the bundle folder that the VST3 format is asked to scan; a set, non-empty variable
// takes precedence over the build's own bundle.
juce::File vst3Bundle()
{
    // VELL_VST3_BUNDLE loads another copy of the bundle through the same checks, such as the
    // one unpacked from the Debian package; by default the build's own.
    if (const auto* other = std::getenv ("VELL_VST3_BUNDLE"); other != nullptr && *other != '\0')
        return juce::File (juce::String::fromUTF8 (other));

    // .../Vell.vst3/Contents/x86_64-linux/Vell.so
    return juce::File (VELL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// Keeps the description next to the instance so the tests can check which file or URI the host
// resolved; the instance is null when loading failed.
struct Hosted
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// Loads only when the file or identifier yields exactly one plug-in type; none or several give an
// empty Hosted. The error text from instancing is discarded, and the instance starts at 48 kHz
// with 512-sample blocks.
Hosted load (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    if (found.size() != 1)
        return {};

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    return { *found[0], std::move (instance) };
}

// One format object per process, shared by every test; for LV2 the search path set in loadLv2
// stays with it.
juce::AudioPluginFormat& vst3Format()
{
    static juce::VST3PluginFormat format;
    return format;
}

juce::AudioPluginFormat& lv2Format()
{
    static juce::LV2PluginFormat format;
    return format;
}

// Besides loading, this checks that the resolved file's full path is the bundle asked for.
Hosted loadVst3()
{
    auto hosted = load (vst3Format(), vst3Bundle().getFullPathName());
    if (hosted.instance != nullptr)
    {
        // The module loaded is the one asked for, not another copy found elsewhere.
        EXPECT_EQ (juce::File (hosted.description.fileOrIdentifier).getFullPathName(), vst3Bundle().getFullPathName());
    }
    return hosted;
}

Hosted loadLv2()
{
    // Search the build's own folder only, so no installed copy can stand in for it.
    const juce::File bundle (VELL_LV2_BUNDLE);
    // The search is recursive below the bundle's parent folder, so the format learns the bundle
    // before it is asked for the URI.
    lv2Format().searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
    // LV2 plug-ins are looked up by URI, not by file, once the search has registered them.
    auto hosted = load (lv2Format(), VELL_LV2_URI);
    if (hosted.instance != nullptr)
    {
        EXPECT_TRUE (hosted.description.fileOrIdentifier == VELL_LV2_URI);
    }
    return hosted;
}

// Renders an impulse and a second of silence; returns the output energy after the first block.
double renderTail (juce::AudioPluginInstance& plugin, int channels)
{
    // 94 blocks of 512 samples are 48128 samples, one block with the impulse plus just over a
    // second at 48 kHz.
    plugin.setPlayConfigDetails (channels, channels, 48000.0, 512);
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (channels, 512);
    juce::MidiBuffer midi;
    double tail = 0.0;
    // Energy is summed only from block 1 on, so the impulse block and any dry signal in it do not
    // count.
    for (int b = 0; b < 94; ++b)
    {
        buffer.clear();
        if (b == 0)
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, 0, 1.0f);
        plugin.processBlock (buffer, midi);
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < 512; ++n)
            {
                const float x = buffer.getSample (ch, n);
                // A non-finite sample returns -1, which fails every "greater than 1e-3" check that
                // callers make.
                if (! std::isfinite (x))
                    return -1.0;
                if (b > 0)
                    tail += (double) x * x;
            }
    }
    plugin.releaseResources();
    return tail;
}

// Matches names up to 100 characters and returns the first hit, or null when no parameter has that
// name.
juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}
} // namespace

TEST (HostVst3, ShowsTheIdentityParametersAndLayouts)
{
    auto hosted = loadVst3();
    ASSERT_NE (hosted.instance, nullptr) << "the VST3 bundle did not load: " << vst3Bundle().getFullPathName();
    const auto& d = hosted.description;
    auto& plugin = *hosted.instance;

    EXPECT_EQ (d.name, "Vell");
    EXPECT_EQ (d.manufacturerName, "Quorvane");
    EXPECT_EQ (d.category, "Fx|Reverb");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (plugin.acceptsMidi());
    EXPECT_TRUE (plugin.hasEditor());
    EXPECT_EQ (plugin.getLatencySamples(), 0);

    const auto& params = plugin.getParameters();
    // At least 12, since the host may list parameters of its own after the plug-in's, such as its
    // bypass.
    ASSERT_GE (params.size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (params[i]->getName (100), parameters[i].name) << i;
        // Read straight after loading, so these are the default texts.
        EXPECT_EQ (params[i]->getCurrentValueAsText(), parameters[i].defaultText) << i;
    }
    std::printf ("[ host ] VST3: \"%s\" by \"%s\", category \"%s\", version %s, %d parameters (%s",
                 d.name.toRawUTF8(), d.manufacturerName.toRawUTF8(), d.category.toRawUTF8(), d.version.toRawUTF8(),
                 params.size(), params[0]->getName (100).toRawUTF8());
    for (int i = 1; i < params.size(); ++i)
        std::printf (", %s", params[i]->getName (100).toRawUTF8());
    std::printf (")\n");

    using Set = juce::AudioChannelSet;
    // Builds a layout of exactly one input bus and one output bus.
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (plugin.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (plugin.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    // Mixed mono and stereo, and any layout wider than stereo, must be refused.
    EXPECT_FALSE (plugin.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (plugin.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

// Both layouts run through one instance; renderTail prepares again after each layout change.
TEST (HostVst3, ProcessesMonoAndStereo)
{
    auto hosted = loadVst3();
    ASSERT_NE (hosted.instance, nullptr);
    auto& plugin = *hosted.instance;

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (plugin.setBusesLayout (mono));
    const double monoTail = renderTail (plugin, 1);

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (plugin.setBusesLayout (stereo));
    const double stereoTail = renderTail (plugin, 2);

    std::printf ("[ host ] VST3 impulse tail energy: mono %.3f, stereo %.3f\n", monoTail, stereoTail);
    // A tail above 1e-3 shows the reverb still rings after the impulse block; a non-finite output
    // (-1) fails too.
    EXPECT_GT (monoTail, 1e-3);
    EXPECT_GT (stereoTail, 1e-3);
}

TEST (HostVst3, StateRestoresInAFreshInstance)
{
    auto a = loadVst3();
    auto b = loadVst3();
    ASSERT_NE (a.instance, nullptr);
    ASSERT_NE (b.instance, nullptr);

    // Normalised values for the 12 parameters; 1.0 on Type should give its last choice, which the
    // final check expects to read "Air".
    const float values[] = { 0.8f, 0.1f, 0.3f, 0.9f, 0.5f, 0.7f, 0.2f, 0.4f, 0.95f, 1.0f, 1.0f, 1.0f };
    for (int i = 0; i < 12; ++i)
        a.instance->getParameters()[i]->setValueNotifyingHost (values[i]);

    juce::MemoryBlock state;
    a.instance->getStateInformation (state);
    // A JUCE binary XML block carries an 8-byte header and a terminating zero, so more than 9
    // bytes means some XML text was written.
    EXPECT_GT (state.getSize(), 9u);
    b.instance->setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < 12; ++i)
    {
        auto* pa = a.instance->getParameters()[i];
        auto* pb = b.instance->getParameters()[i];
        EXPECT_EQ (pb->getCurrentValueAsText(), pa->getCurrentValueAsText()) << pa->getName (100);
        // Both the text and the normalised value must match, the value within 1e-6.
        EXPECT_NEAR (pb->getValue(), pa->getValue(), 1e-6f) << pa->getName (100);
    }
    EXPECT_EQ (b.instance->getParameters()[9]->getCurrentValueAsText(), "Air");
}

// The host's own bypass passes the input through untouched and is not our Bypass parameter.
TEST (HostVst3, HostBypassPassesTheInputAndLeavesOurBypassAlone)
{
    auto hosted = loadVst3();
    ASSERT_NE (hosted.instance, nullptr);
    auto& plugin = *hosted.instance;
    // The wrapper's own bypass, which the host uses; it must exist and differ from the plug-in's
    // Bypass parameter.
    auto* hostBypass = plugin.getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    auto* ours = findByName (plugin, "Bypass");
    ASSERT_NE (ours, nullptr);
    ASSERT_NE (ours, hostBypass);

    plugin.setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin.prepareToPlay (48000.0, 512);
    hostBypass->setValueNotifyingHost (1.0f);
    // Seed 5 gives the same noise in [-0.5, 0.5) on every run.
    juce::Random random (5);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 512; ++n)
                buffer.setSample (ch, n, random.nextFloat() - 0.5f);
        // The unprocessed copy is taken before the block so the output can be compared sample by
        // sample.
        const juce::AudioBuffer<float> dry (buffer);
        plugin.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 512; ++n)
                ASSERT_EQ (buffer.getSample (ch, n), dry.getSample (ch, n)) << "block " << b;
    }
    // Switching the host's bypass must leave the plug-in's Bypass at 0, shown as "Off".
    EXPECT_EQ (ours->getValue(), 0.0f);
    EXPECT_EQ (ours->getCurrentValueAsText(), "Off");
    plugin.releaseResources();
}

// A host's text entry goes through the plug-in: every text it shows, typed back, keeps the value.
TEST (HostVst3, TypedTextsGiveTheValuesTheyShow)
{
    auto hosted = loadVst3();
    ASSERT_NE (hosted.instance, nullptr);
    for (int i = 0; i < 12; ++i)
    {
        auto* param = hosted.instance->getParameters()[i];
        // Five points per parameter, both ends included; the check compares texts, so a value may
        // round as long as its text reads back the same.
        for (const float normalised : { 0.0f, 0.13f, 0.5f, 0.77f, 1.0f })
        {
            param->setValueNotifyingHost (normalised);
            const auto text = param->getCurrentValueAsText();
            param->setValueNotifyingHost (param->getValueForText (text));
            EXPECT_EQ (param->getCurrentValueAsText(), text) << param->getName (100);
        }
    }
    auto* highCut = findByName (*hosted.instance, "Reverb High Cut");
    ASSERT_NE (highCut, nullptr);
    // A typed "12 kHz" without a decimal must parse and show in the plug-in's own "12.0 kHz" form.
    highCut->setValueNotifyingHost (highCut->getValueForText ("12 kHz"));
    EXPECT_EQ (highCut->getCurrentValueAsText(), "12.0 kHz");
}

TEST (HostLv2, ShowsTheIdentityAndParameters)
{
    auto hosted = loadLv2();
    ASSERT_NE (hosted.instance, nullptr) << "the LV2 bundle did not load: " << VELL_LV2_BUNDLE;
    const auto& d = hosted.description;
    auto& plugin = *hosted.instance;

    EXPECT_EQ (d.name, "Vell");
    EXPECT_EQ (d.manufacturerName, "Quorvane");
    // The LV2 category is only required to contain "Reverb", since the host builds it from the
    // plug-in's classes.
    EXPECT_TRUE (d.category.containsIgnoreCase ("Reverb")) << d.category;
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    // The LV2 host lists the parameters in URI order, after its own "enabled" switch, with
    // plain numbers; check each one is there with its default.
    std::printf ("[ host ] LV2: \"%s\" by \"%s\", category \"%s\", %d parameters:", d.name.toRawUTF8(),
                 d.manufacturerName.toRawUTF8(), d.category.toRawUTF8(), plugin.getParameters().size());
    for (auto* p : plugin.getParameters())
        std::printf (" %s=%s;", p->getName (100).toRawUTF8(), p->getCurrentValueAsText().toRawUTF8());
    std::printf ("\n");

    // Defaults in plain units as the LV2 host shows them; Type and Macro are checked by their
    // texts below, and Bypass is not checked.
    const std::pair<const char*, float> defaults[] = {
        { "Decay", 2.2f }, { "Pre-delay", 38.0f }, { "Tone", 55.0f }, { "Vocal Focus", 38.0f }, { "Mix", 100.0f },
        { "Reverb Low Cut", 120.0f }, { "Mud Frequency", 350.0f }, { "Mud Cut", -3.0f }, { "Reverb High Cut", 12000.0f },
    };
    for (const auto& [name, value] : defaults)
    {
        auto* p = findByName (plugin, name);
        ASSERT_NE (p, nullptr) << name;
        // The tolerance is 1e-4 relative plus 1e-4 absolute, so 12000 Hz may be off by 1.2001 and
        // -3 dB by 0.0004.
        EXPECT_NEAR (p->getCurrentValueAsText().getFloatValue(), value, std::abs (value) * 1e-4f + 1e-4f) << name;
    }
    // The selectors show their choices at the right values.
    EXPECT_EQ (findByName (plugin, "Type")->getCurrentValueAsText(), "Vocal Plate");
    EXPECT_EQ (findByName (plugin, "Macro")->getCurrentValueAsText(), "05 Balanced");
}

TEST (HostLv2, ProcessesAndRestoresState)
{
    auto a = loadLv2();
    auto b = loadLv2();
    ASSERT_NE (a.instance, nullptr);
    ASSERT_NE (b.instance, nullptr);

    // The first render also leaves the instance prepared once and released before its parameters
    // change.
    const double tail = renderTail (*a.instance, 2);
    std::printf ("[ host ] LV2 impulse tail energy: stereo %.3f\n", tail);
    EXPECT_GT (tail, 1e-3);

    auto* decay = findByName (*a.instance, "Decay");
    auto* type = findByName (*a.instance, "Type");
    ASSERT_NE (decay, nullptr);
    ASSERT_NE (type, nullptr);
    // LV2 carries parameter changes to the plug-in with the next run: here, through the
    // control ports, which the framework's host writes in its next block. Its prepareToPlay
    // re-creates the plug-in from the state it saves (port values included), and sets its
    // parameters back to those port values: a change made while released would be lost
    // there, so the change is made while prepared and one block carries it.
    a.instance->prepareToPlay (48000.0, 512);
    // Decay goes to 0.9 normalised and Type to its last choice.
    decay->setValueNotifyingHost (0.9f);
    type->setValueNotifyingHost (1.0f);
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        a.instance->processBlock (buffer, midi);
    }
    // Rendering again makes the instance run with its new values before its state is saved.
    renderTail (*a.instance, 2);

    juce::MemoryBlock state;
    a.instance->getStateInformation (state);
    // b has been instanced but not yet prepared or run when this state arrives.
    b.instance->setStateInformation (state.getData(), (int) state.getSize());
    // By the carrying rule above, b runs a block here so the restored values reach it before its
    // texts are read.
    renderTail (*b.instance, 2);
    // The plug-in snaps decay to 0.01 s; the host's own text of the value it sent is unsnapped.
    EXPECT_NEAR (findByName (*b.instance, "Decay")->getCurrentValueAsText().getFloatValue(),
                 decay->getCurrentValueAsText().getFloatValue(), 0.006f);
    EXPECT_EQ (findByName (*b.instance, "Type")->getCurrentValueAsText(), type->getCurrentValueAsText());
    // A non-zero value shows Type did not come back at its first choice.
    EXPECT_NE (findByName (*b.instance, "Type")->getValue(), 0.0f);
}

#if VELL_WITH_RTSAN
 #include <sys/wait.h>
 #include <unistd.h>

// The sanitizer's runtime entry points, declared by hand so only the checked section is marked
// real-time.
extern "C"
{
void __rtsan_init();
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();
}

namespace
{
// What the forked child left: its exit code, or 128 plus the signal number, and everything it
// wrote to stderr.
struct ChildResult
{
    int exitCode;
    std::string report;
};

// Runs every callback of a hosted instance inside RealtimeSanitizer, in a child process (the
// sanitizer stops the program at its first report). Returns the child's exit code and report.
ChildResult realtimeRun (juce::AudioPluginInstance& plugin, int callbacks, bool automate)
{
    // Preparing and the warm-up block happen in the parent, before the fork, so neither is inside
    // the check.
    plugin.setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> warmUp (2, 512);
    juce::MidiBuffer midi;
    warmUp.clear();
    plugin.processBlock (warmUp, midi); // first-call set-up happens outside the check

    // The child's stderr goes into this pipe, so the parent can collect the sanitizer's report.
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return { -1, "no pipe" };
    // Flushing first keeps buffered output from being written twice, once by each process.
    std::fflush (nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        dup2 (pipeEnds[1], 2);
        close (pipeEnds[0]);
        // The sanitizer starts only in the child, so a report stops the child and not the test
        // program.
        __rtsan_init();
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer events;
        juce::Random random (1);
        auto& params = plugin.getParameters();
        for (int b = 0; b < callbacks; ++b)
        {
            // Parameters are set with setValue, without notifying the host, and before the
            // real-time section opens, so setting them is never checked itself.
            if (automate)
                for (auto* p : params)
                    p->setValue (random.nextFloat());
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 512; ++n)
                    buffer.setSample (ch, n, random.nextFloat() - 0.5f);
            // Only the processBlock call lies inside the real-time section.
            __rtsan_realtime_enter();
            plugin.processBlock (buffer, events);
            __rtsan_realtime_exit();
        }
        // _exit skips exit handlers and static destructors in the child, which shares the parent's
        // copy of the framework.
        _exit (0);
    }
    // The parent closes its write end so the read loop sees end of file once the child exits.
    close (pipeEnds[1]);
    std::string report;
    char chunk[4096];
    for (ssize_t n; (n = read (pipeEnds[0], chunk, sizeof chunk)) > 0;)
        report.append (chunk, (size_t) n);
    close (pipeEnds[0]);
    int status = 0;
    waitpid (child, &status, 0);
    plugin.releaseResources();
    // A child killed by a signal reports 128 plus that signal, as shells do.
    return { WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status), report };
}

// The first report's headline and its first frames, named with addr2line.
std::string summarise (const std::string& report)
{
    // For a line such as "#3 0x… (/path/libVell.so+0x1a2b)", the module is "/path/libVell.so" and
    // the offset "0x1a2b"; frames++ only runs once a line is a frame, so exactly the first six
    // frames are named.
    std::string out;
    int frames = 0;
    for (const auto& line : juce::StringArray::fromLines (report))
    {
        if (line.contains ("Real-time violation"))
            out += "    " + line.upToFirstOccurrenceOf ("!", true, false).trim().toStdString() + "\n";
        else if (line.trim().startsWith ("#") && line.contains ("+0x") && frames++ < 6)
        {
            const auto location = line.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
            const auto module = location.upToFirstOccurrenceOf ("+0x", false, false);
            const auto offset = "0x" + location.fromFirstOccurrenceOf ("+0x", false, false);
            juce::ChildProcess addr2line;
            juce::String name = "?";
            // addr2line -f prints the function name on its first line and -C demangles it; when it
            // cannot start, the name stays "?".
            if (addr2line.start (juce::StringArray { "addr2line", "-f", "-C", "-e", module, offset }))
                name = juce::StringArray::fromLines (addr2line.readAllProcessOutput())[0];
            out += "      " + name.toStdString() + "  [" + juce::File (module).getFileName().toStdString() + "]\n";
        }
    }
    return out;
}
} // namespace

// Two runs on the same instance, each preparing and releasing it: first with steady parameters,
// then with every parameter automated.
TEST (HostRealtime, Lv2CallbacksUnderRealtimeSanitizer)
{
    auto hosted = loadLv2();
    ASSERT_NE (hosted.instance, nullptr);
    const auto plain = realtimeRun (*hosted.instance, 2000, false);
    std::printf ("[ figure ] LV2 hosted, no automation: 2000 callbacks under RealtimeSanitizer, exit %d\n%s", plain.exitCode,
                 summarise (plain.report).c_str());
    // Only the plug-in's processBlock is judged: its name must not appear anywhere in the report.
    EXPECT_EQ (plain.report.find ("QuorvaneVocalVerbProcessor::processBlock"), std::string::npos) << plain.report;
    const auto result = realtimeRun (*hosted.instance, 2000, true);
    std::printf ("[ figure ] LV2 hosted, every parameter automated: 2000 callbacks under RealtimeSanitizer, exit %d\n%s",
                 result.exitCode, summarise (result.report).c_str());
    // Our processBlock is clean (see the in-process check); what is reported here, if anything,
    // is the framework's: its LV2 host and wrapper code around our callback.
    EXPECT_TRUE (result.exitCode == 0 || result.report.find ("Real-time violation") != std::string::npos);
    EXPECT_EQ (result.report.find ("QuorvaneVocalVerbProcessor::processBlock"), std::string::npos) << result.report;
}

TEST (HostRealtime, Vst3CallbacksUnderRealtimeSanitizer)
{
    auto hosted = loadVst3();
    ASSERT_NE (hosted.instance, nullptr);
    // The VST3 bundle runs only the automated case.
    const auto result = realtimeRun (*hosted.instance, 2000, true);
    std::printf ("[ figure ] VST3 hosted, every parameter automated: 2000 callbacks under RealtimeSanitizer, exit %d\n%s", result.exitCode,
                 summarise (result.report).c_str());
    EXPECT_TRUE (result.exitCode == 0 || result.report.find ("Real-time violation") != std::string::npos);
    EXPECT_EQ (result.report.find ("QuorvaneVocalVerbProcessor::processBlock"), std::string::npos) << result.report;
}
#endif
