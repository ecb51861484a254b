/*
 * Starts whole scenes in a Studio and checks the resulting map: cluster positions, nodes, links,
 * tempo and key, selection, status text and undo history. Nodes are reached by cluster and slot,
 * or by cluster and kind, and links by their two ends, port and amount. Scenes that depend on
 * plug-in files or a patch library run against temporary folders, and a digest of the map taken
 * before and after shows that a failed start changed nothing. At the end the scenes are rendered
 * through the engine and their peaks are held between two limits.
 */
#include "support/GenerationRig.h"
#include "engine/Sound.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <optional>

using namespace korvel;
using namespace korvel::rig;

namespace
{
// GoogleTest builds a new fixture for each test, so a test starts with its own studio and an empty
// plug-in folder.
struct ScenesTest : ::testing::Test, GenerationRig
{
    // No VST3 folder of the machine takes part: every plug-in file is one a test made.
    TempFolder vst3 { "korvel-scenes-vst3" };
    // Must stay below vst3: members are built in order of declaration and this one reads
    // vst3.folder. Destruction runs the other way, so the override ends before the folder object
    // does.
    Vst3FolderOverride vst3Override { vst3.folder };
};

int nodeOf (const Studio& studio, int cluster, int kind)
{
    return firstOfKind (studio.map, cluster, kind);
}

// The index from findLink is negative when there is no such link. A source id of 0 counts as a
// node that was not found, so a failed lookup fails the check. The amount is compared with a
// tolerance because it is a float.
bool linked (const LiveMap& map, int from, int to, int port, float amount)
{
    const int index = map.findLink (from, to, port);
    return from != 0 && index >= 0 && std::abs (map.links[(size_t) index].amount - amount) < 1e-6f;
}

// Renders blocks of 512 frames through the engine; empty while the engine cannot render yet.
template <typename E>
std::optional<float> renderPeak (E& engine, int blocks)
{
    // The test for render has to depend on the template parameter: only then is the branch that
    // does not fit dropped instead of failing to compile.
    if constexpr (requires (E& e, float* const* out) { e.render (out, 2, 512); })
    {
        juce::AudioBuffer<float> buffer (2, 512);
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            engine.render (buffer.getArrayOfWritePointers(), 2, 512);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                {
                    const float x = buffer.getSample (c, i);
                    // Checked before the maximum is taken, because std::max (peak, NaN) returns
                    // peak and the bad sample would vanish. The caller sees NaN as the result.
                    if (! std::isfinite (x))
                        return std::numeric_limits<float>::quiet_NaN();
                    peak = std::max (peak, std::abs (x));
                }
        }
        return peak;
    }
    else
        return std::nullopt;
}

// An Omnisphere library holding only pads.
void writePadsOnly (const juce::File& folder)
{
    fixture::Container container;
    container.library = "Ambient Dreams";
    for (int i = 0; i < 8; ++i)
    {
        fixture::Patch patch;
        patch.category = "Pads";
        patch.subcategory = "Pads Warm";
        patch.name = "Pad " + juce::String (i + 1);
        container.patches.push_back (patch);
    }
    // ASSERT_TRUE needs a function returning void, and it leaves only this helper; the calling
    // test goes on after a failure.
    ASSERT_TRUE (fixture::writeContainer (folder, container));
}
}

