/*
 * Exercises a sample index from the clean-up of a single entry to a full refresh from a Sononym
 * database. In a refresh, DuckDB writes sononym.db out as Sononym.json in the index folder, and
 * importSononym turns that file's items into entries by way of addEntry. With an export present
 * load takes it, without one it turns to the database, and Samples.tsv serves when neither is
 * there. Tests that touch the disk share LibraryFixture, which gives them temporary folders and an
 * environment of their own, while the picking, filtering and lookup tests fill a library in
 * memory. A failed import or refresh must leave the earlier entries and label as they were.
 */
#include "libraries/DuckDb.h"
#include "libraries/SampleLibrary.h"
#include "support/SpecialFiles.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace korvel;
using korvel::test::ScopedEnvironment;
using korvel::test::TempFolder;

namespace
{
// Sets the path alone, so each test states the other fields it depends on.
SampleEntry entryAt (const juce::String& path)
{
    SampleEntry e;
    e.path = path;
    return e;
}

// A library whose root and index folder live in a temporary folder, favourites in another.
struct LibraryFixture
{
    // Members are initialised in the order of declaration and destroyed in reverse. temp must
    // therefore stay first, since the folders below are built from it, and sononymData must come
    // before favourites, which reads its path.
    TempFolder temp { "korvel-samples" };
    // The apostrophe makes every fixture-based refresh put a quote into the export's SQL, so a
    // path that is not escaped would break those tests too.
    juce::File root = temp / "Bob's Samples";
    juce::File program = temp / "program";
    juce::File sononymData = temp / "sononym-data";
    // Points the favourites lookup at the temporary folder, so favourites kept by the person
    // running the tests cannot change the results.
    ScopedEnvironment favourites { "KORVEL_SONONYM_DATA", sononymData.getFullPathName() };
    SampleLibrary library;

    LibraryFixture()
    {
        root.createDirectory();
        program.createDirectory();
        sononymData.createDirectory();
        // Both must be set before load, importSononym or refreshFromSononym: root decides which
        // exported items belong to this library, and indexFolder is where Samples.tsv and
        // Sononym.json are looked for.
        library.root = root;
        library.indexFolder = program;
    }
};

// Builds one export item with the fields an import needs: the owning library, a file name and a
// length above zero. Callers add further properties through getDynamicObject.
juce::var exportObject (const juce::String& library, const juce::String& filename)
{
    // The var returned below takes a reference to this object and so owns it; copies of the var
    // share the same object, and nothing has to delete it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("library", library);
    object->setProperty ("filename", filename);
    object->setProperty ("file_length_R", 4.0);
    return juce::var (object);
}

// Writes the items as a top-level JSON array, the shape importSononym requires; a single object at
// the top is refused.
void writeExport (const juce::File& file, const juce::Array<juce::var>& items)
{
    file.replaceWithText (juce::JSON::toString (juce::var (items)));
}

// The real DuckDB library, taken before any test points the environment elsewhere.
juce::File realDuckDb()
{
    // A path in the environment wins; otherwise the copy under third_party in the source tree is
    // used.
    auto path = folders::environment ("KORVEL_DUCKDB_LIBRARY");
    return path.isNotEmpty() ? juce::File (path) : juce::File (KORVEL_SOURCE_DIR "/third_party/duckdb/libduckdb.so");
}
// Being a global, this is worked out once before main runs. Tests that later set
// KORVEL_DUCKDB_LIBRARY, even to a path that does not exist, still get the real library from
// duckDbLibrary.
const juce::File duckDbFile = realDuckDb();
const juce::File& duckDbLibrary() { return duckDbFile; }

// A Sononym database as Sononym keeps it: an "assets" table with the columns the export reads.
void makeSononymDatabase (const juce::File& database)
{
    // gtest's ASSERT macros need a function that returns void, so this helper reports failure
    // through them and not through a result.
    DuckDb duck;
    ASSERT_TRUE (duck.load (duckDbLibrary())) << "DuckDB library missing at " << duckDbLibrary().getFullPathName()
                                               << " (run scripts/setup)";
    // Of the five rows three should survive an export. Hidden/Gone.wav has is_hidden 1 and
    // Empty/Zero.wav has length 0, while the NULL is_hidden of Pads/Wide.wav must count as not
    // hidden. The rows are inserted out of filename order to show that the export sorts them, and
    // the doubled quote stores the name Glass's.wav.
    ASSERT_TRUE (duck.run (database, {
        "CREATE TABLE assets (filename VARCHAR, classes_VS VARCHAR[], categories_VS VARCHAR[], base_note_R DOUBLE, "
        "base_note_confidence_R DOUBLE, bpm_R DOUBLE, brightness_R DOUBLE, harmonicity_R DOUBLE, noisiness_R DOUBLE, "
        "file_length_R DOUBLE, is_favorite BOOLEAN, is_hidden INTEGER, waveform BLOB)",
        "INSERT INTO assets VALUES "
        "('Pads/Wide.wav', ['One-shot'], ['Tone Pad', 'Athmospheric'], 57.2, 0.8, 0, 0.3, 0.7, 0.1, 6.5, true, NULL, NULL),"
        "('Loops/Beat.wav', ['Loop', 'One-shot'], [], 0, 0, 120.4, 0.5, 0.2, 0.6, 4.0, false, 0, NULL),"
        "('Hidden/Gone.wav', ['One-shot'], [], 60, 1, 0, 0, 0, 0, 1.0, false, 1, NULL),"
        "('Empty/Zero.wav', ['One-shot'], [], 60, 1, 0, 0, 0, 0, 0.0, false, 0, NULL),"
        "('Bells/Glass''s.wav', ['One-shot'], ['Perc Bell'], 72.6, 0.4, 0, 0.9, 0.8, 0.05, 1.5, false, 0, NULL)" }));
}
}

