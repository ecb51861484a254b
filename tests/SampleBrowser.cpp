/*
 * Drives the sample browser by calling its handlers and setting its controls, then reads the
 * browser's state, the studio and the engine. A browser decides while it is being built what to
 * show and whether the selected node can be replaced, so library, map and selection have to be in
 * place before that. From there data runs from the filter controls to rows, from the selected row
 * to previewNode, and from previewNode through useSample into a node of the map. Two tests without
 * the fixture cover the parsing of root notes and the waveform overview.
 */
#include "interface/SampleBrowser.h"
#include "engine/Sound.h"
#include "interface/look/TextRecorder.h"
#include "map/Studio.h"
#include "support/AudioFiles.h"
#include "support/BrowserTesting.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace korvel;
using korvel::test::TempFolder;

namespace
{
// A studio whose sample library lives in a temporary folder with real WAV files behind its entries.
struct SampleBrowserTest : ::testing::Test
{
    // Members are built in this order and destroyed in reverse, so the folder exists before root
    // is taken from it and outlives the studio that points into it.
    TempFolder temp { "korvel-sample-browser" };
    juce::File root = temp / "samples";
    Studio studio;

    SampleBrowserTest()
    {
        // A fixed seed makes whatever draws from this generator repeat from run to run.
        studio.random.setSeed (7);
        root.createDirectory();
        studio.samples.root = root;
        studio.samples.indexFolder = temp / "program";
        // Set by hand because the entries come from sample(), one at a time, and not from an index
        // on disk.
        studio.samples.loaded = true;
        studio.samples.label = "Fixture";
    }

    // A stereo sine of the length at 48 kHz below the root.
    juce::File wav (const juce::String& path, int frames = 4800)
    {
        const auto file = root.getChildFile (path);
        file.getParentDirectory().createDirectory();
        // The default 4800 frames last 0.1 s at 48 kHz, whatever length the library entry claims.
        // Trim times and engine positions follow from this real length, the list's length column
        // from the entry.
        const auto audio = test::filled (2, frames, [] (int, int i) { return 0.5f * (float) std::sin (0.05 * i); });
        // A non-fatal check: gtest's ASSERT macros return without a value, so they cannot stand in
        // a function that returns a File.
        EXPECT_TRUE (test::writeWav (file, audio, 48000.0, 16)) << path;
        return file;
    }

    // Puts real audio behind an entry and then lists it. Returning void is what allows ASSERT_TRUE
    // here.
    void sample (SampleEntry entry)
    {
        wav (entry.path);
        ASSERT_TRUE (studio.samples.addEntry (entry)) << entry.path;
    }

    // The three descriptors are fractions from 0 to 1, while the browser's filter sliders work in
    // per cent. The key is a MIDI note, so 61 is C#4 and 57 is A3; several categories are joined
    // with a bar.
    static SampleEntry entry (const char* path, const char* categories, int key, int bpm, float bright, float harm,
                              float noise, float length)
    {
        SampleEntry e;
        e.path = path;
        e.categories = categories;
        e.key = key;
        e.bpm = bpm;
        e.brightness = bright;
        e.harmonicity = harm;
        e.noisiness = noise;
        e.length = length;
        return e;
    }

    // Three packs in an order that is not sorted, one favourite.
    void standardLibrary()
    {
        // The order of the sample() calls fixes the library indexes that the tests compare with
        // browser.rows: Glass Bell is 0, Dust Loop 1 and Wide 2. The bell has to stay the single
        // favourite, since many tests expect the browser to open on just that row.
        auto bell = entry ("Zeta/Glass Bell.wav", "Bell|Perc", 61, 0, 0.7f, 0.8f, 0.1f, 1.5f);
        bell.confidence = 0.824f;
        bell.favorite = true;
        sample (bell);
        auto dust = entry ("alpha/Dust Loop.wav", "Texture", -1, 92, 0.2f, 0.3f, 0.6f, 8.0f);
        // Both flags together make the type column read "Loop + Shot".
        dust.loop = dust.severalClasses = true;
        sample (dust);
        auto wide = entry ("Beta/Pads/Wide.wav", "Pad", 57, 0, 0.4f, 0.9f, 0.0f, 6.25f);
        wide.confidence = 0.5f;
        sample (wide);
    }

    // Only appends to the studio's own list. The node is neither selected nor committed until
    // selectAndCommit is called with the returned id.
    int addToMap (int kind)
    {
        Node node = studio.newNode (kind);
        node.p.group = 1;
        const int id = node.p.id;
        studio.map.nodes.push_back (node);
        return id;
    }

    // A sampler in the map playing the library file.
    int samplerOf (const juce::String& path)
    {
        Node node = studio.newNode (kindSampler);
        // The sound is loaded while the node is still a local, so the copy pushed into the map
        // already has it. As in wav(), the returned value rules out an ASSERT.
        EXPECT_TRUE (studio.loadFile (node, root.getChildFile (path), false)) << studio.status;
        node.p.group = 1;
        const int id = node.p.id;
        studio.map.nodes.push_back (node);
        return id;
    }

    // A browser takes its target from selectedId when it is built, so this comes before the
    // constructor. The replace test counts undo steps afterwards and expects none from this
    // commit.
    void selectAndCommit (int id)
    {
        studio.selectedId = id;
        studio.commit ({});
    }

    // Looks the node up anew on each call, so that no reference has to survive a push into the
    // list or a reset of the map. The id must be in the map, as the result is dereferenced at
    // once.
    Node& node (int id) { return *studio.map.findNode (id); }

