/*
 * Checks the inspector panel from the outside: the button areas, texts, rows and scroll offsets it
 * leaves in the view after a paint or a row build. A test builds a small map, sets fields on its
 * nodes, paints or calls buildInspectorRows, then reads view.areas, view.inspectorRows or the
 * texts caught by a TextRecorder. The view is shared state, so areas describe the latest paint and
 * must be read after it. Later tests edit the map between steps to check that rows, areas and
 * cables still lead to the right value, or to none.
 */
#include "interface/InspectorRow.h"
#include "interface/Live.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/TextRecorder.h"
#include "engine/NotePresets.h"
#include "support/FakePlugin.h"
#include "support/PanelTesting.h"
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// A view without audio on an empty map, 1600 x 900 (inspector 347 wide, content 313).
struct InspectorView : test::LaidOut<>
{
    using LaidOut::LaidOut;

    // The returned reference points into the map's node vector, so a later add can leave it
    // dangling. Tests that add several nodes keep the id and go through node() again, or finish
    // with one node before adding the next.
    Node& add (int kind, int cluster = 1)
    {
        const int id = test::addNode (view, kind, cluster);
        return *view.map->findNode (id);
    }
    // The selection is stored as an id, so it stays valid when later nodes move the vector, while
    // the returned reference does not.
    Node& select (int kind)
    {
        Node& node = add (kind);
        view.studio.selectedId = node.p.id;
        return node;
    }
    // Draws the inspector alone, not the whole view. Most callers drop the image and want the side
    // effects: the areas, the scroll limits and the recorded texts.
    juce::Image paint()
    {
        return test::paintWith (view, [this] (juce::Graphics& g) { view.paintInspector (g); });
    }
    // Looks the node up afresh, which makes it the way to reach a node after the vector has moved.
    // The id must exist, because the result is dereferenced unchecked.
    Node& node (int id) { return *view.map->findNode (id); }
};

// Joins the labels in row order, so one string comparison covers missing, extra and misplaced rows
// together. The node need not be selected, and nothing is painted.
juce::String labelsOf (View& view, const Node& node)
{
    view.buildInspectorRows (node);
    juce::StringArray labels;
    for (const auto& row : view.inspectorRows)
        labels.add (row.label);
    return labels.joinIntoString (", ");
}

// Rebuilds the rows first, so the text reflects fields changed since the last build. The first row
// with the label wins.
juce::String textOf (View& view, const Node& node, const juce::String& label)
{
    view.buildInspectorRows (node);
    for (const auto& row : view.inspectorRows)
        if (row.label == label)
            return row.text;
    // A missing row yields a text that no expectation uses, so it shows up as a readable mismatch
    // instead of passing unnoticed.
    return "(no row)";
}

// The node's sound owns the fake, and hosting again replaces the previous one. The node must
// already have a sound. The tests here rely on the fake's parameter 0 being "Mix" and parameter 1
// "Size", with 2 out of range.
void hostPlugin (Node& node)
{
    node.sound->plugin = std::make_unique<test::FakePlugin> ("Hosted");
}
}

TEST (Inspector, WithoutASelectionOnlyTheBrowseButton)
{
    InspectorView f;
    f.add (0);
    // Left-over scroll values from an earlier selection. They are set by hand so that the zeros
    // expected below prove a reset and not just the starting state.
    f.view.inspectorScroll = 120.0f;
    f.view.inspectorScrollMax = 300.0f;
    // The recorder is not handed to paint(), so it has to exist before the paint whose texts it
    // should catch. It keeps collecting over several paints until its list is cleared.
    TextRecorder texts;
    f.paint();
    EXPECT_EQ (test::actionsOf (f.view), std::vector<int> { actionOmniBrowser });
    EXPECT_TRUE (texts.contains ("INSTRUMENTS"));
    EXPECT_TRUE (texts.contains ("Omnisphere only"));
    EXPECT_TRUE (texts.contains ("Browse patches"));
    // The exact count proves that nothing else is written, such as a header for the node that
    // exists but is not selected.
    EXPECT_EQ (texts.texts.size(), 3u);
    EXPECT_EQ (f.view.inspectorScroll, 0.0f);
    EXPECT_EQ (f.view.inspectorScrollMax, 0.0f);
}

