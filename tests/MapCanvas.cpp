/*
 * Paints the map into an off-screen picture and checks what the paint leaves in the view: click
 * Areas, node rectangles, fit and minimap bounds, and also the drawn texts and pixels. A test
 * makes a view, fills its map, usually fixes zoom and centre with place(), paints, and then reads
 * the results. The order matters, because a paint with a pending fit chooses its own zoom and
 * centre. The audio path test alone calls its method directly and paints nothing.
 */
#include "support/ViewTesting.h"
#include "support/Pictures.h"
#include "engine/Sound.h"
#include <gtest/gtest.h>
#include <functional>

using namespace korvel;
using test::countOf;

namespace
{
// Two clusters about the master at the origin: a generator playing an instrument through an
// effect into the master (cluster 1, the instrument selected), and an instrument with an LFO
// on its cutoff (cluster 2).
void buildTwoClusters (View& view)
{
    LiveMap& map = *view.map;
    // After the map come id, kind, cluster and position. The ids run from 1, as 0 stands for the
    // master in the links.
    test::placeNode (map, 1, 14, 1, -200.0f, 0.0f);
    test::placeNode (map, 2, 0, 1, -100.0f, 0.0f);
    test::placeNode (map, 3, 11, 1, -100.0f, 100.0f);
    test::placeNode (map, 4, 1, 2, 200.0f, 0.0f);
    test::placeNode (map, 5, 30, 2, 250.0f, -80.0f);
    // A link holds source, target, port and amount. Tests address these by index: links[4] is the
    // LFO's cable to the cutoff.
    map.links = { { 1, 2, portNotes, 1.0f }, { 2, 3, portAudio, 1.0f }, { 3, 0, portAudio, 1.0f },
                  { 4, 0, portAudio, 1.0f }, { 5, 4, portCutoff, 0.3f } };
    view.studio.selectedId = 2;
}

// Clears the pending fit, since the next paint would otherwise fit the view and replace the zoom
// and centre given here.
void place (View& view, float zoom, juce::Point<float> centre)
{
    view.fitPending = false;
    view.zoom = zoom;
    view.viewCentre = centre;
}

// Drops the picture; callers read the Areas and rectangles that the paint stored in the view.
void paintMap (View& view)
{
    test::paintPart (view, [] (View& v, juce::Graphics& g) { v.paintMap (g); });
}

// Holds for the view's present zoom and centre, so call it after place(). The id must belong to a
// node of the map, as the pointer is used at once.
juce::Point<float> screenOf (const View& view, int id)
{
    const Node* node = view.map->findNode (id);
    return mapToScreen (view, { node->p.x, node->p.y });
}

// Repeats the list as a whole: { 12, 43 } twice gives 12, 43, 12, 43. That is the order in which
// nodes and their ports are painted, each port straight after its node.
std::vector<int> repeat (std::vector<int> codes, int times)
{
    std::vector<int> all;
    for (int i = 0; i < times; ++i)
        for (int code : codes)
            all.push_back (code);
    return all;
}

std::vector<int> join (std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const auto& part : parts)
        for (int code : part)
            all.push_back (code);
    return all;
}

// Kept apart from the tabs because the Stage button (36) or the minimap (69) can come between the
// two.
const std::vector<int> footer { 53, 52, 51, 54, 65 };
const std::vector<int> tabs { 63, 63, 63, 63 };
}

