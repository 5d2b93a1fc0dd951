// The saved state block: exact bytes, round trips, the restore rules and silent rejections.

#include "ProcessorTestUtils.h"

using namespace quorvane::test;

namespace
{
const char* freshStateXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VellState>"
    "<PARAM id=\"bypass\" value=\"0.0\"/>"
    "<PARAM id=\"decay\" value=\"2.200000047683716\"/>"
    "<PARAM id=\"focus\" value=\"38.0\"/>"
    "<PARAM id=\"highcut\" value=\"12000.0\"/>"
    "<PARAM id=\"lowcut\" value=\"120.0\"/>"
    "<PARAM id=\"macro\" value=\"4.0\"/>"
    "<PARAM id=\"mix\" value=\"100.0\"/>"
    "<PARAM id=\"mudfreq\" value=\"350.0\"/>"
    "<PARAM id=\"mudgain\" value=\"-3.0\"/>"
    "<PARAM id=\"predelay\" value=\"38.0\"/>"
    "<PARAM id=\"tone\" value=\"55.0\"/>"
    "<PARAM id=\"type\" value=\"0.0\"/>"
    "</VellState>";

// A processor moved away from every default.
void setNonDefaults (QuorvaneVocalVerbProcessor& p)
{
    setRaw (p, "decay", 4.7f);
    setRaw (p, "predelay", 61.3f);
    setRaw (p, "tone", 12.3f);
    setRaw (p, "focus", 77.7f);
    setRaw (p, "mix", 42.0f);
    setRaw (p, "lowcut", 233.3f);
    setRaw (p, "mudfreq", 777.7f);
    setRaw (p, "mudgain", -6.6f);
    setRaw (p, "highcut", 15555.0f);
    setRaw (p, "type", 2.0f);
    setRaw (p, "macro", 8.0f);
    setRaw (p, "bypass", 1.0f);
}

std::vector<float> allRawValues (QuorvaneVocalVerbProcessor& p)
{
    std::vector<float> v;
    for (const char* id : quorvane::parameterIds)
        v.push_back (rawValue (p, id));
    return v;
}

void restore (QuorvaneVocalVerbProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

TEST (SavedState, FreshBlockIsExactlyDetermined)
{
    QuorvaneVocalVerbProcessor p;
    const auto block = saveState (p);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    EXPECT_EQ (stateXmlText (block), freshStateXml);
    EXPECT_EQ (length, std::strlen (freshStateXml));

    // Saving again without a change gives the same bytes.
    EXPECT_EQ (saveState (p), block);
}

TEST (SavedState, RestoresEveryValueInAFreshProcessor)
{
    QuorvaneVocalVerbProcessor source;
    setNonDefaults (source);
    const auto block = saveState (source);

    QuorvaneVocalVerbProcessor target;
    restore (target, block);
    EXPECT_EQ (allRawValues (target), allRawValues (source));
    EXPECT_EQ (saveState (target), block);
}

TEST (SavedState, LengthFieldLimitsTheText)
{
    const juce::String xml = "<VellState><PARAM id=\"decay\" value=\"5.0\"/></VellState>";

    // A length beyond the data reads to the end.
    QuorvaneVocalVerbProcessor a;
    restore (a, blockFromXml (xml, 100000));
    EXPECT_EQ (rawValue (a, "decay"), 5.0f);

    // A shorter length ignores what follows.
    QuorvaneVocalVerbProcessor b;
    auto block = blockFromXml (xml + "garbage that is not xml <<<", (int) xml.getNumBytesAsUTF8());
    restore (b, block);
    EXPECT_EQ (rawValue (b, "decay"), 5.0f);
}

// Forms of the text that are taken, beside the one this plug-in writes.
TEST (SavedState, AcceptedTextForms)
{
    const struct
    {
        const char* name;
        const char* xml;
        float mix;
    } accepted[] = {
        { "root tag in another letter case", "<vellstate><PARAM id=\"mix\" value=\"25\"/></vellstate>", 25.0f },
        // Only a processing instruction after the declaration is refused (see below).
        { "leading XML declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VellState><PARAM id=\"mix\" value=\"5\"/></VellState>", 5.0f },
    };
    for (const auto& c : accepted)
    {
        QuorvaneVocalVerbProcessor p;
        restore (p, blockFromXml (c.xml));
        EXPECT_EQ (rawValue (p, "mix"), c.mix) << c.name;
    }
}

TEST (SavedState, MissingParameterKeepsItsValueAndIsAppended)
{
    QuorvaneVocalVerbProcessor p;
    setRaw (p, "mix", 60.0f);
    restore (p, blockFromXml ("<VellState><PARAM id=\"decay\" value=\"3.0\"/><PARAM id=\"tone\" value=\"20\"/></VellState>"));

    EXPECT_EQ (rawValue (p, "mix"), 60.0f);
    EXPECT_EQ (rawValue (p, "decay"), 3.0f);

    const auto xml = juce::parseXML (stateXmlText (saveState (p)));
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 12);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "decay");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("id"), "tone");
    // The others follow in ID order; mix among them with its kept value.
    EXPECT_EQ (xml->getChildElement (2)->getStringAttribute ("id"), "bypass");
    auto* mix = xml->getChildByAttribute ("id", "mix");
    ASSERT_NE (mix, nullptr);
    EXPECT_EQ (mix->getDoubleAttribute ("value"), 60.0);
}