TEST (SampleLibrary, AddEntryKeepsOnlySafeRelativeAudioPaths)
{
    // A null stored marks a path that must be refused. pack is the first folder of the stored
    // path, or the whole file name when there is no folder: "a/b/c.FlAc" gives "a", "loose.mp3"
    // gives "loose.mp3".
    struct Case { const char* path; const char* stored; const char* pack; };
    // Backslashes become slashes before the path is judged, so the Windows spellings of absolute
    // and climbing paths are refused like the others. The extension is compared without regard to
    // case but kept as written, and it must be the last one: "x.wav.txt" fails, as does a bare
    // "wav".
    const Case cases[] = {
        { "Drums\\Kick 1.WAV", "Drums/Kick 1.WAV", "Drums" },
        { "loose.mp3", "loose.mp3", "loose.mp3" },
        { "a/b/c.FlAc", "a/b/c.FlAc", "a" },
        { "x.aif", "x.aif", "x.aif" },
        { "x.aiff", "x.aiff", "x.aiff" },
        { "x.ogg", "x.ogg", "x.ogg" },
        { "..x.wav", "..x.wav", "..x.wav" },      // a name, not a climb
        { "/abs/x.wav", nullptr, nullptr },
        { "\\abs\\x.wav", nullptr, nullptr },
        { "C:\\abs\\x.wav", nullptr, nullptr },
        { "../x.wav", nullptr, nullptr },
        { "a/../../x.wav", nullptr, nullptr },
        { "a\\..\\..\\x.wav", nullptr, nullptr },
        { "~/x.wav", nullptr, nullptr },          // JUCE would resolve this to the home folder
        { "~other/x.wav", nullptr, nullptr },
        { "x.txt", nullptr, nullptr },
        { "x.wav.txt", nullptr, nullptr },
        { "wav", nullptr, nullptr },
        { "", nullptr, nullptr },
    };
    for (const auto& c : cases)
    {
        // A fresh library for each case keeps entries[0] and packs down to the one path under
        // test.
        SampleLibrary library;
        const bool added = library.addEntry (entryAt (c.path));
        // Has to be an ASSERT: had a path been refused by mistake, entries[0] below would read
        // from an empty vector.
        ASSERT_EQ (added, c.stored != nullptr) << c.path;
        if (! added)
        {
            EXPECT_TRUE (library.entries.empty());
            continue;
        }
        EXPECT_EQ (library.entries[0].path, c.stored);
        EXPECT_EQ (library.entries[0].pack, c.pack);
        EXPECT_EQ (library.packs, juce::StringArray (c.pack));
    }
}

