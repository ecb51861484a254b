/*
 * Checks the library scan, the timbre scores and the rules that match, weigh and draw patches.
 * Scan tests write containers into a fresh folder: an index closed by an end tag, an optional line
 * end, then the data area that the index counts its offsets from. A scan turns these into entries
 * whose offsets count from the start of the file. Other tests give scanned or hand-built entries
 * to palettes, queries and weighted draws. The first scan fixes what a library object holds, so
 * files have to be written before it.
 */
#include "libraries/OmniLibrary.h"
#include "libraries/PatchSplice.h"
#include "map/document/Node.h"
#include "map/document/Palette.h"
#include "omni-library-maker/OmniFixture.h"
#include "support/SpecialFiles.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>

using namespace korvel;

namespace
{
// A fresh folder of containers per test.
struct LibraryFolder
{
    juce::File folder = fixture::freshFolder ("korvel-omni-library");
    ~LibraryFolder() { folder.deleteRecursively(); }

    // A fatal assertion leaves just the function it stands in, so after a failed write the test
    // itself goes on.
    void write (const fixture::Container& container) const { ASSERT_TRUE (fixture::writeContainer (folder, container)); }
    void writeRaw (const juce::String& fileName, const juce::MemoryBlock& bytes) const
    {
        ASSERT_TRUE (folder.getChildFile (fileName).replaceWithData (bytes.getData(), bytes.getSize()));
    }
    // Uses a new library object for each call, because one object does not scan twice.
    OmniLibrary scan() const
    {
        OmniLibrary library;
        library.root = folder;
        library.scan();
        return library;
    }
};

// Leaves the raw bytes unset, for tests that care about the index more than about the patch's
// content.
fixture::Patch plainPatch (const juce::String& category, const juce::String& subcategory, const juce::String& name)
{
    fixture::Patch patch;
    patch.category = category;
    patch.subcategory = subcategory;
    patch.name = name;
    return patch;
}

// Fixes the exact bytes of the patch, for tests that depend on its size or on where a tag falls.
// The byte count leaves out the string's terminator.
fixture::Patch rawPatch (const juce::String& name, const juce::String& bytes)
{
    auto patch = plainPatch ("Pads", {}, name);
    patch.raw = juce::MemoryBlock (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8());
    return patch;
}

juce::StringArray namesOf (const OmniLibrary& library)
{
    juce::StringArray names;
    for (auto& patch : library.patches)
        names.add (patch.name);
    return names;
}

// The offset counts from the start of the file, as a scanned entry's does, and not from the data
// area.
juce::MemoryBlock bytesAt (const juce::File& file, juce::int64 offset, int size)
{
    juce::FileInputStream in (file);
    juce::MemoryBlock bytes ((size_t) size);
    in.setPosition (offset);
    in.read (bytes.getData(), size);
    return bytes;
}

// The span only points into the block, so the block has to outlive it.
ByteSpan spanOf (const juce::MemoryBlock& block) { return { static_cast<const char*> (block.getData()), block.getSize() }; }
}

