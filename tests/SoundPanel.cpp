/*
 * Checks the sound panel in two halves: the modulation history that is sampled from sounding
 * nodes, and the picture and click areas painted from it. Tests build a small map with
 * HistoryView, set the values a Sound would publish, then either sample at chosen ticks and read
 * the traces back, or paint and look at the recorded texts, areas and pixels. No audio is rendered
 * in the history tests, so a trace can only contain what was set by hand. Values must be set
 * before the sample or paint that should show them, and a TextRecorder must exist before the paint
 * it is to record.
 */
#include "interface/Live.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/TextRecorder.h"
#include "support/FakePlugin.h"
#include "support/PanelTesting.h"
#include <gtest/gtest.h>

using namespace korvel;

namespace
{
// A view on a hand-made map whose Sounds publish what a test sets.
struct HistoryView : test::LaidOut<>
{
    int add (int kind, bool sounding = true)
    {
        // Publishing right away makes the node count as sounding, or as silent with sounding =
        // false; sampling records traces only for nodes that sound.
        const int id = test::addNode (view, kind);
        test::publish (node (id), sounding, sounding ? 1.0f : 0.0f, 0.5f);
        return id;
    }
    // The id must belong to a node of the map, since the result of the search is dereferenced
    // unchecked.
    Node& node (int id) { return *view.map->findNode (id); }
    // Samples at tick t (t / 5 seconds of play).
    void sampleAt (int tick) { view.sampleModulationHistory (*view.map, tick / 5.0 + 0.01); }
    // Source 0 asks for the node's own trace, another id for the trace of the cable from that
    // source. The result is null when nothing is recorded.
    const HistoryTrace* trace (int source, int port, int node) const { return view.findHistory (source, port, node); }
    juce::Image paint()
    {
        return test::paintWith (view, [this] (juce::Graphics& g) { view.paintSoundPanel (g); });
    }
};

// Each gap in a trace makes the path start anew, so the number of starts is the number of unbroken
// stretches.
int subPaths (const juce::Path& path)
{
    int count = 0;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            ++count;
    return count;
}
}

TEST (SoundPanel, HistorySamplesEachTickOnceIntoARing)
{
    HistoryView f;
    const int pad = f.add (0);
    auto& voice = f.node (pad).sound->voice;
    f.node (pad).sound->publishedCutoff = 85.0f * 4.0f; // two octaves: 2 / 7.7 of the range
    voice.pan = 0.25f;

    f.sampleAt (10);
    voice.pan = 0.75f;
    // 2.19 x 5 = 10.95 is still tick 10, so the new pan of 0.75 must not replace the 0.25 already
    // written.
    f.view.sampleModulationHistory (*f.view.map, 2.19); // still tick 10
    const HistoryTrace* pan = f.trace (0, portPan, pad);
    ASSERT_NE (pan, nullptr);
    EXPECT_EQ (f.view.historyTick, 10);
    EXPECT_EQ (pan->at (10)->value, 0.25f);
    // Cutoff is stored as a position on the 7.7 octaves above 85 Hz: 340 Hz is two octaves up,
    // which gives 0.26.
    EXPECT_NEAR (f.trace (0, portCutoff, pad)->at (10)->value, 2.0f / 7.7f, 1.0e-6f);

    f.sampleAt (11);
    f.sampleAt (13); // the timer was late: tick 12 is a gap
    EXPECT_EQ (pan->at (13)->value, 0.75f);
    // An entry keeps the tick it was written for, and at() returns null when that is not the tick
    // asked for. This way a missed tick shows as a gap and not as an old value.
    EXPECT_EQ (pan->at (12), nullptr);
    EXPECT_EQ (pan->lastTick, 13);
    EXPECT_EQ (pan->entries[13 % 451].tick, 13);

    // The ring holds 451 ticks: tick 461 takes tick 10's place.
    for (int t = 14; t <= 461; ++t)
        f.sampleAt (t);
    // 461 % 451 = 10, so the slot now belongs to tick 461 and tick 10 reads as missing, while tick
    // 11 is still the oldest one held.
    EXPECT_EQ (pan->at (10), nullptr);
    EXPECT_NE (pan->at (11), nullptr);
    EXPECT_EQ (pan->entries[10].tick, 461);
}