TEST (SampleLibrary, AddEntryBringsValuesIntoRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { int key; int bpm; float value; float length; int keyOut; int bpmOut; float valueOut; float lengthOut; };
    // Keys outside 1 to 127 become -1, for unknown, so 0 counts as unknown too. Tempo is held to 0
    // to 999, the four measures to 0 to 1 and the length to 0 to 1.0e9. NaN needs its own row
    // because comparisons with it are false, so a plain pair of range checks could let it through;
    // it must end as 0.
    const Case cases[] = {
        { 60, 120, 0.5f, 2.0f, 60, 120, 0.5f, 2.0f },
        { 0, -5, -0.2f, -3.0f, -1, 0, 0.0f, 0.0f },
        { 128, 5000, 1.5f, 1.0e30f, -1, 999, 1.0f, 1.0e9f },
        { 127, 999, nan, nan, 127, 999, 0.0f, 0.0f },
        { 1, 0, 1.0f, 0.0f, 1, 0, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SampleLibrary library;
        auto e = entryAt ("a.wav");
        e.key = c.key;
        e.bpm = c.bpm;
        e.brightness = e.harmonicity = e.noisiness = e.confidence = c.value;
        e.length = c.length;
        // Cents are an offset from the key, so they must go back to 0 when the key is dropped: key
        // 128 gives -1 and 0 cents, key 127 keeps its 20.
        e.cents = 20.0f;
        ASSERT_TRUE (library.addEntry (e));
        const auto& stored = library.entries[0];
        EXPECT_EQ (stored.key, c.keyOut) << c.key;
        EXPECT_EQ (stored.bpm, c.bpmOut) << c.bpm;
        EXPECT_EQ (stored.brightness, c.valueOut);
        EXPECT_EQ (stored.harmonicity, c.valueOut);
        EXPECT_EQ (stored.noisiness, c.valueOut);
        EXPECT_EQ (stored.confidence, c.valueOut);
        EXPECT_EQ (stored.length, c.lengthOut);
        EXPECT_EQ (stored.cents, c.keyOut > 0 ? 20.0f : 0.0f);
    }
}

TEST (SampleLibrary, FavouritesMatchFolderPrefixOrWholePathIgnoringCase)
{
    SampleLibrary library;
    // An item ending in a slash stands for a folder and what lies below it; any other must equal
    // the whole path. The list is set before the entries because addEntry works out the flag as
    // each one goes in.
    library.favorites = { "Pads/", "Keys/soft.wav" };
    struct Case { const char* path; bool given; bool favourite; };
    // "Padsx/a.wav" fails because the slash is part of the prefix, and "Keys/Pads/x.wav" because
    // the prefix has to stand at the start of the path.
    const Case cases[] = {
        { "pads/a.wav", false, true },
        { "KEYS/SOFT.WAV", false, true },
        { "Keys/soft2.wav", true, false },  // the given flag is recomputed
        { "Keys/Pads/x.wav", false, false },
        { "Padsx/a.wav", false, false },
    };
    for (const auto& c : cases)
    {
        auto e = entryAt (c.path);
        e.favorite = c.given;
        ASSERT_TRUE (library.addEntry (e));
        EXPECT_EQ (library.entries.back().favorite, c.favourite) << c.path;
    }
    // The two matching rows count; the row that came in with its flag set and lost it must not.
    EXPECT_EQ (library.favoriteCount, 2);

    // With an empty list there is nothing to recompute from, so the flag carried by the entry,
    // such as one from the index file, is kept and counted.
    SampleLibrary without;
    auto e = entryAt ("x.wav");
    e.favorite = true;
    without.addEntry (e);
    EXPECT_TRUE (without.entries[0].favorite); // no favourites list: the flag stands
    EXPECT_EQ (without.favoriteCount, 1);
}

TEST (SampleLibrary, PacksAndCategoriesAreDistinctInOrderOfFirstAppearance)
{
    SampleLibrary library;
    // Categories are split at the bar and the empty piece in "pad||Bell" is dropped. Names that
    // differ in case stay apart, so "Pad" and "pad" are both listed, as are packs "B" and "b",
    // while the second "Bell" and the second "B" add nothing.
    const char* rows[][2] = { { "B/1.wav", "Pad|Bell" }, { "A/2.wav", "pad||Bell" }, { "B/3.wav", "Texture" }, { "b/4.wav", "" } };
    for (auto& row : rows)
    {
        auto e = entryAt (row[0]);
        e.categories = row[1];
        library.addEntry (e);
    }
    EXPECT_EQ (library.packs, juce::StringArray ({ "B", "A", "b" }));
    EXPECT_EQ (library.categories, juce::StringArray ({ "Pad", "Bell", "pad", "Texture" }));
}

TEST (SampleLibrary, ImportMapsTheSononymExport)
{
    LibraryFixture f;
    const auto library = f.root.getFullPathName();
    juce::Array<juce::var> items;
    struct KeyCase { double note; int key; float cents; };
    // The note is rounded to the nearest key and the rest becomes cents: 60.3 gives key 60 and 30
    // cents, 0.6 gives key 1 and -40. Halves go to the even key, so 60.5 gives 60 with 50 cents
    // but 61.5 gives 62 with -50. The range is judged after rounding: 127.4 is key 127, while
    // 127.6 becomes 128 and 0.4 becomes 0, both unknown.
    const KeyCase keys[] = {
        { 60.3, 60, 30.0f }, { 0.4, -1, 0.0f }, { 127.6, -1, 0.0f }, { 127.4, 127, 40.0f }, { 60.5, 60, 50.0f },
        { 61.5, 62, -50.0f }, { 1.0e300, -1, 0.0f }, { -3.0, -1, 0.0f }, { 0.6, 1, -40.0f },
    };
    for (int i = 0; i < (int) std::size (keys); ++i)
    {
        auto item = exportObject (library, "Keys/k" + juce::String (i) + ".wav");
        item.getDynamicObject()->setProperty ("base_note_R", keys[i].note);
        items.add (item);
    }
    struct ValueCase { juce::var bpm; int bpmOut; double brightness; float brightnessOut; juce::var favourite; bool favouriteOut; };
    // Tempo rounds halves to the even number as well, so 119.5 and 120.5 both give 120. The value
    // 1.0e300 does not fit an int and has to be bounded before conversion. A favourite may arrive
    // as true or as 1; 0.5 and a missing value both mean no.
    const ValueCase values[] = {
        { 119.5, 120, 0.25, 0.25f, 1, true },
        { 120.5, 120, 2.0, 1.0f, 0.5, false },
        { 1.0e300, 999, -1.0, 0.0f, true, true },
        { -80.0, 0, 0.5, 0.5f, juce::var(), false },
    };
    for (int i = 0; i < (int) std::size (values); ++i)
    {
        auto item = exportObject (library, "Values/v" + juce::String (i) + ".wav");
        auto* o = item.getDynamicObject();
        o->setProperty ("bpm_R", values[i].bpm);
        o->setProperty ("brightness_R", values[i].brightness);
        o->setProperty ("is_favorite", values[i].favourite);
        items.add (item);
    }
    struct CategoryCase { juce::StringArray classes; juce::StringArray names; const char* categories; bool loop; bool several; };
    // Leading words such as "Tone", "XFX" and "Perc" are taken off, and the spelling
    // "Athmospheric" is corrected. With no category names, a loop class gives "Loop"; with neither
    // names nor classes the result is "Uncategorized". A class counts as a loop when it contains
    // the word, as in "Drum Loop", and two classes set severalClasses.
    const CategoryCase categoryCases[] = {
        { { "One-shot" }, { "Tone Bass", "Athmospheric Pad" }, "Bass|Atmospheric Pad", false, false },
        { { "Drum Loop", "One-shot" }, {}, "Loop", true, true },
        { {}, {}, "Uncategorized", false, false },
        { { "One-shot" }, { "XFX Riser Up", "Perc Snare" }, "Riser Up|Snare", false, false },
    };
    for (int i = 0; i < (int) std::size (categoryCases); ++i)
    {
        auto item = exportObject (library, "Cats/c" + juce::String (i) + ".wav");
        auto* o = item.getDynamicObject();
        juce::Array<juce::var> classes, names;
        for (auto& s : categoryCases[i].classes) classes.add (s);
        for (auto& s : categoryCases[i].names) names.add (s);
        o->setProperty ("classes_VS", classes);
        o->setProperty ("categories_VS", names);
        items.add (item);
    }
    items.add (exportObject (library, "../escape.wav")); // rejected by addEntry
    writeExport (f.program.getChildFile ("Sononym.json"), items);

    ASSERT_TRUE (f.library.importSononym (f.program.getChildFile ("Sononym.json")));
    EXPECT_EQ (f.library.label, "Sononym");
    // The sizes add up without the "../escape.wav" item, so one refused item is dropped without
    // failing the import.
    ASSERT_EQ (f.library.entries.size(), std::size (keys) + std::size (values) + std::size (categoryCases));
    // Entries keep the order of the exported items, so one running index walks through the three
    // tables in the order they were written.
    size_t at = 0;
    for (auto& k : keys)
    {
        const auto& e = f.library.entries[at++];
        EXPECT_EQ (e.key, k.key) << k.note;
        EXPECT_NEAR (e.cents, k.cents, 0.01f) << k.note;
    }
    for (auto& v : values)
    {
        const auto& e = f.library.entries[at++];
        EXPECT_EQ (e.bpm, v.bpmOut) << e.path;
        EXPECT_EQ (e.brightness, v.brightnessOut) << e.path;
        EXPECT_EQ (e.favorite, v.favouriteOut) << e.path;
    }
    for (auto& c : categoryCases)
    {
        const auto& e = f.library.entries[at++];
        EXPECT_EQ (e.categories, c.categories);
        EXPECT_EQ (e.loop, c.loop) << e.path;
        EXPECT_EQ (e.severalClasses, c.several) << e.path;
    }
}

TEST (SampleLibrary, ImportThatFailsKeepsThePreviousEntries)
{
    LibraryFixture f;
    f.library.addEntry (entryAt ("Old/one.wav"));
    f.library.label = "Index";
    const auto library = f.root.getFullPathName();

    auto other = f.program.getChildFile ("other.json");
    // A root with one more letter has this root as its text prefix but is another folder, so the
    // library field must be compared as a whole.
    writeExport (other, { exportObject (library + "x", "New/a.wav") });
    auto nothing = f.program.getChildFile ("nothing.json");
    // The item belongs to this library but its extension is refused, which leaves the import with
    // no entries. That counts as failure, so the old index is not swapped for an empty one.
    writeExport (nothing, { exportObject (library, "New/a.txt") });
    auto broken = f.program.getChildFile ("broken.json");
    broken.replaceWithText ("[{\"library\": ");
    auto object = f.program.getChildFile ("object.json");
    object.replaceWithText ("{\"library\": \"" + library + "\"}");

    // All five files go through the same library, so a failure that altered anything would show at
    // once or in the next round. The cases are a foreign root, no usable item, cut-off JSON, an
    // object in place of an array, and no file.
    for (auto& file : { other, nothing, broken, object, f.program.getChildFile ("missing.json") })
    {
        EXPECT_FALSE (f.library.importSononym (file)) << file.getFileName();
        ASSERT_EQ (f.library.entries.size(), 1u);
        EXPECT_EQ (f.library.entries[0].path, "Old/one.wav");
        EXPECT_EQ (f.library.packs, juce::StringArray ("Old"));
        EXPECT_EQ (f.library.label, "Index");
    }
}

TEST (SampleLibrary, LoadReadsTheIndexFileWhenThereIsNoExport)
{
    LibraryFixture f;
    // The header holds a marker, the label and the root, split by tabs. A further field and the
    // carriage return must not spoil the root, which is compared exactly below.
    auto header = "Korvel1\tMy Index\t" + f.root.getFullPathName() + "\textra\r\n";
    juce::String rows;
    // A row has eleven fields: path, favourite, categories, loop, key, tempo, brightness,
    // harmonicity, noisiness, length and confidence. The second row shows that bad numbers do not
    // cost the row: "abc" becomes key -1, the oversized tempo becomes 999, brightness 2 becomes 1
    // and harmonicity -1 becomes 0.
    rows << "Pads/Air.wav\t1\tPad|Texture\t0\t57\t0\t0.2\t0.6\t0.1\t7.5\t0.4\r\n"
         << "Loops/Beat.wav\t0\tLoop\t1\tabc\t99999999999999999999\t2\t-1\t0.5\t4\t0.3\n"
         << "Short/Line.wav\t0\tPad\t0\t57\t0\t0.2\t0.6\t0.1\t7.5\n"              // 10 fields: skipped
         << "Gaps/Empty.wav\t\t\t\t\t\t\t\t\t\t\n"                                // empty fields still count
         << "/etc/passwd.wav\t0\tPad\t0\t57\t0\t0.2\t0.6\t0.1\t7.5\t0.4\n";      // unsafe: rejected
    (f.program.getChildFile ("Samples.tsv")).replaceWithText (header + rows);
    // Starting from a wrong root shows that the header's root replaces it.
    f.library.root = juce::File ("/nowhere");

    f.library.load();
    EXPECT_TRUE (f.library.loaded);
    EXPECT_EQ (f.library.root, f.root);
    EXPECT_EQ (f.library.label, "My Index");
    ASSERT_EQ (f.library.entries.size(), 3u);
    const auto& air = f.library.entries[0];
    EXPECT_TRUE (air.favorite);
    EXPECT_EQ (air.key, 57);
    EXPECT_FLOAT_EQ (air.length, 7.5f);
    EXPECT_FLOAT_EQ (air.confidence, 0.4f);
    const auto& beat = f.library.entries[1];
    EXPECT_TRUE (beat.loop);
    EXPECT_EQ (beat.key, -1);      // no number
    EXPECT_EQ (beat.bpm, 999);     // huge, bounded
    EXPECT_EQ (beat.brightness, 1.0f);
    EXPECT_EQ (beat.harmonicity, 0.0f);
    EXPECT_EQ (f.library.entries[2].path, "Gaps/Empty.wav");
    EXPECT_EQ (f.library.favoriteCount, 1);

    // Loading again does nothing.
    (f.program.getChildFile ("Samples.tsv")).deleteFile();
    // With the index deleted, a second read could not supply the three entries, so they must be
    // the ones kept from the first load.
    f.library.load();
    EXPECT_EQ (f.library.entries.size(), 3u);
}

// FIFOs where the library's files belong: reading any of them would block the program for ever.
TEST (SampleLibrary, LibraryFilesThatAreNotRegularFilesAreNotRead)
{
    LibraryFixture f;
    // A plain check for existence is not enough here, because a FIFO exists and opening one to
    // read waits for a writer. The files must be checked as regular ones before they are opened.
    const test::Fifo index (f.program.getChildFile ("Samples.tsv"));
    const test::Fifo exported (f.program.getChildFile ("Sononym.json"));
    const test::Fifo database (f.root.getChildFile ("sononym.db"));
    const test::Fifo favourites (f.sononymData.getChildFile ("a/favorites.json"));
    f.library.load();
    EXPECT_TRUE (f.library.loaded);
    EXPECT_TRUE (f.library.entries.empty());
    EXPECT_FALSE (f.library.refreshFromSononym());
    // A FIFO named sononym.db is reported in the same way as a missing database.
    EXPECT_EQ (f.library.status, "No sononym.db in " + f.root.getFullPathName());

    DuckDb duck;
    // The DuckDB loader must refuse it as well, since opening a shared library reads the file.
    EXPECT_FALSE (duck.load (database.file));
}

TEST (SampleLibrary, LoadPrefersTheExportAndRefusesRootsThatAreNotLinuxPaths)
{
    LibraryFixture f;
    (f.program.getChildFile ("Samples.tsv")).replaceWithText ("Korvel1\tIndex\tC:/Samples\nA/a.wav\t0\t\t0\t60\t0\t0\t0\t0\t1\t0\n");
    // The item names the fixture's root as its library. Had the index's drive path replaced the
    // root, the item would belong to another library and the import would fail.
    writeExport (f.program.getChildFile ("Sononym.json"), { exportObject (f.root.getFullPathName(), "FromExport/x.wav") });
    f.library.load();
    EXPECT_EQ (f.library.root, f.root); // the drive path does not replace the root
    EXPECT_EQ (f.library.label, "Sononym");
    ASSERT_EQ (f.library.entries.size(), 1u);
    EXPECT_EQ (f.library.entries[0].path, "FromExport/x.wav");

    LibraryFixture home;
    (home.program.getChildFile ("Samples.tsv")).replaceWithText ("Korvel1\tIndex\t~/Samples\n");
    home.library.load();
    EXPECT_EQ (home.library.root, home.root);
    EXPECT_EQ (home.library.label, "No index");
}

TEST (SampleLibrary, LoadFavoritesTakesTheNewestFileForThisRoot)
{
    LibraryFixture f;
    // age is in seconds before now. The files are written within moments of each other, so their
    // times are set apart explicitly to make clear which is newest.
    auto write = [&] (const char* folder, const juce::String& text, juce::int64 age)
    {
        auto file = f.sononymData.getChildFile (folder).getChildFile ("favorites.json");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds ((double) age));
    };
    const auto database = f.root.getChildFile ("sononym.db").getFullPathName();
    // The stored location names the database file, not its folder. Writing it in capitals with
    // backslashes shows that case and separators are both evened out before it is compared with
    // this root.
    auto winSeparators = database.replaceCharacter ('/', '\\').toUpperCase();
    // JSON::toString adds the quotes and escapes the backslashes, so such paths stay valid JSON.
    auto item = [] (const juce::String& location, const juce::String& name)
    {
        return "{\"locationPath\": " + juce::JSON::toString (location) + ", \"filename\": " + juce::JSON::toString (name) + "}";
    };
    write ("1.0", "{\"favorites\": [" + item (database, "Old/") + "]}", 100);
    // From this newest file the two items for this root are taken, with "Pads\Soft/" turned into
    // "Pads/Soft/", and the item for the other database is left out. "Old/" from the older file
    // must not be merged in.
    write ("2.0", "{\"favorites\": [" + item (winSeparators, "Pads\\Soft/") + ", " + item (database, "Keys/a.wav") + ", "
                  + item ("/other/sononym.db", "Other/") + "]}", 10);
    write ("0.9", "not json", 1000);

    // The list is replaced, not added to, so this item has to disappear.
    f.library.favorites = { "Stale/" };
    f.library.loadFavorites();
    EXPECT_EQ (f.library.favorites, juce::StringArray ({ "Pads/Soft/", "Keys/a.wav" }));

    // A newest file without a favourites array changes nothing.
    write ("3.0", "{\"other\": 1}", 0);
    f.library.loadFavorites();
    EXPECT_EQ (f.library.favorites.size(), 2);
}