TEST (OmniLibrary, ScanCataloguesTheGeneratedLibraryOnce)
{
    LibraryFolder lib;
    ASSERT_EQ (fixture::writeLibrary (lib.folder, 360), 360);
    lib.writeRaw ("notes.txt", {});                                   // not a container
    lib.folder.getChildFile ("nested").createDirectory();           // no recursion
    // These 12 patches would raise the count to 372 if the scan went into subfolders.
    ASSERT_EQ (fixture::writeLibrary (lib.folder.getChildFile ("nested"), 12), 12);

    auto library = lib.scan();
    ASSERT_EQ (library.patches.size(), 360u);
    EXPECT_EQ (library.libraries, juce::StringArray ({ "Ambient Dreams", "Experimental Organic", "Retro Vibes",
                                                       "Scoring Electronic", "Scoring Organic", "Warm Tones" }));
    EXPECT_TRUE (library.categories.contains ("")); // patches outside any DIR
    // Neighbours may compare as equal, since names such as "Pads" and "pads" are separate
    // categories that tie when case is ignored.
    for (int i = 1; i < library.categories.size(); ++i)
        EXPECT_LE (library.categories[i - 1].compareIgnoreCase (library.categories[i]), 0);

    // Every entry points at its own bytes, and was scored from them.
    for (auto& patch : library.patches)
    {
        const auto bytes = bytesAt (lib.folder.getChildFile (patch.library + ".db"), patch.offset, patch.size);
        // Reads the name out of the bytes at the entry's place, so an offset wrong by even a line
        // end would show up here.
        ASSERT_EQ (patchEntryName (findSynthEngine (spanOf (bytes))), patch.name);
        // Copies the whole entry because its name and subcategory count towards the score as well
        // as the bytes. The copy arrives with a score already set, so scoring has to start afresh
        // and not add to it.
        OmniPatch rescored = patch;
        rescored.scoreTimbre (spanOf (bytes));
        EXPECT_EQ (rescored.timbre, patch.timbre);
    }

    // No rescan, not even after the folder changed.
    lib.write ({ "Zeta", { plainPatch ("Pads", {}, "Late") }, "\r\n", 0, {} });
    // The same object is asked again and must keep its 360 entries, without "Late" from the new
    // container.
    library.scan();
    EXPECT_EQ (library.patches.size(), 360u);
}

TEST (OmniLibrary, EmptyFirstScanStaysEmpty)
{
    LibraryFolder lib;
    OmniLibrary library;
    library.root = lib.folder;
    library.scan();
    // The flag, and not the number of patches, records that a scan took place. Otherwise an empty
    // library would be read again on every call.
    EXPECT_TRUE (library.scanned);
    fixture::writeLibrary (lib.folder, 24);
    library.scan();
    EXPECT_TRUE (library.patches.empty());
}

TEST (OmniLibrary, DefaultRootIsTheLibraryTheEnvironmentNames)
{
    LibraryFolder lib;
    fixture::writeLibrary (lib.folder, 30);
    ::setenv ("KORVEL_OMNISPHERE_LIBRARY", lib.folder.getFullPathName().toRawUTF8(), 1);
    // The variable is changed after this object is built and removed before either one scans, so
    // the root must be read at construction. Reading it during the scan would give both objects
    // the same folder.
    OmniLibrary library;
    ::setenv ("KORVEL_OMNISPHERE_LIBRARY", lib.folder.getChildFile ("absent").getFullPathName().toRawUTF8(), 1);
    OmniLibrary missing;
    ::unsetenv ("KORVEL_OMNISPHERE_LIBRARY");
    library.scan();
    missing.scan();
    EXPECT_EQ (library.patches.size(), 30u);
    EXPECT_TRUE (missing.patches.empty());
}

// Where the end tag falls against the 32 KiB reads, and which line end follows it.
TEST (OmniLibrary, DataBaseFollowsTheEndTagWhereverTheReadsSplit)
{
    // headEnd is the length of the index in bytes, end tag included; extra is how many bytes of
    // line end have to be skipped before the data starts.
    struct Case { int headEnd; const char* afterHead; int extra; };
    // The end tag </FileSystem> has 13 bytes. With an index of 32768 + 6 bytes, 7 of them are in
    // the first read and 6 in the second; with 32768 + 13 the tag is the start of the second read.
    // An index that ends exactly at headLimit is still accepted.
    const Case cases[] = {
        { 600, "\r\n", 2 }, { 600, "\r", 1 }, { 600, "\n", 1 }, { 600, "", 0 },
        { 32768 + 6, "\r\n", 2 },       // the tag straddles the first two reads
        { 32768, "\r\n", 2 },           // the tag ends exactly at the end of a read
        { 32768, "\n", 1 }, { 32768, "\r", 1 },
        { 32768 + 13, "\r\n", 2 },      // the tag starts exactly at a read
        { OmniLibrary::headLimit, "\r\n", 2 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.headEnd << " " << c.extra);
        LibraryFolder lib;
        fixture::Container container { "Bank", { plainPatch ("Pads", {}, "Cloud") }, c.afterHead, 0, {} };
        // Measured while the padding is still 0, so the difference is the number of bytes to add.
        // The assertion after it confirms that each unit of padding adds one byte.
        container.headPadding = c.headEnd - (int) fixture::indexText (container).getNumBytesAsUTF8();
        ASSERT_EQ ((int) fixture::indexText (container).getNumBytesAsUTF8(), c.headEnd);
        lib.write (container);
        auto library = lib.scan();
        ASSERT_EQ (library.patches.size(), 1u);
        // The patch is first in the data area, so its place in the file is the data base itself:
        // 600 + 2 = 602 for the first case, and 600 for the one without a line end.
        EXPECT_EQ (library.patches[0].offset, c.headEnd + c.extra);
    }
}