    juce::String previewName (const SampleBrowser& browser) const
    {
        // The sound is read only when there is a sample; without one the name is empty.
        return browser.hasSample() ? browser.previewNode.sound->displayName : juce::String();
    }

    // A library file shown in the browser, its row selected as a click would.
    void show (SampleBrowser& browser, const juce::String& path)
    {
        // rows translates a list row into an index in the library, so the path has to be looked up
        // through it. A file hidden by the current filter has no row and fails the test; while the
        // favourites default is on, call clearFilters first.
        for (size_t row = 0; row < browser.rows.size(); ++row)
            if (studio.samples.entries[(size_t) browser.rows[row]].path == path)
            {
                browser.list.selectRow ((int) row);
                return;
            }
        ADD_FAILURE() << "no row for " << path;
    }
};

std::vector<juce::String> itemsOf (const juce::ComboBox& box)
{
    // Copied into a vector so that it compares directly with a braced list, order included.
    const auto items = test::itemsOf (box);
    return { items.begin(), items.end() };
}
}

TEST (SampleBrowserParts, RootNoteTextReadsNamesAndHoldsNumbersToTheMidiRange)
{
    struct Case { const char* text; int note; };
    // Octaves start at C-1 = 0, so c#3 is (3 + 1) x 12 + 1 = 49. Case and surrounding spaces do
    // not matter, but a note has one accepted spelling: eb is read, d# is not and gives 0 like
    // other unreadable text. Digits count up to the first other character, and numbers too long
    // for an integer must end at 0 or 127 instead of wrapping round.
    const Case cases[] = {
        { "c#3", 49 }, { "C4", 60 },  { "eb-1", 3 }, { "C-1", 0 },   { "G9", 127 },   { "  a2 ", 45 },
        { "200", 127 }, { "127", 127 }, { "64", 64 },  { "-5", 0 },   { "+12", 12 },   { "12abc", 12 },
        { "abc", 0 },  { "", 0 },     { "d#3", 0 },  { "99999999999999999999", 127 }, { "-99999999999", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseRootNote (c.text), c.note) << c.text;
}

TEST (SampleBrowserParts, OverviewTakesTheLoudestFrameOfEachSlice)
{
    // 64 frames: slice i is the one frame at floor(64 i / 950).
    auto shortAudio = test::filled (2, 64, [] (int c, int i) { return c == 0 ? (float) i / 100.0f : -(float) i / 64.0f; });
    SampleOverview overview;
    // Channel 1 has the larger magnitude but is negative, so this passes only if both channels are
    // read and the sign is dropped. Slice 14 reads frame 0 (896 / 950), slice 15 frame 1 (960 /
    // 950) and slice 949 frame 63.
    sampleOverview (shortAudio, overview);
    for (int i : { 0, 1, 14, 15, 500, 949 })
        EXPECT_FLOAT_EQ (overview[(size_t) i], (float) (64 * i / 950) / 64.0f) << i;

    // Three million frames, past where frames x slice outgrows 32 bits (slice 716 on).
    juce::AudioBuffer<float> longAudio (2, 3000000);
    // JUCE leaves a newly allocated buffer uninitialised, so it is silenced before single frames
    // are set.
    longAudio.clear();
    // 716 x 3000000 = 2148000000 is the first product above 2147483647, so this slice needs 64-bit
    // arithmetic. Slice 760 starts exactly at 760 x 3000000 / 950 = 2400000, which is why slice
    // 759 has to stay silent.
    longAudio.setSample (1, 2400000, -0.7f); // slice 760
    longAudio.setSample (0, 2999999, 0.9f);  // the last frame: slice 949
    longAudio.setSample (0, 3157, 0.25f);    // slice 0 ends at 3157 (3157.89)
    sampleOverview (longAudio, overview);
    EXPECT_FLOAT_EQ (overview[760], 0.7f);
    EXPECT_FLOAT_EQ (overview[949], 0.9f);
    EXPECT_FLOAT_EQ (overview[0], 0.0f);
    EXPECT_FLOAT_EQ (overview[1], 0.25f);
    EXPECT_FLOAT_EQ (overview[759] + overview[761] + overview[948], 0.0f);

    // A buffer marked clear and an empty one read as silence.
    shortAudio.clear();
    // Filled with ones first, so the zeros checked below can only have been written by the call.
    overview.fill (1.0f);
    sampleOverview (shortAudio, overview);
    EXPECT_EQ (*std::max_element (overview.begin(), overview.end()), 0.0f);
    overview.fill (1.0f);
    // With no frames there is nothing to read for a slice, yet the whole overview must still be
    // overwritten.
    sampleOverview (juce::AudioBuffer<float> (2, 0), overview);
    EXPECT_EQ (*std::max_element (overview.begin(), overview.end()), 0.0f);
}

TEST_F (SampleBrowserTest, OpensOnARandomRowAndSortsACopyOfThePacks)
{
    standardLibrary();
    SampleBrowser browser (studio);
    // The box sorts without regard to case, which puts alpha before Beta. The library's own lists,
    // checked below, stay in the order in which entries were added.
    EXPECT_EQ (itemsOf (browser.packBox), (std::vector<juce::String> { "All packs", "alpha", "Beta", "Zeta" }));
    EXPECT_EQ (itemsOf (browser.categoryBox),
               (std::vector<juce::String> { "All categories", "Bell", "Pad", "Perc", "Texture" }));
    EXPECT_EQ (studio.samples.packs, juce::StringArray ({ "Zeta", "alpha", "Beta" })) << "the library keeps its order";
    EXPECT_EQ (studio.samples.categories, juce::StringArray ({ "Bell", "Perc", "Texture", "Pad" }));
    EXPECT_EQ (itemsOf (browser.typeBox), (std::vector<juce::String> { "All types", "One-Shot", "Loop" }));
    // "All keys" comes first and the twelve notes follow, so item 4 is the fourth note, after C,
    // C# and D.
    EXPECT_EQ (browser.keyBox.getNumItems(), 13);
    EXPECT_EQ (browser.keyBox.getItemText (4), "Eb");

    // The library has a favourite: the browser opens on favourites, which is one row, loaded.
    EXPECT_TRUE (browser.favorites.getToggleState());
    ASSERT_EQ (browser.rows, std::vector<int> { 0 });
    EXPECT_EQ (browser.list.getSelectedRow(), 0);
    EXPECT_EQ (previewName (browser), "Glass Bell");
    // A confidence of 0.824 is shown as a whole per cent, and the bar between the categories
    // becomes a slash.
    EXPECT_EQ (browser.info, "Zeta   /   Bell / Perc   /   Pitch 82% confidence");
    EXPECT_EQ (browser.status, "Drag waveform edges to trim. Auto swap uses these filters during full autonomy.");
    // 0 means no target, as nothing is selected. Adding needs only a sample, while replacing needs
    // a target as well.
    EXPECT_EQ (browser.replaceTarget, 0);
    EXPECT_TRUE (browser.addSampler.isEnabled());
    EXPECT_FALSE (browser.replaceButton.isEnabled());

    // Clearing shows all three; a file outside the library says where it lies and at what rate.
    browser.clearFilters();
    // Rows follow the order of the library, not the sorted order of the pack box.
    EXPECT_EQ (browser.rows, (std::vector<int> { 0, 1, 2 }));
    EXPECT_FALSE (browser.favorites.getToggleState());
    const auto loose = temp / "elsewhere/Loose.wav";
    loose.getParentDirectory().createDirectory();
    ASSERT_TRUE (test::writeWav (loose, test::filled (1, 100, [] (int, int) { return 0.1f; }), 44100.0, 16));
    browser.loadFile (loose);
    // With no entry to describe it, the name of the parent folder stands where the pack would, and
    // the sample rate of the file replaces categories and pitch.
    EXPECT_EQ (browser.info, "elsewhere   /   44.1 kHz");
    EXPECT_EQ (previewName (browser), "Loose");
}

TEST_F (SampleBrowserTest, AnEmptyLibrarySaysWhatToDo)
{
    // Built on a library without entries: there is no row to open on, and without a favourite the
    // favourites filter starts switched off.
    SampleBrowser browser (studio);
    EXPECT_TRUE (browser.rows.empty());
    EXPECT_FALSE (browser.favorites.getToggleState());
    EXPECT_FALSE (browser.randomMatch.isEnabled());
    EXPECT_FALSE (browser.hasSample());
    EXPECT_FALSE (browser.previewButton.isEnabled() || browser.addSampler.isEnabled() || browser.replaceButton.isEnabled());
    EXPECT_EQ (browser.status, "Drop an audio file here or refresh the Sononym index.");

    // Refreshing without a database keeps what there is and shows the library's reason.
    browser.refreshSononym();
    // The temporary root holds no database, so the refresh fails.
    EXPECT_EQ (browser.status, "No sononym.db in " + root.getFullPathName());
    EXPECT_EQ (browser.status, studio.samples.status);
}

TEST_F (SampleBrowserTest, CurrentFilterReadsTheControls)
{
    standardLibrary();
    SampleBrowser browser (studio);
    test::choose (browser.packBox, "Beta");
    test::choose (browser.categoryBox, "Pad");
    test::choose (browser.typeBox, "Loop");
    test::choose (browser.keyBox, "A");
    // Switched off silently, so this line alone does not refilter; the changes after it do.
    // currentFilter reads the button itself and sees the new state either way.
    browser.favorites.setToggleState (false, juce::dontSendNotification);
    browser.brightness.setValue (55.0, juce::sendNotificationSync);
    browser.harmonicity.setValue (20.0, juce::sendNotificationSync);
    browser.noisiness.setValue (70.0, juce::sendNotificationSync);
    test::typeInto (browser.search, "  wide ");

    const SampleFilter f = browser.currentFilter();
    EXPECT_TRUE (f.active);
    EXPECT_FALSE (f.favorites);
    EXPECT_EQ (f.pack, "Beta");
    EXPECT_EQ (f.category, "Pad");
    // The "All" item stands first in each box and gives -1, so positions are shifted by one: Loop,
    // third in its box, is 1, and A, eleventh in its box, is 9, its distance from C.
    EXPECT_EQ (f.type, 1);
    EXPECT_EQ (f.key, 9);
    EXPECT_EQ (f.bright, 55.0f);
    EXPECT_EQ (f.harm, 20.0f);
    EXPECT_EQ (f.noise, 70.0f);
    EXPECT_EQ (f.text, "wide");
    // Wide passes all the other conditions: brightness 40 % is under 55, harmonicity 90 % over 20,
    // noise 0 % under 70, and note 57 is an A because 57 mod 12 = 9. Only the type keeps it out,
    // so choosing One-Shot below brings it back.
    EXPECT_TRUE (browser.rows.empty()) << "Wide is a one-shot";
    EXPECT_FALSE (browser.randomMatch.isEnabled());

    test::choose (browser.typeBox, "One-Shot");
    EXPECT_EQ (browser.rows, std::vector<int> { 2 });
    EXPECT_TRUE (browser.randomMatch.isEnabled());
    test::choose (browser.typeBox, "All types");
    test::choose (browser.keyBox, "All keys");
    EXPECT_EQ (browser.currentFilter().type, -1);
    EXPECT_EQ (browser.currentFilter().key, -1);
    test::choose (browser.packBox, "All packs");
    EXPECT_EQ (browser.currentFilter().pack, "");
}

TEST_F (SampleBrowserTest, ButtonsFollowPlayModeTempoAndSync)
{
    standardLibrary();
    // mode is the item id in the play mode box, which is one more than the playback value stored
    // in a node. The last three flags are the expected states of tempo sync, key tracking and the
    // replace button.
    struct Case { int mode; int bpm; bool sync; bool target; bool syncEnabled, trackingEnabled, replace; };
    const Case cases[] = {
        { 1, 0, false, false, false, true, false },   // no tempo: nothing to sync to
        { 1, 120, false, true, true, true, true },
        { 3, 120, true, true, false, true, true },    // a one-shot never syncs
        { 4, 120, false, false, true, true, false },
        { 4, 120, true, false, true, false, false },  // a synced loop follows the tempo, not the key
        { 2, 120, true, true, true, true, true },
        { 4, 0, true, true, false, true, true },      // sync on but unavailable
    };
    for (const auto& c : cases)
    {
        // Clears what the case before left behind, or its pad would still be a target.
        studio.map = {};
        studio.selectedId = 0;
        if (c.target)
            selectAndCommit (addToMap (kindSynthPad));
        SampleBrowser browser (studio);
        browser.playMode.setSelectedId (c.mode, juce::sendNotificationSync);
        browser.tempoSync.setToggleState (c.sync, juce::dontSendNotification);
        browser.sourceBpm.setValue (c.bpm, juce::sendNotificationSync);
        // JUCE controls report only a changed value, and the sync button was set silently, so the
        // states are worked out once more with all three inputs in place.
        browser.updateButtons();
        const auto what = juce::String (c.mode) + " / " + juce::String (c.bpm) + " / " + (c.sync ? "sync" : "-");
        EXPECT_EQ (browser.tempoSync.isEnabled(), c.syncEnabled) << what;
        EXPECT_EQ (browser.keyTracking.isEnabled(), c.trackingEnabled) << what;
        EXPECT_EQ (browser.replaceButton.isEnabled(), c.replace) << what;
        // These two need only a loaded sample, and the browser has opened on one in each case.
        EXPECT_TRUE (browser.addSampler.isEnabled() && browser.previewButton.isEnabled()) << what;
    }

    // Without a sample nothing that needs one is enabled, a target or not.
    selectAndCommit (addToMap (kindSynthPad));
    SampleBrowser browser (studio);
    // The browser has already loaded a row by now, so this also shows that a failed load drops the
    // earlier sample instead of leaving it behind a new error.
    browser.loadFile (temp / "missing.wav");
    EXPECT_FALSE (browser.hasSample());
    EXPECT_FALSE (browser.replaceButton.isEnabled() || browser.addSampler.isEnabled() || browser.previewButton.isEnabled());
    EXPECT_EQ (browser.status, studio.status);
    EXPECT_FALSE (browser.status.isEmpty());
}

TEST_F (SampleBrowserTest, OpensOnTheSelectedNode)
{
    standardLibrary();
    struct Case { const char* what; int kind; bool locked; bool target; };
    const Case cases[] = {
        { "Synth Pad", kindSynthPad, false, true },
        { "locked Synth Pad", kindSynthPad, true, false },
        { "Filtered Noise", kindFilteredNoise, false, false },
        { "VST3 instrument", kindVst3Instrument, false, false },
        { "effect", kindReverb, false, false },
        { "generator", kindChordProgression, false, false },
    };
    for (const auto& c : cases)
    {
        studio.map = {};
        const int id = addToMap (c.kind);
        // Locked before the browser exists, because the target is chosen while it is being built.
        node (id).p.locked = c.locked;
        selectAndCommit (id);
        SampleBrowser browser (studio);
        EXPECT_EQ (browser.replaceTarget, c.target ? id : 0) << c.what;
        // None of these nodes has a sample to show, so the browser picks a row itself, target or
        // not.
        EXPECT_TRUE (browser.hasSample()) << c.what << ": a random row is loaded";
    }

    // A locked sampler is shown, with its settings, but is no target.
    studio.map = {};
    const int locked = samplerOf ("Beta/Pads/Wide.wav");
    node (locked).p.locked = true;
    node (locked).p.playback = 3;
    node (locked).p.rootNote = 49;
    node (locked).p.reverse = true;
    selectAndCommit (locked);
    SampleBrowser browser (studio);
    EXPECT_EQ (browser.replaceTarget, 0);
    EXPECT_FALSE (browser.replaceButton.isEnabled());
    // The very same Sound object, not a second load of the file.
    EXPECT_EQ (browser.previewNode.sound, node (locked).sound);
    // Stored playback 3 is item id 4 in the box.
    EXPECT_EQ (browser.playMode.getSelectedId(), 4);
    EXPECT_EQ (browser.rootNote.getValue(), 49.0);
    EXPECT_EQ (browser.rootNote.getTextFromValue (49.0), "C#3");
    EXPECT_TRUE (browser.reverse.getToggleState());
    EXPECT_EQ (browser.rows, std::vector<int> { 0 }) << "favourites, and Wide is none";
    // Wide is shown but has no row under the favourites filter, so no row may be marked as if it
    // were the one playing.
    EXPECT_EQ (browser.list.getSelectedRow(), -1);
}

TEST_F (SampleBrowserTest, OpensOnASamplersFilter)
{
    standardLibrary();
    // "Gone" is a pack the library does not have. The box then falls back to "All packs", and the
    // remaining conditions still leave Wide as the only match.
    for (const char* pack : { "Beta", "Gone" })
    {
        studio.map = {};
        const int id = samplerOf ("Beta/Pads/Wide.wav");
        SampleFilter& f = node (id).filter;
        // An active filter on the node takes the place of the favourites default, although the
        // library has a favourite.
        f.active = true;
        f.pack = pack;
        f.category = "Pad";
        f.type = 0;
        f.key = 9;
        f.bright = 80.0f;
        f.harm = 10.0f;
        f.noise = 50.0f;
        f.text = "wi";
        selectAndCommit (id);

        SampleBrowser browser (studio);
        EXPECT_EQ (browser.replaceTarget, id);
        EXPECT_EQ (browser.packBox.getText(), juce::String (pack) == "Gone" ? "All packs" : "Beta") << pack;
        EXPECT_EQ (browser.categoryBox.getText(), "Pad");
        EXPECT_EQ (browser.typeBox.getText(), "One-Shot");
        EXPECT_EQ (browser.keyBox.getText(), "A");
        EXPECT_FALSE (browser.favorites.getToggleState());
        EXPECT_EQ (browser.brightness.getValue(), 80.0);
        EXPECT_EQ (browser.search.getText(), "wi");
        // The node's own sample is among the rows: its row is selected, and it is not loaded again.
        ASSERT_EQ (browser.rows, std::vector<int> { 2 }) << pack;
        // Row 0 of the list, which stands for entry 2 of the library.
        EXPECT_EQ (browser.list.getSelectedRow(), 0);
        EXPECT_EQ (browser.previewNode.sound, node (id).sound);
        EXPECT_EQ (browser.info, "Beta   /   Pad   /   Pitch 50% confidence");
    }
}

TEST_F (SampleBrowserTest, RandomMatchNeverRepeatsTheSelectedRowButReloadsASingleOne)
{
    standardLibrary();
    SampleBrowser browser (studio);
    // Leaves three rows to choose from, so a different one can be found on each turn.
    browser.clearFilters();
    browser.list.selectRow (1);
    for (int i = 0; i < 12; ++i)
    {
        const int before = browser.list.getSelectedRow();
        browser.randomRow();
        EXPECT_NE (browser.list.getSelectedRow(), before);
        // The expected name is the file name without folder and extension, found through rows for
        // whichever row was drawn. This proves that the draw loads the sample as well as moving
        // the selection.
        EXPECT_EQ (previewName (browser),
                   studio.samples.entries[(size_t) browser.rows[(size_t) browser.list.getSelectedRow()]].path
                       .fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false));
    }

    // One row: it is loaded again (a fresh preview node each time).
    test::typeInto (browser.search, "dust");
    ASSERT_EQ (browser.rows.size(), 1u);
    // Called once before the id is noted, so that Dust Loop is both selected and loaded when the
    // second call draws the same row.
    browser.randomRow();
    const int first = browser.previewNode.p.id;
    ASSERT_EQ (previewName (browser), "Dust Loop");
    browser.randomRow();
    // The id of the preview node grows with each load, so a larger one proves a reload that the
    // unchanged name could not show.
    EXPECT_GT (browser.previewNode.p.id, first);
    EXPECT_EQ (previewName (browser), "Dust Loop");
}

