#include "interface/OmniBrowser.h"
#include "interface/look/TextRecorder.h"
#include "support/BrowserTesting.h"
#include "support/OmniStudio.h"
#include <gtest/gtest.h>

#if __has_include("support/StandinPlugin.h")
#include "support/StandinPlugin.h"
#define KORVEL_HAS_STANDIN 1
#endif

using namespace korvel;
using korvel::test::choose;
using korvel::test::itemsOf;

namespace
{
// Two banks through the in-process Omnisphere; the browser is opened by each test.
struct OmniBrowserTest : ::testing::Test, test::OmniStudio
{
    // The names are chosen to collide: "Cloud" is in both banks, "Pads" and "pads" differ only by
    // case, and "Loose" lies outside any folder and so has an empty category.
    OmniBrowserTest()
    {
        studio.probe.unavailable = true; // measuring is the probe's own test
        write ("Ambient Dreams", { patch ("Pads", "Warm Pad", "Pads Warm"), patch ("Pads", "Cloud", "Pads Warm"),
                                   patch ("Pads", "Slow Pulse"), patch ("pads", "Lower Case"),
                                   patch ("Bass Sounds", "Deep One"), patch ({}, "Loose") });
        write ("Retro Vibes", { patch ("Pads", "Neon", "Pads Bright"), patch ("Pads", "Cloud", "Pads Warm"),
                                patch ("Percussive Tonal", "Tick") });
        // Both banks have to be on disk by now, since a library reads its folder once and keeps
        // what it found.
        studio.omni.scan();
    }

    // An instrument of the kind in cluster 1, selected.
    int select (int kind)
    {
        const int id = addNode (kind, 1);
        studio.selectedId = id;
        studio.commit ({});
        return id;
    }

    // Prefixes each name with the first letter of its library, so that the two "Cloud" patches can
    // be told apart as "A:Cloud" and "R:Cloud".
    static juce::StringArray rowNames (const OmniBrowser& browser)
    {
        juce::StringArray names;
        for (const auto* p : browser.rows)
            names.add (p->library.substring (0, 1) + ":" + p->name);
        return names;
    }

    static juce::String selectedName (const OmniBrowser& browser)
    {
        // The list reports -1 when no row is selected; the range check turns that into an empty
        // name instead of an index.
        const int row = browser.list.getSelectedRow();
        return juce::isPositiveAndBelow (row, (int) browser.rows.size()) ? browser.rows[(size_t) row]->name
                                                                         : juce::String();
    }

    static juce::MouseEvent click (OmniBrowser& browser) { return test::pointerAt (browser, {}, {}); }

    // Needs both library and name, as a name alone can fit two rows. A miss is recorded as a
    // non-fatal failure, so the test carries on with -1 as its row.
    static int rowOf (const OmniBrowser& browser, const juce::String& library, const juce::String& name)
    {
        for (size_t i = 0; i < browser.rows.size(); ++i)
            if (browser.rows[i]->library == library && browser.rows[i]->name == name)
                return (int) i;
        ADD_FAILURE() << "no row " << name;
        return -1;
    }
};
}