TEST (OmniLibrary, HeadsThatAreNoIndexAddNothingAndTheScanGoesOn)
{
    LibraryFolder lib;
    // Each broken head below that has text carries this entry, so accepting any of them would put
    // "Lost" among the names.
    const auto patch = juce::String ("<FILE name=\"Lost.prt_omn\" offset=\"0\" size=\"10\"/>");
    const auto bytes = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };
    // The root is never closed: more than four million blanks follow and no end tag comes.
    lib.writeRaw ("a.db", bytes ("<FileSystem>" + patch + juce::String::repeatedString (" ", 4200000)));
    const auto otherRoot = "<Index>" + patch + "</Index>\n</FileSystem>";
    ASSERT_NE (juce::parseXML (otherRoot), nullptr); // it parses: the root name alone refuses it
    lib.writeRaw ("b.db", bytes (otherRoot + "\r\n0123456789"));
    // The end tag is there to be found, but the unfinished DIR before it makes the text invalid
    // XML.
    lib.writeRaw ("c.db", bytes ("<FileSystem>" + patch + "<DIR </FileSystem>\r\n0123456789"));
    // Well formed, but nested 100,000 levels deep, which could exhaust the stack of a parser that
    // calls itself for each level.
    lib.writeRaw ("d.db", bytes ("<FileSystem>" + juce::String::repeatedString ("<DIR name=\"x\">", 100000) + patch
                                 + juce::String::repeatedString ("</DIR>", 100000) + "</FileSystem>\r\n0123456789"));
    // A container of zero bytes has no index to read.
    lib.writeRaw ("e.db", {});
    // The parser loops for ever on an instruction followed by text; a FIFO would block the scan.
    lib.writeRaw ("g.db", bytes ("<FileSystem><?p?>x" + patch + "</FileSystem>\r\n0123456789"));
    // A broken entity makes the parser take the quote after it into the value and meet the
    // instruction that this pass sees inside a value.
    lib.writeRaw ("g2.db", bytes ("<FileSystem><DIR a=\"&#x41\"b=\"1\" c=\"<?p\" d='\"?>x'/>" + patch
                                  + "</FileSystem>\r\n0123456789"));
    const korvel::test::Fifo fifo (lib.folder.getChildFile ("h.db"));
    fixture::Container tooLate { "f", { plainPatch ("Pads", {}, "TooLate") }, "\r\n", 0, {} };
    // Its index ends one byte past headLimit, the counterpart of the case above that ends exactly
    // on it and is accepted.
    tooLate.headPadding = OmniLibrary::headLimit + 1 - (int) fixture::indexText (tooLate).getNumBytesAsUTF8();
    lib.write (tooLate);
    lib.write ({ "z", { plainPatch ("Pads", {}, "Found") }, "\r\n", 0, {} });

    auto library = lib.scan();
    EXPECT_EQ (namesOf (library), juce::StringArray ({ "Found" }));
    // A refused container does not leave its name among the libraries either.
    EXPECT_EQ (library.libraries, juce::StringArray ({ "z" }));
}