TEST_F (SampleBrowserTest, TrimHandlesClampAndStayApart)
{
    standardLibrary();
    SampleBrowser browser (studio);
    ASSERT_TRUE (browser.hasSample());
    // start and end are fractions of the whole sample, from 0 to 1. The waveform begins at x = 21
    // and is 950 wide, so x = 21 + 950 x fraction.
    auto& p = browser.previewNode.p;
    auto press = [&] (float x, float y = 480.0f) { browser.mouseDown (test::pointerAt (browser, { x, y }, { x, y })); };
    // A drag also carries the point where the press began, because the browser looks at that point
    // to decide whether the drag belongs to the waveform.
    auto drag = [&] (float x, float fromX, float y = 480.0f)
    { browser.mouseDrag (test::pointerAt (browser, { x, y }, { fromX, y })); };

    press (21.0f + 950.0f * 0.3f); // left of the middle: the start handle
    EXPECT_TRUE (browser.draggingStart);
    EXPECT_FLOAT_EQ (p.start, 0.3f);
    drag (2000.0f, 306.0f);        // past the end handle
    // The moving handle stops 0.001 short of the other one, so the trim can neither become empty
    // nor turn round. The end handle obeys the same rule below, stopping at 0 + 0.001.
    EXPECT_FLOAT_EQ (p.start, 1.0f - 0.001f);
    EXPECT_FLOAT_EQ (p.end, 1.0f);

    browser.fullRange();
    press (800.0f); // right of the middle: the end handle
    EXPECT_FALSE (browser.draggingStart);
    // (800 - 21) / 950 = 779 / 950, about 0.82.
    EXPECT_FLOAT_EQ (p.end, 779.0f / 950.0f);
    drag (-50.0f, 800.0f); // past the start handle
    EXPECT_FLOAT_EQ (p.end, 0.001f);
    EXPECT_EQ (p.start, 0.0f);

    browser.fullRange();
    EXPECT_EQ (p.start, 0.0f);
    EXPECT_EQ (p.end, 1.0f);

    // Presses outside the waveform, and drags that began outside it, leave the handles alone.
    press (400.0f, 300.0f);
    drag (400.0f, 400.0f, 300.0f);
    // Begins and ends at y = 436, just above the strip, unlike the drags at y = 480 that do move a
    // handle.
    drag (500.0f, 400.0f, 436.0f);
    // The strip ends at 21 + 950 = 971, so this press is one pixel past it.
    press (972.0f);
    EXPECT_EQ (p.start, 0.0f);
    EXPECT_EQ (p.end, 1.0f);
}