// The action row, the third button and the preset row by node type.
TEST (Inspector, ButtonsFollowTheNodeType)
{
    struct Case
    {
        const char* name;
        int kind;
        // Runs on the selected node before the paint, so it can bring about states that the kind
        // alone does not give: a hosted plug-in, a bank or a preset.
        std::function<void (Node&)> setUp;
        bool solo;
        int third;
        const char* thirdLabel;
        std::vector<int> presetRow; // Actions of the row at y 201
        const char* presetLabel;
    };
    const Case cases[] = {
        { "synth pad", 0, [] (Node&) {}, true, actionFitCluster, "Focus", {}, nullptr },
        { "sampler", 8, [] (Node&) {}, true, actionSampleBrowser, "Editor", {}, nullptr },
        { "hosted effect", 13, hostPlugin, false, actionPluginEditor, "Editor", {}, nullptr },
        { "Omnisphere patch", 9, [] (Node& n) { n.bank = "Factory"; }, true, actionOmniBrowser, "Browse",
          { actionPluginEditor, actionAnotherPreset }, "Open Omnisphere" },
        { "reverb", 11, [] (Node&) {}, false, actionFitCluster, "Focus", {}, nullptr },
        { "generator without preset", 14, [] (Node&) {}, false, actionFitCluster, "Focus",
          { actionNotePreset, actionMono }, "Note presets" },
        { "generator with preset 3", 15, [] (Node& n) { n.p.notePreset = 3; }, false, actionFitCluster, "Focus",
          { actionNotePreset, actionMono }, notePresets[3].name },
    };
    for (const auto& c : cases)
    {
        // A fresh view per case keeps areas, selection and node state from leaking into the next
        // one.
        InspectorView f;
        c.setUp (f.select (c.kind));
        TextRecorder texts;
        f.paint();
        const float innerW = f.view.inspectorWidth - 34.0f;
        EXPECT_EQ (test::areasOf (f.view, actionSolo).size(), c.solo ? 1u : 0u) << c.name;
        const auto mute = test::areasOf (f.view, actionMute);
        ASSERT_EQ (mute.size(), 1u) << c.name;
        // The buttons share the content width with gaps of 5. At 313 that is (313 - 10) / 3 = 101
        // with Solo present and (313 - 5) / 2 = 154 without it.
        EXPECT_FLOAT_EQ (mute[0].bounds.getWidth(), c.solo ? (innerW - 10.0f) / 3.0f : (innerW - 5.0f) / 2.0f) << c.name;
        std::vector<int> row165, row201;
        for (const auto& area : f.view.areas)
        {
            // The third button is found by its position and by not being Mute or Solo, so an
            // unexpected fourth button in the row would also land in the list and fail the
            // comparison.
            if (area.bounds.getY() == 165.0f && area.action != actionMute && area.action != actionSolo)
                row165.push_back (area.action);
            if (area.bounds.getY() == 201.0f)
                row201.push_back (area.action);
        }
        EXPECT_EQ (row165, std::vector<int> { c.third }) << c.name;
        EXPECT_TRUE (texts.contains (c.thirdLabel)) << c.name;
        EXPECT_EQ (row201, c.presetRow) << c.name;
        if (c.presetLabel != nullptr)
        {
            EXPECT_TRUE (texts.contains (c.presetLabel)) << c.name;
        }
        // The tabs move down by 41 under a preset row.
        const auto tabs = test::areasOf (f.view, actionInspectorTab);
        ASSERT_EQ (tabs.size(), 2u) << c.name;
        EXPECT_EQ (tabs[0].bounds.getY(), c.presetRow.empty() ? 203.0f : 244.0f) << c.name;
    }
}

TEST (Inspector, HeaderTextsAndTheMonoSwitch)
{
    // Nodes are added to cluster 1 by default, which is why the header is compared with
    // clusterName (1).
    InspectorView f;
    Node& generator = f.select (20); // Bass Pattern: mono
    TextRecorder texts;
    f.paint();
    EXPECT_TRUE (texts.contains ("Mono"));
    EXPECT_TRUE (texts.contains (clusterName (1).toUpperCase()));
    // Ids are padded to three digits here, so 7 reads as 007. The trace panel pads the same id to
    // four.
    EXPECT_TRUE (texts.contains ("Generator  /  " + juce::String (generator.p.id).paddedLeft ('0', 3)));
    EXPECT_TRUE (texts.contains ("Cables  0"));

    Node& sampler = f.select (8);
    sampler.p.playback = 2;
    // Without clearing, texts of the generator's paint would still be in the list and could
    // satisfy the checks meant for the sampler.
    texts.texts.clear();
    f.paint();
    EXPECT_TRUE (texts.contains ("One-Shot  /  " + juce::String (sampler.p.id).paddedLeft ('0', 3)));
    EXPECT_TRUE (texts.contains ("Random favorite"));
    // An active filter changes the random button's wording from favourite to match, with the
    // playback mode left alone.
    sampler.filter.active = true;
    texts.texts.clear();
    f.paint();
    EXPECT_TRUE (texts.contains ("Random match"));
}

// With a hosted plug-in the activation and parameter buttons share a line from a content width of 292.
TEST (Inspector, ActivationAndParameterButtonsStackBelow292)
{
    // The two window widths give contents of 291 and 292, one on each side of the limit. The
    // content width is asserted too, so a change to the inspector's proportions fails there and
    // not only in the button positions.
    for (const auto& [width, sideBySide] : { std::pair { 1498, false }, std::pair { 1502, true } })
    {
        InspectorView f (width, 900);
        hostPlugin (f.select (13));
        f.paint();
        const auto activation = test::areasOf (f.view, actionActivation);
        const auto parameter = test::areasOf (f.view, actionPluginParameter);
        ASSERT_EQ (activation.size(), 1u);
        ASSERT_EQ (parameter.size(), 1u);
        EXPECT_EQ (f.view.inspectorWidth - 34.0f, sideBySide ? 292.0f : 291.0f);
        EXPECT_EQ (parameter[0].bounds.getY() == activation[0].bounds.getY(), sideBySide) << width;
        // Stacked buttons are exactly one line of 33 apart, and side by side the difference is 0.
        EXPECT_EQ (parameter[0].bounds.getY() - activation[0].bounds.getY(), sideBySide ? 0.0f : 33.0f) << width;
    }
}