TEST (OmniLibrary, IndexEntriesMustLieInsideTheContainer)
{
    // One data area of 4,000,002 bytes; each FILE names a span of it.
    const auto data = "<AmberPart>" + juce::String::repeatedString ("0", 4000002 - 11);
    // An empty offset or size leaves the attribute out altogether, which is different from writing
    // a value that is not a number.
    auto entry = [] (const char* name, const juce::String& offset, const juce::String& size)
    {
        return "<FILE name=\"" + juce::String (name) + "\"" + (offset.isEmpty() ? "" : " offset=\"" + offset + "\"")
             + (size.isEmpty() ? "" : " size=\"" + size + "\"") + "/>\n";
    };
    fixture::Container container { "Bank", {}, "\r\n", 0, {} };
    container.patches.push_back (rawPatch ("Whole", data));
    // An entry may end exactly at the data's end, 2 + 4000000 = 4000002, but not beyond it,
    // 4000000 + 3. A size may be 1 to 4000000. An offset of "abc" counts as 0 and is kept.
    // 4294967297 is 2^32 + 1 and would pass as a size of 1 if cut to 32 bits; 9223372036854775807
    // is the largest 64-bit value, so adding a size to it would overflow.
    container.extraIndex = entry ("Largest.prt_omn", "2", "4000000") + entry ("Tail.prt_omn", "4000001", "1")
        + entry ("NoNumber.prt_omn", "abc", "5") + entry ("Upper.PRT_OMN", "0", "5")
        + entry ("Zero.prt_omn", "0", "0") + entry ("TooLarge.prt_omn", "0", "4000001")
        + entry ("Negative.prt_omn", "-1", "5") + entry ("PastEnd.prt_omn", "4000000", "3")
        + entry ("HugeOffset.prt_omn", "9223372036854775807", "1")
        + entry ("BeyondRange.prt_omn", "99999999999999999999999", "1")
        + entry ("WrapsToOne.prt_omn", "0", "4294967297") + entry ("NoSize.prt_omn", "0", {})
        + entry ("NotAPatch.prt", "0", "5") + entry ("NoExtension", "0", "5");

    LibraryFolder lib;
    lib.write (container);
    auto library = lib.scan();
    // "Whole" spans all 4,000,002 bytes: too large to be a patch.
    EXPECT_EQ (namesOf (library), juce::StringArray ({ "Largest", "Tail", "NoNumber", "Upper" }));
}

TEST (OmniLibrary, DirsGiveCategoryAndJoinedSubcategory)
{
    fixture::Container container { "Bank", {}, "\r\n", 0, {} };
    container.patches = { plainPatch ("Pads", "Warm / Soft", "Cloud"), plainPatch ("Pads", {}, "Plain"),
                          plainPatch ({}, {}, "Loose") };
    // Elements other than DIR and FILE are skipped with everything inside them, so neither the
    // FILE directly in META nor the one in its inner DIR is listed.
    container.extraIndex = "<META><FILE name=\"Hidden.prt_omn\" offset=\"0\" size=\"5\"/>"
                           "<DIR name=\"Inner\"><FILE name=\"Deeper.prt_omn\" offset=\"0\" size=\"5\"/></DIR></META>\n";
    LibraryFolder lib;
    lib.write (container);
    auto library = lib.scan();
    ASSERT_EQ (library.patches.size(), 3u);
    // A subcategory of two parts is found again as one string joined with " / ".
    auto* cloud = library.findPatch ("Bank", "Pads", "Warm / Soft", "Cloud");
    ASSERT_NE (cloud, nullptr);
    EXPECT_NE (library.findPatch ("Bank", "Pads", "", "Plain"), nullptr);
    EXPECT_NE (library.findPatch ("Bank", "", "", "Loose"), nullptr);
    // "Pads" is listed once although two patches use it, and the empty category of "Loose" has its
    // own entry, sorted first.
    EXPECT_EQ (library.categories, juce::StringArray ({ "", "Pads" }));
}

