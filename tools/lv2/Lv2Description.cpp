// Completes the LV2 bundle's description after the framework has written it:
//
//   vell_lv2_description BUNDLE_DIR FIRST_CONTROL_PORT
//
// From the plug-in's own parameter table (the parameters the processor declares, in host
// order) it writes:
//  - each parameter's definition (label, range, default; a selector's menu items at their choice
//    indices, where the framework writes them normalised, so a host's menu would offer 0,
//    0.33... where the parameter expects 0, 1, ...);
//  - a control input port per parameter from FIRST_CONTROL_PORT on, after the framework's own
//    ports, which source/lv2/VellLv2Wrapper.cpp serves: symbol = parameter ID, name, range and
//    default, the LV2 unit of the value's printed unit, lv2:integer + lv2:enumeration with the
//    menu for a selector, lv2:toggled for the switch, pprop:logarithmic where the table asks
//    for it, and Ardour's auto:automationController (the plug-in's own changes reach Ardour's
//    controls through auto:automationControl messages on the output port).
// And it mends what the framework writes that the LV2 schemas or the hosts do not take: the
// plug-in is also an lv2:ReverbPlugin and a doap:Project (what its maintainer and release
// belong to); an empty maintainer e-mail address goes; patch:writable and patch:readable go
// (hosts would show each parameter twice, beside its port); the editor lists opts:interface as
// extension data only and no longer claims ui:noUserResize (it is resizable); the program
// property of the framework's preset state gets its definition.
//
// The plug-in's URI, its parameters' URIs and its state stay exactly as the framework writes
// them. Every mend checks that it found what it mends, so a changed generator stops the build
// with a message instead of writing a description that does not match the binary.
// Exit code 0 on success; otherwise one line on stderr and exit code 1, and no file changed
// (unless replacing one of the three written files itself fails).

#include "../../source/processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using namespace quorvane;

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

void require (bool condition, const std::string& message)
{
    if (! condition)
        throw Failure ("LV2 description: " + message);
}

// ---- The parameters, as the processor declares them --------------------------------------

struct Parameter
{
    std::string id;
    std::string name;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    std::vector<std::string> menu; // a selector's items, or the switch's two states
    bool isSwitch = false;
    bool logarithmic = false;
    std::string unit; // LV2 unit name, empty for none
};

// The LV2 unit of a printed unit.
std::string lv2UnitOf (const std::string& label)
{
    if (label == "s") return "s";
    if (label == "ms") return "ms";
    if (label == "%") return "pc";
    if (label == "Hz") return "hz";
    if (label == "dB") return "db";
    throw Failure ("LV2 description: no LV2 unit for the printed unit '" + label + "'");
}

std::vector<Parameter> declaredParameters()
{
    std::vector<Parameter> result;
    const auto declared = makeParameters();
    require ((int) declared.size() == numParameters, "the processor declares an unexpected number of parameters");
    for (std::size_t i = 0; i < declared.size(); ++i)
    {
        const auto& p = *declared[i];
        Parameter out;
        out.id = p.getParameterID().toStdString();
        out.name = p.getName (1024).toStdString();
        const auto& range = p.getNormalisableRange();
        out.minimum = range.start;
        out.maximum = range.end;
        out.defaultValue = p.convertFrom0to1 (p.getDefaultValue());
        if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&p))
        {
            for (const auto& item : choice->choices)
                out.menu.push_back (item.toStdString());
        }
        else if (dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr)
        {
            out.isSwitch = true;
            out.menu = { p.getText (0.0f, 1024).toStdString(), p.getText (1.0f, 1024).toStdString() };
        }
        else
        {
            require (i < floatParameters.size(), "continuous parameter " + out.id + " has no row in the table");
            const auto& row = floatParameters[i];
            require (out.id == row.id, "parameter " + out.id + " is out of the table's order");
            out.unit = lv2UnitOf (row.label);
            out.logarithmic = row.logarithmic;
        }
        require (out.menu.empty() || (out.minimum == 0.0f && out.maximum == (float) out.menu.size() - 1.0f),
                 "the menu of " + out.id + " does not span its range");
        result.push_back (std::move (out));
    }
    return result;
}

// ---- Turtle text -------------------------------------------------------------------------