// Which rows a node shows, in order.
TEST (Inspector, RowsByNodeType)
{
    struct Case
    {
        const char* name;
        int kind;
        // Takes the map as well as the node, because binaural is a setting of the map and not of
        // one node.
        std::function<void (Node&, LiveMap&)> setUp;
        const char* rows;
    };
    auto none = [] (Node&, LiveMap&) {};
    // The lists pin both content and order. Binaural puts Azimuth, Elevation and Distance right
    // after Pan, while periodic activity appends Threshold, Cycle length and Cycle phase at the
    // end. An assigned plug-in parameter puts its own name and two LFO rows in front, and one out
    // of range adds none of the three. Playback 0 to 3 on kind 8 gives the drone, keys, one-shot
    // and loop sets.
    const Case cases[] = {
        { "stereo delay", 10, none, "Volume, Brightness, Dry / Wet, Pan, Stereo width, Saturation, Delay time, Attack, Release" },
        { "low-pass filter", 35, none, "Volume, LP cutoff, Resonance, Dry / Wet, Pan, Stereo width, Saturation, Attack, Release" },
        { "reverb", 11, none, "Volume, Brightness, Dry / Wet, Pan, Stereo width, Saturation, Room size, Attack, Release" },
        { "synth pad", 0, none,
          "Volume, Brightness, LP cutoff, Resonance, Expression, Pan, Room send, Stereo width, Saturation, Probability, "
          "Duration, Accent, Detune, Attack, Release, Variation" },
        { "drum kit", 4, none,
          "Volume, Brightness, LP cutoff, Resonance, Expression, Pan, Room send, Stereo width, Saturation, Probability, "
          "Duration, Accent, Attack, Release, Variation" },
        { "filtered noise", 5, none,
          "Volume, Brightness, LP cutoff, Resonance, Intensity, Pan, Room send, Stereo width, Saturation, Attack, Release" },
        { "binaural synth pad", 0, [] (Node&, LiveMap& m) { m.binaural = true; },
          "Volume, Brightness, LP cutoff, Resonance, Expression, Pan, Azimuth, Elevation, Distance, Room send, "
          "Stereo width, Saturation, Probability, Duration, Accent, Detune, Attack, Release, Variation" },
        { "periodic synth pad", 0, [] (Node& n, LiveMap&) { n.p.sleep = activityPeriodic; },
          "Volume, Brightness, LP cutoff, Resonance, Expression, Pan, Room send, Stereo width, Saturation, Probability, "
          "Duration, Accent, Detune, Attack, Release, Variation, Threshold, Cycle length, Cycle phase" },
        { "granular drone", 8, [] (Node& n, LiveMap&) { n.p.playback = 0; },
          "Volume, Brightness, LP cutoff, Resonance, Pan, Room send, Stereo width, Saturation, Grain size, "
          "Grain density, Scan position, Spray, Stretch, Grain pan spread, Reverse chance, Pitch jitter, Fine tune, Attack" },
        { "synced granular keys", 8, [] (Node& n, LiveMap&) { n.p.playback = 1; n.p.sync = true; n.p.sourceBpm = 96; },
          "Volume, Brightness, LP cutoff, Resonance, Expression, Pan, Room send, Stereo width, Saturation, Grain size, "
          "Grain density, Scan position, Spray, Grain pan spread, Reverse chance, Pitch jitter, Fine tune, Probability, "
          "Accent, Velocity variation, Gate length, Attack, Release" },
        { "one-shot", 8, [] (Node& n, LiveMap&) { n.p.playback = 2; },
          "Volume, Brightness, LP cutoff, Resonance, Expression, Pan, Room send, Stereo width, Saturation, Fine tune, "
          "Probability, Accent, Velocity variation, Attack" },
        { "synced loop", 8, [] (Node& n, LiveMap&) { n.p.playback = 3; n.p.sync = true; n.p.sourceBpm = 120; },
          "Volume, Brightness, LP cutoff, Resonance, Expression, Pan, Room send, Stereo width, Saturation, Probability, "
          "Accent, Velocity variation, Gate length, Attack, Release" },
        { "hosted plug-in with a parameter", 9, [] (Node& n, LiveMap&) { hostPlugin (n); n.p.param = 1; },
          "Size, VST LFO depth, VST LFO period, Volume, Brightness, LP cutoff, Resonance, Expression, Pan, Room send, "
          "Stereo width, Saturation, Probability, Duration, Accent, Attack, Release, Variation" },
        { "hosted plug-in, parameter out of range", 13, [] (Node& n, LiveMap&) { hostPlugin (n); n.p.param = 2; },
          "Volume, Brightness, Dry / Wet, Pan, Stereo width, Saturation, Attack, Release" },
        { "chord progression, steps", 14, none,
          "Probability, Intensity, Activity, Step, Rotation, Transpose, Duration, Accent, Random delay, Attack, Release, "
          "Variation" },
        { "chord progression, sustained", 14, [] (Node& n, LiveMap&) { n.p.sustainMode = 1; },
          "Probability, Intensity, Activity, Chord length, Transpose, Duration, Accent, Random delay, Attack, Release, "
          "Variation" },
        { "drone", 14, [] (Node& n, LiveMap&) { n.p.sustainMode = 2; },
          "Probability, Intensity, Note interval, Transpose, Duration, Accent, Random delay, Attack, Release, Variation" },
        { "random walk", 17, none,
          "Probability, Intensity, Activity, Step, Rotation, Cycle length, Fill, Range, Transpose, Duration, Accent, "
          "Random delay, Attack, Release, Variation" },
        { "arpeggiator", 22, none,
          "Probability, Intensity, Articulation, Dynamics, Step, Repeats, Range, Transpose, Duration, Accent, "
          "Random delay, Attack, Release, Variation" },
        { "random rest", 23, none,
          "Probability, Intensity, Rest chance, Dynamics, Transpose, Duration, Accent, Random delay, Attack, Release, "
          "Variation" },
        { "transpose", 25, none,
          "Probability, Intensity, Scale degrees, Dynamics, Transpose, Duration, Accent, Random delay, Attack, Release, "
          "Variation" },
        { "note delay", 27, none,
          "Probability, Intensity, Dynamics, Step, Delay, Transpose, Duration, Accent, Random delay, Attack, Release, "
          "Variation" },
        { "clock divider", 28, none,
          "Probability, Intensity, Dynamics, Step, Rotation, Transpose, Duration, Accent, Random delay, Attack, Release, "
          "Variation" },
        { "sine LFO", 30, none, "Amplitude, Offset, Contrast, Curve, Period, Phase, Attack, Release, Variation" },
        { "threshold", 34, none, "Amplitude, Offset, Contrast, Curve, Attack, Release, Variation, Threshold" },
    };
    for (const auto& c : cases)
    {
        InspectorView f;
        // The setup must come before the build, since the rows are chosen from the node's and the
        // map's state at that moment.
        Node& node = f.add (c.kind);
        c.setUp (node, *f.view.map);
        EXPECT_EQ (labelsOf (f.view, node), c.rows) << c.name;
    }
}

