/*
 * Paints the generate dialog over small maps and checks its texts, colours, layout and click
 * areas. What the dialog shows and offers depends on the map, the selection, the palette, the
 * number of matching patches and the offered groups, so a test sets these, creates a TextRecorder,
 * paints, and then reads the recorder and the view's areas. Areas describe the latest paint, which
 * is why tests paint again after a change. The click test goes one step further and sends mouse
 * events to the areas it found.
 */
#include "interface/Live.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/TextRecorder.h"
#include "support/PanelTesting.h"
#include <gtest/gtest.h>
#include <set>

using namespace korvel;

namespace
{
// The dialog over a hand-made map, without audio.
struct DialogView : test::LaidOut<Composer>
{
    // Opens the dialog by its flag alone. 4095 has the lowest twelve bits set, so groups 0 to 11
    // are all offered.
    explicit DialogView (int width = 1600) : LaidOut (width)
    {
        view.dialogOpen = true;
        view.offeredGroups = 4095;
    }
    // Returns the node's id, which is what selections and card areas are compared with. The lock
    // is set on the node, and a cluster holding such a node is treated as locked.
    int add (int kind, int cluster, bool locked = false)
    {
        const int id = test::addNode (view, kind, cluster);
        view.map->findNode (id)->p.locked = locked;
        return id;
    }
    // Clusters 1 to n of one instrument each.
    void clusters (int n)
    {
        for (int c = 1; c <= n; ++c)
            add (0, c);
    }
    juce::Image paint() { return test::paintWhole (view); }
    std::set<int> runButtons() const
    {
        std::set<int> found;
        // Depends on the run actions being consecutive in the enumeration, from actionNewMap to
        // actionApplySurprise. An action inserted between them would be counted as a run button.
        for (const auto& area : view.areas)
            if (area.action >= actionNewMap && area.action <= actionApplySurprise)
                found.insert (area.action);
        return found;
    }
};

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Sizes are compared first, since the loops use the bounds of `a` for both images.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Builds one half of a plain left click: the button is held for the press and no modifier is set
// for the release. The position is in the component's own coordinates and doubles as the press
// position, so the pointer has not moved.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, bool up)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position,
             up ? juce::ModifierKeys() : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
             0.0f, 0.0f, &component, &component, now, position, now, 1, false };
}
}