// What a sounding node records under its own traces, by port.
TEST (SoundPanel, OwnTracesByPort)
{
    HistoryView f;
    const int pad = f.add (0), delay = f.add (10), lpf = f.add (35), silent = f.add (1, false), generator = f.add (14);
    const int hosted = f.add (13);
    f.node (hosted).sound->plugin = std::make_unique<test::FakePlugin> ("Hosted");
    auto& padSound = *f.node (pad).sound;
    padSound.voice.activation = 0.5f;
    // The sums of incoming cables are stored from portTimbre on, so a port's number has to be
    // reduced by that of portTimbre to get its index.
    padSound.voice.portSumsShown[portLevel - portTimbre] = 0.2f;
    f.node (pad).p.gain = 0.4f;
    padSound.voice.brightness = 0.3f;
    f.node (delay).p.activity = 0.0f;
    f.node (delay).sound->voice.portSumsShown[portActivity - portTimbre] = 0.5f;
    f.node (hosted).sound->voice.pluginValue = 0.6f;
    f.sampleAt (1);

    // Level shows what is heard: the gain and its cables are added first and then scaled by the
    // activation.
    EXPECT_NEAR (f.trace (0, portLevel, pad)->at (1)->value, 0.3f, 1.0e-6f); // 0.5 x (0.2 + 0.4)
    EXPECT_EQ (f.trace (0, portTimbre, pad)->at (1)->value, 0.3f);
    EXPECT_EQ (f.trace (0, portCutoff, pad)->at (1)->value, 1.0f);           // bypassed
    EXPECT_EQ (f.trace (0, portCutoff, delay), nullptr);                     // effects have none
    EXPECT_NE (f.trace (0, portCutoff, lpf), nullptr);
    // The cable sum of 0.5 is ignored because the node's own activity is 0.
    EXPECT_EQ (f.trace (0, portActivity, delay)->at (1)->value, 0.0f);      // a dry delay stays dry
    EXPECT_EQ (f.trace (0, portVst3, pad), nullptr);                         // no parameter
    EXPECT_EQ (f.trace (0, portVst3, hosted), nullptr);                      // param -1
    EXPECT_EQ (f.trace (0, portPan, silent), nullptr);
    EXPECT_EQ (f.trace (0, portPan, generator), nullptr);                    // not a sound node
    // Once a parameter is chosen, the same hosted node starts a trace of the value its plug-in was
    // given.
    f.node (hosted).p.param = 0;
    f.sampleAt (2);
    EXPECT_EQ (f.trace (0, portVst3, hosted)->at (2)->value, 0.6f);
}

TEST (SoundPanel, CableTracesIntoSoundingNodes)
{
    HistoryView f;
    const int pad = f.add (0), lfo = f.add (30), arp = f.add (22), asleep = f.add (2, false), hosted = f.add (13);
    f.node (hosted).sound->plugin = std::make_unique<test::FakePlugin> ("Hosted");
    Node& source = f.node (lfo);
    source.p.gain = 0.8f;
    source.sound->voice.previousOutput = 0.6f;
    source.sound->voice.activation = 1.0f;
    f.view.map->links = { { lfo, pad, portPan, 0.5f },   // bipolar LFO on Pan: centred on 0.4
                          { lfo, pad, portLevel, -1.0f },
                          { lfo, arp, portTimbre, 1.0f },  // into a note effect: none
                          { lfo, asleep, portPan, 1.0f },  // into a silent node: none
                          { lfo, hosted, portVst3, 1.0f }, // no parameter target: none
                          { pad, 0, portAudio, 1.0f } };
    f.sampleAt (3);
    EXPECT_NEAR (f.trace (lfo, portPan, pad)->at (3)->value, 0.1f, 1.0e-6f);
    EXPECT_NEAR (f.trace (lfo, portLevel, pad)->at (3)->value, -0.6f, 1.0e-6f);
    EXPECT_EQ (f.trace (lfo, portTimbre, arp), nullptr);
    EXPECT_EQ (f.trace (lfo, portPan, asleep), nullptr);
    EXPECT_EQ (f.trace (lfo, portVst3, hosted), nullptr);
    EXPECT_EQ (f.trace (pad, portAudio, 0), nullptr);
}