TEST_F (SampleBrowserTest, PreviewGoesThroughTheEngineWithTheTrim)
{
    standardLibrary();
    // Held by pointer so that the test can destroy it at the end and look at the engine
    // afterwards.
    auto browser = std::make_unique<SampleBrowser> (studio);
    ASSERT_TRUE (browser->hasSample());
    browser->previewNode.p.start = 0.25f;
    browser->previewNode.p.end = 0.5f;
    browser->togglePreview();
    Engine& engine = studio.engine;
    ASSERT_EQ (engine.audition, browser->previewNode.sound->sample);
    // The engine counts in frames: the trim from 0.25 to 0.5 of 4800 frames runs from 1200 to
    // 2400.
    EXPECT_EQ (engine.auditionStart, 4800 * 0.25);
    EXPECT_EQ (engine.auditionEnd, 4800 * 0.5);

    juce::AudioBuffer<float> out (2, 256);
    out.clear();
    // Called directly in place of a running audio device, so that the audition moves on by one
    // block.
    engine.mixAudition (out.getArrayOfWritePointers(), 2, 256);
    // Progress is a fraction of the whole sample and not of the trim, so it begins at 0.25.
    EXPECT_GE (engine.auditionProgress.load(), 0.25f);
    // The button's text is brought up to date by the timer, so the callback is run by hand before
    // the text is read.
    browser->timerCallback();
    EXPECT_EQ (browser->previewButton.getButtonText(), "Stop preview");

    browser->togglePreview();
    EXPECT_EQ (engine.audition, nullptr);
    browser->timerCallback();
    EXPECT_EQ (browser->previewButton.getButtonText(), "Preview");

    // Showing another sample stops a running preview, and so does closing the browser.
    browser->togglePreview();
    engine.mixAudition (out.getArrayOfWritePointers(), 2, 256);
    browser->clearFilters();
    // With all three rows visible, row 2 is Wide, a different sample from the one playing.
    browser->list.selectRow (2);
    EXPECT_EQ (engine.audition, nullptr);
    browser->togglePreview();
    ASSERT_NE (engine.audition, nullptr);
    // The engine belongs to the studio and lives on, so the browser has to stop its own audition
    // on the way out.
    browser.reset();
    EXPECT_EQ (engine.audition, nullptr);
}