// Which run buttons a dialog offers: new maps need patches; randomizing needs eligible clusters and
// patches unless the scope keeps them.
TEST (GenerateDialog, RunButtonsEnableMatrix)
{
    struct Case
    {
        const char* name;
        int matches, scope;
        int selectCluster; // 0 none, 1 eligible, 2 locked, -1 an empty map
        std::set<int> areas;
        const char* randomizeLabel;
    };
    const std::set<int> all { actionNewMap, actionRandomizeClusters, actionRandomizeSelected, actionAddCluster,
                              actionApplySurprise };
    // Scopes 0 and 1 need matching patches, scopes 2 and 4 do not. Scope 1 also finds nothing
    // eligible in these maps, so its label is "No eligible clusters" with or without patches,
    // while scope 0 without patches asks for categories.
    const Case cases[] = {
        { "patches, everything", 5, 0, 1, all, "Randomize 1 cluster" },
        { "no patches, everything", 0, 0, 1, {}, "Choose categories" },
        { "no patches, notes", 0, 2, 1, { actionRandomizeClusters, actionRandomizeSelected }, "Randomize 1 cluster" },
        { "no patches, timbre", 0, 4, 1, { actionRandomizeClusters, actionRandomizeSelected }, "Randomize 1 cluster" },
        { "no patches, patches", 0, 1, 1, {}, "No eligible clusters" },
        { "patches, no Omnisphere nodes", 5, 1, 1, { actionNewMap, actionAddCluster, actionApplySurprise },
          "No eligible clusters" },
        { "locked cluster selected", 5, 0, 2,
          { actionNewMap, actionRandomizeClusters, actionAddCluster, actionApplySurprise }, "Randomize 1 cluster" },
        { "nothing selected", 5, 0, 0, { actionNewMap, actionRandomizeClusters, actionAddCluster, actionApplySurprise },
          "Randomize 1 cluster" },
        { "empty map", 5, 0, -1, { actionNewMap, actionAddCluster, actionApplySurprise }, "No eligible clusters" },
    };
    for (const auto& c : cases)
    {
        DialogView f;
        if (c.selectCluster >= 0)
        {
            // Cluster 1 is free and holds an instrument and a generator; cluster 2 is locked. One
            // of the two is therefore eligible, which gives "Randomize 1 cluster". The value -1
            // skips this and leaves the map empty.
            const int free = f.add (0, 1);
            f.add (14, 1);
            const int locked = f.add (0, 2, true);
            f.view.studio.selectedId = c.selectCluster == 1 ? free : c.selectCluster == 2 ? locked : 0;
        }
        f.view.matchCount = c.matches;
        f.view.dialogPalette.scope = c.scope;
        TextRecorder texts;
        f.paint();
        EXPECT_EQ (f.runButtons(), c.areas) << c.name;
        EXPECT_TRUE (texts.contains (c.randomizeLabel)) << c.name;
        EXPECT_EQ (texts.contains ("0 patches"), c.matches == 0) << c.name;
        if (c.matches == 0)
        {
            EXPECT_EQ (texts.startingWith ("0 patches")->colour, paletteAlertRed) << c.name;
        }
        // The label names the selected cluster even when it is locked. That case differs in its
        // areas, where actionRandomizeSelected is missing.
        const char* selectedLabel = c.selectCluster == 1 ? "Randomize Lyra only"
                                  : c.selectCluster == 2 ? "Randomize Vela only"
                                                         : "No selected cluster";
        EXPECT_TRUE (texts.contains (selectedLabel)) << c.name;
    }
}

TEST (GenerateDialog, CountsAndTexts)
{
    struct Case { int clusters, amount; const char* share; const char* button; };
    // The share is rounded to the nearest whole number, a half going to the even one: 3 at 50% is
    // 1.5 and gives 2, 5 at 50% is 2.5 and also gives 2. At least one cluster is taken, so 5 at 1%
    // gives 1.
    for (const auto& c : { Case { 3, 50, "2 of 3 clusters", "Randomize 2 clusters" },
                           Case { 5, 50, "2 of 5 clusters", "Randomize 2 clusters" },
                           Case { 5, 1, "1 of 5 clusters", "Randomize 1 cluster" },
                           Case { 5, 100, "5 of 5 clusters", "Randomize 5 clusters" } })
    {
        DialogView f;
        f.clusters (c.clusters);
        // One match is enough; with none the button would read "Choose categories".
        f.view.matchCount = 1;
        f.view.dialogPalette.amount = c.amount;
        TextRecorder texts;
        f.paint();
        EXPECT_TRUE (texts.contains (c.share)) << c.share;
        EXPECT_TRUE (texts.contains (c.button)) << c.button;
        EXPECT_TRUE (texts.contains (juce::String (c.clusters) + " eligible"));
    }

    DialogView f;
    f.view.dialogPalette.complexity = 0.56f;
    // The node estimate fits the middle of the 7 to 12 range, 9.5 per cluster, rounded down: 24 x
    // 9.5 = 228, 25 x 9.5 = 237.5 gives 237, and one cluster gives 9. The footnote changes above
    // 24 clusters.
    for (const auto& [count, footnote, summary] :
         { std::tuple { 24, "Changes can be undone with Ctrl + Z.", "24 clusters   /   ~228 nodes" },
           std::tuple { 25, "Large maps rotate six live voices at a time.", "25 clusters   /   ~237 nodes" },
           std::tuple { 1, "Changes can be undone with Ctrl + Z.", "1 cluster   /   ~9 nodes" } })
    {
        f.view.dialogPalette.count = count;
        TextRecorder texts;
        f.paint();
        EXPECT_TRUE (texts.contains (footnote)) << count;
        EXPECT_TRUE (texts.contains (summary)) << count;
        EXPECT_TRUE (texts.contains ("7 - 12 nodes"));
        EXPECT_TRUE (texts.contains ("No clusters in the live map"));
        EXPECT_TRUE (texts.contains ("Bright   32%"));
        EXPECT_TRUE (texts.contains ("Wet   72%"));
    }
}