TEST (OmniLibrary, TimbreScoreTable)
{
    struct Case { const char* bytes; const char* subcategory; const char* name; float expected; };
    // Written as the same float sum the score should come to, about 0.02. The two Warm tags
    // together bring -0.78, as much as the single Dark tag does in the 16 KiB test below.
    const float twoWarmOneBright = -0.78f + 0.8f;
    // Tags count only between the opening and closing ENTRYDESCR. Words in the name and
    // subcategory are added at 0.48 each way: Dark, Glass and Shimmer give -0.48 + 0.48 + 0.48 =
    // 0.48. The sum is held between -1 and 1, which the rows with many dark or many bright words
    // reach.
    const Case cases[] = {
        { "<AmberPart><ENTRYDESCR t=\"Timbre=Warm;Timbre=Warm;Timbre=Bright;\"></ENTRYDESCR>", "", "Plain", twoWarmOneBright },
        { "", "", "Dark Glass Shimmer", -0.48f + 0.48f + 0.48f },
        { "<ENTRYDESCR a=\"\"></ENTRYDESCR>Timbre=Dark;", "", "Plain", 0.0f },          // after the block
        { "<ENTRYDESCR a=\"Timbre=Dark;\">", "", "Plain", 0.0f },                       // never closed
        { "Timbre=Dark;<ENTRYDESCR></ENTRYDESCR>", "", "Plain", 0.0f },                 // before the block
        { "<ENTRYDESCR Timbre=Dark;Timbre=Warm;Timbre=Deep;Timbre=Soft;></ENTRYDESCR>", "Muted", "Velvet Hollow", -1.0f },
        { "<ENTRYDESCR Timbre=Edgy;Timbre=Metallic;></ENTRYDESCR>", "Shiny", "Crystal", 1.0f },
        { "<ENTRYDESCR Timbre=Aggresive;></ENTRYDESCR>", "", "Plain", 0.8f },           // the library's own spelling
        { "<ENTRYDESCR", "", "Plain", 0.0f },                                          // fewer than 13 bytes
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        OmniPatch patch;
        patch.subcategory = c.subcategory;
        patch.name = c.name;
        // The span has a length and no terminator, so scoring must not read past the last byte.
        patch.scoreTimbre ({ c.bytes, std::strlen (c.bytes) });
        EXPECT_FLOAT_EQ (patch.timbre, c.expected);
    }
}

TEST (OmniLibrary, OnlyTheFirst16KiBAreScored)
{
    auto block = [] (int filler)
    {
        // The tag itself lies within the first 43 bytes for both patches; what differs is where
        // the block closes. With 16000 blanks it is closed at byte 16056, inside the first 16384.
        // With 16400 the closing tag starts at byte 16443, so the block counts as never closed and
        // the score is 0.
        return "<AmberPart><ENTRYDESCR tags=\"Timbre=Dark;\">" + juce::String::repeatedString (" ", filler)
             + "</ENTRYDESCR><SynthEngine></SynthEngine></AmberPart>";
    };
    fixture::Container container { "Bank", { rawPatch ("Near", block (16000)), rawPatch ("Far", block (16400)) },
                                   "\r\n", 0, {} };
    LibraryFolder lib;
    lib.write (container);
    auto library = lib.scan();
    ASSERT_EQ (library.patches.size(), 2u);
    EXPECT_FLOAT_EQ (library.patches[0].timbre, -0.78f);
    EXPECT_FLOAT_EQ (library.patches[1].timbre, 0.0f);
}

TEST (OmniLibrary, CategoryGroupsAreExactNames)
{
    // A group of -1 means the category belongs to none. A different case or a trailing blank is
    // enough for that.
    const std::pair<const char*, int> cases[] = {
        { "Pads", 0 }, { "Pads + Strings", 0 }, { "pads", -1 }, { "Pads ", -1 }, { "", -1 },
        { "Noisescapes", 1 }, { "Synth Bass", 2 }, { "Bowed Colors", 3 }, { "Guitars", 4 }, { "Organs", 5 },
        { "Bells and Vibes", 6 }, { "Synth Mono", 7 }, { "Human Voices", 8 }, { "Electro Perc", 9 },
        { "Drums + Perc", 10 }, { "ARP + BPM", 11 }, { "Kits Misc", -1 },
    };
    for (auto& [name, group] : cases)
        EXPECT_EQ (categoryGroupOf (name), group) << name;
    EXPECT_EQ (buildCategoryGroupMap().size(), 29u);
}