TEST_F (SampleBrowserTest, AddSamplerStoresTheSettingsInANewNode)
{
    standardLibrary();
    const int bell = addToMap (kindSoftBell);
    studio.map.findNode (bell)->p.locked = true; // no target, but the anchor of the new node
    selectAndCommit (bell);
    SampleBrowser browser (studio);
    browser.clearFilters();
    // Needs the cleared filter above, since Dust Loop is no favourite.
    show (browser, "alpha/Dust Loop.wav");
    browser.playMode.setSelectedId (4, juce::sendNotificationSync);
    browser.sourceBpm.setValue (92.0, juce::sendNotificationSync);
    browser.tempoSync.setToggleState (true, juce::sendNotificationSync);
    // Switched on although the button is about to be disabled: the choice stays visible in the
    // button but must not reach the stored node.
    browser.keyTracking.setToggleState (true, juce::dontSendNotification);
    browser.updateButtons();
    ASSERT_FALSE (browser.keyTracking.isEnabled());
    browser.rootNote.setValue (45.0);
    browser.autoSwap.setToggleState (true, juce::dontSendNotification);
    // Set after the row is loaded, because a load brings a fresh preview node. The search typed
    // below narrows the rows without loading again, so the trim is still there when the sample is
    // used.
    browser.previewNode.p.start = 0.1f;
    browser.previewNode.p.mute = true;
    test::typeInto (browser.search, "dust");

    const auto nodes = studio.map.nodes.size();
    const int previewId = browser.previewNode.p.id;
    browser.useSample (false);
    ASSERT_GT (studio.map.nodes.size(), nodes) << studio.status;
    // Adding also selects the new node, which is how the test finds it.
    const Node& added = *studio.selectedNode();
    EXPECT_EQ (added.p.kind, kindSampler);
    EXPECT_NE (added.p.id, previewId);
    // The new node joins the cluster of the selected one, even though that one is locked.
    EXPECT_EQ (added.p.group, node (bell).p.group);
    // Item id 4 in the box is stored as playback 3.
    EXPECT_EQ (added.p.playback, 3);
    EXPECT_EQ (added.p.sourceBpm, 92);
    EXPECT_EQ (added.p.rootNote, 45);
    EXPECT_TRUE (added.p.sync);
    EXPECT_FALSE (added.p.tracking) << "a synced loop stores key tracking off";
    EXPECT_TRUE (added.p.autoPick);
    EXPECT_FLOAT_EQ (added.p.start, 0.1f);
    // The preview node was muted above; the mute is not carried over, or the new sampler would
    // start silent.
    EXPECT_FALSE (added.p.mute);
    EXPECT_TRUE (added.filter.active);
    EXPECT_EQ (added.filter.text, "dust");
    // A fresh Sound that shares the decoded sample.
    EXPECT_NE (added.sound, browser.previewNode.sound);
    // The audio is decoded once and shared, while each node has its own Sound around it.
    EXPECT_EQ (added.sound->sample, browser.previewNode.sound->sample);
    EXPECT_EQ (added.sound->displayName, "Dust Loop");
    EXPECT_EQ (added.sound->filePath, browser.previewNode.sound->filePath);
    // The node just added becomes the target, so a later replace changes it instead of the locked
    // bell.
    EXPECT_EQ (browser.replaceTarget, added.p.id);
    EXPECT_TRUE (browser.replaceButton.isEnabled());
    EXPECT_EQ (browser.status, studio.status);

    // At capacity nothing is added and the studio's reason shows.
    while ((int) studio.map.nodes.size() < maxNodes - 1)
    {
        Node filler;
        // Taking ids from the studio's counter keeps them unique among the nodes already there.
        filler.p.id = ++studio.nextId;
        filler.p.kind = kindChordProgression;
        studio.map.nodes.push_back (filler);
    }
    const auto full = studio.map.nodes.size();
    browser.useSample (false);
    // The list holds maxNodes - 1 nodes at this point, and the add is already refused.
    EXPECT_EQ (studio.map.nodes.size(), full);
    EXPECT_EQ (browser.status, "Graph capacity reached");
}