// The index column is 296 to 606 wide: the panel grows with the view from 1170 to 1480.
TEST (GenerateDialog, ColumnWidthFollowsTheView)
{
    // The column is the view's width less 874, held between 296 and 606: 1300 gives 426, and 1900
    // stays at 606.
    for (const auto& [width, column] : { std::pair { 1170, 296.0f }, std::pair { 1300, 426.0f }, std::pair { 1480, 606.0f },
                                          std::pair { 1900, 606.0f } })
    {
        DialogView f (width);
        f.paint();
        const auto close = test::areasOf (f.view, actionCloseDialog);
        ASSERT_EQ (close.size(), 1u);
        // The panel is the column plus 824 wide and centred. At 1170 it is 1120 wide, x0 is 25 and
        // the close button starts at 1037.
        const float x0 = ((float) width - (column + 824.0f)) / 2.0f;
        EXPECT_FLOAT_EQ (close[0].bounds.getX(), x0 + 26.0f + 690.0f + column) << width;
    }
}

// Groups 9 to 11 need rhythm; only tiles the library offers are clickable.
TEST (GenerateDialog, GroupTiles)
{
    DialogView f;
    f.view.dialogPalette.mask = 4095;
    f.view.dialogPalette.rhythm = false;
    // Clears bit 3, the Strings group. It stays in the mask, so its tile keeps the chosen colour
    // but has no click area.
    f.view.offeredGroups = 4095 & ~(1 << 3);
    TextRecorder texts;
    f.paint();
    EXPECT_EQ (texts.startingWith ("Pads")->colour, paletteAccentAmber);
    // Drums is in the mask as well, yet without rhythm it is drawn as not chosen. Its group still
    // has a click area, since being offered is what counts for clicks.
    EXPECT_EQ (texts.startingWith ("Drums")->colour, paletteTextInk);
    EXPECT_EQ (texts.startingWith ("Strings")->colour, paletteAccentAmber); // chosen though not offered
    std::vector<int> tiles;
    for (const auto& area : test::areasOf (f.view, actionDialogGroup))
        tiles.push_back (area.index);
    EXPECT_EQ (tiles, (std::vector<int> { 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11 }));
    std::vector<int> sets;
    for (const auto& area : test::areasOf (f.view, actionDialogCategorySet))
        sets.push_back (area.index);
    // The index of a set button is the mask it stands for: 3 is groups 0 and 1, 7 is groups 0 to
    // 2, 4095 is all twelve and 0 is none.
    EXPECT_EQ (sets, (std::vector<int> { 3, 7, 4095, 0 }));
}

// Nothing under the dialog stays clickable.
TEST (GenerateDialog, OnlyTheDialogIsClickable)
{
    DialogView f;
    f.clusters (2);
    f.view.studio.selectedId = f.view.map->nodes[0].p.id;
    f.paint();
    // Cards and page buttons share the view's areas with the dialog's own controls. The comparison
    // depends on the dialog's actions coming from actionDialogColour onwards in the enumeration.
    for (const auto& area : f.view.areas)
        EXPECT_TRUE (area.action == actionNode || area.action == actionClusterPage || area.action >= actionDialogColour)
            << area.action;
    for (int action : { actionMap, actionMute, actionDensity, actionInspectorTab })
        EXPECT_TRUE (test::areasOf (f.view, action).empty()) << action;

    // With the dialog closed the mute button is back, which shows that its absence above was the
    // dialog's doing.
    f.view.dialogOpen = false;
    f.paint();
    EXPECT_FALSE (test::areasOf (f.view, actionMute).empty());
}