TEST (SoundPanel, StaleTracesAreDropped)
{
    HistoryView f;
    const int pad = f.add (0), lfo = f.add (30), quiet = f.add (1);
    f.view.map->links = { { lfo, pad, portPan, 0.5f } };
    f.sampleAt (100);
    ASSERT_NE (f.trace (lfo, portPan, pad), nullptr);
    ASSERT_NE (f.trace (0, portPan, quiet), nullptr);

    // The source goes: its cable's trace is gone at the next sample, the node's own stay.
    auto& nodes = f.view.map->nodes;
    // Removing the node leaves its cable in the link list, so the trace has to go because its
    // source can no longer be found.
    nodes.erase (std::find_if (nodes.begin(), nodes.end(), [lfo] (const Node& n) { return n.p.id == lfo; }));
    f.node (quiet).sound->voice.rendered = false; // falls silent after tick 101
    f.sampleAt (101);
    EXPECT_EQ (f.trace (lfo, portPan, pad), nullptr);
    EXPECT_NE (f.trace (0, portPan, pad), nullptr);

    // A silent node keeps its traces for 450 ticks, then loses them.
    f.sampleAt (550);
    // The last entry is from tick 100, so at 550 it is exactly 450 ticks old and still within the
    // graph; at 551 it would have left it.
    EXPECT_NE (f.trace (0, portPan, quiet), nullptr);
    f.sampleAt (551);
    EXPECT_EQ (f.trace (0, portPan, quiet), nullptr);

    // A removed node loses its traces; the drop reports how many.
    std::map<int, const Node*> none;
    const int traces = (int) f.view.nodeHistory.size();
    EXPECT_EQ (f.view.dropStaleHistory (none), traces);
    EXPECT_TRUE (f.view.nodeHistory.empty());
}

TEST (SoundPanel, HistoryPathBreaksAtGaps)
{
    HistoryTrace trace;
    for (int t : { 10, 11, 12, 14, 15 })
        trace.write (t, 0.5f);
    // 462 % 451 = 11, so this is what slot 11 would hold after the ring had wrapped around.
    trace.entries[11].tick = 462; // a foreign tick in the ring: tick 11 is a gap
    juce::Point<float> newest;
    int newestIndex = -1;
    const auto path = historyPath (trace, 15, 75, { 0.0f, 0.0f, 75.0f, 40.0f }, 2.0f, false, newest, newestIndex);
    EXPECT_EQ (subPaths (path), 3); // 10 | 12 | 14-15
    // The window of 75 ticks is 75 pixels wide, so an index is also an x position: tick 15 is the
    // last and lies at the right edge. A value of 0.5 lands halfway up the 40 pixels.
    EXPECT_EQ (newestIndex, 75);
    EXPECT_EQ (newest, juce::Point<float> (75.0f, 20.0f));

    HistoryTrace empty;
    historyPath (empty, 15, 450, { 0.0f, 0.0f, 450.0f, 40.0f }, 5.0f, true, newest, newestIndex);
    // -1 tells the caller that no point was found, so newest must not be used then.
    EXPECT_EQ (newestIndex, -1);
    // Ticks before the start are skipped.
    trace.write (0, 1.0f);
    historyPath (trace, 3, 75, { 0.0f, 0.0f, 75.0f, 40.0f }, 2.0f, false, newest, newestIndex);
    // The window ends at tick 3 and would begin at -72. Tick 0 is three steps before the end, so
    // its index is 75 - 3 = 72; its value of 1 lies at the top, 2 pixels inside the area.
    EXPECT_EQ (newestIndex, 72);
    EXPECT_EQ (newest.y, 2.0f);
}

// Box heights grow with the map's height from 481 (tightest) to 651 (roomiest); the recent-master
// strip needs a box of more than 99.
TEST (SoundPanel, LayoutFollowsTheMapHeight)
{
    struct Case { float mapHeight; float h1; bool strip; };
    for (const auto& c : { Case { 481.0f, 194.0f, false }, Case { 482.0f, 194.4f, false }, Case { 519.0f, 209.2f, false },
                           Case { 522.0f, 210.4f, true }, Case { 651.0f, 262.0f, true }, Case { 800.0f, 262.0f, true } })
    {
        HistoryView f;
        f.view.mapRect = { 0.0f, 109.0f, 1253.0f, c.mapHeight };
        TextRecorder texts;
        f.paint();
        const auto store = test::areasOf (f.view, actionStoreMix);
        ASSERT_EQ (store.size(), 2u);
        // The panel starts 12 below the map's upper edge, 109 + 12. The store buttons lie 52 below
        // the first box, so taking both away leaves that box's height.
        const float top = 121.0f;
        EXPECT_NEAR (store[0].bounds.getY() - top - 52.0f, c.h1, 1.0e-3f) << c.mapHeight;
        EXPECT_EQ (texts.contains ("-120 s"), c.strip) << c.mapHeight;
        EXPECT_TRUE (texts.contains ("Recent master")) << c.mapHeight;
        EXPECT_EQ (test::areasOf (f.view, actionKeepRecent).size(), 1u);
    }
}