TEST (OmniLibrary, PaletteAcceptsPatchTable)
{
    struct Case { const char* bank; int mask; bool rhythm; const char* library; const char* category;
                  const char* subcategory; const char* name; bool accepted; };
    // Bit n of the mask admits group n: 1 is "Pads", 1 << 9 is "Percussive Tonal", and 4095 sets
    // bits 0 to 11. The bank is compared exactly, and an empty one admits any library. With rhythm
    // off, "Kalimba" is refused though its group bit is set, and so are patches with a rhythmic
    // word in the name or subcategory.
    const Case cases[] = {
        { "", 1 << 9, false, "Ambient Dreams", "Percussive Tonal", "", "Kalimba", false },
        { "", 1 << 9, true, "Ambient Dreams", "Percussive Tonal", "", "Kalimba", true },
        { "", 1, false, "Ambient Dreams", "Pads", "", "Slow Pulse", false },
        { "", 1, true, "Ambient Dreams", "Pads", "", "Slow Pulse", true },
        { "", 1, false, "Ambient Dreams", "Pads", "", "Arp Haze", false },          // " arp" after the join
        { "", 1, false, "Ambient Dreams", "Pads", "", "Sharp Harp", true },         // no blank before "arp"
        { "", 1, false, "Ambient Dreams", "Pads", "Beat Pads", "Cloud", false },    // the subcategory counts
        { "", 1, false, "Ambient Dreams", "Pads", "", "Cloud", true },
        { "", 2, true, "Ambient Dreams", "Pads", "", "Cloud", false },              // group bit clear
        { "", 4095, true, "Ambient Dreams", "Kits Misc", "", "Cloud", false },      // no group
        { "Ambient Dreams", 4095, true, "Retro Vibes", "Pads", "", "Cloud", false },
        { "Ambient Dreams", 4095, true, "Ambient Dreams", "Pads", "", "Cloud", true },
        { "ambient dreams", 4095, true, "Ambient Dreams", "Pads", "", "Cloud", false },
    };
    for (auto& c : cases)
    {
        Palette palette;
        palette.bank = c.bank;
        palette.mask = c.mask;
        palette.rhythm = c.rhythm;
        OmniPatch patch { c.library, c.category, c.subcategory, c.name, 0, 1, 0.0f };
        EXPECT_EQ (acceptsPatch (palette, patch), c.accepted) << c.name << " / " << c.category;
    }
}

TEST (OmniLibrary, PaletteMatchCountEqualsTheAcceptedPatches)
{
    const auto library = fixture::standardLibrary (360);
    LibraryFolder lib;
    for (auto& container : library)
        lib.write (container);
    const auto omni = lib.scan();

    // The masks are one group, groups 0 to 4, all twelve, and group 11 alone. The last has nothing
    // to accept while rhythm is off, so a count of zero is covered too.
    for (const char* bank : { "", "Ambient Dreams" })
        for (int mask : { 1, 31, 4095, 2048 })
            for (bool rhythm : { false, true })
            {
                Palette palette;
                palette.bank = bank;
                palette.mask = mask;
                palette.rhythm = rhythm;
                const auto matches = countPaletteMatches (omni.patches, palette);
                // Counts again, one patch at a time, by the rule itself, so the quicker tally
                // cannot drift away from acceptsPatch.
                const auto accepted = std::count_if (omni.patches.begin(), omni.patches.end(),
                                                     [&] (const OmniPatch& p) { return acceptsPatch (palette, p); });
                EXPECT_EQ (matches.count, accepted) << bank << " " << mask << " " << rhythm;
                // Every group has patches without rhythmic words in every bank of the fixture.
                EXPECT_EQ (matches.offeredGroups, rhythm ? 0xfff : 0x1ff);
            }
}