TEST (GenerateDialog, ClusterIndexPages)
{
    DialogView f;
    f.clusters (17);
    f.add (14, 3); // a generator after cluster 3's instrument: the instrument stays its card
    f.paint();
    // A page holds 16 cards, so 17 clusters need a second page. The first page has one page
    // button, and its index is the page it leads to.
    EXPECT_EQ (test::areasOf (f.view, actionNode).size(), 16u);
    auto pages = test::areasOf (f.view, actionClusterPage);
    ASSERT_EQ (pages.size(), 1u);
    EXPECT_EQ (pages[0].index, 1);
    const auto cards = test::areasOf (f.view, actionNode);
    // Nodes keep the order in which they were added, so nodes[2] is cluster 3's instrument and the
    // generator added later is nodes[17].
    EXPECT_EQ (cards[2].index, f.view.map->nodes[2].p.id);
    // Looks up the centre of a card as a click would, to show that no other area covers it.
    for (const auto& card : cards)
        EXPECT_EQ (areaAt (f.view.areas, card.bounds.getCentre()).action, actionNode);
    // Four rows share a height of 286 with a gap of 6: 71.5 - 6 = 65.5.
    EXPECT_FLOAT_EQ (cards[0].bounds.getHeight(), 286.0f / 4.0f - 6.0f);

    TextRecorder texts;
    f.view.clusterIndexPage = 5; // clamped to the last page
    f.paint();
    // The clamped page is written back to the view, so later paints and page buttons start from a
    // valid page.
    EXPECT_EQ (f.view.clusterIndexPage, 1);
    EXPECT_TRUE (texts.contains ("2 / 2"));
    const auto last = test::areasOf (f.view, actionNode);
    ASSERT_EQ (last.size(), 1u);
    EXPECT_FLOAT_EQ (last[0].bounds.getHeight(), 280.0f); // a 2-column grid of one row
    // Two columns share the width in the same way: (606 - 38 + 6) / 2 - 6 = 281.
    EXPECT_FLOAT_EQ (last[0].bounds.getWidth(), (606.0f - 38.0f + 6.0f) / 2.0f - 6.0f);
    EXPECT_EQ (last[0].index, f.view.map->nodes[16].p.id);
    pages = test::areasOf (f.view, actionClusterPage);
    ASSERT_EQ (pages.size(), 1u);
    EXPECT_EQ (pages[0].index, 0);
    EXPECT_TRUE (texts.contains ("17 / AURIGA"));
}

// A card shows the cluster's name from a width of 106.
TEST (GenerateDialog, CardLabelsByWidth)
{
    // Six cards stand in three columns. A view of 1239 has a column of 365, and (365 - 38 + 6) / 3
    // - 6 = 105; 1242 gives 368 and so 106, just enough for the name.
    for (const auto& [width, label] : { std::pair { 1239, "01" }, std::pair { 1242, "01 / LYRA" } })
    {
        DialogView f (width);
        f.clusters (6);
        TextRecorder texts;
        f.paint();
        const auto cards = test::areasOf (f.view, actionNode);
        ASSERT_EQ (cards.size(), 6u);
        EXPECT_FLOAT_EQ (cards[0].bounds.getWidth(), width == 1239 ? 105.0f : 106.0f);
        EXPECT_TRUE (texts.contains (label)) << width;
    }
}

