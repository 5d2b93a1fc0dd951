// Writes the twelve factory programs as host presets, from the built plug-in itself:
//
//   vell_make_presets VST3_BUNDLE --vst3 OUT_DIR      twelve .vstpreset files
//   vell_make_presets VST3_BUNDLE --lv2 LV2_BUNDLE    presets.ttl and its manifest entries
//
// Each program is written, field by field as the editor writes it, into a fresh instance of
// the built VST3 loaded through the framework's plug-in hosting. The .vstpreset is what the
// hosting saves for that instance (header, class ID, the component state the VST3 build
// writes, the controller's state). The LV2 preset carries the processor's own state block, in
// the form the LV2 build stores and restores it (the framework's base64 text under the
// plug-in's StateString key), so a host restoring the preset hands the plug-in exactly the
// state of a fresh instance with the program applied; it also carries the eleven values as
// port values for hosts that set controls from presets. The LV2 bundle's "Default" preset is
// written the same way from a fresh instance, with all twelve values.
//
// Errors give one line on stderr and exit code 1; no file is left half written.

#include "../../source/processor/FactoryPrograms.h"
#include "PresetSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <memory>

namespace
{
using namespace quorvane;

struct Failure
{
    juce::String message;
};

void require (bool condition, const juce::String& message)
{
    if (! condition)
        throw Failure { message };
}

// The plug-in's parameters, by ID, as the hosted instance shows them: each hosted parameter
// paired with the plug-in's own parameter object, which converts a program's value in
// parameter units to the normalised value the host writes.
class HostedParameters
{
public:
    explicit HostedParameters (juce::AudioPluginInstance& plugin)
        : local (makeParameters())
    {
        for (auto& entry : local)
        {
            auto* hostedParameter = findByName (plugin, entry->getName (100));
            require (hostedParameter != nullptr, "the hosted plug-in has no parameter " + entry->getName (100));
            parameters.push_back ({ entry.get(), hostedParameter });
        }
    }

    struct Parameter
    {
        juce::RangedAudioParameter* own;
        juce::AudioProcessorParameter* hosted;

        float convertTo0to1 (float value) const { return own->convertTo0to1 (value); }
        void setValueNotifyingHost (float normalised) const { hosted->setValueNotifyingHost (normalised); }
    };

    Parameter* getParameter (const juce::String& id)
    {
        for (auto& p : parameters)
            if (p.own->getParameterID() == id)
                return &p;
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> local;
    std::vector<Parameter> parameters;
};

std::unique_ptr<juce::AudioPluginInstance> loadFreshVst3 (const juce::File& bundle)
{
    static juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    require (found.size() == 1, "no VST3 plug-in found in " + bundle.getFullPathName());
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    require (instance != nullptr, "the VST3 plug-in did not load: " + error);
    return instance;
}

struct AppliedProgram
{
    juce::MemoryBlock presetFile; // the whole .vstpreset
    juce::MemoryBlock state;      // the processor's own state block
};

// index < 0: no program, the fresh instance's defaults.
AppliedProgram applyProgram (const juce::File& bundle, int index)
{
    auto plugin = loadFreshVst3 (bundle);
    HostedParameters parameters (*plugin);
    if (index >= 0)
        writeFactoryProgram (parameters, index);

    // Saving the hosted state hands the written values to the plug-in's controller first.
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    auto component = vst3ComponentState (hostState);
    require (component.has_value(), "the hosted VST3 saved no component state");
    auto state = processorStateBlock (*component);
    require (state.has_value(), "the VST3 component state does not start with the plug-in's state block");

    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    } visitor;
    plugin->getExtensions (visitor);
    require (visitor.preset.getSize() > 0, "the hosted VST3 wrote no preset");
    return { visitor.preset, *state };
}

// Writes a file through a temporary sibling, so a failure leaves no partial file.
void writeFile (const juce::File& file, const void* data, size_t size)
{
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile());
        require (out.openedOk() && out.write (data, size) && (out.flush(), out.getStatus().wasOk()),
                 "cannot write " + file.getFullPathName());
    }
    require (temporary.overwriteTargetFileWithTemporary(), "cannot write " + file.getFullPathName());
}