TEST (SampleLibrary, FilterAcceptsAtItsBoundaries)
{
    SampleEntry e = entryAt ("Pack/Soft Pad.wav");
    // accepts is called directly here, without addEntry, so the pack has to be filled in by hand.
    e.pack = "Pack";
    e.categories = "Pad|Atmospheric Pad";
    e.key = 57;
    e.brightness = 0.5f;
    e.harmonicity = 0.3f;
    e.noisiness = 0.25f;

    struct Case { const char* name; std::function<void (SampleFilter&, SampleEntry&)> change; bool accepted; };
    // A key filter is a note of the octave: 57 and 69 both leave 9 when divided by 12, 58 leaves
    // 10. Type 0 wants one-shots and 1 wants loops, though several classes let an entry pass as a
    // loop as well. bright and noise are upper limits in percent and harm is a lower one, each
    // including its boundary: 50 takes 0.5 but not 0.51. Categories must match one whole name,
    // case included.
    const Case cases[] = {
        { "defaults", [] (SampleFilter&, SampleEntry&) {}, true },
        { "inactive flag is not looked at", [] (SampleFilter& f, SampleEntry&) { f.active = true; }, true },
        { "favourites only", [] (SampleFilter& f, SampleEntry&) { f.favorites = true; }, false },
        { "favourites only, favourite", [] (SampleFilter& f, SampleEntry& s) { f.favorites = true; s.favorite = true; }, true },
        { "pack exact", [] (SampleFilter& f, SampleEntry&) { f.pack = "Pack"; }, true },
        { "pack case", [] (SampleFilter& f, SampleEntry&) { f.pack = "pack"; }, false },
        { "category exact", [] (SampleFilter& f, SampleEntry&) { f.category = "Atmospheric Pad"; }, true },
        { "category part", [] (SampleFilter& f, SampleEntry&) { f.category = "Atmospheric"; }, false },
        { "category case", [] (SampleFilter& f, SampleEntry&) { f.category = "pad"; }, false },
        { "key 9 takes 57", [] (SampleFilter& f, SampleEntry&) { f.key = 9; }, true },
        { "key 9 takes 69", [] (SampleFilter& f, SampleEntry& s) { f.key = 9; s.key = 69; }, true },
        { "key 9 refuses -1", [] (SampleFilter& f, SampleEntry& s) { f.key = 9; s.key = -1; }, false },
        { "key 9 refuses 58", [] (SampleFilter& f, SampleEntry& s) { f.key = 9; s.key = 58; }, false },
        { "one-shot wanted", [] (SampleFilter& f, SampleEntry&) { f.type = 0; }, true },
        { "loop wanted", [] (SampleFilter& f, SampleEntry&) { f.type = 1; }, false },
        { "loop wanted, several classes", [] (SampleFilter& f, SampleEntry& s) { f.type = 1; s.severalClasses = true; }, true },
        { "bright 50 takes 0.5", [] (SampleFilter& f, SampleEntry&) { f.bright = 50; }, true },
        { "bright 50 refuses 0.51", [] (SampleFilter& f, SampleEntry& s) { f.bright = 50; s.brightness = 0.51f; }, false },
        { "harm 25 takes 0.25", [] (SampleFilter& f, SampleEntry& s) { f.harm = 25; s.harmonicity = 0.25f; }, true },
        { "harm 31 refuses 0.3", [] (SampleFilter& f, SampleEntry&) { f.harm = 31; }, false },
        { "noise 25 takes 0.25", [] (SampleFilter& f, SampleEntry&) { f.noise = 25; }, true },
        { "noise 24 refuses 0.25", [] (SampleFilter& f, SampleEntry&) { f.noise = 24; }, false },
        { "text ignoring case", [] (SampleFilter& f, SampleEntry&) { f.text = "soft pad"; }, true },
        { "text missing", [] (SampleFilter& f, SampleEntry&) { f.text = "bell"; }, false },
    };
    for (const auto& c : cases)
    {
        SampleFilter filter;
        // Each case changes its own copy, so no change leaks into the next one.
        SampleEntry entry = e;
        c.change (filter, entry);
        EXPECT_EQ (accepts (filter, entry), c.accepted) << c.name;
    }
}