// Sizes 6 and 10 are compared as exact coordinates; the other sizes are checked by the shape they
// lie on.
TEST (ScenesLayout, SlotsFollowTheTablesEllipseAndRings)
{
    EXPECT_EQ (layoutSlot (0, 6), juce::Point<float> (-612, 0));
    EXPECT_EQ (layoutSlot (3, 6), juce::Point<float> (612, -9));
    EXPECT_EQ (layoutSlot (5, 6), juce::Point<float> (-224, 272));
    EXPECT_EQ (layoutSlot (0, 10), juce::Point<float> (-877, 0));
    EXPECT_EQ (layoutSlot (9, 10), juce::Point<float> (-628, 309));

    // Up to ten clusters on an ellipse, the first on the left; beyond six it grows.
    EXPECT_NEAR (layoutSlot (0, 5).x, -520.0f, 1e-3f);
    EXPECT_NEAR (layoutSlot (0, 5).y, 0.0f, 1e-3f);
    // Nine clusters widen the ellipse by 9 / 6, so its half width grows from 520 to 780.
    EXPECT_NEAR (layoutSlot (0, 9).x, -520.0f * 1.5f, 1e-3f);

    // 11 to 24: (n + 1) / 3 on the inner ring.
    auto onRing = [] (juce::Point<float> p, double rx, double ry) { return std::hypot (p.x / rx, p.y / ry); };
    // For 12 clusters (12 + 1) / 3 puts slots 0 to 3 on the inner ring. The other 8 share an outer
    // ring enlarged by 8 / 6, with half axes 840 and about 553.
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR (onRing (layoutSlot (i, 12), i < 4 ? 590.0 : 630.0 * 8 / 6, i < 4 ? 403.0 : 415.0 * 8 / 6), 1.0, 1e-5) << i;

    // 25 and more: rings of 4, 8 and 13 for 25 (4.17, 12.5 and 25 rounded halves to even).
    for (int i = 0; i < 25; ++i)
    {
        // The rounded numbers are running totals, 4, 12 and 25, so slots 0 to 3, 4 to 11 and 12 to
        // 24 belong to rings 1, 2 and 3. Ring k has k times the half axes of the first.
        const double k = i < 4 ? 1 : (i < 12 ? 2 : 3);
        EXPECT_NEAR (onRing (layoutSlot (i, 25), 785.0 * k, 555.0 * k), 1.0, 1e-5) << i;
    }

    // Every slot of every map size is a real, distinct point, also for sizes of nothing.
    for (int n = -2; n <= 96; ++n)
        for (int i = 0; i < std::max (n, 1); ++i)
        {
            const auto p = layoutSlot (i, n);
            ASSERT_TRUE (std::isfinite (p.x) && std::isfinite (p.y)) << i << " of " << n;
            for (int j = 0; j < i; ++j)
                ASSERT_GT (p.getDistanceFrom (layoutSlot (j, n)), 100.0f) << i << " and " << j << " of " << n;
        }
}

