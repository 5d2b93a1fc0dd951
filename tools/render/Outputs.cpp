#include "Outputs.h"

#include <sys/stat.h>

namespace quorvane::render
{

namespace
{
struct NamedFile
{
    const char* role;
    std::string path;
};

// Refuses any output that is the same file as an input or another output, however it is
// spelled: by device and inode, or for a file yet to be made, by its folder's and its name.
void refuseSameFiles (const std::vector<std::pair<NamedFile, FileIdentity>>& inputs,
                      const std::vector<NamedFile>& outputs)
{
    std::vector<std::pair<NamedFile, FileIdentity>> seen;
    for (const auto& output : outputs)
    {
        const auto id = identify (output.path);
        if (! id)
            continue; // its folder is missing, which the output's own check reports
        for (const auto& [input, inputId] : inputs)
            if (*id == inputId)
                throw Failure (std::string (output.role) + " " + output.path + " is the same file as " + input.role + " " + input.path
                               + "; it would be destroyed");
        for (const auto& [other, otherId] : seen)
            if (*id == otherId)
                throw Failure (std::string (other.role) + " " + other.path + " and " + output.role + " " + output.path
                               + " are the same file");
        seen.emplace_back (output, *id);
    }
}

} // namespace

OutputFormat checkOutputs (const Options& options)
{
    // One name alone is the demo phrase's OUTPUT; a user who meant it as INPUT would lose the
    // recording to the demo. So the demo goes only to a new file.
    struct stat existing {};
    if (! options.input && ! options.impulse && options.output != "-" && ::lstat (options.output.c_str(), &existing) == 0)
        throw Failure (options.output + " already exists and is the only name given: to render it, name an OUTPUT too ("
                       "vell-render [options] " + options.output + " OUTPUT); the demo phrase is written only to a new file ("
                       "vell-render [options] NEW.wav)");
    std::vector<std::pair<NamedFile, FileIdentity>> inputs;
    for (const NamedFile& named : { NamedFile { "--state", options.stateFile },
                                    NamedFile { "INPUT", options.input.value_or (std::string()) } })
        if (! named.path.empty())
            if (const auto id = identify (named.path); id && id->nameInFolder.empty())
                inputs.emplace_back (named, *id);
    std::vector<NamedFile> outputs { { "OUTPUT", options.output } };
    if (! options.plotFile.empty())
        outputs.push_back ({ "--plot", options.plotFile });
    if (! options.saveStateFile.empty())
        outputs.push_back ({ "--save-state", options.saveStateFile });
    refuseSameFiles (inputs, outputs);
    for (const auto& output : outputs)
        checkReplaceable (output.path, &output == &outputs.front());
    return outputFormatFor (options.output, options.floatOutput);
}

OutputFiles::OutputFiles (const Options& options) : audio (options.output)
{
    if (! options.plotFile.empty())
        plot.emplace (options.plotFile);
    if (! options.saveStateFile.empty())
        state.emplace (options.saveStateFile);
}

void OutputFiles::close()
{
    audio.close();
    if (state)
        state->close();
    if (plot)
        plot->close();
}

void OutputFiles::commit()
{
    close();
    audio.commit();
    if (state)
        state->commit();
    if (plot)
        plot->commit();
}

void writeStateBlock (QuorvaneVocalVerbProcessor& processor, PendingFile& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto stream = file.createStream();
    stream->write (block.getData(), block.getSize());
    stream.reset();
}

void writePng (const juce::Image& image, PendingFile& file)
{
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        throw Failure ("cannot draw " + file.name());
    auto stream = file.createStream();
    stream->write (png.getData(), png.getDataSize());
    stream.reset();
}

} // namespace quorvane::render
