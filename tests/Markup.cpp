#include "libraries/Markup.h"
#include "support/SessionTesting.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <string>

using namespace korvel;
using korvel::test::wrappedState;

TEST (Markup, Utf8IsWellFormedOrRefused)
{
    struct Case { std::string bytes; bool ok; };
    const Case cases[] = {
        { "plain ASCII", true },
        { "\xc2\xb7 \xce\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", true }, // two, three and four bytes
        { "\xf4\x8f\xbf\xbf", true },                               // U+10FFFF
        { "\xef\xbf\xbd", true },
        { "", true },
        { "\xc3", false },              // a lead byte without its continuation
        { "\xc3(", false },
        { "\xe2\x82", false },          // cut short
        { "\x80", false },              // a continuation byte alone
        { "\xff", false },
        { "\xc0\xbc", false },          // overlong "<"
        { "\xe0\x80\xbc", false },
        { "\xf0\x80\x80\xbc", false },
        { "\xed\xa0\x80", false },      // a surrogate
        { "\xf4\x90\x80\x80", false },  // above U+10FFFF
        { std::string ("a\0b", 3), false },
        // Past a run of eight ASCII bytes, which is checked a word at a time.
        { std::string ("0123456789\0abcdef", 17), false },
        { "01234567\xc3", false },
        { "01234567\xc3\xa9 and more ASCII", true },
        { "0123456789abcdef\x80", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (markup::isUtf8 (c.bytes), c.ok) << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
}

TEST (Markup, PlainXmlAllowsOnlyALeadingDeclaration)
{
    struct Case { const char* text; bool ok; };
    const Case cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a b='1'><c/>text &amp; &#60;<!-- note --><![CDATA[<x>]]></a>", true },
        { "  <?xml version='1.0'?><a/>", true },
        { "<a><?p?>x</a>", false },     // the parser's endless loop
        { "<a><?p?><b/></a>", false },
        { "<?p?><a/>", false },
        { "<a/><?xml version='1.0'?>", false },
        { "<?xml-stylesheet href='s'?><a/>", false },
        { "<?xml version='1.0'?><?xml version='1.0'?><a/>", false },
        { "<?xml version='1.0'", false },
        { "<!DOCTYPE a><a/>", false },
        { "<a>&e;</a>", true },
        { "<a b='&amp;&#60;&#x3c;&quot;'/>", true },
        { "<a b='&#x41'c='1'/>", false },    // the parser would take the quote into the entity
        { "<a b='x&' c='y;'/>", false },
        { "<a b='<c/>'/>", false },
        { "<a b='&toolongforanentity;'/>", false },
        { "<a>&<b/>;</a>", false },
        { "<a><b></a>", false },
        { "<a b=1/>", false },
        { "<a/></a>", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (markup::isPlainXml (c.text, 4), c.ok) << c.text;
    EXPECT_TRUE (markup::isPlainXml ("<a><a><a><a/></a></a></a>", 4));
    EXPECT_FALSE (markup::isPlainXml ("<a><a><a><a><a/></a></a></a></a>", 4));

    // Every start tag is shown with its depth, and the visitor may refuse the text.
    std::string seen;
    const auto visit = [&seen] (std::string_view name, int depth)
    {
        seen += std::string (name) + std::to_string (depth) + " ";
        return name != "stop";
    };
    EXPECT_TRUE (markup::isPlainXml ("<r><n/><l x='>'><n/></l></r>", 8, visit));
    EXPECT_EQ (seen, "r1 n2 l2 n3 ");
    EXPECT_FALSE (markup::isPlainXml ("<r><stop/></r>", 8, visit));
}

TEST (Markup, StateBlocksAreSafeForTheHostOrRefused)
{
    const auto check = [] (const juce::MemoryBlock& block) { return markup::isSafeStateBlock (block.getData(), block.getSize()); };
    juce::MemoryBlock written;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("VST3PluginState"), written);
    EXPECT_TRUE (check (written));
    EXPECT_TRUE (check (wrappedState ("<a b=\"\xc2\xb7\"/>")));
    EXPECT_TRUE (check (juce::MemoryBlock ("VC2!", 4)));    // too short to be read at all
    EXPECT_TRUE (check (juce::MemoryBlock ("not a wrapper at all", 20)));
    EXPECT_FALSE (check (wrappedState ("<a>\xc3")));
    EXPECT_FALSE (check (wrappedState ("<a><?p?>x</a>")));
    EXPECT_FALSE (check (wrappedState ("<!DOCTYPE a><a/>")));

    // The host reads min(length, what follows) bytes: a length that is too long or negative.
    auto withLength = [] (std::string text, int32_t length)
    {
        auto block = wrappedState (text);
        block.removeSection (block.getSize() - 1, 1); // no NUL to stop at
        std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
        return block;
    };
    EXPECT_FALSE (check (withLength ("<a/>\xc3", 1000)));
    EXPECT_TRUE (check (withLength ("<a/>\xc3", 4)));   // the bad byte is never read
    EXPECT_TRUE (check (withLength ("<a/>\xc3", -1)));  // nothing is read
}

// Every block the check lets through is read by the framework itself: under the sanitizers
// an overrun shows, and a loop would never end.
TEST (Markup, StatesLetThroughAreReadSafelyByTheFramework)
{
    const std::string seed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VST3PluginState><IComponent>8.AAAAAAAAAAA"
                             "</IComponent><IEditController>0.</IEditController></VST3PluginState>";
    juce::Random random (29);
    int passed = 0;
    for (int round = 0; round < 20000; ++round)
    {
        auto block = wrappedState (korvel::test::mutateSession (seed, random));
        if (random.nextInt (4) == 0) // a length that disagrees with the text
        {
            const auto length = (int32_t) random.nextInt ((int) block.getSize() + 20) - 10;
            std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
        }
        if (! markup::isSafeStateBlock (block.getData(), block.getSize()))
            continue;
        ++passed;
        juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }
    EXPECT_GT (passed, 100);
}