// Value texts in the units the engine plays them in.
TEST (Inspector, ValueTexts)
{
    struct Case
    {
        int kind;
        std::function<void (NodeParams&)> set;
        const char* label;
        const char* text;
    };
    // The stored fields are mostly 0 to 1 and the texts show the mapped result. Pan 0.25 lies
    // halfway between the left end and the centre, hence 50 L. The same field can read differently
    // by kind or mode: a cutoff of 1 is a bypass on the synth pad but a frequency on the filter
    // node, and division counts sixteenths in step mode but bars when sustained. "Cycle length" is
    // a step count on kind 16 and beats on a periodic node.
    const Case cases[] = {
        { 0, [] (NodeParams& p) { p.cutoff = 1.0f; }, "LP cutoff", "Bypass" },
        { 35, [] (NodeParams& p) { p.cutoff = 1.0f; }, "LP cutoff", "17.67 kHz" },
        { 0, [] (NodeParams& p) { p.cutoff = 0.0f; }, "LP cutoff", "85 Hz" },
        { 0, [] (NodeParams& p) { p.pan = 0.5f; }, "Pan", "C" },
        { 0, [] (NodeParams& p) { p.pan = 0.25f; }, "Pan", "50 L" },
        { 0, [] (NodeParams& p) { p.pan = 0.75f; }, "Pan", "50 R" },
        { 0, [] (NodeParams& p) { p.width = 0.5f; }, "Stereo width", "100%" },
        { 0, [] (NodeParams& p) { p.gain = 0.125f; }, "Volume", "12%" },     // 12.5 rounds to even
        { 0, [] (NodeParams& p) { p.gain = 0.135f; }, "Volume", "14%" },
        { 0, [] (NodeParams& p) { p.length = 0.375f; }, "Duration", "1.00 x" },
        { 8, [] (NodeParams& p) { p.playback = 0; p.stretch = 0.999f; }, "Stretch", "Freeze" },
        { 8, [] (NodeParams& p) { p.playback = 0; p.stretch = 0.5f; }, "Stretch", "2.00 x" },
        { 8, [] (NodeParams& p) { p.playback = 0; p.grain = 0.0f; }, "Grain size", "28 ms" },
        { 8, [] (NodeParams& p) { p.playback = 0; p.density = 1.0f; }, "Grain density", "7.0 x" },
        { 8, [] (NodeParams& p) { p.playback = 0; p.drift = 1.0f; }, "Pitch jitter", "30 ct" },
        { 8, [] (NodeParams& p) { p.fine = 0.0f; }, "Fine tune", "-100 ct" },
        { 8, [] (NodeParams& p) { p.attack = 1.0f; }, "Attack", "3002 ms" },
        { 8, [] (NodeParams& p) { p.playback = 1; p.release = 0.0f; }, "Release", "12 ms" },
        { 14, [] (NodeParams& p) { p.division = 0.0f; }, "Step", "1 / 16" },
        { 14, [] (NodeParams& p) { p.division = 1.0f; }, "Step", "8 / 16" },
        { 14, [] (NodeParams& p) { p.sustainMode = 1; p.division = 0.14f; }, "Chord length", "4 bars" },
        { 14, [] (NodeParams& p) { p.sustainMode = 1; p.division = 0.3f; }, "Chord length", "8 bars" },
        { 14, [] (NodeParams& p) { p.phase = 0.5f; }, "Rotation", "8" },
        { 16, [] (NodeParams& p) { p.steps = 1.0f; }, "Cycle length", "32" },
        { 14, [] (NodeParams& p) { p.offset = 0.0f; }, "Transpose", "-7 deg" },
        { 30, [] (NodeParams& p) { p.period = 1.0f; }, "Period", "180.0 s" },
        { 0, [] (NodeParams& p) { p.sleep = activityPeriodic; p.cycle = 0.0f; }, "Cycle length", "16 beats" },
        { 0, [] (NodeParams& p) { p.sleep = activityPeriodic; p.cycle = 1.0f; }, "Cycle length", "128 beats" },
        { 0, [] (NodeParams& p) { p.azimuth = 1.0f; }, "Azimuth", "180 deg" },
        { 0, [] (NodeParams& p) { p.elevation = 0.0f; }, "Elevation", "-30 deg" },
    };
    for (const auto& c : cases)
    {
        InspectorView f;
        // Switched on for the whole table so that the Azimuth and Elevation rows exist. The other
        // labels looked up here are present either way.
        f.view.map->binaural = true;
        Node& node = f.add (c.kind);
        c.set (node.p);
        EXPECT_EQ (textOf (f.view, node, c.label), c.text) << c.label;
    }

    // Plug-in rows need a hosted plug-in, which the table's setter cannot install because it
    // receives the parameters alone.
    InspectorView f;
    Node& plugin = f.add (9);
    hostPlugin (plugin);
    plugin.p.param = 0;
    plugin.p.period = 1.0f;
    EXPECT_EQ (textOf (f.view, plugin, "VST LFO period"), "180.0 s");
    EXPECT_EQ (textOf (f.view, plugin, "Mix"), "50%");
}