TEST (SampleLibrary, AutomaticPickNeverTakesLoopsShortFilesOrFarKeys)
{
    // A generated catalogue covering every value range.
    SampleLibrary library;
    // The fixed seed gives the same catalogue on each run, so a failure can be repeated.
    juce::Random values (4242);
    for (int i = 0; i < 3000; ++i)
    {
        auto e = entryAt ("Pack" + juce::String (i % 7) + "/s" + juce::String (i) + ".wav");
        // The upper end of a juce::Range is left out, so keys run from -1 to 109 and reach past
        // both ends of the accepted keys.
        e.key = values.nextInt (juce::Range<int> (-1, 110));
        e.length = values.nextFloat() * 40.0f;
        e.loop = values.nextInt (4) == 0;
        e.confidence = values.nextFloat();
        e.brightness = values.nextFloat();
        e.harmonicity = values.nextFloat();
        e.noisiness = values.nextFloat();
        e.categories = juce::StringArray ({ "Pad", "Bell", "Drum", "Texture", "Lead" })[values.nextInt (5)];
        library.addEntry (e);
    }
    for (bool pad : { true, false })
    {
        juce::Random random (pad ? 1 : 2);
        int picks = 0;
        for (int round = 0; round < 300; ++round)
        {
            const auto* e = library.pickRandom (random, pad, {}, SampleFilter());
            // A round without a pick is not counted, so it shows up as a total below 300 after the
            // loop. Without that total, a picker that found nothing would pass.
            if (e == nullptr)
                continue;
            ++picks;
            EXPECT_FALSE (e->loop);
            // A pad is held to 3 to 35 seconds and keys 36 to 85, other sounds to 0.35 to 13
            // seconds and the narrower keys 44 to 76. The noise and brightness limits are shared,
            // while other sounds need the higher harmonicity.
            EXPECT_GE (e->length, pad ? 3.0f : 0.35f);
            EXPECT_LE (e->length, pad ? 35.0f : 13.0f);
            EXPECT_GE (e->key, pad ? 36 : 44);
            EXPECT_LE (e->key, pad ? 85 : 76);
            EXPECT_LE (e->noisiness, 0.52f);
            EXPECT_LE (e->brightness, 0.74f);
            EXPECT_GE (e->harmonicity, pad ? 0.28f : 0.48f);
        }
        EXPECT_EQ (picks, 300) << pad;
    }

    // A pad pick among exactly the refused kinds finds nothing.
    SampleLibrary refused;
    // One entry is a loop, one lasts 2 seconds where a pad needs 3, and one has key 30 where a pad
    // needs 36.
    for (auto [key, length, loop] : { std::tuple { 55, 10.0f, true }, { 55, 2.0f, false }, { 30, 10.0f, false } })
    {
        auto e = entryAt ("x" + juce::String (refused.entries.size()) + ".wav");
        e.key = key;
        e.length = length;
        e.loop = loop;
        // Set high so that weak confidence or harmonicity cannot be what gets these entries
        // refused.
        e.confidence = e.harmonicity = 0.9f;
        refused.addEntry (e);
    }
    juce::Random random (3);
    EXPECT_EQ (refused.pickRandom (random, true, {}, SampleFilter()), nullptr);
    EXPECT_EQ (SampleLibrary().pickRandom (random, true, {}, SampleFilter()), nullptr);
}