TEST (MapCanvas, AreasOfEachMapStateInTheirOrder)
{
    struct Case
    {
        const char* name;
        std::function<void (View&)> setUp;
        std::vector<int> actions;
    };
    // Each list is in paint order: 55 is the map, 50 comes once for each cluster shown, 12 for a
    // node, 43 for a port and 56 for the master. In the binaural row, 38 is the panel and the
    // three 37s are two instruments plus the selected one again.
    const Case cases[] = {
        { "empty map: only the map and the generate button", [] (View&) {}, { 55, 74 } },
        { "fitted: every node has its port, and the minimap shows above zoom 1",
          [] (View& v) { buildTwoClusters (v); },
          join ({ { 55, 50, 50 }, repeat ({ 12, 43 }, 5), { 56 }, footer, { 69 }, tabs }) },
        { "stereo at zoom 0.5: only the selected node's port",
          [] (View& v) { buildTwoClusters (v); place (v, 0.5f, { 25.0f, 10.0f }); },
          join ({ { 55, 50, 50 }, repeat ({ 12 }, 5), { 43, 56 }, footer, tabs }) },
        { "binaural with the stage: the panel, one voice each and the selected one twice, then Stage",
          [] (View& v) { buildTwoClusters (v); v.map->binaural = true; place (v, 0.5f, { 25.0f, 10.0f }); },
          join ({ { 55, 50, 50 }, repeat ({ 12 }, 5), { 43, 56, 38, 37, 37, 37 }, footer, { 36 }, tabs }) },
        { "binaural with the stage hidden",
          [] (View& v)
          {
              buildTwoClusters (v);
              v.map->binaural = true;
              // Hiding the panel takes 38 and the 37s out of the list, but 36 stays, as it depends
              // on the binaural setting and not on the panel.
              v.stagePanelShown = false;
              place (v, 0.5f, { 25.0f, 10.0f });
          },
          join ({ { 55, 50, 50 }, repeat ({ 12 }, 5), { 43, 56 }, footer, { 36 }, tabs }) },
        { "zoomed out with a node hovered: no ports, an extra node Area above the rest",
          [] (View& v)
          {
              buildTwoClusters (v);
              place (v, 0.1f, { 25.0f, 10.0f });
              // Needs the zoom set just above. Five nodes and the extra Area for the hovered one
              // make the six 12s expected below.
              v.hoverPoint = screenOf (v, 4);
          },
          join ({ { 55, 50, 50 }, repeat ({ 12 }, 6), { 56 }, footer, tabs }) },
        { "a cluster off screen has no hull, tag or node Areas",
          [] (View& v) { buildTwoClusters (v); place (v, 3.0f, { -150.0f, 50.0f }); },
          join ({ { 55, 50 }, repeat ({ 12, 43 }, 3), { 56 }, footer, { 69 }, tabs }) },
    };
    for (const auto& c : cases)
    {
        auto view = test::makeView();
        c.setUp (*view);
        paintMap (*view);
        // Compares whole lists, so a missing, additional or swapped Area fails the row.
        EXPECT_EQ (test::actionsOf (*view), c.actions) << c.name;
    }
}

TEST (MapCanvas, EmptyMapDrawsThePlaceholderAndNoNodes)
{
    auto view = test::makeView();
    // Must exist before the paint, since it collects texts as they are drawn.
    TextRecorder recorder;
    paintMap (*view);
    EXPECT_TRUE (recorder.contains ("Empty constellation"));
    EXPECT_TRUE (recorder.contains ("Choose a mood and generate Omnisphere clusters."));
    // Not even the master has a rectangle here; on a filled map it is stored under key 0.
    EXPECT_TRUE (view->nodeRects.empty());
    EXPECT_FALSE (recorder.contains ("MASTER"));
}

TEST (MapCanvas, AStaleSelectionStillDrawsTheMap)
{
    auto view = test::makeView();
    buildTwoClusters (*view);
    view->studio.selectedId = 77; // no such node
    TextRecorder recorder;
    paintMap (*view);
    EXPECT_FALSE (recorder.contains ("Empty constellation"));
    EXPECT_EQ (countOf (*view, actionGenerateDialog), 0);
    EXPECT_EQ (countOf (*view, actionNode), 5);
    // Five nodes and the master.
    EXPECT_EQ (view->nodeRects.size(), 6u);
}