TEST (OmniLibrary, EveryRecipeQueryFindsAGeneratedPatch)
{
    LibraryFolder lib;
    fixture::writeLibrary (lib.folder, 360);
    const auto omni = lib.scan();
    // Guards the category names written into the recipes: a misspelt one would match nothing and
    // leave that recipe without a patch.
    for (int recipe = 0; recipe <= 9; ++recipe)
    {
        const auto query = defaultOmniCategory (recipe);
        EXPECT_TRUE (query.search.isEmpty());
        EXPECT_TRUE (std::any_of (omni.patches.begin(), omni.patches.end(),
                                  [&] (const OmniPatch& p) { return matchesQuery (p, query); })) << recipe;
    }
    EXPECT_EQ (defaultOmniCategory (7), defaultOmniCategory (5));
    EXPECT_EQ (defaultOmniCategory (6).detailFilter, "Playable Textures / Airy Shades");
    // A recipe number beyond the table is treated as 9.
    EXPECT_EQ (defaultOmniCategory (40), defaultOmniCategory (9));
}

TEST (OmniLibrary, QueryMatchingAndUniqueNames)
{
    // Library, category and subcategory must be equal in full, so "Pad" and "Pads" both fail
    // below, the second against "Pads Warm". The search needs only to occur somewhere in the name,
    // in any case, and empty parts of a query match everything.
    const OmniPatch a { "Ambient Dreams", "Pads", "Pads Warm", "Cloud Harp", 0, 1, 0.0f };
    EXPECT_TRUE (matchesQuery (a, {}));
    EXPECT_TRUE (matchesQuery (a, { "Ambient Dreams", "Pads", "Pads Warm", "cloud" }));
    EXPECT_FALSE (matchesQuery (a, { "Warm Tones", {}, {}, {} }));
    EXPECT_FALSE (matchesQuery (a, { {}, "Pad", {}, {} }));
    EXPECT_FALSE (matchesQuery (a, { {}, {}, "Pads", {} }));
    EXPECT_FALSE (matchesQuery (a, { {}, {}, {}, "Harps" }));

    OmniLibrary library;
    library.patches = { a, { "Warm Tones", "Pads", "", "Cloud Harp", 0, 1, 0.0f }, { "Warm Tones", "Pads", "", "Solo", 0, 1, 0.0f } };
    // Two libraries hold this name, and neither is preferred: an ambiguous name gives null, the
    // same as an unknown one.
    EXPECT_EQ (library.uniquePatchNamed ("Cloud Harp"), nullptr);
    EXPECT_EQ (library.uniquePatchNamed ("Solo"), &library.patches[2]);
    EXPECT_EQ (library.uniquePatchNamed ("solo"), nullptr);
}

TEST (OmniLibrary, PatchWeightTable)
{
    struct Case { float colour, timbre; int weight; };
    // The weights fit 16 * 2^(4 * (2 * colour - 1) * timbre), rounded to a whole number. For 0.32
    // and 0.48 the exponent is about -0.69, which gives 9.9 and so 10. A colour of 0.5 or a timbre
    // of 0 stays at 16, and the extremes are 1 and 256.
    const Case cases[] = {
        { 0.5f, 1.0f, 16 }, { 0.5f, -1.0f, 16 }, { 0.0f, 0.0f, 16 }, { 1.0f, 0.0f, 16 },
        { 1.0f, 1.0f, 256 }, { 1.0f, -1.0f, 1 }, { 0.0f, 1.0f, 1 }, { 0.0f, -1.0f, 256 },
        { 0.75f, 0.5f, 32 }, { 0.32f, 0.48f, 10 },
    };
    for (auto& c : cases)
        EXPECT_EQ (patchWeight (c.colour, c.timbre), c.weight) << c.colour << " " << c.timbre;
}

TEST (OmniLibrary, WeightedDrawTakesOneNumberPerCandidateWithARunningTotal)
{
    const int64_t weights[] = { 16, 256, 0, 1, 64, 1024 };
    for (int64_t seed : { 1, 583133, 8345 })
    {
        // Two generators with the same seed: one feeds the draw, the other repeats the expected
        // steps beside it.
        juce::Random random (seed), replay (seed);
        WeightedDraw draw;
        int chosen = -1, expected = -1;
        int total = 0;
        for (int i = 0; i < 6; ++i)
        {
            if (draw.offer (random, weights[i]))
                chosen = i;
            if (weights[i] == 0)
                continue;                      // no candidate, no number
            total += (int) weights[i];
            // Each candidate replaces the choice with the chance weight / total so far. The totals
            // run 16, 272, 273, 337, 1361, so the first is always taken and the last wins 1024
            // times in 1361. This picks in proportion without knowing the sum beforehand.
            if (replay.nextInt (total) < weights[i])
                expected = i;
        }
        EXPECT_EQ (chosen, expected);
        EXPECT_EQ (random.nextInt(), replay.nextInt()); // the same count of numbers was taken
    }
}