TEST_F (SampleBrowserTest, ReplaceConvertsOnlyUnlockedBuiltInInstrumentsAndSamplers)
{
    standardLibrary();
    struct Case { const char* what; int kind; bool locked; bool converts; };
    const Case cases[] = {
        { "Synth Pad", kindSynthPad, false, true },
        { "sampler", kindSampler, false, true },
        { "locked after opening", kindSynthPad, true, false },
        { "Filtered Noise", kindFilteredNoise, false, false },
        { "VST3 instrument", kindVst3Instrument, false, false },
        { "effect", kindTapeDrive, false, false },
    };
    for (const auto& c : cases)
    {
        studio.map = {};
        // Emptied for each case so that the count below covers this one replace.
        studio.undoStack.clear();
        const int id = addToMap (kindSynthPad);
        selectAndCommit (id);
        SampleBrowser browser (studio);
        // Each case starts from a valid target, so what is tested is the second check, made when
        // the sample is used and not when the browser opens.
        ASSERT_EQ (browser.replaceTarget, id);
        node (id).p.kind = c.kind; // what the node became while the browser was open
        node (id).p.locked = c.locked;
        const auto soundBefore = node (id).sound;
        browser.useSample (true);
        // The kind alone would not do: in the sampler case it is right from the start, so the
        // sound has to have changed too.
        EXPECT_EQ (node (id).p.kind == kindSampler && node (id).sound != soundBefore, c.converts) << c.what;
        // A conversion is a single undo step, and a refusal leaves no step at all.
        EXPECT_EQ (studio.undoStack.size(), c.converts ? 1u : 0u) << c.what;
        if (c.converts)
        {
            EXPECT_EQ (node (id).sound->sample, browser.previewNode.sound->sample);
            EXPECT_EQ (studio.status, "Sampler / " + previewName (browser)) << c.what;
            EXPECT_EQ (studio.selectedId, id);
            // The engine keeps a map of its own, which sees the new sound only after a commit.
            EXPECT_EQ (studio.engine.map.findNode (id)->sound, node (id).sound) << "committed";
        }
        else
            EXPECT_EQ (browser.status, "Choose an unlocked built-in instrument or sampler") << c.what;
    }

    // A target that is gone.
    studio.map = {};
    const int id = addToMap (kindSynthPad);
    selectAndCommit (id);
    SampleBrowser browser (studio);
    // The browser still holds the id of the removed node. The lookup then finds nothing, and the
    // reply is the same as for a node of the wrong kind.
    studio.removeNode (id);
    browser.useSample (true);
    EXPECT_EQ (browser.status, "Choose an unlocked built-in instrument or sampler");
}