void writeText (const juce::File& file, const juce::String& text)
{
    writeFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void writeVst3Presets (const juce::File& bundle, const juce::File& folder)
{
    // All twelve first, so a failure leaves the folder as it was.
    std::vector<juce::MemoryBlock> files;
    for (int i = 0; i < (int) factoryPrograms.size(); ++i)
        files.push_back (applyProgram (bundle, i).presetFile);

    require (folder.createDirectory().wasOk(), "cannot create " + folder.getFullPathName());
    // A program renamed since the last run leaves no file under its old name.
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();
    for (int i = 0; i < (int) files.size(); ++i)
        writeFile (folder.getChildFile (vst3PresetFileName (i)), files[(size_t) i].getData(), files[(size_t) i].getSize());
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

void writeLv2Presets (const juce::File& vst3, const juce::File& lv2)
{
    const auto manifestFile = lv2.getChildFile ("manifest.ttl");
    require (manifestFile.existsAsFile(), "no manifest.ttl in " + lv2.getFullPathName());
    const juce::String uri (VELL_LV2_URI);

    juce::String presets;
    presets << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
               "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
               "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
               "\n"
               // The key the plug-in stores its state under, defined as the LV2 schemas want
               // every property used in a description to be.
               "<" << uri << ":StateString>\n"
               "\ta rdf:Property ;\n"
               "\trdfs:label \"state\" ;\n"
               "\trdfs:range xsd:string .\n";

    juce::String entries;
    entries << "\n" << lv2ManifestMarker << "\n";

    // One preset: the state of a fresh instance with the program applied (none for the
    // default), and the given parameters' values as port values.
    const auto addPreset = [&] (const juce::String& presetUri, const juce::String& label, int program,
                                const auto& fields)
    {
        const auto applied = applyProgram (vst3, program);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (applied.state.getData(), (int) applied.state.getSize());
        require (xml != nullptr, "the plug-in's state block does not read back");

        presets << "\n<" << presetUri << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << uri << "> ;\n"
                << "\trdfs:label " << turtleString (label) << " ;\n"
                << "\tlv2:port";
        bool first = true;
        for (const char* field : fields)
        {
            auto* param = xml->getChildByAttribute ("id", field);
            require (param != nullptr && param->hasAttribute ("value"),
                     juce::String ("the plug-in's state has no value for ") + field);
            presets << (first ? " [\n" : " , [\n")
                    << "\t\tlv2:symbol \"" << field << "\" ;\n"
                    << "\t\tpset:value " << param->getStringAttribute ("value") << "\n\t]";
            first = false;
        }
        presets << " ;\n"
                << "\tstate:state [\n"
                << "\t\t<" << uri << ":StateString> " << turtleString (applied.state.toBase64Encoding()) << "\n"
                << "\t] .\n";

        entries << "\n<" << presetUri << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << uri << "> ;\n"
                << "\trdfs:label " << turtleString (label) << " ;\n"
                << "\trdfs:seeAlso <presets.ttl> .\n";
    };

    // The default sets all twelve parameters, bypass included.
    addPreset (lv2DefaultPresetUri(), lv2DefaultPresetLabel, -1, parameterIds);
    for (int i = 0; i < (int) factoryPrograms.size(); ++i)
        addPreset (lv2PresetUri (i), presetLabel (i), i, factoryProgramFields);

    // The framework rewrites the manifest on every build; an earlier run's entries are
    // replaced, not repeated.
    auto manifest = manifestFile.loadFileAsString();
    if (const auto at = manifest.indexOf ("\n" + juce::String (lv2ManifestMarker)); at >= 0)
        manifest = manifest.substring (0, at);

    // The framework's own "Default" entry, which only selects a program, makes way for ours.
    const auto frameworkDefault = "<" + lv2DefaultPresetUri() + ">\n";
    if (const auto start = manifest.indexOf (frameworkDefault); start >= 0)
    {
        const auto end = manifest.indexOf (start, " .\n");
        require (end > start, "the framework's default preset entry does not end");
        manifest = manifest.substring (0, start) + manifest.substring (end + 3);
    }
    require (! manifest.contains (lv2DefaultPresetUri()), "the manifest still lists the framework's default preset");
    manifest = manifest.trimEnd() + "\n" + entries;

    writeText (lv2.getChildFile ("presets.ttl"), presets);
    writeText (manifestFile, manifest);
}

int run (const juce::StringArray& args)
{
    if (args.size() != 3 || (args[1] != "--vst3" && args[1] != "--lv2"))
    {
        std::fprintf (stderr, "usage: vell_make_presets VST3_BUNDLE (--vst3 OUT_DIR | --lv2 LV2_BUNDLE)\n");
        return 1;
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto vst3 = cwd.getChildFile (args[0]);
    const auto out = cwd.getChildFile (args[2]);
    if (args[1] == "--vst3")
        writeVst3Presets (vst3, out);
    else
        writeLv2Presets (vst3, out);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    try
    {
        return run (args);
    }
    catch (const Failure& failure)
    {
        std::fprintf (stderr, "vell_make_presets: %s\n", failure.message.toRawUTF8());
        return 1;
    }
}