TEST (SampleLibrary, FilteredPickNeverRepeatsTheCurrentSample)
{
    SampleLibrary library;
    library.root = juce::File ("/samples");
    for (auto* path : { "Pads/a.wav", "Pads/b.wav", "Bells/c.wav" })
        library.addEntry (entryAt (path));
    SampleFilter filter;
    // An active filter takes the place of the automatic limits, so entries with nothing but a path
    // can be picked.
    filter.active = true;
    filter.pack = "Pads";
    juce::Random random (9);
    // Spelled in other case than the stored "Pads/a.wav" to show that the current sample is
    // recognised regardless. That leaves "Pads/b.wav" as the single candidate for every draw.
    const auto current = library.root.getChildFile ("Pads/A.WAV").getFullPathName();
    for (int i = 0; i < 50; ++i)
    {
        const auto* e = library.pickRandom (random, false, current, filter);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->path, "Pads/b.wav");
    }
    filter.text = "a.wav";
    // The text now leaves only the current sample, and the answer must be null rather than that
    // sample again.
    EXPECT_EQ (library.pickRandom (random, false, current, filter), nullptr);

    // Every candidate is drawn about equally often.
    filter = SampleFilter();
    // Assigning a new filter also cleared this flag, so it has to be set again.
    filter.active = true;
    int counts[3] = {};
    for (int i = 0; i < 3000; ++i)
        ++counts[library.pickRandom (random, false, {}, filter) - library.entries.data()];
    for (int c : counts)
        EXPECT_NEAR (c, 1000, 120);
}