// The strip covers 120 s in 300 columns of 0.4 s with the newest at the right, so 12 s fill
// columns 270 to 299. The checks sit on both sides of that border.
TEST (SoundPanel, RecordedColumnsOfTheRecentMaster)
{
    HistoryView f;
    f.view.recentSeconds = 12.0f; // 30 of the 300 columns
    const auto image = f.paint();
    // These lines repeat the panel's own layout sums to find the strip in the picture. A change to
    // the spacing or box heights there has to be made here too.
    const float L = juce::jlimit (344.0f, 482.0f, 0.405f * (f.view.mapRect.getWidth() - 34.0f));
    const float top = f.view.mapRect.getY() + 12.0f, Hp = f.view.mapRect.getHeight() - 24.0f;
    const float sp = juce::jlimit (0.0f, 34.0f, (Hp - 457.0f) / 5.0f);
    const float y3 = top + 2.0f * sp + 194.0f + 12.0f + 1.6f * sp + 151.0f + 12.0f, h3 = top + Hp - y3;
    const float cy = y3 + 71.0f + (h3 - 96.0f) / 2.0f;
    // Columns share the width L - 36 evenly, starting at x = 35; the pixel is read just above the
    // strip's middle line.
    auto column = [&] (int l) { return image.getPixelAt ((int) (35.0f + (float) l * (L - 36.0f) / 300.0f), (int) cy - 1); };
    EXPECT_GT (column (270).getGreen(), 150);
    EXPECT_GT (column (299).getGreen(), 150);
    EXPECT_LT (column (269).getGreen(), 110);
    EXPECT_LT (column (0).getGreen(), 110);
}

// Mix A has been captured and B has not, so one button offers to update and the other to store.
// With a morph under way towards B, its button shows the progress of 0.25 as 25%.
TEST (SoundPanel, SwitchesAndMorphTexts)
{
    HistoryView f;
    f.add (0);
    f.view.map->bassLock = true;
    f.view.studio.mix.A.capture (*f.view.map);
    f.view.studio.mix.target = 1;
    f.view.studio.mix.progress = 0.25f;
    f.view.studio.mix.bars = 32;
    TextRecorder texts;
    f.paint();
    for (const char* text : { "Patch audition   On", "Bass lock   On", "Update A", "Store B", "Morph to A", "To B   25%",
                              "80%", "0.0 s   /   WAV + session" })
        EXPECT_TRUE (texts.contains (text)) << text;
    const auto bars = test::areasOf (f.view, actionMorphLength);
    ASSERT_EQ (bars.size(), 4u);
    EXPECT_EQ (bars[2].index, 32);
    // The chosen length of 32 bars is told apart from the other three by its text colour, the dark
    // one meant for a filled button.
    EXPECT_EQ (texts.startingWith ("32")->colour, paletteBaseDeep);
    EXPECT_EQ (test::areasOf (f.view, actionAdaptive).size(), 1u);
    EXPECT_EQ (test::areasOf (f.view, actionRoom).size(), 1u);
    EXPECT_EQ (test::areasOf (f.view, actionDialogue).size(), 1u);
}

