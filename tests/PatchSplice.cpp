/*
 * Checks how a synthesis element is replaced inside a saved Omnisphere state, first step by step
 * and then through a whole load. The states here have 16 leading bytes, an 8-byte length, a text
 * chunk ending in a 0 byte, and an opaque tail that must survive unchanged. The load tests write a
 * container into a temporary folder, scan it and load the patches found into a FakePlugin, whose
 * set counter and kept state show whether anything was changed. Separate status texts tell an
 * unusable state, an unreadable patch and an unconfirmed load apart.
 */
#include "libraries/OmniLibrary.h"
#include "libraries/PatchSplice.h"
#include "map/document/PluginState.h"
#include "omni-library-maker/OmniFixture.h"
#include "support/FakePlugin.h"
#include "support/SessionTesting.h"
#include "support/SpecialFiles.h"
#include <gtest/gtest.h>
#include <cstring>

using namespace korvel;
using korvel::test::FakePlugin;

namespace
{
// The span only borrows the bytes, so the block has to outlive it. A temporary block made inside a
// call expression lasts until that full expression ends.
ByteSpan spanOf (const juce::MemoryBlock& block) { return { static_cast<const char*> (block.getData()), block.getSize() }; }
ByteSpan spanOf (const char* text) { return { text, std::strlen (text) }; }
juce::MemoryBlock bytesOf (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

// A tail that holds what looks like a synthesis element: it must never be matched.
juce::MemoryBlock opaqueTail()
{
    juce::MemoryOutputStream tail;
    // The cast wraps the values to one byte: i = 6 gives 222, i = 7 gives 259 and so 3. The first
    // byte is 0, so the tail starts as binary data.
    for (int i = 0; i < 40; ++i)
        tail.writeByte ((char) (i * 37));
    tail << fixture::synthEngine ("Tail Impostor", 0.5f, 0.5f);
    return tail.getMemoryBlock();
}

juce::MemoryBlock usableState (const juce::String& name = "Factory Init")
{
    return fixture::componentState (fixture::synthEngine (name, 0.5f, 0.8f), opaqueTail());
}

// Reads the 8 bytes at offset 16, so the state must hold at least 24 bytes. The length counts from
// byte 24 and includes the chunk's terminating 0.
uint64_t lengthField (const juce::MemoryBlock& state)
{
    return juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (state.getData()) + 16);
}

// Writes the lowest byte first on every machine, to match lengthField. A length of 0x0102 puts 02
// at offset 16, 01 at 17 and 0 in the other six.
void setLengthField (juce::MemoryBlock& state, uint64_t length)
{
    for (int i = 0; i < 8; ++i)
        state[16 + i] = (char) (uint8_t) (length >> (8 * i));
}

struct PatchFolder
{
    juce::File folder = fixture::freshFolder ("korvel-omni-splice");
    OmniLibrary library;
    PatchFolder() { library.root = folder; }
    ~PatchFolder() { folder.deleteRecursively(); }

    // Writes patches into "Bank.db" and scans them.
    void write (std::vector<fixture::Patch> patches)
    {
        // A failed ASSERT_TRUE returns from write alone, before the scan, and the test body goes
        // on. A check of the patch count in the test is what stops the test itself.
        ASSERT_TRUE (fixture::writeContainer (folder, { "Bank", std::move (patches), "\r\n", 0, {} }));
        library.scan();
    }
};
}

TEST (PatchSplice, FindSynthEngineTable)
{
    struct Case { const char* bytes; const char* element; };
    // The result runs from the opening tag through the closing tag. A bare opening tag wins over
    // one with attributes even when it comes later, as in the third row; without a bare one the
    // attributed form is taken.
    const Case cases[] = {
        { "<AmberPart><SynthEngine><x/></SynthEngine></AmberPart>", "<SynthEngine><x/></SynthEngine>" },
        { "<SynthEngine v=\"2\"><x/></SynthEngine>", "<SynthEngine v=\"2\"><x/></SynthEngine>" },
        { "<SynthEngine v=\"2\"></SynthEngine><SynthEngine></SynthEngine>", "<SynthEngine></SynthEngine>" },
        { "<SynthEngine><x/></SynthEngine", "" },        // never closed
        { "<SynthEngines></SynthEngine>", "" },          // another tag
        { "<SynthEngine>", "" },                         // shorter than a closing tag after it
        { "<SynthEngin", "" },
    };
    for (auto& c : cases)
    {
        const auto found = findSynthEngine (spanOf (c.bytes));
        EXPECT_EQ (std::string (found.data() == nullptr ? "" : std::string (found.data(), found.size())),
                   std::string (c.element)) << c.bytes;
    }
}