// Rows name their node and field: they resolve into whatever the map's node vector is now.
TEST (Inspector, RowsResolveByNodeAcrossEdits)
{
    InspectorView f;
    // Keeps the id, not the reference, because the adds below move the nodes.
    const int id = f.add (0).p.id;
    f.view.buildInspectorRows (f.node (id));
    // A copy, so it does not depend on the view's row list staying as it is.
    const InspectorRow volume = f.view.inspectorRows[0];
    ASSERT_EQ (volume.label, "Volume");
    for (int i = 0; i < 64; ++i) // the vector moves
        f.add (1);
    float* value = rowValue (*f.view.map, volume);
    // Compares addresses, not values: a pointer into the old vector storage or into another node
    // would fail even if the number matched.
    ASSERT_EQ (value, &f.node (id).p.gain);
    *value = 0.3f;
    EXPECT_EQ (f.node (id).p.gain, 0.3f);
    // The map began empty, so the first node is the one the row names. With it gone, the row must
    // resolve to null and not to the node that moved into its place.
    f.view.map->nodes.erase (f.view.map->nodes.begin());
    EXPECT_EQ (rowValue (*f.view.map, volume), nullptr);
}

TEST (Inspector, ControlValueFindsTheRowFieldAfterACommit)
{
    Live live (false);
    // Dereferenced at once, so the starting map must hold a node of kind 0.
    const Node& pad = *std::find_if (live.map->nodes.begin(), live.map->nodes.end(),
                                     [] (const Node& n) { return n.p.kind == 0; });
    // Copied before the undo, because replacing the map leaves the reference to the pad dangling.
    const int id = pad.p.id;
    live.studio.selectedId = id;
    live.studio.pushUndo();
    live.studio.commit ({});
    live.studio.undoRedo (false); // the map is a new copy
    // The area carries a row index and no bounds. Row 0 of a pad is Volume, so the result must be
    // the gain in the new map. Index 99 lies past the last row and gives null.
    float* gain = live.controlValue ({ actionBaseValue, {}, 0 });
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain, &live.map->findNode (id)->p.gain);
    EXPECT_EQ (live.controlValue ({ actionBaseValue, {}, 99 }), nullptr);
}