TEST (SoundPanel, VoiceColumnTexts)
{
    HistoryView f;
    TextRecorder texts;
    // An LFO alone does not count as an instrument, so the column shows its hint and not a voice.
    f.add (30);
    f.paint();
    EXPECT_TRUE (texts.contains ("Add an instrument to inspect its sound."));

    const int voice = f.add (9);
    f.view.historyPort = portVst3;
    // The recorder keeps adding across paints. Without emptying it, texts of an earlier state
    // would still be found and the checks would pass wrongly.
    texts.texts.clear();
    f.paint();
    EXPECT_EQ (std::count_if (texts.texts.begin(), texts.texts.end(), [] (const DrawnText& t) { return t.text == "-"; }), 4);
    EXPECT_TRUE (texts.contains ("On demand"));
    EXPECT_TRUE (texts.contains ("Assign a VST parameter first"));
    EXPECT_TRUE (texts.contains ("EQ   0.0 dB"));
    // Measuring needs a plug-in: the button is muted while the node has none and turns amber once
    // one is loaded.
    EXPECT_EQ (texts.startingWith ("Measure")->colour, paletteTextMuted);

    f.node (voice).sound->plugin = std::make_unique<test::FakePlugin> ("Hosted");
    f.node (voice).bank = "Factory";
    texts.texts.clear();
    f.paint();
    EXPECT_TRUE (texts.contains ("No reading"));
    EXPECT_EQ (texts.startingWith ("Measure")->colour, paletteAccentAmber);
    f.view.map->audition = false;
    texts.texts.clear();
    f.paint();
    EXPECT_TRUE (texts.contains ("Auto trim off"));

    // Five Level cables: three source lines and a graph 99 shorter than with none.
    f.view.historyPort = portLevel;
    texts.texts.clear();
    f.paint();
    // The legend sits below the graph, so its height on the panel shows how much the graph has
    // shrunk to make room for the source lines.
    const float legendWithout = texts.startingWith ("Result   /   Level")->area.getY();
    EXPECT_TRUE (texts.contains ("Signed inputs"));
    for (int i = 0; i < 5; ++i)
        f.view.map->links.push_back ({ f.add (30), voice, portLevel, 0.5f });
    texts.texts.clear();
    f.paint();
    EXPECT_TRUE (texts.contains ("First 3 of 5 sources"));
    EXPECT_EQ (legendWithout - texts.startingWith ("Result   /   Level")->area.getY(), 99.0f);
    // Only the sources that are listed get a hold button, so the count stays at three although
    // five cables are connected.
    EXPECT_EQ (test::areasOf (f.view, actionHoldModulator).size(), 3u);
    EXPECT_EQ (std::count_if (texts.texts.begin(), texts.texts.end(), [] (const DrawnText& t) { return t.text == "Idle"; }), 3);
}

TEST (SoundPanel, HoverReadsTheOwnTrace)
{
    HistoryView f;
    const int pad = f.add (0);
    f.view.historyTick = 500;
    f.view.nodeHistory[{ 0, portCutoff, pad }].write (500, 1.0f);
    f.view.nodeHistory[{ 0, portCutoff, pad }].write (455, 0.0f);
    f.paint();
    const auto buttons = test::areasOf (f.view, actionHistoryParameter);
    ASSERT_EQ (buttons.size(), 6u);
    // The graph spans the same width as the row of six parameter buttons, so their outer edges
    // give the scale: 450 ticks over w0, with tick 500 at the right.
    const float x0 = buttons[0].bounds.getX(), w0 = buttons[5].bounds.getRight() - x0;
    TextRecorder texts;
    f.view.hoverPoint = { x0 + w0 - 0.25f, buttons[0].bounds.getBottom() + 100.0f }; // i = 450
    f.paint();
    // A stored 1 is read back as the top of the range, 85 Hz x 2^7.7 = 17.67 kHz, and a stored 0
    // as 85 Hz.
    EXPECT_TRUE (texts.contains ("0.0 s ago   /   17.67 kHz"));
    // 405 of 450 steps from the left is tick 500 - 45 = 455, and 45 ticks of a fifth of a second
    // are 9.0 s.
    f.view.hoverPoint = { x0 + w0 * 405.0f / 450.0f, buttons[0].bounds.getBottom() + 100.0f }; // tick 455
    texts.texts.clear();
    f.paint();
    EXPECT_TRUE (texts.contains ("9.0 s ago   /   85 Hz"));
    f.view.hoverPoint.x -= w0 / 450.0f; // tick 454: nothing recorded, no read-out
    texts.texts.clear();
    f.paint();
    EXPECT_EQ (texts.startingWith ("8.8 s ago"), nullptr);
}

TEST (SoundPanel, Picture)
{
    Live live (false);
    live.setSize (1600, 900);
    live.soundPanelOpen = true;
    // A third of the 120 s strip is filled, so the picture shows both recorded and empty columns.
    live.recentSeconds = 40.0f;
    for (int i = 0; i < 600; ++i)
        live.recentOverview[(size_t) i] = 0.25f + 0.2f * std::sin ((float) i * 0.07f);
    const Node* voice = live.focusVoice();
    ASSERT_NE (voice, nullptr);
    live.historyTick = 450;
    for (int t = 0; t <= 450; ++t)
        if (t % 97 != 0)
            live.nodeHistory[{ 0, portCutoff, voice->p.id }].write (t, 0.5f + 0.3f * std::sin ((float) t * 0.05f));
    test::keepPicture (test::paintWhole (live), "sound-panel");
}