TEST (PatchSplice, PatchEntryNameUndoesEntitiesInOrder)
{
    // &amp; is decoded before &lt;, so "A &amp;lt; B" becomes "A &lt; B" and then "A < B". The
    // result of a replacement is not searched for the same entity again, so "&amp;amp;" stops at
    // "&amp;". An absent name or an unfinished tag gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        { "<ENTRYDESCR name=\"Cloud Harp\" ATTRIB=\"x\">", "Cloud Harp" },
        { "<ENTRYDESCR name=\"A &amp;lt; B\">", "A < B" },
        { "<ENTRYDESCR name=\"&amp;amp;\">", "&amp;" },
        { "<ENTRYDESCR name=\"&quot;Q&quot; &apos;s &gt;\">", "\"Q\" 's >" },
        { "<ENTRYDESCR name=\"Open>", "Open>" },                        // no closing quote: to the end of the tag
        { "<ENTRYDESCR name=\"Nacht \xc3\x96l\">", "Nacht \xc3\x96l" },
        { "<ENTRYDESCR label=\"x\">", "" },
        { "<ENTRYDESCR name=\"Never closed", "" },
        { "<ENTRYDESCRname=\"x\">", "" },
        { "<ENTRYDESCR", "" },
    };
    for (auto& [bytes, name] : cases)
        EXPECT_EQ (patchEntryName (spanOf (bytes)), juce::String::fromUTF8 (name)) << bytes;
}

TEST (PatchSplice, StateTextIsDecodedOnlyWhenItsCountFits)
{
    // The text carries 6 bits a character, so the sizes cover whole and partial groups of 3 bytes.
    // Size 0 is valid: its text still has a count and a dot.
    for (int size : { 0, 1, 2, 3, 63, 64, 65, 1000 })
    {
        juce::MemoryBlock original ((size_t) size);
        for (int i = 0; i < size; ++i)
            original[i] = (char) (i * 7 + 3);
        juce::MemoryBlock decoded;
        ASSERT_TRUE (decodePluginState (original.toBase64Encoding(), decoded)) << size;
        EXPECT_EQ (decoded, original);
    }
    juce::MemoryBlock untouched;
    // The form is a decimal count, a dot and enough characters. "100.abcdefgh" has a proper count,
    // but its 8 characters carry 48 bits, or 6 bytes, where 100 bytes need 134 characters.
    for (const char* text : { "", "abc", ".abc", "-5.abcd", "99999999999.a", "100.abcdefgh", "1e3.abcd", "12" })
        EXPECT_FALSE (decodePluginState (text, untouched)) << text;
    EXPECT_TRUE (untouched.isEmpty());
}

TEST (PatchSplice, SpliceRewritesTheLengthAndShiftsTheTail)
{
    const auto state = usableState();
    const auto old = fixture::synthEngine ("Factory Init", 0.5f, 0.8f);
    for (int padding : { 0, 5000 })
    {
        const auto replacement = fixture::synthEngine ("Cloud <Harp>", 0.2f, 0.7f, padding);
        juce::MemoryBlock spliced;
        ASSERT_TRUE (spliceSynthEngine (state, spanOf (bytesOf (replacement)), spliced));

        // Signed, because an unsigned difference would wrap if the replacement were shorter than
        // the old element.
        const auto delta = (juce::int64) replacement.getNumBytesAsUTF8() - (juce::int64) old.getNumBytesAsUTF8();
        EXPECT_EQ ((juce::int64) lengthField (spliced), (juce::int64) lengthField (state) + delta);
        ASSERT_EQ ((juce::int64) spliced.getSize(), (juce::int64) state.getSize() + delta);

        // The first match is the element in the chunk, since the impostor in the tail comes later.
        // With start = 200, an old length of 300 and delta = 50, the bytes from 500 on must
        // reappear from 550.
        const auto start = (size_t) findBytes (spanOf (state), "<SynthEngine>");
        const auto end = start + old.getNumBytesAsUTF8();
        const auto* before = static_cast<const char*> (state.getData());
        const auto* after = static_cast<const char*> (spliced.getData());
        EXPECT_EQ (std::memcmp (before, after, 16), 0);
        // Bytes 16 to 23 are left out because the length field there changes with delta.
        EXPECT_EQ (std::memcmp (before + 24, after + 24, start - 24), 0);
        EXPECT_EQ (std::memcmp (after + start, replacement.toRawUTF8(), replacement.getNumBytesAsUTF8()), 0);
        EXPECT_EQ (std::memcmp (before + end, after + (juce::int64) end + delta, state.getSize() - end), 0);
        EXPECT_EQ (statePatchName (spliced), "Cloud <Harp>");
    }
}