TEST (SampleLibrary, FindMatchesPathsBelowTheRootIgnoringCase)
{
    SampleLibrary library;
    library.root = juce::File ("/samples/root");
    // Stored as "Pads/Soft.wav", the form the lookup below is compared with.
    library.addEntry (entryAt ("Pads\\Soft.wav"));
    EXPECT_EQ (library.find (juce::File ("/samples/root/pads/SOFT.wav")), &library.entries[0]);
    EXPECT_EQ (library.find (juce::File ("/samples/other/Pads/Soft.wav")), nullptr);
    // The root itself has no path below it and so matches no entry.
    EXPECT_EQ (library.find (juce::File ("/samples/root")), nullptr);
}

TEST (SampleLibrary, ExportStatementDoublesQuotesInBothPaths)
{
    // The whole text is compared, so any change to a column or a space shows here. The root goes
    // out as the library column, which importSononym compares with its own root; coalesce keeps
    // rows whose is_hidden is NULL; ARRAY true yields the top-level array the import needs.
    EXPECT_EQ (sononymExportStatement (juce::File ("/data/Bob's Samples"), juce::File ("/tmp/o'k.json")),
               "COPY (SELECT '/data/Bob''s Samples' AS library,filename,classes_VS,categories_VS,base_note_R,"
               "base_note_confidence_R,bpm_R,brightness_R,harmonicity_R,noisiness_R,file_length_R,is_favorite "
               "FROM assets WHERE coalesce(is_hidden,0)=0 AND file_length_R>0 ORDER BY filename) "
               "TO '/tmp/o''k.json' (FORMAT JSON, ARRAY true)");
}