TEST (SavedState, UnknownEntriesSurviveAndAffectNothing)
{
    QuorvaneVocalVerbProcessor p;
    const auto before = allRawValues (p);
    restore (p, blockFromXml ("<VellState editorWidth=\"1200\" editorHeight=\"675\" future=\"x\">"
                              "<PARAM id=\"shimmer\" value=\"0.7\"/><EXTRA a=\"1\"/></VellState>"));
    EXPECT_EQ (allRawValues (p), before);

    QuorvaneVocalVerbProcessor again;
    restore (again, saveState (p));
    const auto xml = juce::parseXML (stateXmlText (saveState (again)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 1200);
    EXPECT_EQ (xml->getIntAttribute ("editorHeight"), 675);
    EXPECT_EQ (xml->getStringAttribute ("future"), "x");
    ASSERT_NE (xml->getChildByAttribute ("id", "shimmer"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "shimmer")->getStringAttribute ("value"), "0.7");
    EXPECT_NE (xml->getChildByName ("EXTRA"), nullptr);
}

TEST (SavedState, OutOfRangeValuesAreLimited)
{
    QuorvaneVocalVerbProcessor p;
    restore (p, blockFromXml ("<VellState><PARAM id=\"decay\" value=\"100\"/><PARAM id=\"type\" value=\"17\"/>"
                              "<PARAM id=\"lowcut\" value=\"-5\"/></VellState>"));
    EXPECT_EQ (rawValue (p, "decay"), 9.0f);
    EXPECT_EQ (rawValue (p, "type"), 3.0f);
    EXPECT_EQ (rawValue (p, "lowcut"), 40.0f);
}

TEST (SavedState, NonFiniteValuesTakeTheDefaultOrTheRangeEnd)
{
    QuorvaneVocalVerbProcessor p;
    setNonDefaults (p);
    restore (p, blockFromXml ("<VellState>"
                              "<PARAM id=\"decay\" value=\"nan\"/>"
                              "<PARAM id=\"predelay\" value=\"inf\"/>"
                              "<PARAM id=\"lowcut\" value=\"-inf\"/>"
                              "<PARAM id=\"mudfreq\" value=\"NaN\"/>"
                              "<PARAM id=\"type\" value=\"nan\"/>"
                              "<PARAM id=\"macro\" value=\"inf\"/>"
                              "<PARAM id=\"highcut\" value=\"1e300\"/>"
                              "</VellState>"));
    EXPECT_NEAR (rawValue (p, "decay"), 2.2f, 1e-6f);
    EXPECT_EQ (rawValue (p, "predelay"), 180.0f);
    EXPECT_EQ (rawValue (p, "lowcut"), 40.0f);
    EXPECT_EQ (rawValue (p, "mudfreq"), 350.0f);
    EXPECT_EQ (rawValue (p, "type"), 0.0f);
    EXPECT_EQ (rawValue (p, "macro"), 9.0f);
    EXPECT_EQ (rawValue (p, "highcut"), 20000.0f);

    for (float v : allRawValues (p))
        EXPECT_TRUE (std::isfinite (v));
    const auto xml = juce::parseXML (stateXmlText (saveState (p)));
    ASSERT_NE (xml, nullptr);
    for (auto* child : xml->getChildIterator())
        EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << child->toString();
}

// Stored numbers are read by a checked parser: the framework's own reader overflows on a long
// exponent (found by fuzzing). Text that is not a whole number counts as a missing value.
TEST (SavedState, StoredNumbersAreReadStrictly)
{
    const auto longDigits = "1" + juce::String::repeatedString ("0", 70);
    const struct
    {
        const char* id;
        juce::String stored;
        float expected;
    } cases[] = {
        { "decay", "2.E200000047683716", 9.0f },    // beyond any float: the end of the range
        { "decay", "-2.E200000047683716", 0.35f },
        { "decay", "4e-200000047683716", 0.35f },   // as good as zero, limited to the range
        { "decay", " 4.5 ", 4.5f },
        { "decay", "+3", 3.0f },
        { "decay", ".5e1", 5.0f },
        { "decay", "1E0", 1.0f },
        { "mix", "1e-05", 0.0f },
        { "decay", "abc", 2.2f },                   // not numbers: the default
        { "decay", "12abc", 2.2f },
        { "decay", "4,5", 2.2f },
        { "decay", "0x4", 2.2f },
        { "decay", "4e", 2.2f },
        { "decay", "", 2.2f },
        { "decay", "-", 2.2f },
        { "decay", longDigits, 2.2f },              // longer than any stored number
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id + juce::String ("=\"") + c.stored + "\"");
        QuorvaneVocalVerbProcessor p;
        setNonDefaults (p);
        juce::XmlElement root ("VellState");
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", c.id);
        child->setAttribute ("value", c.stored);
        restore (p, blockFromXml (root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())));
        EXPECT_NEAR (rawValue (p, c.id), c.expected, 1e-5f);

        // What the tree keeps reads back the same in a fresh processor.
        const auto saved = saveState (p);
        QuorvaneVocalVerbProcessor mirror;
        restore (mirror, saved);
        EXPECT_EQ (saveState (mirror), saved);
    }

    // The framework connects a parameter to a child of any type that carries its ID (found by
    // fuzzing): its value is read by the same parser.
    QuorvaneVocalVerbProcessor p;
    restore (p, blockFromXml ("<VellState><PARA1 id=\"decay\" value=\"2.E200000047683716\"/>"
                              "<OTHER id=\"mix\" value=\"12abc\"/></VellState>"));
    EXPECT_EQ (rawValue (p, "decay"), 9.0f);
    EXPECT_EQ (rawValue (p, "mix"), 100.0f);
    const auto saved = saveState (p);
    QuorvaneVocalVerbProcessor mirror;
    restore (mirror, saved);
    EXPECT_EQ (saveState (mirror), saved);
}