TEST (PatchSplice, OnlyTheChunkIsSearched)
{
    // The chunk holds no synthesis element; the opaque tail does.
    auto noEngine = fixture::componentState ("<Other/>", opaqueTail());
    juce::MemoryBlock spliced;
    // A search that ran on past the chunk would find the impostor and succeed here.
    EXPECT_FALSE (spliceSynthEngine (noEngine, spanOf ("<SynthEngine></SynthEngine>"), spliced));
    EXPECT_EQ (statePatchName (noEngine), "");

    // An element that closes only after the chunk's terminating 0.
    auto open = fixture::componentState ("<SynthEngine><ENTRYDESCR name=\"Half\">", bytesOf ("</SynthEngine>" + juce::String::repeatedString ("-", 64)));
    EXPECT_FALSE (spliceSynthEngine (open, spanOf ("<SynthEngine></SynthEngine>"), spliced));
    EXPECT_TRUE (spliced.isEmpty());
}

TEST (PatchSplice, LoadSplicesThePatchAndConfirmsIt)
{
    PatchFolder patches;
    fixture::Patch cloud;
    cloud.category = "Pads";
    cloud.name = "Cloud & Harp";
    cloud.padding = 3000;
    fixture::Patch attributed;
    attributed.category = "Pads";
    attributed.name = "Attributed";
    attributed.raw = bytesOf ("<AmberPart><SynthEngine vers=\"2\"><ENTRYDESCR name=\"Attributed\"></ENTRYDESCR>"
                              "</SynthEngine></AmberPart>");
    patches.write ({ cloud, attributed });
    ASSERT_EQ (patches.library.patches.size(), 2u);

    FakePlugin instance;
    instance.componentState = usableState();
    const auto tail = opaqueTail();
    // Both loads go to the same instance, so the second has to replace the element that the first
    // one put there.
    for (auto& patch : patches.library.patches)
    {
        juce::String status = "stale";
        ASSERT_TRUE (patches.library.loadOmnispherePatch (instance, patch, status)) << status;
        EXPECT_TRUE (status.isEmpty());
        EXPECT_EQ (statePatchName (instance.componentState), patch.name);
        // The opaque tail travels unchanged at the end.
        ASSERT_GE (instance.componentState.getSize(), tail.getSize());
        EXPECT_EQ (std::memcmp (static_cast<const char*> (instance.componentState.getData()) + instance.componentState.getSize()
                                    - tail.getSize(), tail.getData(), tail.getSize()), 0);
    }
    EXPECT_EQ (instance.stateSets.load(), 2);
    EXPECT_EQ (instance.controllerState, juce::MemoryBlock ("controller", 10)); // the controller's state passes untouched
}

TEST (PatchSplice, UnusableStatesLeaveTheInstanceUntouched)
{
    PatchFolder patches;
    patches.write ({ fixture::Patch { "Pads", {}, "Cloud", {}, 0.5f, 0.8f, 0, {} } });
    ASSERT_EQ (patches.library.patches.size(), 1u);

    auto good = usableState();
    // Index of the chunk's terminating 0: a chunk of length 100 fills bytes 24 to 123.
    const auto chunkEnd = [&] { return 24 + (int) lengthField (good) - 1; };
    auto stateWith = [&] (auto change) { auto s = good; change (s); return s; };
    // parseXML returns null for malformed text and the result is dereferenced at once, so only
    // well-formed XML may be passed.
    auto document = [] (const juce::String& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        return block;
    };

    struct Case { const char* what; juce::MemoryBlock component; juce::MemoryBlock raw; };
    // The first rows damage the component state, the later ones the wrapper around a good one. A
    // length of size - 23 ends one byte past the state: for 1000 bytes, 24 + 977 = 1001. With the
    // huge length a plain 64-bit sum wraps, 24 + (2^64 - 1) = 23, so a check that adds first would
    // accept it.
    const Case cases[] = {
        { "63 bytes", juce::MemoryBlock (good.getData(), 63), {} },
        { "length 31", stateWith ([] (juce::MemoryBlock& s) { setLengthField (s, 31); }), {} },
        { "length past the state", stateWith ([] (juce::MemoryBlock& s) { setLengthField (s, s.getSize() - 23); }), {} },
        { "huge length", stateWith ([] (juce::MemoryBlock& s) { setLengthField (s, ~(uint64_t) 0); }), {} },
        { "last chunk byte not 0", stateWith ([&] (juce::MemoryBlock& s) { s[(size_t) chunkEnd()] = ' '; }), {} },
        { "version 2", fixture::componentState (fixture::synthEngine ("Old", 0.5f, 0.5f), opaqueTail(), "2.9"), {} },
        { "no SynthMaster end", stateWith ([&] (juce::MemoryBlock& s) { s[(size_t) findBytes (spanOf (s), "</SynthMaster>") + 2] = 'X'; }), {} },
        { "no synthesis element", fixture::componentState ("<Other/>", opaqueTail()), {} },
        { "other root", good, document ("<VST2PluginState><IComponent>" + good.toBase64Encoding() + "</IComponent></VST2PluginState>") },
        { "no component", good, document ("<VST3PluginState><IEditController>1.A</IEditController></VST3PluginState>") },
        { "oversized count", good, document ("<VST3PluginState><IComponent>900000000.abc</IComponent></VST3PluginState>") },
        { "negative count", good, document ("<VST3PluginState><IComponent>-64.abc</IComponent></VST3PluginState>") },
        { "not a document", good, juce::MemoryBlock ("garbage", 7) },
        // The framework's reader would run past this text; it is never read.
        { "a wrapper the host cannot read", good, korvel::test::wrappedState ("<VST3PluginState>\xc3") },
    };
    for (auto& c : cases)
    {
        FakePlugin instance;
        instance.componentState = c.component;
        if (! c.raw.isEmpty())
            instance.rawState = c.raw;
        juce::String status;
        EXPECT_FALSE (patches.library.loadOmnispherePatch (instance, patches.library.patches[0], status)) << c.what;
        EXPECT_EQ (status, "Unsupported Omnisphere state format") << c.what;
        EXPECT_EQ (instance.stateSets.load(), 0) << c.what;
        EXPECT_EQ (instance.componentState, c.component) << c.what;
    }
}