TEST (MapCanvas, TheTopmostAreaAtEachNodeCentreCarriesItsId)
{
    for (float zoom : { 0.1f, 0.4f, 1.0f, 2.5f })
    {
        auto view = test::makeView();
        buildTwoClusters (*view);
        place (*view, zoom, { 25.0f, 10.0f });
        // 0 means that nothing is hovered. The same view is painted three times, so Areas left
        // over from an earlier hover would show up here.
        for (int hovered : { 0, 1, 4 })
        {
            // (-1, -1) lies outside the view and so touches no node.
            view->hoverPoint = hovered != 0 ? screenOf (*view, hovered) : juce::Point<float> (-1.0f, -1.0f);
            paintMap (*view);
            // The master glyph is drawn over the nodes: at small zoom it covers those next to it.
            const auto masterRect = view->nodeRects.at (0);
            for (const auto& node : view->map->nodes)
            {
                // at() throws for an id without a rectangle, so a node that was not painted fails
                // the test.
                const auto centre = view->nodeRects.at (node.p.id).getCentre();
                // Decides which answer is right: where the master's rectangle covers a node's
                // centre, a click there must reach the master, even if that node is hovered.
                const bool underMaster = areaContains (masterRect, centre);
                const Area top = areaAt (view->areas, centre);
                EXPECT_EQ (top.action, underMaster ? actionMaster : actionNode) << zoom << " " << node.p.id;
                EXPECT_EQ (top.index, underMaster ? 0 : node.p.id) << zoom << " " << node.p.id;
            }
            const Area master = areaAt (view->areas, view->nodeRects.at (0).getCentre());
            EXPECT_EQ (master.action, actionMaster) << zoom;
        }
    }
}

TEST (MapCanvas, TheTopmostAreaOfAStartingSceneCarriesEachNode)
{
    auto view = test::makeView();
    // Seeded before the scene is made, so that each run checks the same layout.
    view->studio.random.setSeed (5);
    view->studio.startScene (0, false);
    paintMap (*view);
    ASSERT_GT (view->map->nodes.size(), 20u);
    for (const auto& node : view->map->nodes)
    {
        // No allowance for the master here: in the fitted scene each node's centre must be free of
        // it.
        const Area top = areaAt (view->areas, view->nodeRects.at (node.p.id).getCentre());
        EXPECT_EQ (top.action, actionNode) << node.p.id;
        EXPECT_EQ (top.index, node.p.id);
    }
}

TEST (MapCanvas, AudioPathFollowsAudioCablesOfNonZeroAmountUnderTheAudioFilters)
{
    struct Graph
    {
        const char* name;
        std::vector<Link> links;
        std::set<int> reached; // from node 1, with the filter off or on Audio
    };
    // Only links are set, with no nodes placed, so the trace has to work from the ids in the
    // links. In the last graph a single pass down the list from node 1 would find only node 2;
    // reaching 4 means that links listed earlier are looked at again.
    const Graph graphs[] = {
        { "chain", { { 1, 2, portAudio, 1.0f }, { 2, 3, portAudio, 0.5f }, { 3, 0, portAudio, 1.0f } }, { 1, 2, 3, 0 } },
        { "cycle ends", { { 1, 2, portAudio, 1.0f }, { 2, 1, portAudio, 1.0f } }, { 1, 2 } },
        { "amount 0 stops it", { { 1, 2, portAudio, 0.0f }, { 1, 3, portAudio, 1.0f } }, { 1, 3 } },
        { "notes and modulation are not audio", { { 1, 2, portNotes, 1.0f }, { 1, 3, portLevel, 1.0f } }, { 1 } },
        { "links listed against their order",
          { { 3, 4, portAudio, 1.0f }, { 2, 3, portAudio, 1.0f }, { 1, 2, portAudio, 1.0f } }, { 1, 2, 3, 4 } },
    };
    for (const auto& graph : graphs)
        for (int filter = -1; filter <= 3; ++filter)
        {
            auto view = test::makeView();
            view->map->links = graph.links;
            view->portFilter = filter;
            view->traceAudioPath (1);
            // Under the other filters the set is empty; it does not even hold the starting node.
            const std::set<int> expected = filter == -1 || filter == 1 ? graph.reached : std::set<int>();
            EXPECT_EQ (view->audioPath, expected) << graph.name << " filter " << filter;
        }
}