TEST_F (OmniBrowserTest, FiltersAreExactButTheSearchIgnoresCase)
{
    // An empty library, category or subcategory leaves that box on its "All" entry.
    struct Case { const char* library; const char* category; const char* subcategory; const char* search;
                  juce::StringArray rows; };
    // The search looks at patch names and not at categories: "pad" finds just "Warm Pad", although
    // five patches are filed under "Pads". The category is compared exactly, so "pads" leads to
    // "Lower Case" alone.
    const Case cases[] = {
        { "", "", "", "", { "A:Warm Pad", "A:Cloud", "A:Slow Pulse", "A:Lower Case", "A:Deep One",
                                            "A:Loose", "R:Neon", "R:Cloud", "R:Tick" } },
        { "", "", "", "pad", { "A:Warm Pad" } },
        { "", "", "", "  CLOUD ", { "A:Cloud", "R:Cloud" } }, // trimmed
        { "", "Pads", "", "", { "A:Warm Pad", "A:Cloud", "A:Slow Pulse", "R:Neon", "R:Cloud" } },
        { "", "pads", "", "", { "A:Lower Case" } },
        { "Retro Vibes", "Pads", "", "", { "R:Neon", "R:Cloud" } },
        { "", "Pads", "Pads Warm", "", { "A:Warm Pad", "A:Cloud", "R:Cloud" } },
        { "Retro Vibes", "Pads", "Pads Warm", "", { "R:Cloud" } },
        { "", "Pads", "", "zzz", {} },
    };
    for (const auto& c : cases)
    {
        // A new browser for each case keeps one case's filters from leaking into the next.
        OmniBrowser browser (studio, std::nullopt, 0);
        // The order matters: the library decides which categories are offered, and the category
        // decides which subcategories are.
        if (*c.library != 0)
            choose (browser.libraryBox, c.library);
        if (*c.category != 0)
            choose (browser.categoryBox, c.category);
        if (*c.subcategory != 0)
            choose (browser.subcategoryBox, c.subcategory);
        test::typeInto (browser.search, c.search);
        EXPECT_EQ (rowNames (browser), c.rows) << c.library << " / " << c.category << " / " << c.search;
        EXPECT_EQ (browser.getNumRows(), c.rows.size());
        // Filtering leaves the first row selected, or no row (-1) when nothing matches.
        EXPECT_EQ (browser.list.getSelectedRow(), c.rows.isEmpty() ? -1 : 0);
        // The filter holds the trimmed text but keeps its case: "  CLOUD " becomes "CLOUD", and
        // the case is ignored when matching.
        const PatchQuery expected { c.library, c.category, c.subcategory, juce::String (c.search).trim() };
        EXPECT_EQ (browser.currentFilter(), expected);
    }
}

TEST_F (OmniBrowserTest, ChoicesFollowTheLibraryAndCategory)
{
    OmniBrowser browser (studio, std::nullopt, 0);
    EXPECT_EQ (itemsOf (browser.libraryBox), juce::StringArray ({ "All libraries", "Ambient Dreams", "Retro Vibes" }));
    // The patch outside any folder has an empty category: it keeps its place but is not shown.
    const auto categories = itemsOf (browser.categoryBox);
    // "Bass Sounds" is at index 1 of the box but has item id 3, so a choice has to be read by its
    // id and not by its position.
    EXPECT_EQ (categories, juce::StringArray ({ "All categories", "Bass Sounds", "Pads", "pads", "Percussive Tonal" }));
    EXPECT_EQ (browser.categoryBox.getItemId (1), 3); // id 2 is the empty category
    EXPECT_EQ (itemsOf (browser.subcategoryBox), juce::StringArray ("All subcategories"));
    // Subcategories belong to a category, so the box stays disabled while all categories are
    // shown.
    EXPECT_FALSE (browser.subcategoryBox.isEnabled());

    choose (browser.categoryBox, "Pads");
    // With all libraries open the choices are merged from both banks: "Pads Bright" comes from
    // Retro Vibes alone, "Pads Warm" from both and is listed once.
    EXPECT_EQ (itemsOf (browser.subcategoryBox), juce::StringArray ({ "All subcategories", "Pads Bright", "Pads Warm" }));
    EXPECT_TRUE (browser.subcategoryBox.isEnabled());
    choose (browser.subcategoryBox, "Pads Bright");

    // Another library keeps the category it also has, and offers only its own subcategories.
    choose (browser.libraryBox, "Ambient Dreams");
    // "Percussive Tonal" exists only in Retro Vibes, so it drops out here.
    EXPECT_EQ (itemsOf (browser.categoryBox), juce::StringArray ({ "All categories", "Bass Sounds", "Pads", "pads" }));
    EXPECT_EQ (browser.categoryBox.getText(), "Pads");
    EXPECT_EQ (itemsOf (browser.subcategoryBox), juce::StringArray ({ "All subcategories", "Pads Warm" }));
    // "Pads Bright" is not in Ambient Dreams, so the earlier choice falls back to id 1, "All
    // subcategories". Keeping it would have left an empty list.
    EXPECT_EQ (browser.subcategoryBox.getSelectedId(), 1);
    EXPECT_EQ (rowNames (browser), juce::StringArray ({ "A:Warm Pad", "A:Cloud", "A:Slow Pulse" }));

    // Bass Sounds has no subcategories.
    choose (browser.categoryBox, "Bass Sounds");
    EXPECT_FALSE (browser.subcategoryBox.isEnabled());

    // Gives the clear button a search text to remove as well as the library and category choices.
    test::typeInto (browser.search, "deep");
    browser.clearButton.onClick();
    EXPECT_EQ (browser.search.getText(), "");
    EXPECT_EQ (browser.currentFilter(), PatchQuery());
    // All nine patches are back, which shows that the rows were rebuilt and not just the boxes
    // reset.
    EXPECT_EQ (browser.rows.size(), studio.omni.patches.size());
}