TEST (GenerateDialog, FooterDescribesTheInspectedCluster)
{
    DialogView f;
    const int instrument = f.add (0, 1);
    f.add (14, 1);
    const int generator = f.add (14, 2, true);
    // The selected cluster 2 holds one locked generator, so its state, node count and kind all
    // differ from those of cluster 1, which is hovered later.
    f.view.studio.selectedId = generator;
    TextRecorder texts;
    f.paint();
    EXPECT_TRUE (texts.contains ("LOCKED"));
    EXPECT_TRUE (texts.contains ("1 NODES"));
    EXPECT_TRUE (texts.contains ("Generator"));
    EXPECT_TRUE (texts.contains ("Click a frame to select one cluster."));

    // Hovering a card inspects it instead.
    const auto cards = test::areasOf (f.view, actionNode);
    ASSERT_EQ (cards.size(), 2u);
    EXPECT_EQ (cards[0].index, instrument);
    f.view.hoverPoint = cards[0].bounds.getCentre();
    // Drops the texts of the first paint, so that the ones below can come just from the hovered
    // card.
    texts.texts.clear();
    f.paint();
    EXPECT_TRUE (texts.contains ("ELIGIBLE"));
    EXPECT_TRUE (texts.contains ("2 NODES"));
    EXPECT_TRUE (texts.contains ("Instrument"));
    EXPECT_NE (texts.startingWith ("INSPECT / 01"), nullptr);
}

// The thumbnails are the same picture for the same seed, remade only when the seed changes.
TEST (GenerateDialog, ThumbnailsDependOnlyOnTheirSeed)
{
    ThumbnailSlot a, b, c;
    makeClusterThumbnail (a, -1218393207, 176, 112, paletteAccentMint); // a negative hash: lattice steps wrap
    makeClusterThumbnail (b, -1218393207, 176, 112, paletteAccentMint);
    makeClusterThumbnail (c, 1249, 176, 112, paletteAccentMint);
    // The slot keeps the seed its picture was made from; the later part of this test reads it back
    // from a card.
    EXPECT_EQ (a.hash, -1218393207);
    EXPECT_TRUE (samePixels (a.image, b.image));
    EXPECT_FALSE (samePixels (a.image, c.image));
    EXPECT_EQ (a.image.getFormat(), juce::Image::RGB);
    // Made of the deep base towards the colour, brighter than the base somewhere.
    bool lit = false;
    // Both loops stop at the first pixel with enough green.
    for (int y = 0; y < 112 && ! lit; ++y)
        for (int x = 0; x < 176 && ! lit; ++x)
            lit = a.image.getPixelAt (x, y).getGreen() > 0x80;
    EXPECT_TRUE (lit);

    DialogView f;
    f.clusters (4);
    f.paint();
    // Comparing the address of the pixel data shows that the second paint kept the same image,
    // where comparing pixels would also accept an equal one made anew.
    const auto* before = f.view.cardThumbnails[0].image.getPixelData();
    const int hash = f.view.cardThumbnails[0].hash;
    f.paint();
    EXPECT_EQ (f.view.cardThumbnails[0].image.getPixelData(), before);
    // The first card's seed is the hash of "|Synth Pad", so it follows from the node's text and
    // not from its position or id.
    EXPECT_EQ (hash, (juce::String ("|") + "Synth Pad").hashCode());
    EXPECT_EQ (f.view.dialogBackdrop.paints, 1);
}