TEST (MapCanvas, ClusterTagsShowNumberAndFirstNameWordUnlessSmall)
{
    // Numbers are padded to two digits, so 7 gives "07" while 112 stays as it is. The name is left
    // out at zoom 0.2 and present at 0.3, and the tag is 26 wide without it and 114 with it.
    struct Case { int cluster; float zoom; const char* text; float width; } cases[] = {
        { 7, 0.5f, "07   CARINA", 114.0f },
        { 7, 0.2f, "07", 26.0f },
        { 31, 0.5f, "31   CARINA", 114.0f }, // "Carina 31": only the first word
        { 112, 0.3f, "112   LYNX", 114.0f },
    };
    for (const auto& c : cases)
    {
        auto view = test::makeView();
        test::placeNode (*view->map, 1, 0, c.cluster, 0.0f, 0.0f);
        view->studio.selectedId = 1;
        // Centred on the origin, where the node sits, so that its cluster is on screen and gets a
        // tag.
        place (*view, c.zoom, {});
        TextRecorder recorder;
        paintMap (*view);
        const auto tags = test::areasWith (*view, actionClusterTag);
        ASSERT_EQ (tags.size(), 1u) << c.text;
        EXPECT_EQ (tags[0].index, c.cluster);
        EXPECT_EQ (tags[0].bounds.getWidth(), c.width);
        const DrawnText* tag = test::findText (recorder, c.text);
        ASSERT_NE (tag, nullptr) << c.text;
        EXPECT_EQ (tag->colour, paletteAccentAmber); // the selected node's cluster
    }
}

TEST (MapCanvas, StageVoicesSitAtTheirStoredOrLivePublishedAzimuth)
{
    // The stage's centre is (119, map bottom - 166) and a voice of distance 0.4 sits 41 away.
    struct Case { const char* name; bool playing; bool rendered; float activation; float published;
                  float dx, dy; } cases[] = {
        { "stopped: the stored azimuth, straight ahead", false, true, 1.0f, 90.0f, 0.0f, -41.0f },
        { "live: the published azimuth in degrees, 90 to the right", true, true, 1.0f, 90.0f, 41.0f, 0.0f },
        { "live: -90 to the left", true, true, 1.0f, -90.0f, -41.0f, 0.0f },
        { "not rendered yet: stored", true, false, 1.0f, 90.0f, 0.0f, -41.0f },
        { "barely awake: stored", true, true, 0.005f, 90.0f, 0.0f, -41.0f },
    };
    // The live azimuth counts only when the engine plays, the voice has been rendered and its
    // activation is high enough. The last three stored rows each break one of these conditions.
    // The published angle is never 0, so a mix-up of the two sources moves the voice and fails the
    // row.
    for (const auto& c : cases)
    {
        auto view = test::makeView();
        view->map->binaural = true;
        Node& voice = test::placeNode (*view->map, 1, 0, 1, 0.0f, 0.0f);
        // The stored azimuth has its own scale, on which 0.5 is straight ahead; the published one
        // is in degrees.
        voice.p.azimuth = 0.5f;
        voice.p.distance = 0.4f;
        voice.sound->voice.rendered = c.rendered;
        voice.sound->voice.activation = c.activation;
        voice.sound->publishedAzimuth = c.published;
        // A selected voice is drawn twice on the stage. Selecting this generator instead keeps the
        // count at one.
        test::placeNode (*view->map, 2, 14, 1, 50.0f, 0.0f);
        view->studio.selectedId = 2;
        view->engine->playing = c.playing;
        paintMap (*view);
        const auto voices = test::areasWith (*view, actionStageVoice);
        ASSERT_EQ (voices.size(), 1u) << c.name;
        const juce::Point<float> stage { 119.0f, view->mapRect.getBottom() - 166.0f };
        // Screen y grows downwards, so a voice straight ahead has a negative y.
        const auto at = voices[0].bounds.getCentre() - stage;
        EXPECT_NEAR (at.x, c.dx, 1e-3f) << c.name;
        EXPECT_NEAR (at.y, c.dy, 1e-3f) << c.name;
        EXPECT_EQ (voices[0].index, 1);
    }
}