TEST_F (OmniBrowserTest, ButtonStatesFollowRowsAndTarget)
{
    // A kind of -1 selects nothing. The target is a flag and not an id: 1 means the browser should
    // have taken the selected node, 0 that it should have no target.
    struct Case { const char* what; int kind; bool locked; bool addPosition; const char* search;
                  bool add, replace, random; const char* randomCaption; const char* status; int target; };
    // Without a target, adding and the random button stay available and the caption becomes "Add
    // random". With no matching rows all three buttons go off, yet the target and its caption
    // remain, since they do not depend on the filter.
    const Case cases[] = {
        { "nothing selected", -1, false, false, "", true, false, true, "Add random",
          "Double-click to load. Random patch uses these filters.", 0 },
        { "a Synth Pad", 0, false, false, "", true, true, true, "Random patch",
          "Double-click to load. Random patch uses these filters.", 1 },
        { "a locked Synth Pad", 0, true, false, "", true, false, true, "Add random",
          "Double-click to load. Random patch uses these filters.", 0 },
        { "Filtered Noise", 5, false, false, "", true, false, true, "Add random",
          "Double-click to load. Random patch uses these filters.", 0 },
        { "an effect", 11, false, false, "", true, false, true, "Add random",
          "Double-click to load. Random patch uses these filters.", 0 },
        { "opened to add", 0, false, true, "", true, false, true, "Add random",
          "Double-click to load. Random patch uses these filters.", 0 },
        { "no matches", 0, false, false, "zzz", false, false, false, "Random patch", "No matches. Try wider filters.", 1 },
    };
    for (const auto& c : cases)
    {
        // Nodes from the case before would otherwise still be in the map, and its selection would
        // count for the "nothing selected" case.
        studio.map = {};
        studio.selectedId = 0;
        const int id = c.kind >= 0 ? select (c.kind) : 0;
        // The lock is set before the browser opens, so the node is passed over from the start.
        // Locking it afterwards gives a different status and is tested separately.
        if (c.locked)
            node (id).p.locked = true;
        OmniBrowser browser (studio, c.addPosition ? std::optional (juce::Point<float> (40.0f, 50.0f)) : std::nullopt, 0);
        test::typeInto (browser.search, c.search);
        EXPECT_EQ (browser.targetId, c.target == 0 ? 0 : id) << c.what;
        EXPECT_EQ (browser.addButton.isEnabled(), c.add) << c.what;
        EXPECT_EQ (browser.replaceButton.isEnabled(), c.replace) << c.what;
        EXPECT_EQ (browser.randomButton.isEnabled(), c.random) << c.what;
        EXPECT_EQ (browser.randomButton.getButtonText(), c.randomCaption) << c.what;
        EXPECT_EQ (browser.status, c.status) << c.what;
    }

    // An empty library.
    studio.omni = {};
    // Points the fresh library at a folder this test does not create, so that a scan from the
    // default root cannot fill the list.
    studio.omni.root = library.folder.getChildFile ("none");
    studio.map = {};
    OmniBrowser empty (studio, std::nullopt, 0);
    EXPECT_TRUE (empty.rows.empty());
    EXPECT_FALSE (empty.addButton.isEnabled() || empty.replaceButton.isEnabled() || empty.randomButton.isEnabled());
    EXPECT_EQ (empty.status, "No matches. Try wider filters.");
}

// Losing a target differs from opening without one: the random button is disabled here and does
// not turn into "Add random", so a click meant to change one node cannot quietly create another.
TEST_F (OmniBrowserTest, ATargetLockedOrRemovedAfterOpeningIsNoTarget)
{
    for (bool removed : { false, true })
    {
        studio.map = {};
        const int id = select (0);
        OmniBrowser browser (studio, std::nullopt, 0);
        // Proves that the node was a target at first; otherwise the disabled button below would
        // show nothing.
        ASSERT_TRUE (browser.replaceButton.isEnabled());
        if (removed)
            studio.removeNode (id);
        else
            node (id).p.locked = true;
        // The letter "o" still matches rows such as "Cloud" and "Neon", so the buttons that go off
        // do so because of the target and not because the list is empty.
        test::typeInto (browser.search, "o"); // any filter change checks the target again
        EXPECT_FALSE (browser.replaceButton.isEnabled()) << removed;
        EXPECT_FALSE (browser.randomButton.isEnabled()) << removed;
        EXPECT_TRUE (browser.addButton.isEnabled()) << removed;
        EXPECT_EQ (browser.status, "The target has been locked or removed.") << removed;
    }
}