// While the engine plays, modulated rows show what the engine applies, in their own unit.
TEST (Inspector, ModulatedRowsShowTheLiveValue)
{
    InspectorView f;
    f.view.engine->playing = true;
    // With motion at zero, brightness and pan are modulated by cables alone, so Brightness can
    // serve as the unmodulated row for comparison.
    f.view.map->motion = 0.0f;
    const int lfo = f.add (30).p.id;
    Node& sampler = f.select (8);
    sampler.p.playback = 0;
    sampler.p.gain = 0.5f;
    sampler.p.stretch = 0.5f;
    sampler.p.cutoff = 0.9f;
    f.view.map->links = { { lfo, sampler.p.id, portLevel, 0.5f }, { lfo, sampler.p.id, portStretch, 0.5f },
                          { lfo, sampler.p.id, portCutoff, 0.5f } };
    // Stands in for the engine, since the view has no audio. The 0.5 is the activation that scales
    // the shown volume.
    test::publish (sampler, true, 0.5f, 0.2f);
    auto& voice = sampler.sound->voice;
    // The sums are stored from portTimbre onwards, so a port's slot is its number minus
    // portTimbre.
    voice.portSumsShown[portLevel - portTimbre] = 0.3f;
    voice.portSumsShown[portStretch - portTimbre] = 0.5f;
    // Differs from what the stored cutoff of 0.9 gives, so the text shows which of the two was
    // used.
    sampler.sound->publishedCutoff = 500.0f;

    TextRecorder texts;
    f.paint();
    EXPECT_TRUE (texts.contains ("Live modulation   /   base + result"));
    // A modulated row has its label in ink and its value in red. The assertions leave just this
    // lambda on failure, which protects the dereferences that follow them without ending the test.
    auto shown = [&] (const char* label, const char* text)
    {
        const auto* l = texts.startingWith (label);
        ASSERT_NE (l, nullptr) << label;
        EXPECT_EQ (l->colour, paletteTextInk) << label;
        const auto* t = texts.startingWith (text);
        ASSERT_NE (t, nullptr) << label << " " << text;
        EXPECT_EQ (t->colour, paletteAlertRed) << label;
    };
    shown ("Volume", "40%");        // (0.5 + 0.3) x activation 0.5
    shown ("Stretch", "Freeze");    // 0.5 + 0.5 reaches the freeze end and keeps the row's unit
    shown ("LP cutoff", "500 Hz");  // the live frequency itself
    EXPECT_EQ (texts.startingWith ("Brightness")->colour, paletteTextDim); // no motion, no Timbre cable

    // Motion drives brightness and pan of a sound node without any cable.
    f.view.map->motion = 0.5f;
    // Values taken straight from the voice: 0.25 reads as 25%, and a pan of 0.75 is halfway to the
    // right, 50 R. The stored fields stay as they were.
    voice.brightness = 0.25f;
    voice.pan = 0.75f;
    texts.texts.clear();
    f.paint();
    shown ("Brightness", "25%");
    shown ("Pan", "50 R");

    // Stopped, nothing is modulated: dim labels and stored texts in ink.
    f.view.engine->playing = false;
    texts.texts.clear();
    f.paint();
    EXPECT_TRUE (texts.contains ("Modulation paused"));
    for (const char* label : { "Volume", "Stretch", "Brightness", "Pan" })
        EXPECT_EQ (texts.startingWith (label)->colour, paletteTextDim) << label;
    // The live stretch had reached the freeze end. Once stopped, the stored 0.5 is back and reads
    // 2.00 x.
    EXPECT_FALSE (texts.contains ("Freeze"));
    EXPECT_TRUE (texts.contains ("2.00 x"));
}

TEST (Inspector, SpeedCablesSlowAGeneratorDown)
{
    InspectorView f;
    f.view.engine->playing = true;
    const int lfo = f.add (30).p.id;
    Node& generator = f.select (14);
    generator.p.division = 0.5f; // 5 / 16 at rest
    f.view.map->links = { { lfo, generator.p.id, portSpeed, 1.0f } };
    test::publish (generator, false, 1.0f, 0.0f);
    // The sum is positive, yet it is subtracted from the division: more speed means a shorter
    // step.
    generator.sound->voice.portSumsShown[portSpeed - portTimbre] = 0.3f;
    TextRecorder texts;
    f.paint();
    EXPECT_FALSE (texts.contains ("5 / 16"));                            // the stored value
    EXPECT_EQ (texts.startingWith ("2 / 16")->colour, paletteAlertRed); // 0.5 - 0.3 = 0.2
}