// A number as a Turtle decimal: the shortest positional text that reads back as the same
// float, with a decimal point ("9" -> "9.0").
std::string decimal (float value)
{
    char buffer[128];
    const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed);
    require (error == std::errc(), "cannot print a number");
    std::string text (buffer, end);
    if (text.find ('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string definition (const Parameter& p)
{
    std::ostringstream out;
    out << "plug:" << p.id << "\n"
        << "\ta lv2:Parameter ;\n"
        << "\trdfs:label " << quoted (p.name) << " ;\n"
        << "\trdfs:range atom:Float ;\n"
        << "\tlv2:default " << decimal (p.defaultValue) << " ;\n"
        << "\tlv2:minimum " << decimal (p.minimum) << " ;\n"
        << "\tlv2:maximum " << decimal (p.maximum);
    for (std::size_t k = 0; k < p.menu.size(); ++k)
        out << (k == 0 ? " ;\n\tlv2:scalePoint [\n" : "\t], [\n")
            << "\t\trdfs:label " << quoted (p.menu[k]) << " ;\n"
            << "\t\trdf:value " << decimal ((float) k) << " ;\n";
    out << (p.menu.empty() ? " ." : "\t] .");
    return out.str();
}

// One port of the plug-in's port list, opened as the list's next entry.
std::string controlPort (const Parameter& p, int index)
{
    std::ostringstream out;
    out << "\t] , [\n"
        << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << quoted (p.id) << " ;\n"
        << "\t\tlv2:name " << quoted (p.name) << " ;\n"
        << "\t\tlv2:default " << decimal (p.defaultValue) << " ;\n"
        << "\t\tlv2:minimum " << decimal (p.minimum) << " ;\n"
        << "\t\tlv2:maximum " << decimal (p.maximum) << " ;\n"
        << "\t\tlv2:portProperty auto:automationController ;\n";
    if (p.logarithmic)
        out << "\t\tlv2:portProperty pprop:logarithmic ;\n";
    if (p.isSwitch)
        out << "\t\tlv2:portProperty lv2:toggled ;\n";
    else if (! p.menu.empty())
    {
        out << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n";
        for (std::size_t k = 0; k < p.menu.size(); ++k)
            out << "\t\tlv2:scalePoint [ rdfs:label " << quoted (p.menu[k]) << " ; rdf:value " << decimal ((float) k) << " ] ;\n";
    }
    if (! p.unit.empty())
        out << "\t\tunits:unit units:" << p.unit << " ;\n";
    return out.str();
}

// ---- Edits that must find what they change -------------------------------------------------

void replaceOnce (std::string& text, const std::string& old, const std::string& replacement, const std::string& what)
{
    const auto at = text.find (old);
    require (at != std::string::npos, "expected text not found: " + what);
    require (text.find (old, at + 1) == std::string::npos, "found more than once: " + what);
    text.replace (at, old.size(), replacement);
}

// Removes ITEM from the object list that follows "\t<predicate>\n" (one item per line, "\t\t"
// indented, separated by " ,", the last ending in " ;" or " ."). The list must hold the item.
void removeListItem (std::string& text, const std::string& predicate, const std::string& item)
{
    const std::string head = "\t" + predicate + "\n";
    const auto start = text.find (head);
    require (start != std::string::npos, "no " + predicate + " list");
    std::size_t line = start + head.size();
    std::size_t previousLine = std::string::npos;
    while (text.compare (line, 2, "\t\t") == 0)
    {
        const auto end = text.find ('\n', line);
        require (end != std::string::npos, "unterminated " + predicate + " list");
        const std::string entry = text.substr (line + 2, end - line - 2);
        const char separator = entry.empty() ? '\0' : entry.back();
        if (entry == item + " ," || entry == item + " ;" || entry == item + " .")
        {
            text.erase (line, end + 1 - line);
            if (separator != ',')
            {
                // It ended the list: the entry before it now does.
                require (previousLine != std::string::npos, predicate + " would be left empty");
                const auto previousEnd = text.find ('\n', previousLine);
                require (text[previousEnd - 1] == ',', "malformed " + predicate + " list");
                text[previousEnd - 1] = separator;
            }
            return;
        }
        require (separator == ',', predicate + " does not list " + item);
        previousLine = line;
        line = end + 1;
    }
    require (false, predicate + " does not list " + item);
}

// Drops a whole "\t<predicate>\n\t\t... ;\n" statement.
void removeStatement (std::string& text, const std::string& predicate)
{
    const std::string head = "\t" + predicate + "\n";
    const auto start = text.find (head);
    require (start != std::string::npos, "no " + predicate + " statement");
    std::size_t line = start + head.size();
    while (text.compare (line, 2, "\t\t") == 0)
    {
        const auto end = text.find ('\n', line);
        require (end != std::string::npos, "unterminated " + predicate + " statement");
        line = end + 1;
    }
    text.erase (start, line - start);
}

// ---- The three files ---------------------------------------------------------------------

std::vector<std::string> splitSections (const std::string& text)
{
    std::vector<std::string> sections;
    std::size_t from = 0;
    for (;;)
    {
        const auto at = text.find ("\n\n", from);
        sections.push_back (text.substr (from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return sections;
        from = at + 2;
    }
}

std::string joinSections (const std::vector<std::string>& sections)
{
    std::string text;
    for (std::size_t i = 0; i < sections.size(); ++i)
        text += (i == 0 ? "" : "\n\n") + sections[i];
    return text;
}

bool startsWith (const std::string& text, const std::string& start)
{
    return text.compare (0, start.size(), start) == 0;
}

bool startsWithAny (const std::string& text, std::initializer_list<const char*> starts)
{
    return std::any_of (starts.begin(), starts.end(), [&] (const char* s) { return startsWith (text, s); });
}

std::string pluginSubject()
{
    return std::string ("<") + VELL_LV2_URI + ">\n";
}

std::string describedPlugin (const std::string& framework, const std::vector<Parameter>& parameters, int firstControlPort)
{
    require (framework.find ("lv2:symbol \"" + parameters.front().id + "\"") == std::string::npos,
             "the description already has the parameters' ports: write it afresh first");
    auto sections = splitSections (framework);
    std::vector<bool> defined (parameters.size(), false);
    bool pluginFound = false;
    for (auto& section : sections)
    {
        if (startsWith (section, "plug:") && section.find ("\n\ta lv2:Parameter ;") != std::string::npos)
        {
            const auto id = section.substr (5, section.find ('\n') - 5);
            std::size_t k = 0;
            while (k < parameters.size() && parameters[k].id != id)
                ++k;
            require (k < parameters.size(), "the framework defines a parameter the table does not have: " + id);
            // The definition is written afresh from the table: anything the framework says about
            // a parameter beyond its label, range, default, menu and flags would be lost.
            std::istringstream lines (section.substr (section.find ('\n') + 1));
            for (std::string line; std::getline (lines, line);)
                require (startsWithAny (line, { "\ta lv2:Parameter ;", "\trdfs:label ", "\trdfs:range atom:Float ;", "\tlv2:default ",
                                                "\tlv2:minimum ", "\tlv2:maximum ", "\tlv2:portProperty ", "\tlv2:scalePoint [",
                                                "\t\trdfs:label ", "\t\trdf:value ", "\t], [", "\t] ." }),
                         "the framework says more about parameter " + id + " than the table: " + line);
            section = definition (parameters[k]);
            defined[k] = true;
        }
        else if (startsWith (section, pluginSubject()))
        {
            pluginFound = true;
            replaceOnce (section, "\ta lv2:Plugin ;\n", "\ta lv2:ReverbPlugin, lv2:Plugin, doap:Project ;\n", "the plug-in's class");
            const std::string emptyMail = "\t\tfoaf:mbox <> ;\n";
            if (const auto at = section.find (emptyMail); at != std::string::npos)
                section.erase (at, emptyMail.size());
            removeStatement (section, "patch:writable");
            removeStatement (section, "patch:readable");
            require (section.find ("patch:writable") == std::string::npos && section.find ("patch:readable") == std::string::npos,
                     "patch:writable/readable left");

            // The output atom port also carries Ardour's automation messages.
            const auto outPort = section.find ("\t\ta lv2:OutputPort , atom:AtomPort ;\n");
            require (outPort != std::string::npos, "no output atom port");
            const std::string supports = "\t\tatom:supports\n\t\t\tpatch:Message ;\n";
            const auto supportsAt = section.find ("\t\tatom:supports", outPort);
            require (supportsAt != std::string::npos && section.compare (supportsAt, supports.size(), supports) == 0,
                     "the output atom port's messages");
            section.replace (supportsAt, supports.size(),
                             "\t\tatom:supports\n\t\t\tpatch:Message ,\n\t\t\tauto:automationControl ;\n");

            // The control ports follow the framework's last port.
            int highest = -1;
            for (auto at = section.find ("\t\tlv2:index "); at != std::string::npos; at = section.find ("\t\tlv2:index ", at + 1))
                highest = std::max (highest, std::atoi (section.c_str() + at + 12));
            require (highest + 1 == firstControlPort, "the framework's ports end at index " + std::to_string (highest)
                                                          + ", the wrapper's control ports start at " + std::to_string (firstControlPort));
            const auto list = section.find ("\tlv2:port [\n");
            require (list != std::string::npos, "no port list");
            auto end = section.find ("\n\t] ;", list);
            if (end == std::string::npos)
                end = section.find ("\n\t] .", list);
            require (end != std::string::npos, "unterminated port list");
            std::string ports;
            for (std::size_t k = 0; k < parameters.size(); ++k)
                ports += controlPort (parameters[k], firstControlPort + (int) k);
            section.insert (end + 1, ports);
        }
    }
    require (pluginFound, "no description of " + pluginSubject());
    for (std::size_t k = 0; k < parameters.size(); ++k)
        require (defined[k], "the framework does not define parameter " + parameters[k].id);

    // Ardour publishes no schema for its extension: its two terms are typed here, so that
    // schema checkers (lv2_validate) know what they are.
    return "@prefix auto:  <http://ardour.org/lv2/automate#> .\n" + joinSections (sections)
         + "\nauto:automationControl\n\ta rdfs:Class ;\n\trdfs:label \"Ardour automation control message\" .\n"
           "\nauto:automationController\n\ta lv2:PortProperty ;\n\trdfs:label \"Ardour automation controller\" .\n";
}

std::string describedEditor (std::string ui)
{
    removeListItem (ui, "lv2:extensionData", "ui:noUserResize");
    removeListItem (ui, "lv2:optionalFeature", "opts:interface");
    return ui;
}

std::string describedManifest (std::string manifest)
{
    const std::string programSuffix = ":Program>";
    const auto end = manifest.find (programSuffix);
    require (end != std::string::npos, "no program property in the manifest");
    const auto start = manifest.rfind ('<', end);
    require (start != std::string::npos, "no program property in the manifest");
    const auto program = manifest.substr (start, end + programSuffix.size() - start);
    replaceOnce (manifest, "@prefix xsd:", "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix xsd:", "the manifest's prefixes");
    return manifest + "\n" + program + "\n\ta rdf:Property ;\n\trdfs:label \"program\" ;\n\trdfs:range xsd:int .\n";
}

std::string readFile (const juce::File& file)
{
    require (file.existsAsFile(), "cannot read " + file.getFullPathName().toStdString());
    return file.loadFileAsString().toStdString();
}

} // namespace

int main (int argc, char** argv)
{
    try
    {
        require (argc == 3, "usage: vell_lv2_description BUNDLE_DIR FIRST_CONTROL_PORT");
        const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
        const int firstControlPort = std::atoi (argv[2]);
        require (firstControlPort > 0, "FIRST_CONTROL_PORT must be a port index above 0");

        const auto parameters = declaredParameters();
        const auto dsp = describedPlugin (readFile (bundle.getChildFile ("dsp.ttl")), parameters, firstControlPort);
        const auto ui = describedEditor (readFile (bundle.getChildFile ("ui.ttl")));
        const auto manifest = describedManifest (readFile (bundle.getChildFile ("manifest.ttl")));

        // Everything is checked, then written beside the files, before any file is replaced.
        const std::pair<const char*, const std::string*> files[] = { { "dsp.ttl", &dsp }, { "ui.ttl", &ui }, { "manifest.ttl", &manifest } };
        for (const auto& [name, text] : files)
            require (bundle.getChildFile (juce::String (name) + ".new").replaceWithText (juce::String (*text), false, false, "\n"),
                     std::string ("cannot write ") + name + ".new");
        for (const auto& [name, text] : files)
            require (bundle.getChildFile (juce::String (name) + ".new").moveFileTo (bundle.getChildFile (name)),
                     std::string ("cannot replace ") + name);
        return 0;
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "%s\n", failure.what());
        return 1;
    }
}