TEST_F (OmniBrowserTest, DoubleClickAddsWithoutATargetThenReplacesTheAddedNode)
{
    // The node is passed as the source. The new instrument takes its cluster from it, which is why
    // group 1 is expected below.
    const int other = select (3); // a Soft Bell in cluster 1 is the selection, but the browser adds
    OmniBrowser browser (studio, std::optional (juce::Point<float> (300.0f, -120.0f)), other);
    // A position to add at outranks the selection, so there is no target although a node is
    // selected.
    ASSERT_EQ (browser.targetId, 0);
    const auto nodes = studio.map.nodes.size();

    const int neon = rowOf (browser, "Retro Vibes", "Neon");
    browser.listBoxItemDoubleClicked (neon, click (browser));
    ASSERT_EQ (studio.map.nodes.size(), nodes + 2) << studio.status; // with a chord generator of its own
    // The added node has become the studio's selection, which is how the test finds it without
    // knowing its id.
    const Node& added = *studio.selectedNode();
    EXPECT_NE (added.p.id, other);
    EXPECT_EQ (reportedPatch (added), "Neon");
    EXPECT_EQ ((juce::Point<float> (added.p.x, added.p.y)), juce::Point<float> (300.0f, -120.0f));
    EXPECT_EQ (added.p.group, 1);
    // The library stays empty because the browser was not filtered by one; loading does not narrow
    // the query to the patch's own bank.
    EXPECT_EQ (added.query, (PatchQuery { {}, "Pads", {}, {} })); // the patch's category fills in
    EXPECT_EQ (browser.targetId, added.p.id);
    // After the add, the position and the source are dropped and the new node is the target. If
    // the position were kept, a second double-click would add another instrument instead of
    // replacing this one.
    EXPECT_FALSE (browser.addPosition.has_value());
    EXPECT_EQ (browser.sourceNodeId, 0);
    EXPECT_TRUE (browser.replaceButton.isEnabled());
    EXPECT_EQ (browser.randomButton.getButtonText(), "Random patch");
    EXPECT_EQ (browser.status, studio.status);
    EXPECT_EQ (selectedName (browser), "Neon");

    // Now a replacing browser: the same node changes patch.
    const int addedId = added.p.id;
    // The id was copied so that the node can be looked up again after the next load instead of
    // going through the old reference.
    const auto undoPoints = studio.undoStack.size();
    browser.listBoxItemDoubleClicked (rowOf (browser, "Ambient Dreams", "Deep One"), click (browser));
    EXPECT_EQ (studio.map.nodes.size(), nodes + 2);
    // One replacement is exactly one undo step.
    EXPECT_EQ (studio.undoStack.size(), undoPoints + 1);
    EXPECT_EQ (reportedPatch (node (addedId)), "Deep One");
    EXPECT_EQ (browser.status, "Omnisphere / Ambient Dreams / Deep One");
    EXPECT_EQ (selectedName (browser), "Deep One");
}

TEST_F (OmniBrowserTest, ReplaceLoadsTheSelectedRowIntoTheTarget)
{
    const int pad = select (0);
    OmniBrowser browser (studio, std::nullopt, 0);
    browser.list.selectRow (rowOf (browser, "Retro Vibes", "Tick"));
    browser.loadSelected (false, false);
    // Loading also changes what the node is: it started as kind 0, and a patch from "Percussive
    // Tonal" makes it kind 9.
    EXPECT_EQ (node (pad).p.kind, 9);
    EXPECT_EQ (reportedPatch (node (pad)), "Tick");
    EXPECT_EQ (browser.status, "Omnisphere / Retro Vibes / Tick");

    // Nothing selected: nothing happens.
    browser.list.deselectAllRows();
    // A marker text: any write to the status by the call below would replace it.
    studio.status = "unchanged";
    browser.loadSelected (false, false);
    EXPECT_EQ (studio.status, "unchanged");
    EXPECT_EQ (reportedPatch (node (pad)), "Tick");
}