// A scrolled region's controls outside the clip get empty Areas; the offset is clamped and
// follows the node.
TEST (Inspector, ScrollClampsAndClipsItsControls)
{
    // A small window, plus the extra binaural rows below, makes the content taller than its
    // region. Without an overflow there would be no scroll range to test.
    InspectorView f (1170, 715);
    // Kept as an id, since selecting a second node later may move the first.
    const int first = f.select (0).p.id;
    f.view.map->binaural = true;
    // The first paint measures the content, so the maximum and the unscrolled areas are known only
    // after it.
    f.paint();
    const float max = f.view.inspectorScrollMax;
    ASSERT_GT (max, 0.0f);
    const auto before = test::areasOf (f.view, actionBaseValue);
    ASSERT_FALSE (before.empty());
    EXPECT_FALSE (before.front().bounds.isEmpty());

    f.view.inspectorScroll = 1.0e5f;
    f.paint(); // this frame is over-scrolled, then the offset is clamped
    EXPECT_EQ (f.view.inspectorScroll, max);
    // The previous paint placed its areas with the excessive offset. A second one is needed to see
    // them at the clamped offset.
    f.paint();
    const auto after = test::areasOf (f.view, actionBaseValue);
    // Scrolled-out controls keep their entry with empty bounds, so the number and order of the
    // areas do not depend on the offset.
    ASSERT_EQ (after.size(), before.size());
    EXPECT_TRUE (after.front().bounds.isEmpty()); // "Volume" scrolled out above the clip
    // The spot where the hidden Volume control would now be must not hit a value control, or a
    // click above the region would change a row the user cannot see.
    EXPECT_NE (areaAt (f.view.areas, before.front().bounds.translated (0.0f, -max).getCentre()).action, actionBaseValue);
    EXPECT_FALSE (after.back().bounds.isEmpty());
    for (const auto& area : test::areasOf (f.view, actionActivation))
        EXPECT_TRUE (area.bounds.isEmpty());

    // Another node starts at the top; a short content has nothing to scroll and a left-over offset goes.
    f.select (0);
    // Set after the selection changed but before the paint. The paint notices that the node
    // differs from inspectorNodeId and drops the offset.
    f.view.inspectorScroll = 50.0f;
    f.paint();
    EXPECT_EQ (f.view.inspectorNodeId, f.view.studio.selectedId);
    EXPECT_EQ (f.view.inspectorScroll, 0.0f);
    InspectorView tall (1600, 1200);
    tall.select (30);
    // The node is painted once before the offset is set, so the reset below comes from the clamp
    // to a maximum of 0 and not from a change of node.
    tall.paint();
    tall.view.inspectorScroll = 40.0f;
    tall.paint();
    EXPECT_EQ (tall.view.inspectorScrollMax, 0.0f);
    EXPECT_EQ (tall.view.inspectorScroll, 0.0f);
    EXPECT_NE (first, f.view.studio.selectedId);
}

TEST (Inspector, CableRows)
{
    InspectorView f;
    // Shows the cable tab. On the parameter tab, "Brightness" would also be a row label and prove
    // nothing about the cable's name.
    f.view.sideTab = 1;
    const int id = f.select (0).p.id;
    const int lfo = f.add (30).p.id, arp = f.add (22).p.id, effect = f.add (13).p.id;
    hostPlugin (f.node (effect));
    f.view.map->links = { { lfo, id, portTimbre, 0.5f },   // into an instrument: "Brightness"
                          { lfo, arp, portTimbre, 0.5f },  // not this node's
                          { id, 0, portAudio, 0.8f },      // to the master
                          { id, id, portPan, -0.25f },     // a loop: listed under both
                          { id, effect, portVst3, 0.5f } };
    // Holds positions in the link list, so 3 is the pan loop.
    f.view.studio.feedbackLinks = { 3 };
    TextRecorder texts;
    f.paint();
    // Four of the five links touch the node. The loop counts once here although it has two rows
    // below.
    EXPECT_TRUE (texts.contains ("Cables  4"));
    EXPECT_TRUE (texts.contains ("Brightness"));
    EXPECT_FALSE (texts.contains ("Timbre"));
    EXPECT_TRUE (texts.contains ("Master"));
    EXPECT_TRUE (texts.contains ("Pan  /  feedback"));
    EXPECT_TRUE (texts.contains ("VST unassigned"));
    EXPECT_TRUE (texts.contains ("-25%"));
    EXPECT_TRUE (texts.contains ("Sine LFO  #" + juce::String (lfo)));

    const auto inputs = texts.startingWith ("INPUTS"), outputs = texts.startingWith ("OUTPUTS");
    ASSERT_TRUE (inputs != nullptr && outputs != nullptr);
    EXPECT_GT (texts.startingWith ("Master")->area.getY(), outputs->area.getY());
    const auto removes = test::areasOf (f.view, actionRemoveCable);
    std::vector<int> positions;
    for (const auto& a : removes)
        positions.push_back (a.index);
    // Inputs come first and then outputs, each in link order: 0 and 3, then 2, 3 and 4. Link 1
    // belongs to other nodes and is skipped.
    EXPECT_EQ (positions, (std::vector<int> { 0, 3, 2, 3, 4 }));
    const auto names = test::areasOf (f.view, actionCentreNode);
    ASSERT_EQ (names.size(), 5u);
    // The first output follows two inputs, so it is entry 2. The master has no node and is named
    // by 0.
    EXPECT_EQ (names[2].index, 0); // the master
    EXPECT_EQ (names[0].index, lfo);

    // Stopped, every modulation cable is idle; playing, the value follows the source, centred
    // for a bipolar LFO on Pan.
    EXPECT_TRUE (texts.contains ("Idle"));
    f.view.engine->playing = true;
    // The last argument is the source's current value, which is multiplied by the cable's amount
    // for the text.
    test::publish (f.node (lfo), false, 1.0f, 0.6f);
    test::publish (f.node (id), true, 1.0f, 0.6f);
    f.node (id).p.gain = 0.4f; // the pad as a source of its own pan loop: no LFO, no centring
    hostPlugin (f.node (effect));
    // Assigning a valid parameter replaces "VST unassigned" with the parameter's name.
    f.node (effect).p.param = 0;
    texts.texts.clear();
    f.paint();
    EXPECT_TRUE (texts.contains ("+30.0%")); // 0.6 x 0.5
    EXPECT_TRUE (texts.contains ("-15.0%")); // 0.6 x -0.25
    EXPECT_TRUE (texts.contains ("VST / Mix"));
}