TEST (OmniLibrary, WeightedDrawFollowsTheWeights)
{
    // Totals beyond a 32-bit int still draw in proportion.
    for (int64_t scale : { (int64_t) 1, (int64_t) 1 << 31 })
    {
        juce::Random random (77);
        int counts[3] = {};
        for (int run = 0; run < 30000; ++run)
        {
            WeightedDraw draw;
            int chosen = -1;
            const int64_t weights[] = { 1 * scale, 2 * scale, 3 * scale };
            for (int i = 0; i < 3; ++i)
                if (draw.offer (random, weights[i]))
                    chosen = i;
            // The first candidate is always taken, as its weight is the whole total at that point,
            // so some index has been chosen by now.
            ASSERT_GE (chosen, 0);
            ++counts[chosen];
        }
        // The seed is fixed, so the result repeats from run to run. The margin of 0.015 is 450 of
        // the 30000 draws, about five standard deviations for the share of one half.
        EXPECT_NEAR (counts[0] / 30000.0, 1.0 / 6.0, 0.015) << scale;
        EXPECT_NEAR (counts[1] / 30000.0, 2.0 / 6.0, 0.015) << scale;
        EXPECT_NEAR (counts[2] / 30000.0, 3.0 / 6.0, 0.015) << scale;
    }
}

TEST (OmniLibrary, DrawPatchSkipsPatchesWithoutWeight)
{
    std::vector<OmniPatch> patches = { { "A", "Pads", "", "One", 0, 1, 0.0f }, { "A", "Pads", "", "Two", 0, 1, 0.0f } };
    juce::Random random (3);
    auto* two = drawPatch (patches, random, [] (const OmniPatch& p) { return p.name == "Two" ? 1 : 0; });
    EXPECT_EQ (two, &patches[1]);
    // drawPatch also takes a list of pointers. These point into the vector above, which must not
    // grow while the bucket is in use.
    std::vector<const OmniPatch*> bucket = { &patches[0], &patches[1] };
    // With no weight anywhere there is no candidate, and the answer is null, not the first patch.
    EXPECT_EQ (drawPatch (bucket, random, [] (const OmniPatch&) { return 0; }), nullptr);
    EXPECT_EQ (drawPatch (bucket, random, [] (const OmniPatch& p) { return p.name == "One" ? 5 : 0; }), &patches[0]);
}

TEST (OmniLibrary, OmniTrimTable)
{
    struct Case { int key; float peak, rms, centroid, trim; };
    // The trim lowers a loud patch and does not raise a quiet one: the first row stays at 0. The
    // last three rows each break one condition for a usable reading: no key, a peak at the -84 dB
    // floor, or a centroid of 0. Two of them repeat the levels that give -9 in the third row, yet
    // their trim is 0.
    const Case cases[] = {
        { 60, -10.0f, -25.0f, 900.0f, 0.0f }, { 60, -2.0f, -12.0f, 900.0f, -8.0f },
        { 60, 0.0f, -5.0f, 900.0f, -9.0f }, { -1, 0.0f, -5.0f, 900.0f, 0.0f },
        { 60, -84.0f, -90.0f, 900.0f, 0.0f }, { 60, 0.0f, -5.0f, 0.0f, 0.0f },
    };
    for (auto& c : cases)
    {
        Node node;
        // The reading takes the rms before the peak, the other way round from the table, and both
        // are floats, so a swap would compile unnoticed.
        node.p.setReading ({ c.key, c.rms, c.peak, c.centroid });
        EXPECT_EQ (node.hasOmniAnalysis(), c.key >= 0 && c.peak > -84.0f && c.centroid > 0.0f);
        EXPECT_FLOAT_EQ (node.omniTrimDb(), c.trim) << c.peak << " " << c.rms;
    }
}