TEST_F (OmniBrowserTest, RandomPatchDrawsUnderTheFilterNotTheSelectedRow)
{
    const int pad = select (0);
    OmniBrowser browser (studio, std::nullopt, 0);
    choose (browser.libraryBox, "Retro Vibes");
    choose (browser.categoryBox, "Pads");
    ASSERT_EQ (rowNames (browser), juce::StringArray ({ "R:Neon", "R:Cloud" }));
    juce::StringArray drawn;
    for (int i = 0; i < 12; ++i)
    {
        // Row 0 is selected again before each draw. If the button loaded the selected row, "Neon"
        // would be the one name drawn.
        browser.list.selectRow (0);
        browser.randomButton.onClick();
        const Node& n = node (pad);
        ASSERT_EQ (n.bank, "Retro Vibes") << browser.status;
        ASSERT_EQ (n.category, "Pads");
        // The node stores the filter it was drawn under, not the place of the patch that came out.
        ASSERT_EQ (n.query, (PatchQuery { "Retro Vibes", "Pads", {}, {} }));
        drawn.addIfNotAlreadyThere (displayName (n));
    }
    drawn.sort (false);
    // Both names have to turn up in 12 draws. With an even choice each time, one of them would be
    // missing about once in 2048 runs.
    EXPECT_EQ (drawn, juce::StringArray ({ "Cloud", "Neon" }));
}

TEST_F (OmniBrowserTest, AddingRefusesWhenTheSourceWasRemoved)
{
    // The browser keeps just the id of its source, so the node can disappear while the browser is
    // open; the add button has to notice that when clicked.
    const int source = select (0);
    OmniBrowser browser (studio, std::optional (juce::Point<float> (0.0f, 0.0f)), source);
    studio.removeNode (source);
    // Counted after the removal, so that an unchanged number means nothing was added.
    const auto nodes = studio.map.nodes.size();
    browser.addButton.onClick();
    EXPECT_EQ (browser.status, "The source was removed. Reopen the browser.");
    EXPECT_EQ (studio.map.nodes.size(), nodes);
    // The position survives the refusal: the browser has not switched to replacing.
    EXPECT_TRUE (browser.addPosition.has_value());
}

TEST_F (OmniBrowserTest, OpensOnTheSelectedOmnisphereNodesFilterAndPatch)
{
    const OmniPatch& neon = find ("Retro Vibes", "Neon");
    const int id = add (neon, 4);
    // All four parts of the query are set, so each box and the search field must be restored from
    // the node. "ne" leaves "Neon" as the one row.
    node (id).query = { "Retro Vibes", "Pads", "Pads Bright", "ne" };
    studio.selectedId = id;
    studio.commit ({});

    OmniBrowser browser (studio, std::nullopt, 0);
    EXPECT_EQ (browser.libraryBox.getText(), "Retro Vibes");
    EXPECT_EQ (browser.categoryBox.getText(), "Pads");
    EXPECT_EQ (browser.subcategoryBox.getText(), "Pads Bright");
    EXPECT_EQ (browser.search.getText(), "ne");
    EXPECT_EQ (rowNames (browser), juce::StringArray ("R:Neon"));
    EXPECT_EQ (selectedName (browser), "Neon");
    EXPECT_EQ (browser.targetId, id);

    // A library that is gone opens on "All libraries", and the row of the node's patch is selected.
    node (id).query = { "Vanished", {}, {}, {} };
    OmniBrowser wider (studio, std::nullopt, 0);
    EXPECT_EQ (wider.libraryBox.getSelectedId(), 1);
    EXPECT_EQ (wider.currentFilter(), PatchQuery());
    EXPECT_EQ (selectedName (wider), "Neon");
    // The name alone would not show which bank the row is from, so the library is compared too.
    EXPECT_EQ (wider.rows[(size_t) wider.list.getSelectedRow()]->library, "Retro Vibes");
}