TEST (MapCanvas, MinimapShowsAboveZoomOneOrWhenTheMapRunsOffScreen)
{
    // The zoom limit is strict: at 1.0 the minimap stays away, at 1.01 it shows. A centre of 1500
    // moves the clusters out of view, which brings it up even at 0.5.
    struct Case { float zoom; juce::Point<float> centre; bool shown; } cases[] = {
        { 0.5f, { 25.0f, 10.0f }, false },
        { 1.01f, { 25.0f, 10.0f }, true }, // everything visible, but zoomed in
        { 0.5f, { 1500.0f, 10.0f }, true },
        { 1.0f, { 25.0f, 10.0f }, false },
    };
    for (const auto& c : cases)
    {
        auto view = test::makeView();
        buildTwoClusters (*view);
        place (*view, c.zoom, c.centre);
        paintMap (*view);
        EXPECT_EQ (countOf (*view, actionMinimap), c.shown ? 1 : 0) << c.zoom << " " << c.centre.x;
        const auto map = view->mapRect;
        // Checked in the hidden rows too, so the rectangle is set whether or not the minimap
        // shows. It leaves 13 free on the right (160 - 147) and 12 below (100 - 88).
        EXPECT_EQ (view->minimapRect, juce::Rectangle<float> (map.getRight() - 160.0f, map.getBottom() - 100.0f, 147.0f, 88.0f));
    }
}

TEST (MapCanvas, FooterAndTabsTexts)
{
    auto view = test::makeView();
    buildTwoClusters (*view);
    // 0.625 is exact in a float, so the percentage is a true tie at 62.5 and tests the rounding.
    place (*view, 0.625f, {});
    view->portFilter = 2;
    TextRecorder recorder;
    paintMap (*view);
    EXPECT_TRUE (recorder.contains ("62%")); // 62.5 rounds to even
    EXPECT_TRUE (recorder.contains ("Reflow"));
    // The map is not binaural, so there is no Stage button.
    EXPECT_FALSE (recorder.contains ("Stage"));
    const char* labels[] = { "Notes", "Audio", "Modulation", "Wake" };
    for (int i = 0; i < 4; ++i)
    {
        const DrawnText* tab = test::findText (recorder, labels[i]);
        ASSERT_NE (tab, nullptr);
        // portFilter 2 is the third tab, Modulation, and only that one is drawn in ink.
        EXPECT_EQ (tab->colour, i == 2 ? paletteTextInk : paletteTextMuted) << labels[i];
    }
    const auto tabAreas = test::areasWith (*view, actionCableFilter);
    ASSERT_EQ (tabAreas.size(), 4u);
    // The sum is the left margin of 15 and then the three earlier tabs, 72, 72 and 106 wide, each
    // with a gap of 3, which puts Wake at x = 274.
    EXPECT_EQ (tabAreas[3].bounds, juce::Rectangle<float> (15.0f + 72 + 3 + 72 + 3 + 106 + 3, view->mapRect.getY() + 7.0f,
                                                           77.0f, 26.0f));
    EXPECT_EQ (tabAreas[3].index, 3);
}

TEST (MapCanvas, AFitPendingPaintFitsAndNotesTheFitBounds)
{
    auto view = test::makeView();
    buildTwoClusters (*view);
    // A new view starts with the fit pending. Nothing calls place() here, so the flag is still set
    // when the paint comes.
    ASSERT_TRUE (view->fitPending);
    // For the left edge the fit takes -200, less 1 for half a square, less 65 for the margin,
    // which gives -266; the top is -80 - 1 - 65 = -146.
    paintMap (*view);
    EXPECT_FALSE (view->fitPending);
    // Nodes from x -200 to 250 and y -80 to 100, as squares of 2, grown by 65.
    EXPECT_EQ (view->fitBounds, juce::Rectangle<float> (-266.0f, -146.0f, 452.0f + 130.0f, 182.0f + 130.0f));
}