TEST (PatchSplice, UnreadablePatchesAreRefused)
{
    auto raw = [] (const char* name, const juce::String& text)
    {
        fixture::Patch patch;
        patch.category = "Pads";
        patch.name = name;
        patch.raw = bytesOf (text);
        return patch;
    };
    PatchFolder patches;
    // The scan lists all five although none can be loaded, so judging the text is left to the
    // load. In the first row just the last letter of the root tag is wrong; the second is shorter
    // than that tag.
    patches.write ({
        raw ("Prefix", "<AmberParT><SynthEngine><ENTRYDESCR name=\"Prefix\"></ENTRYDESCR></SynthEngine>"),
        raw ("Short", "<AmberPar"),
        raw ("NoEngine", "<AmberPart><ENTRYDESCR name=\"NoEngine\"></ENTRYDESCR>"),
        raw ("NoDescr", "<AmberPart><SynthEngine><Voice/></SynthEngine>"),
        raw ("EmptyName", "<AmberPart><SynthEngine><ENTRYDESCR name=\"\"></ENTRYDESCR></SynthEngine>"),
    });
    ASSERT_EQ (patches.library.patches.size(), 5u);
    auto wanted = patches.library.patches;
    auto shifted = wanted[0];
    shifted.size = 1 << 20;                 // more bytes than the container holds
    auto missing = wanted[0];
    missing.library = "Missing";
    auto climbing = wanted[0];
    climbing.library = "../" + patches.folder.getFileName() + "/Bank";
    // Opening a pipe for reading normally waits for a writer, so a load that tried it could hang
    // instead of returning false. Declared after patches, this object is destroyed before the
    // folder is deleted.
    const korvel::test::Fifo fifo (patches.folder.getChildFile ("Pipe.db"));
    auto piped = wanted[0];
    piped.library = "Pipe";
    wanted.insert (wanted.end(), { shifted, missing, climbing, piped });

    for (auto& patch : wanted)
    {
        FakePlugin instance;
        instance.componentState = usableState();
        juce::String status;
        EXPECT_FALSE (patches.library.loadOmnispherePatch (instance, patch, status)) << patch.name << patch.library;
        // The instance's state is usable here, so the message has to blame the patch and not the
        // state format.
        EXPECT_EQ (status, "Cannot read Omnisphere patch");
        EXPECT_EQ (instance.stateSets.load(), 0);
    }
}

TEST (PatchSplice, AnInstanceThatKeepsItsPatchIsNotConfirmed)
{
    PatchFolder patches;
    patches.write ({ fixture::Patch { "Pads", {}, "Cloud", {}, 0.5f, 0.8f, 0, {} } });
    FakePlugin instance;
    instance.componentState = usableState();
    // The plugin counts the call but keeps its old state, as the checks below show. The load can
    // notice this only by reading the state back and comparing the name.
    instance.ignoreSetState = true;
    juce::String status;
    EXPECT_FALSE (patches.library.loadOmnispherePatch (instance, patches.library.patches[0], status));
    EXPECT_EQ (status, "Omnisphere did not confirm the requested patch");
    EXPECT_EQ (instance.stateSets.load(), 1);
    EXPECT_EQ (statePatchName (instance.componentState), "Factory Init");
}