TEST_F (OmniBrowserTest, PaintShowsCountsTargetStatusAndRows)
{
    const OmniPatch& cloud = find ("Retro Vibes", "Cloud");
    const int id = add (cloud, 2);
    studio.selectedId = id;
    studio.commit ({});
    OmniBrowser browser (studio, std::nullopt, 0);
    // Drops the filter that the browser may have taken over from the node, so that the counts
    // below depend on the search alone.
    browser.clearButton.onClick();
    test::typeInto (browser.search, "cloud");
    // The target's patch is the other "Cloud", in Retro Vibes. Having selection and target on
    // different rows lets the mint name and the mint dot be checked apart.
    browser.list.selectRow (rowOf (browser, "Ambient Dreams", "Cloud"));

    // The recorder is not handed to the painting call, so it has to exist before the picture is
    // drawn.
    TextRecorder recorder;
    const auto image = test::paintedImage (browser);
    test::keepPicture (image, "omni-browser");
    for (const char* text : { "Omnisphere", "2 matches   /   9 patches   /   2 libraries", "LIBRARY", "CATEGORY",
                              "SUBCATEGORY", "SEARCH", "PATCH", "Double-click to load. Random patch uses these filters.",
                              "Ambient Dreams", "Retro Vibes", "Pads Warm" })
        EXPECT_TRUE (recorder.contains (text)) << text;
    const auto* target = recorder.startingWith (clusterName (2) + "   /   ");
    ASSERT_NE (target, nullptr);
    EXPECT_EQ (target->text, clusterName (2) + "   /   Cloud");
    EXPECT_EQ (target->family, "Segoe UI Semibold");

    // The selected row's name is mint and semibold, the other ink and regular.
    int mintNames = 0, inkNames = 0;
    // Text at x = 23 is the name column of the list. Without that test the "Cloud" in the target
    // heading could be counted as well.
    for (const auto& t : recorder.texts)
        if (t.text == "Cloud" && t.area.getX() == 23.0f)
            (t.colour == paletteAccentMint && t.family == "Segoe UI Semibold" ? mintNames : inkNames) += 1;
    EXPECT_EQ (mintNames, 1);
    EXPECT_EQ (inkNames, 1);

    // The row of the target's patch carries the mint dot: row 1 (Retro Vibes) at (10, 14.5) in list units.
    const auto dot = image.getPixelAt (22 + 10, 155 + 29 + 14);
    EXPECT_GT (dot.getBlue(), 200) << dot.toDisplayString (false);
    // The same spot one row higher, y = 169, where the selected row must have no dot.
    const auto noDot = image.getPixelAt (22 + 10, 155 + 14);
    EXPECT_LT (noDot.getBlue(), 120) << noDot.toDisplayString (false);

    // Opened to add at the cursor, with nothing selected.
    studio.selectedId = 0;
    // Removes the earlier target, so the heading has to fall back to one of the two "New
    // instrument" texts, depending on whether a position was given.
    studio.map.nodes.clear();
    OmniBrowser adding (studio, std::optional (juce::Point<float> (1.0f, 2.0f)), 0);
    TextRecorder second;
    test::paintedImage (adding);
    EXPECT_TRUE (second.contains ("New instrument at cursor"));
    OmniBrowser plain (studio, std::nullopt, 0);
    TextRecorder third;
    test::paintedImage (plain);
    EXPECT_TRUE (third.contains ("New instrument in selected cluster"));
}

// The real stand-in plug-in through VST3: a double click replaces the selected pad's patch.
TEST (OmniBrowserStandin, ReplacesThroughThePlugin)
{
#ifdef KORVEL_HAS_STANDIN
    const test::StandinFolder standin;
    if (! standin.ready())
        GTEST_SKIP() << "the Omnisphere stand-in is not built";
    rig::TempFolder library ("korvel-browser-standin");
    ASSERT_EQ (fixture::writeLibrary (library.folder, 40), 40);
    Studio studio;
    studio.probe.unavailable = true;
    studio.omni.root = library.folder;
    // There is no fixture here, so the pad is put into the map by hand and selected before the
    // browser opens, which makes it the target.
    Node pad = studio.newNode (0);
    const int id = pad.p.id;
    studio.map.nodes.push_back (pad);
    studio.selectedId = id;
    studio.commit ({});

    OmniBrowser browser (studio, std::nullopt, 0);
    ASSERT_EQ (browser.rows.size(), 40u);
    const OmniPatch& chosen = *browser.rows[7];
    browser.listBoxItemDoubleClicked (7, test::pointerAt (browser, {}, {}));
    // Looked up by id after the load, as the local pad is a copy that the studio does not change.
    const Node& n = *studio.map.findNode (id);
    EXPECT_EQ (test::OmniStudio::reportedPatch (n), chosen.name) << browser.status;
    EXPECT_EQ (browser.status, "Omnisphere / " + chosen.library + " / " + chosen.name);
#else
    GTEST_SKIP() << "the Omnisphere stand-in is not part of this build";
#endif
}