// Follows one scene in detail. The links add up as 70 inside the clusters, 12 between neighbours
// and 5 extras, which makes 87, so a link added or lost shows in the total even when no single
// check names it.
TEST_F (ScenesTest, AmbientDubBuildsSixClustersInARingWithItsExtraLinks)
{
    studio.startScene (0, false);
    const auto& map = studio.map;
    EXPECT_EQ (studio.status, "Scroll to zoom   /   Drag to pan   /   F to fit   /   B for samples");
    EXPECT_EQ (std::make_tuple (map.scene, map.bpm, map.root, map.mode), std::make_tuple (0, 88, 2, 0));
    EXPECT_EQ (studio.clusterIds(), (std::vector<int> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (map.nodes.size(), 48u);
    // Inside the clusters of recipes 0, 1, 3, 5, 4, 2: 11 + 12 + 11 + 12 + 12 + 12; chains 12; extras 5.
    EXPECT_EQ (map.links.size(), 87u);
    EXPECT_EQ (studio.selectedId, studio.findInCluster (1, 2));

    // The ring closes from the last cluster back to the first.
    EXPECT_TRUE (linked (map, nodeOf (studio, 6, 32), studio.findInCluster (1, 0), portActivity, -0.43f));
    EXPECT_TRUE (linked (map, studio.findInCluster (6, 0), nodeOf (studio, 1, 27), portNotes, 0.61f));
    // A Sub Bass (cluster 5) and a Drum Kit (cluster 4) take no delayed notes from their neighbours.
    EXPECT_LT (map.findLink (studio.findInCluster (4, 0), nodeOf (studio, 5, 27), portNotes), 0);
    EXPECT_LT (map.findLink (studio.findInCluster (3, 0), nodeOf (studio, 4, 27), portNotes), 0);
    // A voice that waits for high energy is woken by its neighbour's modulator.
    EXPECT_TRUE (linked (map, studio.findInCluster (2, 4), studio.findInCluster (3, 2), portWake, 0.17f));

    // Four of the extras tie clusters 2 and 6 together: each one's delay feeds the other's, and
    // slot 0 of each also sends notes there. The fifth is an audio link from cluster 2 to cluster
    // 1.
    const int delay2 = nodeOf (studio, 2, 27), delay6 = nodeOf (studio, 6, 27);
    EXPECT_TRUE (linked (map, delay6, delay2, portNotes, 0.54f));
    EXPECT_TRUE (linked (map, delay2, delay6, portNotes, 0.51f));
    EXPECT_TRUE (linked (map, studio.findInCluster (6, 0), delay2, portNotes, 0.54f));
    EXPECT_TRUE (linked (map, studio.findInCluster (2, 0), delay6, portNotes, 0.53f));
    EXPECT_TRUE (linked (map, studio.findInCluster (2, 2), studio.findInCluster (1, 3), portAudio, 0.18f));

    // Recipe layout: the instrument on the centre, slot 6 of even clusters periodic.
    EXPECT_EQ (map.findNode (studio.findInCluster (1, 2))->p.x, layoutSlot (0, 6).x);
    EXPECT_EQ (map.findNode (nodeOf (studio, 2, 27))->p.sleep, activityPeriodic);
    EXPECT_EQ (map.findNode (nodeOf (studio, 1, 27))->p.sleep, activityAlwaysOn);
}

TEST_F (ScenesTest, StartingASceneKeepsOnlyTheVolume)
{
    studio.startScene (0, false);
    // Each value differs from what the next scene sets or the default holds, so a setting that
    // wrongly survives the start is noticed.
    studio.map.volume = 0.31f;
    studio.map.bpm = 131;
    studio.map.palette.count = 40;
    studio.map.binaural = true;
    studio.startScene (1, false);
    const auto& map = studio.map;
    EXPECT_EQ (map.volume, 0.31f);
    EXPECT_EQ (std::make_tuple (map.scene, map.bpm, map.root, map.mode), std::make_tuple (1, 72, 4, 1));
    EXPECT_EQ (map.density, 0.32f);
    EXPECT_EQ (map.space, 0.86f);
    EXPECT_EQ (map.palette.count, Palette().count);
    EXPECT_FALSE (map.binaural);
    EXPECT_EQ (clusterCount (map), 5);
    EXPECT_EQ (studio.undoStack.size(), 1u); // the first scene started on an empty map
}

TEST_F (ScenesTest, OmnisphereSceneWithoutTheLibrarySetsTheStatusOnly)
{
    const TempFolder empty ("korvel-scenes-empty");
    studio.omni.root = empty.folder;
    studio.startScene (5, true);
    EXPECT_EQ (studio.status, "Omnisphere 3 or STEAM library unavailable");
    EXPECT_EQ (studio.map.scene, 5);
    EXPECT_TRUE (studio.map.nodes.empty());

    // The second attempt starts from a filled map, where a start that cleared the map before
    // looking for the library would lose it. A failed start must not add an undo step either.
    studio.startScene (0, false);
    const auto before = digest (studio.map);
    studio.startScene (5, true);
    EXPECT_EQ (studio.status, "Omnisphere 3 or STEAM library unavailable");
    EXPECT_EQ (digest (studio.map), before);
    EXPECT_EQ (studio.undoStack.size(), 0u);
}

TEST_F (ScenesTest, OmnisphereSceneNeedsThePluginAndGivesEachClusterItsPatch)
{
    studio.startScene (5, true);
    EXPECT_EQ (studio.status, "Omnisphere 3 or STEAM library unavailable"); // library, but no plug-in

    // An empty directory with the right name is enough for the plug-in to count as installed;
    // nothing is loaded from it here.
    ASSERT_TRUE (vst3.folder.getChildFile ("Omnisphere.vst3").createDirectory());
    studio.startScene (5, true);
    EXPECT_EQ (studio.status, "6 / 6 Omnisphere patches   /   O to browse   /   P for another patch in the same category");
    // Recipes and gains are listed in cluster order, so cluster 3 uses recipe 6 with a gain of
    // 0.26. Slot 2 of a cluster is its voice.
    const int recipes[] = { 0, 1, 6, 3, 4, 2 };
    const float gains[] = { 0.38f, 0.37f, 0.26f, 0.24f, 0.43f, 0.26f };
    for (int cluster = 1; cluster <= 6; ++cluster)
    {
        const Node& voice = *studio.map.findNode (studio.findInCluster (cluster, 2));
        EXPECT_EQ (voice.p.kind, 9);
        EXPECT_EQ (voice.category, defaultOmniCategory (recipes[cluster - 1]).categoryFilter) << cluster;
        EXPECT_EQ (voice.p.gain, gains[cluster - 1]);
        EXPECT_EQ (voice.p.tone, 0.73f);
    }
}

TEST_F (ScenesTest, OmnisphereClusterWithoutAPatchLeavesEverythingAsItWas)
{
    const TempFolder pads ("korvel-scenes-pads");
    writePadsOnly (pads.folder);
    studio.omni.root = pads.folder;
    ASSERT_TRUE (vst3.folder.getChildFile ("Omnisphere.vst3").createDirectory());

    studio.startScene (0, false);
    // A marker text shows that the status is not written at all, which the unchanged map alone
    // could not tell.
    studio.status = "before";
    const auto before = digest (studio.map);
    const auto undo = studio.undoStack.size();
    const int selected = studio.selectedId;
    // Cluster 1 can be served from the pads and cluster 2 cannot. The start is all or nothing, so
    // the part that would have worked must not appear in the map, undo stack or selection.
    studio.startScene (5, true); // cluster 2 asks for plucks
    EXPECT_EQ (studio.status, "before");
    EXPECT_EQ (digest (studio.map), before);
    EXPECT_EQ (studio.undoStack.size(), undo);
    EXPECT_EQ (studio.selectedId, selected);
}

TEST_F (ScenesTest, MakerEffectTakesTheSlotOnlyWhenItsFileLoads)
{
    // Cluster 6 of "Atlas 80" is recipe 2, whose effect the maker's "Tamsel" may replace.
    const juce::File file = vst3.folder.getChildFile ("Ostrevale Audio/Effects/Ostrevale Tamsel.vst3");
    // Looks the node up on each use, because starting a scene replaces the nodes and a kept
    // pointer would refer to the old map.
    auto slotEffect = [this] { return studio.map.findNode (studio.findInCluster (6, 3)); };

    studio.startScene (4, true);
    EXPECT_EQ (slotEffect()->p.kind, 10);

    ASSERT_TRUE (file.createDirectory());
    // Whether this file loads depends on the build and the machine, so a separate studio tries it
    // first and the result decides which kind is expected. Both outcomes are valid, and the studio
    // under test is not touched by the trial.
    Studio probe;
    Node tried = probe.newNode (13);
    const bool loads = probe.loadFile (tried, file, true) && isEffect (tried.p.kind);
    studio.startScene (4, true);
    EXPECT_EQ (slotEffect()->p.kind, loads ? 13 : 10);
    if (loads)
    {
        EXPECT_EQ (displayName (*slotEffect()), "Tamsel");
        EXPECT_EQ (slotEffect()->p.gain, 0.75f);
    }

    // Without maker plug-ins allowed the recipe's own effect stays.
    studio.startScene (4, false);
    EXPECT_EQ (slotEffect()->p.kind, 10);
}

TEST_F (ScenesTest, EveryScenePlaysFiniteNonSilentAudio)
{
    ASSERT_TRUE (vst3.folder.getChildFile ("Omnisphere.vst3").createDirectory());
    for (int scene = 0; scene <= 5; ++scene)
    {
        Studio fresh;
        test::FakeOmnisphereFormat::addTo (fresh.pluginFormats);
        // A fixed seed makes the random choices of a scene repeat from run to run.
        fresh.random.setSeed (583133);
        fresh.omni.root = standardLibrary();
        fresh.startScene (scene, false);
        ASSERT_FALSE (fresh.map.nodes.empty()) << scene;
        // Omnisphere voices sound only through hosted instances.
        const bool hosted = std::all_of (fresh.map.nodes.begin(), fresh.map.nodes.end(), [] (const Node& n)
                                         { return n.p.kind != 9 || (n.sound != nullptr && n.sound->plugin != nullptr); });
        // A scene with an Omnisphere voice that has no plug-in instance is passed over, since its
        // silence would say nothing about the engine.
        if (! hosted)
            continue;
        fresh.engine.playing = true;
        // 282 blocks of 512 frames are 144384 frames, or 3 s at 48 kHz.
        const auto peak = renderPeak (fresh.engine, 94 * 3); // about three seconds
        if (! peak.has_value())
            GTEST_SKIP() << "the engine does not render maps yet";
        // Catches the NaN with which renderPeak reports a bad sample. The upper limit below is
        // about 1 dB under full scale.
        EXPECT_TRUE (std::isfinite (*peak)) << scene;
        EXPECT_GT (*peak, 1e-4f) << scene;
        EXPECT_LT (*peak, 0.891f) << scene;
    }
}