TEST_F (SampleBrowserTest, ReplacingASamplersOwnSampleUnderTheFavouritesDefaultStoresNoFilter)
{
    standardLibrary();
    // Only the first case meets all the conditions for storing an inactive filter: favourites
    // default, auto swap on, no search, replace and the node's own sound. Each other case breaks
    // exactly one of them and has to store the filter.
    struct Case { const char* what; bool autoSwap; const char* search; bool replace; bool ownSound; bool active; };
    const Case cases[] = {
        { "the favourites default", true, "", true, true, false },
        { "without auto swap", false, "", true, true, true },
        { "with a search", true, "bell", true, true, true },
        { "added instead", true, "", false, true, true },
        { "another sample", true, "", true, false, true },
    };
    for (const auto& c : cases)
    {
        studio.map = {};
        const int id = samplerOf ("Zeta/Glass Bell.wav");
        node (id).p.autoPick = c.autoSwap;
        selectAndCommit (id);
        SampleBrowser browser (studio);
        ASSERT_TRUE (browser.favorites.getToggleState()) << c.what;
        // The row leads to the same file, but loading it makes a new Sound. That is enough to
        // count as another sample, so the comparison is by object and not by path.
        if (! c.ownSound)
            browser.randomRow(); // the only favourite again, from its file
        browser.autoSwap.setToggleState (c.autoSwap, juce::dontSendNotification);
        test::typeInto (browser.search, c.search);
        browser.useSample (c.replace);
        // Adding leaves the original sampler alone and selects the new node, so the filter is
        // looked for there.
        const Node& stored = c.replace ? node (id) : *studio.selectedNode();
        EXPECT_EQ (stored.filter.active, c.active) << c.what;
        // Where the filter is stored, the favourites switch goes with it; otherwise the node keeps
        // its unset default.
        EXPECT_EQ (stored.filter.favorites, c.active) << c.what;
    }
}