TEST (SampleLibrary, RefreshExportsTheDatabaseThroughDuckDb)
{
    LibraryFixture f;
    ScopedEnvironment duck ("KORVEL_DUCKDB_LIBRARY", duckDbLibrary().getFullPathName());
    makeSononymDatabase (f.root.getChildFile ("sononym.db"));
    auto favourites = f.sononymData.getChildFile ("1.0").getChildFile ("favorites.json");
    favourites.getParentDirectory().createDirectory();
    favourites.replaceWithText ("{\"favorites\": [{\"locationPath\": "
                                + juce::JSON::toString ((f.root.getChildFile ("sononym.db")).getFullPathName())
                                + ", \"filename\": \"Bells/\"}]}");

    ASSERT_TRUE (f.library.refreshFromSononym()) << f.library.status;
    EXPECT_EQ (f.library.status, "Sononym index updated");
    EXPECT_EQ (f.library.label, "Sononym");
    ASSERT_EQ (f.library.entries.size(), 3u); // hidden and zero-length rows left out, in filename order
    const auto& bell = f.library.entries[0];
    EXPECT_EQ (bell.path, "Bells/Glass's.wav");
    EXPECT_EQ (bell.categories, "Bell");
    // The stored note 72.6 rounds up to 73, which leaves -40 cents.
    EXPECT_EQ (bell.key, 73);
    EXPECT_NEAR (bell.cents, -40.0f, 0.01f);
    EXPECT_TRUE (bell.favorite); // favourites re-read before the import
    const auto& beat = f.library.entries[1];
    EXPECT_EQ (beat.path, "Loops/Beat.wav");
    EXPECT_TRUE (beat.loop);
    EXPECT_TRUE (beat.severalClasses);
    EXPECT_EQ (beat.bpm, 120);
    // This row has no categories, so its loop class supplies the name.
    EXPECT_EQ (beat.categories, "Loop");
    const auto& pad = f.library.entries[2];
    EXPECT_EQ (pad.categories, "Pad|Atmospheric");
    // The row is marked as a favourite in the database, but a favourites list exists and holds
    // "Bells/" alone, so the list overrides the mark.
    EXPECT_FALSE (pad.favorite);
    EXPECT_EQ (f.library.favoriteCount, 1);

    // The export stays beside the program for the next start, and no temporary file is left there.
    SampleLibrary next;
    // The root must match the library named in the export, or the import would find no item of its
    // own.
    next.root = f.root;
    EXPECT_TRUE (next.importSononym (f.program.getChildFile ("Sononym.json")));
    EXPECT_EQ (next.entries.size(), 3u);
    EXPECT_EQ (f.program.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (SampleLibrary, RefreshIntoAnUnwritableProgramFolderLoadsForThisSession)
{
    LibraryFixture f;
    ScopedEnvironment duck ("KORVEL_DUCKDB_LIBRARY", duckDbLibrary().getFullPathName());
    makeSononymDatabase (f.root.getChildFile ("sononym.db"));
    // A folder cannot be created below a plain file, whatever the permissions are.
    auto blocker = f.temp / "not-a-folder";
    blocker.replaceWithText ("x");
    f.library.indexFolder = blocker.getChildFile ("program"); // cannot be written, even as root

    ASSERT_TRUE (f.library.refreshFromSononym()) << f.library.status;
    // The refresh still succeeds; the status is what tells the user that the index was not stored
    // for the next start.
    EXPECT_EQ (f.library.status, "Loaded for this session only");
    EXPECT_EQ (f.library.entries.size(), 3u);
}

TEST (SampleLibrary, FailedRefreshKeepsTheEntriesAndSaysWhy)
{
    struct Case { const char* name; const char* status; };
    // The null status stands for the message that contains the root's path, which is known only
    // once the fixture exists.
    const Case cases[] = {
        { "no database", nullptr },
        { "database changes during the copy", "Close Sononym to refresh. The existing index stays available." },
        { "log changes during the copy", "Close Sononym to refresh. The existing index stays available." },
        { "no DuckDB library", "Sononym DuckDB runtime unavailable" },
        { "not a DuckDB file", "Could not read the Sononym database format" },
        { "no assets table", "Could not read the Sononym database format" },
    };
    for (const auto& c : cases)
    {
        LibraryFixture f;
        const juce::String name = c.name;
        ScopedEnvironment duck ("KORVEL_DUCKDB_LIBRARY", name == "no DuckDB library" ? juce::String ("/nonexistent/libduckdb.so")
                                                                                    : duckDbLibrary().getFullPathName());
        const auto database = f.root.getChildFile ("sononym.db");
        // Passed to refreshFromSononym, which runs it after copying the database. It lets a test
        // alter the source at the moment when the copy may no longer match it.
        std::function<void()> afterCopy;
        if (name == "not a DuckDB file")
            database.replaceWithText ("SQLite format 3");
        else if (name == "no assets table")
        {
            DuckDb db;
            ASSERT_TRUE (db.load (duckDbLibrary()));
            ASSERT_TRUE (db.run (database, { "CREATE TABLE other (x INTEGER)" }));
        }
        else if (name != "no database")
        {
            makeSononymDatabase (database);
            // DuckDB keeps recent changes in this log beside the database, so a change to the log
            // makes a copy as stale as a change to the database itself.
            const auto log = f.root.getChildFile ("sononym.db.wal");
            if (name == "log changes during the copy")
                log.replaceWithText ("");
            const auto written = name == "log changes during the copy" ? log : database;
            // The file is captured by value because the callback runs after this block, and its
            // local variables, are gone.
            if (name.contains ("changes"))
                afterCopy = [written] { written.appendText ("more"); };
        }
        f.library.addEntry (entryAt ("Old/one.wav"));
        f.library.label = "Index";

        EXPECT_FALSE (f.library.refreshFromSononym (afterCopy)) << c.name;
        EXPECT_EQ (f.library.status, c.status != nullptr ? juce::String (c.status) : "No sononym.db in " + f.root.getFullPathName())
            << c.name;
        ASSERT_EQ (f.library.entries.size(), 1u) << c.name;
        EXPECT_EQ (f.library.entries[0].path, "Old/one.wav");
        EXPECT_EQ (f.library.label, "Index");
        // A failed refresh must leave no export behind, because load would take it ahead of the
        // database and the index at the next start.
        EXPECT_FALSE ((f.program.getChildFile ("Sononym.json")).exists());
    }
}

TEST (SampleLibrary, LoadRefreshesFromTheDatabaseWhenThereIsNoExport)
{
    LibraryFixture f;
    ScopedEnvironment duck ("KORVEL_DUCKDB_LIBRARY", duckDbLibrary().getFullPathName());
    makeSononymDatabase (f.root.getChildFile ("sononym.db"));
    // An index with a row of its own is present as well. The count of 3 and the label below show
    // that the database came first and that the two sources were not mixed.
    f.program.getChildFile ("Samples.tsv").replaceWithText ("Korvel1\tIndex\t" + f.root.getFullPathName()
                                                            + "\nTsv/only.wav\t0\t\t0\t60\t0\t0\t0\t0\t1\t0\n");
    f.library.load();
    EXPECT_EQ (f.library.label, "Sononym");
    EXPECT_EQ (f.library.entries.size(), 3u);
    // The export is kept, so a later start can read it without going through DuckDB.
    EXPECT_TRUE (f.program.getChildFile ("Sononym.json").existsAsFile());
}