TEST (GenerateDialog, SlidersFollowThePointer)
{
    DialogView f;
    f.paint();
    struct Case { int action; float at; int count, amount; float colour; };
    // The rows run in order on one view, so earlier results carry over: the count stays at 96
    // after the second row. Positions beyond the ends are clamped, -0.2 to an amount of 1 and 1.2
    // to 100.
    for (const auto& c : { Case { actionDialogCountSlider, 0.0f, 1, 50, 0.32f }, Case { actionDialogCountSlider, 1.0f, 96, 50, 0.32f },
                           Case { actionDialogAmountSlider, -0.2f, 96, 1, 0.32f },
                           Case { actionDialogAmountSlider, 1.2f, 96, 100, 0.32f },
                           Case { actionDialogColour, 0.5f, 96, 100, 0.5f } })
    {
        const auto slider = test::areasOf (f.view, c.action);
        ASSERT_EQ (slider.size(), 1u);
        const auto& r = slider[0].bounds;
        // The track is inset by 4 at both ends, so 0 is the left edge plus 4 and 1 is the right
        // edge less 4. The slider takes its value from hoverPoint, which must be set before the
        // call.
        f.view.hoverPoint = { r.getX() + 4.0f + c.at * (r.getWidth() - 8.0f), r.getCentreY() };
        f.view.setDialogSlider (slider[0]);
        EXPECT_EQ (f.view.dialogPalette.count, c.count) << c.action << " " << c.at;
        EXPECT_EQ (f.view.dialogPalette.amount, c.amount) << c.action << " " << c.at;
        EXPECT_FLOAT_EQ (f.view.dialogPalette.colour, c.colour) << c.action << " " << c.at;
    }
}

TEST (GenerateDialog, PreparingOverlayWhileARunBuilds)
{
    DialogView f;
    f.view.job.busy = true;
    f.view.job.nextIndex = 3;
    f.view.job.count = 8;
    TextRecorder texts;
    f.paint();
    f.view.job.busy = false; // the run was never started: nothing to cancel
    EXPECT_TRUE (texts.contains ("Preparing clusters"));
    EXPECT_TRUE (texts.contains ("3 / 8"));
    EXPECT_TRUE (texts.contains ("The live map stays active until ready."));
    // The overlay takes over all clicks: cancelling is the one area left, and even the dialog's
    // own controls are gone.
    EXPECT_EQ (test::actionsOf (f.view), std::vector<int> { actionCancelGeneration });
}

// A click on a card of the open dialog selects that cluster's node, as the dialog says it does.
TEST (GenerateDialog, ClickingACardSelectsIt)
{
    Live live (false);
    live.setSize (1600, 900);
    live.studio.selectedId = live.map->nodes.front().p.id;
    live.openGeneratePanel();
    test::paintWhole (live);
    const auto cards = test::areasOf (live, actionNode);
    ASSERT_GE (cards.size(), 2u);
    const Area target = cards.back();
    // The clicked card must not be selected already, or the click would prove nothing.
    ASSERT_NE (target.index, live.studio.selectedId);

    // Areas are in the view's logical units and mouse events in component pixels, hence the
    // factor.
    const auto at = target.bounds.getCentre() * live.uiScale;
    live.mouseDown (mouseAt (live, at, false));
    live.mouseUp (mouseAt (live, at, true));
    EXPECT_EQ (live.studio.selectedId, target.index);
    EXPECT_TRUE (live.dialogOpen);
    live.hoverPoint = { -1.0f, -1.0f }; // the pointer has left: the footer shows the selection
    TextRecorder texts;
    test::paintWhole (live);
    // The heading holds the cluster number padded to two digits, so cluster 2 reads "SELECTED /
    // 02".
    EXPECT_NE (texts.startingWith ("SELECTED / " + juce::String (live.map->findNode (target.index)->p.group).paddedLeft ('0', 2)),
               nullptr);
}

// Hands two pictures to keepPicture, the open dialog and the preparing overlay, and sets no
// expectations of its own.
TEST (GenerateDialog, Pictures)
{
    Live live (false);
    live.setSize (1600, 900);
    live.studio.selectedId = live.map->nodes.front().p.id;
    live.openGeneratePanel();
    live.matchCount = 140;
    // Bits 0 to 9 are set, so the picture also shows groups 10 and 11 as not offered.
    live.offeredGroups = 0x3ff;
    test::keepPicture (test::paintWhole (live), "generate-dialog");
    live.job.busy = true;
    live.job.nextIndex = 2;
    live.job.count = 6;
    test::keepPicture (test::paintWhole (live), "generate-preparing");
    // No run was started, so the flag is cleared before the Live goes out of scope.
    live.job.busy = false;
}