// A cable row acts on the cable the user saw, wherever it is in the link list by the click.
TEST (Inspector, CableAreasFollowTheirCable)
{
    Live live (false);
    live.setSize (1600, 900);
    auto& links = live.map->links;
    // Starts at 1 so that there is a cable before it to remove, and skips cables into the master
    // because their target cannot be selected as a node.
    int j = 1;
    while (j < (int) links.size() && links[(size_t) j].to == 0)
        ++j;
    ASSERT_LT (j, (int) links.size());
    live.studio.selectedId = links[(size_t) j].to;
    live.sideTab = 1;
    test::paintWhole (live);
    const auto amounts = test::areasOf (live, actionCableAmount);
    const auto it = std::find_if (amounts.begin(), amounts.end(), [j] (const Area& a) { return a.index == j; });
    ASSERT_NE (it, amounts.end());
    // Copied, as the area must outlive the edits below just like one held from the paint to the
    // click.
    const Area area = *it;

    links.erase (links.begin()); // the timer's autonomy removed a cable before it
    float* amount = live.controlValue (area);
    ASSERT_NE (amount, nullptr);
    // Removing the first link shifts the rest down by one, so the area still carries index j while
    // its cable is now at j - 1.
    EXPECT_EQ (amount, &links[(size_t) j - 1].amount);
    EXPECT_EQ (cablePosition (*live.map, area), j - 1);
    // Now the cable itself goes. Another cable may take its position, but the area must not fall
    // back to that one.
    links.erase (links.begin() + j - 1);
    EXPECT_EQ (live.controlValue (area), nullptr);
    EXPECT_EQ (cablePosition (*live.map, area), -1);
    EXPECT_EQ (cablePosition (*live.map, { actionRemoveCable, {}, 0 }), 0); // no cable named: the position
}

TEST (Inspector, NodeTraceShowsPausedLevelsOrTheHistory)
{
    InspectorView f;
    Node& pad = f.select (0);
    TextRecorder texts;
    f.paint();
    EXPECT_TRUE (texts.contains ("PAUSED"));
    EXPECT_TRUE (texts.contains ("ACTIVITY"));
    EXPECT_TRUE (texts.contains ("ID  " + juce::String (pad.p.id).paddedLeft ('0', 4)));

    // Hovering a row whose port has a history trace shows it for 15 s.
    f.view.engine->playing = true;
    f.view.historyTick = 100;
    f.view.nodeHistory[{ 0, portLevel, pad.p.id }].write (100, 0.5f);
    // This paint places the rows, so that the hover point can be derived from a real area.
    f.paint();
    const auto volume = test::areasOf (f.view, actionBaseValue)[0];
    // 20 to the left of the value control, on the same line: hovering the row is enough, the
    // control itself need not be hit.
    f.view.hoverPoint = { volume.bounds.getX() - 20.0f, volume.bounds.getCentreY() };
    texts.texts.clear();
    f.paint();
    EXPECT_TRUE (texts.contains ("LEVEL / 15 s"));
    EXPECT_FALSE (texts.contains ("PAUSED"));
    EXPECT_FALSE (texts.contains ("IDLE"));

    // Without a trace while playing, a sound node that was not rendered is idle.
    f.view.hoverPoint = { -1.0f, -1.0f };
    texts.texts.clear();
    f.paint();
    EXPECT_TRUE (texts.contains ("IDLE"));
}

// Makes no expectation of its own. It draws the whole window with the first instrument selected,
// once per tab, and hands the pictures over under fixed names.
TEST (Inspector, PicturesOfTheTabs)
{
    Live live (false);
    live.setSize (1600, 900);
    for (const auto& node : live.map->nodes)
        if (isInstrument (node.p.kind))
        {
            live.studio.selectedId = node.p.id;
            break;
        }
    test::keepPicture (test::paintWhole (live), "inspector-parameters");
    live.sideTab = 1;
    test::keepPicture (test::paintWhole (live), "inspector-cables");
}