TEST_F (SampleBrowserTest, DropsLoadTheFirstAudioFileOnly)
{
    struct Case { juce::StringArray files; bool interested; };
    const Case cases[] = {
        { { "/x/a.wav" }, true },   { { "/x/A.FLAC" }, true }, { { "/x/a.aif" }, true },  { { "/x/a.aiff" }, true },
        { { "/x/a.ogg" }, true },   { { "/x/a.mp3", "/x/b.txt" }, true }, { { "/x/a.txt" }, false },
        { { "/x/a.txt", "/x/b.wav" }, false }, { { "/x/a.korvel" }, false }, { { "/x/wav" }, false }, { {}, false },
    };
    SampleBrowser browser (studio);
    // The first file alone decides: audio followed by text is accepted, text followed by audio is
    // not. The extension counts in either case and needs its dot, so a file named just "wav" is
    // refused, and so is an empty list.
    for (const auto& c : cases)
        EXPECT_EQ (browser.isInterestedInFileDrag (c.files), c.interested) << c.files.joinIntoString (",");

    const juce::StringArray three { wav ("drop/One.wav").getFullPathName(), wav ("drop/Two.wav").getFullPathName(),
                                    wav ("drop/Three.wav").getFullPathName() };
    // The library is empty and nothing is loaded beforehand, so the name can only come from this
    // drop.
    browser.filesDropped (three, 10, 10);
    EXPECT_EQ (previewName (browser), "One");

    const auto text = temp / "notes.txt";
    text.replaceWithText ("not audio");
    // Called without asking isInterestedInFileDrag first, so filesDropped has to check for itself.
    // Unlike loadFile with a missing file, a refused drop keeps the sample that is showing.
    browser.filesDropped ({ text.getFullPathName() }, 10, 10);
    EXPECT_EQ (previewName (browser), "One") << "refused, nothing changes";
}

TEST_F (SampleBrowserTest, PaintShowsTheListTheSampleAndItsTrim)
{
    standardLibrary();
    const int pad = addToMap (kindSynthPad);
    // A cluster other than the helper's 1, so the target line has to read it from the node.
    node (pad).p.group = 3;
    selectAndCommit (pad);
    SampleBrowser browser (studio);
    browser.clearFilters();
    show (browser, "Zeta/Glass Bell.wav");
    // The file lasts 0.1 s, so 0.2 and 0.6 give the 0.020 s and 0.060 s expected below. The
    // entry's 1.5 s plays no part in the trim times.
    browser.previewNode.p.start = 0.2f;
    browser.previewNode.p.end = 0.6f;

    // Made before the painting, as it has to be there while the texts are drawn.
    TextRecorder recorder;
    const auto image = test::paintedImage (browser);
    test::keepPicture (image, "sample-browser");
    for (const char* text : { "Sample Library", "Fixture    /    3 matches    /    1 favorites", "Max brightness",
                              "Min harmonicity", "Max noisiness", "FILE", "CATEGORY", "NOISE", "PLAYBACK",
                              "ROOT NOTE", "SOURCE BPM", "Glass Bell", "Zeta   /   Bell / Perc   /   Pitch 82% confidence",
                              "0.020 s   -   0.060 s", "Glass Bell.wav", "Bell / Perc", "One-Shot", "Loop + Shot",
                              "C#4", "A3", "92", "8.00 s", "6.25 s",
                              "Drag waveform edges to trim. Auto swap uses these filters during full autonomy." })
        EXPECT_TRUE (recorder.contains (text)) << text;
    EXPECT_EQ (recorder.startingWith ("Target   /   ")->text, "Target   /   " + clusterName (3) + "   /   Synth Pad");
    EXPECT_FALSE (recorder.contains ("No matches. Clear filters or drop a file here."));

    // Slices inside the trim are mint, outside it the outline colour; the middle of the strip
    // always has a line at least 0.55 high.
    const auto inside = image.getPixelAt (21 + 400, 484);
    const auto outside = image.getPixelAt (21 + 800, 484);
    // The trim runs from 0.2 to 0.6. Offset 400 of 950 is 0.42 and lies inside it, offset 800 is
    // 0.84 and lies outside, and the start handle stands at 0.2 x 950 = 190, where the cap is
    // sampled.
    EXPECT_GT (inside.getBlue(), 180) << inside.toDisplayString (false);
    EXPECT_LT (outside.getBlue(), 110) << outside.toDisplayString (false);
    // The handles' caps are ink.
    EXPECT_GT (image.getPixelAt (21 + 190, 440).getRed(), 200);

    // No rows, no sample: the hint over the list and the default target line.
    studio.map = {};
    // Without a selection the new browser has no target to name.
    studio.selectedId = 0;
    SampleBrowser empty (studio);
    test::typeInto (empty.search, "nothing like this");
    // The failed load removes any sample shown, so that the painting runs without one.
    empty.loadFile (temp / "missing.wav");
    TextRecorder second;
    test::paintedImage (empty);
    EXPECT_TRUE (second.contains ("No matches. Clear filters or drop a file here."));
    EXPECT_TRUE (second.contains ("Add a new instrument to the selected cluster"));
    // The matches follow the filter, but the favourites are counted over the whole library.
    EXPECT_EQ (second.startingWith ("Fixture")->text, "Fixture    /    0 matches    /    1 favorites");
    for (const auto& t : second.texts)
        EXPECT_FALSE (t.text.contains (" s   -   ")) << "no trim times without a sample";
}
