#include "SavedStateRules.h"

#include "ParameterTable.h"
#include "StoredNumber.h"
#include "../common/XmlTextCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace quorvane::savedState
{

const juce::Identifier stateType { "VellState" };

namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

// A repeated attribute in the stored text leaves repeated properties in the tree, of which
// readers see the first and writers may change another; keep only the first of each name.
void collapseRepeatedProperties (juce::ValueTree tree)
{
    std::vector<std::pair<juce::Identifier, juce::var>> firsts;
    bool repeated = false;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (std::any_of (firsts.begin(), firsts.end(), [&name] (const auto& p) { return p.first == name; }))
            repeated = true;
        else
            firsts.emplace_back (name, tree[name]);
    }
    if (repeated)
    {
        tree.removeAllProperties (nullptr);
        for (const auto& [name, value] : firsts)
            tree.setProperty (name, value, nullptr);
    }
    for (auto child : tree)
        collapseRepeatedProperties (child);
}
} // namespace

std::unique_ptr<juce::XmlElement> readBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return nullptr;

    // Text the framework's XML reader cannot take safely is refused like any other text
    // that does not parse.
    if (sizeInBytes > 8)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
        if (! isSafeXmlText (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length)))
            return nullptr;
    }

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return nullptr;
    return xml;
}

void normaliseStoredValues (juce::ValueTree& state, const FindParameter& find)
{
    collapseRepeatedProperties (state);

    juce::StringArray seen;
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        const auto child = state.getChild (i);
        const auto id = child[idProperty].toString();
        if (find (id) == nullptr)
            continue;
        if (seen.contains (id))
            state.removeChild (i, nullptr);
        else
            seen.add (id);
    }

    for (auto child : state)
    {
        if (! child.hasProperty (valueProperty))
            continue;
        auto* parameter = find (child[idProperty].toString());
        if (parameter == nullptr)
            continue;

        // The stored text is read here, never by the framework: what the parameter tree gets
        // is a number (or no value at all). A value that is not a number counts as missing.
        const auto stored = parseStoredNumber (child[valueProperty].toString());
        if (! stored.has_value() || std::isnan (*stored))
        {
            child.removeProperty (valueProperty, nullptr);
            continue;
        }
        // The same conversion the parameter tree applies to a stored value.
        const auto value = std::abs (*stored) <= (double) std::numeric_limits<float>::max()
                               ? (float) *stored
                               : (*stored > 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
        const auto& range = parameter->getNormalisableRange();
        const float held = std::isinf (value) ? (value > 0 ? range.end : range.start)
                                              : parameter->convertFrom0to1 (parameter->convertTo0to1 (value));
        child.setProperty (valueProperty, (double) held, nullptr);
    }
}

void appendMissingParameters (juce::ValueTree& state, const CurrentValue& current)
{
    juce::StringArray named;
    for (const auto& child : state)
        named.add (child[idProperty].toString());

    juce::StringArray missing;
    for (const char* id : parameterIds)
        if (! named.contains (id))
            missing.add (id);
    missing.sort (false);

    for (const auto& id : missing)
    {
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, (double) current (id.toRawUTF8()), nullptr);
        state.appendChild (child, nullptr);
    }
}

void holdTheRestoredValues (const juce::ValueTree& state, const FindParameter& find)
{
    for (const auto& child : state)
    {
        if (! child.hasProperty (valueProperty))
            continue;
        auto* parameter = find (child[idProperty].toString());
        if (parameter == nullptr)
            continue;
        const float exact = parameter->convertTo0to1 ((float) (double) child[valueProperty]);
        if (parameter->getValue() != exact)
            parameter->setValueNotifyingHost (exact);
    }
}

} // namespace quorvane::savedState