// A host may leave a switch or a selector at an in-between raw value; restoring a state puts
// back exactly the stored value, even where the in-between one means the same.
TEST (SavedState, RestoreSetsExactlyTheStoredValues)
{
    QuorvaneVocalVerbProcessor p;
    const std::pair<const char*, float> inBetween[] = { { "bypass", 0.453189f }, { "type", 0.4f }, { "macro", 0.47f } };
    for (const auto& [id, normalised] : inBetween)
        parameter (p, id).setValueNotifyingHost (normalised);
    const auto saved = saveState (p);
    std::vector<float> expected;
    for (const char* id : quorvane::parameterIds)
        expected.push_back (parameter (p, id).convertTo0to1 (rawValue (p, id)));

    for (const auto& [id, normalised] : inBetween)
        parameter (p, id).setValueNotifyingHost (normalised * 0.9f);
    restore (p, saved);
    for (std::size_t i = 0; i < quorvane::parameterIds.size(); ++i)
        EXPECT_EQ (parameter (p, quorvane::parameterIds[i]).getValue(), expected[i]) << quorvane::parameterIds[i];
}

TEST (SavedState, RejectedBlocksChangeNothing)
{
    QuorvaneVocalVerbProcessor p;
    setNonDefaults (p);
    const auto before = saveState (p);
    const auto values = allRawValues (p);

    const juce::String good = "<VellState><PARAM id=\"decay\" value=\"1.0\"/></VellState>";
    auto wrongMagic = blockFromXml (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    const juce::MemoryBlock eightBytes (blockFromXml (good).getData(), 8);

    const std::pair<const char*, juce::MemoryBlock> rejected[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", eightBytes },
        { "wrong magic", wrongMagic },
        { "zero length", blockFromXml (good, 0) },
        { "negative length", blockFromXml (good, -4) },
        { "not xml", blockFromXml ("this is not xml at all") },
        { "other root tag", blockFromXml ("<OtherState><PARAM id=\"decay\" value=\"1.0\"/></OtherState>") },
        { "empty text", blockFromXml ("") },
        // Found by fuzzing: the framework's XML reader reads past the end of invalid UTF-8...
        { "not UTF-8", blockFromXml ("<VellState><PARAM id=\"decay\" value=\"5.0\"/><X a=\"\xff") },
        { "overlong UTF-8 form", blockFromXml ("<VellState><PARAM id=\"decay\" value=\"5.0\"/><PAR\xc0\xb2 id=\"x\"/></VellState>") }, // 0xC0 0xB2 for "2"
        // ...and loops forever on text that follows a processing instruction inside an element.
        { "processing instruction inside", blockFromXml ("<?xml version=\"1.0\"?> <VellState><PARAM id=\"mix\" value=\"5\"/><?x?>text</VellState>") },
    };
    for (const auto& [name, block] : rejected)
    {
        restore (p, block);
        EXPECT_EQ (allRawValues (p), values) << name;
        EXPECT_EQ (saveState (p), before) << name;
    }
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (saveState (p), before);
}

TEST (SavedState, RestoredTreeHoldsTheValuesInUse)
{
    // Found by fuzzing: a stored value outside the range, or a repeated attribute, used to stay
    // in the tree while the parameter held another value, so the next save did not round-trip.
    QuorvaneVocalVerbProcessor p;
    setRaw (p, "decay", 9.0f);
    restore (p, blockFromXml ("<VellState><PARAM id=\"decay\" value=\"100\"/>"
                              "<PARAM id=\"tone\" value=\"1\" value=\"20.04\"/>"
                              "<PARAM value=\"3.333\" id=\"predelay\"/></VellState>"));
    EXPECT_EQ (rawValue (p, "decay"), 9.0f);
    EXPECT_NEAR (rawValue (p, "tone"), 1.0f, 1e-5f);        // a repeated attribute counts once
    EXPECT_NEAR (rawValue (p, "predelay"), 3.3f, 1e-5f);

    const auto saved = saveState (p);
    const auto xml = juce::parseXML (stateXmlText (saved));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "decay")->getDoubleAttribute ("value"), 9.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "tone")->getNumAttributes(), 2);

    QuorvaneVocalVerbProcessor mirror;
    restore (mirror, saved);
    EXPECT_EQ (stateXmlText (saveState (mirror)), stateXmlText (saved));
}

TEST (SavedState, RepeatedEntriesForOneParameterKeepTheLast)
{
    QuorvaneVocalVerbProcessor p;
    restore (p, blockFromXml ("<VellState><PARAM id=\"bypass\" value=\"1\"/><PARAM id=\"mix\" value=\"10\"/>"
                              "<PARAM id=\"bypass\" value=\"40\"/><PARAM id=\"mix\" value=\"30\"/></VellState>"));
    EXPECT_EQ (rawValue (p, "mix"), 30.0f);
    EXPECT_EQ (rawValue (p, "bypass"), 1.0f);
    const auto saved = saveState (p);
    const auto xml = juce::parseXML (stateXmlText (saved));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 12);
    QuorvaneVocalVerbProcessor mirror;
    restore (mirror, saved);
    EXPECT_EQ (saveState (mirror), saved);
}