TEST (MapCanvas, ARepaintShowsWhatChangedSinceTheLastPaintEvenWithoutACommit)
{
    // Each change is made between two paints of one view; a fresh view in the changed state,
    // painted once, shows what the second paint must show.
    struct Case
    {
        const char* name;
        std::function<void (View&)> change;
    };
    // The changes write straight to the fields, with no commit to announce them, so a paint that
    // reuses earlier drawing has to notice them by itself. The highlight's deadline is 1.0e7 ms
    // ahead, nearly three hours, so it cannot run out between the paints being compared.
    const Case cases[] = {
        { "a node dragged", [] (View& v) { v.map->nodes[0].p.x += 30.0f; } },
        { "the master dragged", [] (View& v) { v.map->mx += 40.0f; } },
        { "the pointer over another node", [] (View& v) { v.hoverPoint = screenOf (v, 4); } },
        { "another node selected", [] (View& v) { v.studio.selectedId = 4; } },
        { "a cable turned to nothing", [] (View& v) { v.map->links[4].amount = 0.0f; } },
        { "a cable found to close a cycle", [] (View& v) { v.studio.feedbackLinks = { 1 }; } },
        { "a cable removed", [] (View& v) { v.map->links.pop_back(); } },
        { "a node muted", [] (View& v) { v.map->nodes[2].p.mute = true; } },
        { "a node locked", [] (View& v) { v.map->nodes[1].p.locked = true; } },
        { "a node of another kind", [] (View& v) { v.map->nodes[2].p.kind = 12; } },
        { "the audio tab chosen", [] (View& v) { v.portFilter = 1; } },
        { "the view panned", [] (View& v) { v.viewCentre += juce::Point<float> (35.0f, -20.0f); } },
        { "the view zoomed", [] (View& v) { v.zoom *= 1.3f; } },
        { "a generated cluster highlighted",
          [] (View& v) { v.changedClusters = { 2 }; v.highlightUntil = juce::Time::getMillisecondCounterHiRes() + 1.0e7; } },
        { "playing, a voice sounding",
          [] (View& v)
          {
              // Sets the published values by hand and renders no block, so the two views hold the
              // same level and time.
              v.engine->playing = true;
              v.map->nodes[1].sound->voice.output = 0.6f;
              v.engine->publishedSeconds = 3.3;
              v.engineTime = 3.3;
          } },
    };
    // Used for both views, so that they differ only in having been painted before the change.
    auto setUp = [] (View& view)
    {
        buildTwoClusters (view);
        place (view, 0.8f, { 20.0f, 10.0f });
        view.hoverPoint = { -1.0f, -1.0f };
    };
    auto paint = [] (View& view)
    {
        return test::paintPart (view, [] (View& v, juce::Graphics& g)
        {
            // Takes the time from the engine before each paint, so that whatever moves with time
            // is drawn at the same moment in both views.
            v.engineTime = v.engine->publishedSeconds.load();
            v.paintMap (g);
        });
    };
    for (const auto& c : cases)
    {
        auto view = test::makeView();
        setUp (*view);
        const auto before = paint (*view);
        c.change (*view);
        const auto after = paint (*view);

        auto fresh = test::makeView();
        setUp (*fresh);
        c.change (*fresh);
        const auto expected = paint (*fresh);
        // Without this, a change that drew nothing new would pass the next check even if the
        // repaint had ignored it.
        EXPECT_GT (test::differingPixels (before, expected), 0) << c.name; // the change shows
        // Not one pixel may differ, so anything left over from the first paint fails here.
        EXPECT_EQ (test::differingPixels (after, expected), 0) << c.name;
    }
}
