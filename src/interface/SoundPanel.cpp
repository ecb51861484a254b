// The SOUND & SPACE panel in place of the map, and the modulation history it shares with the
// inspector's node trace.
#include "interface/LiveValues.h"
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/Icons.h"
#include "interface/look/TickStrip.h"
#include "engine/Scale.h"
#include "engine/Sound.h"
#include "libraries/PluginFile.h"

namespace korvel
{
namespace
{
// Paints the sound panel and keeps the modulation traces it plots. Painting derives one layout
// from the map rectangle, draws four framed boxes, then fills them with switches, scene morph,
// recent master and the focused voice. Sampling runs apart from painting: five times per second of
// play time it writes values into `nodeHistory`, keyed by source, port and node, with source 0 for
// a node's own result. The graph finds traces by the same key and turns them into paths ending at
// `historyTick`. Its window of 450 ticks, or 90 s, is also the age at which traces are dropped, so
// these numbers must change together.
const juce::Colour transparent = juce::Colours::transparentBlack;

// The panel's layout, all of it from the map rectangle.
struct SoundLayout
{
    float top, cw, Hp, L, rx, rw, x0, w0, sp, h1, h2, bw, y2, y3, h3;

    // The assignments run in order of dependence, each using values set above it. With a map 1034
    // px wide, cw is 1000, L is 405, the right box starts at 436 and is 581 wide, which leaves the
    // same 17 px margin on both sides and a 14 px gap between the columns.
    explicit SoundLayout (juce::Rectangle<float> mapRect)
    {
        top = mapRect.getY() + 12.0f;
        cw = mapRect.getWidth() - 34.0f;
        Hp = mapRect.getHeight() - 24.0f;
        L = juce::jlimit (344.0f, 482.0f, 0.405f * cw);
        rx = L + 31.0f;
        rw = cw - L - 14.0f;
        x0 = rx + 17.0f;
        w0 = rw - 34.0f;
        // Spare height is shared out through sp. At Hp 557 it is 20, giving boxes of 234, 183 and
        // 116 px with two 12 px gaps. At Hp 457 or less it is 0 and the third box alone absorbs
        // the loss; from Hp 627 it stays at 34 and that box takes the surplus.
        sp = juce::jlimit (0.0f, 34.0f, (Hp - 457.0f) / 5.0f);
        h1 = 2.0f * sp + 194.0f;
        h2 = 1.6f * sp + 151.0f;
        // Two buttons with a 10 px gap, starting at x 33, end at L + 1, which is 16 px inside the
        // box's right edge like the left padding.
        bw = (L - 42.0f) / 2.0f;
        y2 = top + h1 + 12.0f;
        y3 = y2 + h2 + 12.0f;
        h3 = top + Hp - y3;
    }

    juce::Rectangle<float> box1() const { return { 17.0f, top, L, h1 }; }
    juce::Rectangle<float> box2() const { return { 17.0f, y2, L, h2 }; }
    juce::Rectangle<float> box3() const { return { 17.0f, y3, L, h3 }; }
    juce::Rectangle<float> box4() const { return { rx, top, rw, Hp }; }
};

void drawFramedBox (juce::Graphics& g, juce::Rectangle<float> box)
{
    drawPanel (g, box, paletteOutline);
    drawCornerMarks (g, box, paletteTextMuted, 7.0f, 1.3f);
}

// A switch or choice button: lit in `colour` or plain.
void drawChoice (View& view, juce::Graphics& g, juce::Rectangle<float> box, int action, const juce::String& label,
                 bool lit, int index)
{
    view.drawButton (g, box, action, label, lit ? paletteAccentMint : paletteSurfaceRaised,
                     lit ? paletteBaseDeep : paletteTextDim, false, false, index);
}

void paintSwitches (View& view, juce::Graphics& g, const SoundLayout& s)
{
    const float top = s.top, L = s.L;
    const LiveMap& map = *view.map;
    drawCaption (g, "SOUND & SPACE", 33.0f, top + 13.0f, 190.0f, paletteAccentMint);
    drawText (g, "Global", { L - 84.0f, top + 12.0f, 84.0f, 20.0f }, 13.0f, paletteTextDim, false,
              juce::Justification::centredRight);
    const std::tuple<const char*, bool, int, float> switches[] = { { "Patch audition", map.audition, actionAudition, 33.0f },
                                                                   { "Bass lock", map.bassLock, actionBassLock, 43.0f + s.bw } };
    for (const auto& [name, on, action, x] : switches)
        view.drawButton (g, { x, top + 39.0f, s.bw, 30.0f }, action, juce::String (name) + (on ? "   On" : "   Off"),
                         on ? paletteAccentMint.withAlpha (0.13f) : paletteSurfaceRaised,
                         on ? paletteAccentMint : paletteTextDim, false, false, 0);

    const std::tuple<const char*, int, float, juce::Colour> rows[] = {
        { "Adaptive EQ", actionAdaptive, map.adaptive, paletteAccentAmber },
        { "Shared room", actionRoom, map.room, kindColour (kindVst3Effect) },
        { "Spatial counterpoint", actionDialogue, map.dialogue, paletteWarmHighlight },
    };
    for (int i = 0; i < 3; ++i)
    {
        const auto& [label, action, value, colour] = rows[i];
        // Row spacing grows with sp, from 34 px up to 56.1 px, so the three sliders spread out as
        // the first box gets taller.
        const float ry = (0.65f * s.sp + 34.0f) * (float) i + top + 83.0f;
        drawText (g, label, { 33.0f, ry, 147.0f, 22.0f }, 14.0f, paletteTextInk, true, juce::Justification::centredLeft);
        view.drawSlider (g, action, { 182.0f, ry + 9.0f, L - 240.0f, 4.0f }, value, colour, 0);
        drawText (g, percentText (value), { L - 49.0f, ry, 49.0f, 22.0f }, 14.0f, colour, true,
                  juce::Justification::centredRight);
    }
}

void paintSceneMorph (View& view, juce::Graphics& g, const SoundLayout& s)
{
    const float y2 = s.y2, L = s.L, sp = s.sp;
    const MixMorph& mix = view.studio.mix;
    drawCaption (g, "SCENE MORPH", 33.0f, y2 + 13.0f, 160.0f, paletteWarmHighlight);
    // A negative target means no morph is running; 0 is A and other values read as B.
    const bool running = mix.target >= 0;
    const juce::String status = running ? "To " + juce::String (mix.target == 0 ? "A" : "B") + "   "
                                              + percentText (mix.progress)
                                        : juce::String ("Mix only");
    drawText (g, status, { L - 141.0f, y2 + 11.0f, 142.0f, 21.0f }, 13.0f,
              running ? paletteWarmHighlight : paletteTextDim, true, juce::Justification::centredRight);

    for (int i = 0; i < 2; ++i)
    {
        const MixSnapshot& stored = i == 0 ? mix.A : mix.B;
        // An empty snapshot never counts as a match, whatever the comparison would say. The result
        // sets the captions and colours; both buttons are drawn either way, with the index telling
        // A (0) from B (1).
        const bool matches = ! stored.rows.empty() && stored.matches (*view.map);
        const juce::String letter = i == 0 ? "A" : "B";
        const float sx = 33.0f + (float) i * (s.bw + 10.0f);
        view.drawButton (g, { sx, y2 + 40.0f, s.bw, 27.0f }, actionStoreMix, (matches ? "Update " : "Store ") + letter,
                         paletteSurfaceRaised, matches ? paletteWarmHighlight : paletteTextInk, false, false, i);
        view.drawButton (g, { sx, y2 + 74.0f + 0.35f * sp, s.bw, 28.0f }, actionMorphMix, "Morph to " + letter,
                         matches ? paletteWarmHighlight.withAlpha (0.17f) : paletteBaseDeep,
                         matches ? paletteWarmHighlight : paletteTextMuted, false, false, i);
    }
    drawText (g, "Bars", { 33.0f, y2 + 112.0f + sp, 47.0f, 24.0f }, 13.0f, paletteTextDim, false,
              juce::Justification::centredLeft);
    // Four buttons with 5 px gaps start at x 82 and end at L + 1, in line with the store and morph
    // buttons above.
    const float bb = (L - 76.0f) / 4.0f;
    const int barCounts[] = { 8, 16, 32, 64 };
    for (int k = 0; k < 4; ++k)
    {
        const int n = barCounts[k];
        const bool current = n == mix.bars;
        // The index passed here is the number of bars itself, such as 32, not the button's
        // position.
        view.drawButton (g, { 82.0f + (float) k * bb, y2 + 112.0f + sp, bb - 5.0f, 25.0f }, actionMorphLength,
                         juce::String (n), current ? paletteWarmHighlight : paletteSurfaceRaised,
                         current ? paletteBaseDeep : paletteTextInk, false, false, n);
    }
    // The bar grows from 8 px inside the left edge to 8 px inside the right one, along the bottom
    // of the box: at L 405 and half progress it is 194.5 px wide.
    if (running)
        fillBox (g, { 25.0f, y2 + s.h2 - 5.0f, (L - 16.0f) * mix.progress, 3.0f }, paletteWarmHighlight, 1.0f,
                 transparent, 0.0f);
}

void paintRecentMaster (View& view, juce::Graphics& g, const SoundLayout& s)
{
    const float y3 = s.y3, h3 = s.h3, L = s.L;
    // The caption and button are centred vertically in a box lower than 84 px; in a taller one
    // they stay 42 px from its top and leave the rest to the waveform.
    const float yl = y3 + std::min (h3 / 2.0f, 42.0f);
    // The waveform needs 71 px above it for the caption and 25 px below for the time labels. In a
    // box of 99 px or less it is left out, labels included.
    if (h3 > 99.0f)
    {
        const float sh = h3 - 96.0f;
        drawTickStrip (g, { 33.0f, y3 + 71.0f, L - 32.0f, sh }, paletteAccentMint);
        const float cy = y3 + 71.0f + sh / 2.0f;
        drawStroke (g, 34.0f, cy, L, cy, paletteOutline, 1.0f);
        // 300 columns cover 120 s, so a column is 0.4 s. After 10 s of recording, 25 columns count
        // as heard, from 275 to 299, with the newest at the right. Beyond 120 s the count exceeds
        // 300 and the whole strip is lit.
        const int recorded = (int) std::ceil (2.5f * view.recentSeconds);
        const float step = (L - 36.0f) / 300.0f, thickness = std::max (1.0f, 0.82f * step);
        juce::Path silent, heard; // one fill each: the columns do not overlap
        for (int l = 0; l < 300; ++l)
        {
            // The overview has two peaks for each column; taking the larger one keeps a short hit
            // visible.
            const float peak = std::max (view.recentOverview[(size_t) (2 * l)], view.recentOverview[(size_t) (2 * l + 1)]);
            // Doubling before the clamp makes peaks of 0.5 and above reach full height, and the
            // root raises quiet ones: 0.125 draws at half of it. The floor of 1 px keeps a centre
            // line through silence.
            const float a = std::max (1.0f, sh * 0.47f * std::sqrt (clamp01 (2.0f * peak)));
            const float x = 35.0f + (float) l * step;
            (l >= 300 - recorded ? heard : silent).addLineSegment ({ x, cy - a, x, cy + a }, thickness);
        }
        g.setColour (paletteOutline);
        g.fillPath (silent);
        g.setColour (paletteAccentMint.withAlpha (0.82f));
        g.fillPath (heard);
        drawText (g, "-120 s", { 33.0f, y3 + h3 - 24.0f, 85.0f, 18.0f }, 11.0f, paletteTextDim, false,
                  juce::Justification::centredLeft);
        drawText (g, "Now", { L - 61.0f, y3 + h3 - 24.0f, 61.0f, 18.0f }, 11.0f, paletteTextDim, false,
                  juce::Justification::centredRight);
    }
    drawText (g, "Recent master", { 33.0f, yl - 23.0f, 146.0f, 23.0f }, 15.0f, paletteTextInk, true,
              juce::Justification::centredLeft);
    drawText (g, juce::String (view.recentSeconds, 1) + " s   /   WAV + session", { 33.0f, yl, 176.0f, 22.0f }, 12.0f,
              paletteTextDim, false, juce::Justification::centredLeft);
    view.drawButton (g, { L - 149.0f, yl - 17.0f, 150.0f, 34.0f }, actionKeepRecent, "Keep this moment",
                     paletteAccentMint, paletteBaseDeep, false, false, 0);
}

void paintVoiceColumn (View& view, juce::Graphics& g, const SoundLayout& s)
{
    const float top = s.top, x0 = s.x0, w0 = s.w0;
    const Node* found = view.focusVoice();
    if (found == nullptr)
    {
        drawText (g, "Add an instrument to inspect its sound.", { x0, top + 23.0f, w0, 28.0f }, 16.0f, paletteTextDim,
                  false, juce::Justification::centredLeft);
        return;
    }
    const Node& n = *found;
    const LiveMap& map = *view.map;
    const bool playing = view.engine->playing.load();
    // Taken once, so that the trim, EQ and plugin state shown for this voice come from the same
    // reading.
    const Published values = published (n);

    drawMonoText (g, clusterName (n.p.group).toUpperCase() + "   /   VOICE", { x0, top + 14.0f, w0 - 95.0f, 18.0f }, 12.4f,
                  paletteAccentAmber, juce::Justification::centredLeft, 0.105f);
    view.drawButton (g, { x0 + w0 - 73.0f, top + 12.0f, 33.0f, 26.0f }, actionNextVoice, "<", paletteSurfaceRaised,
                     paletteTextInk, false, false, -1);
    view.drawButton (g, { x0 + w0 - 34.0f, top + 12.0f, 34.0f, 26.0f }, actionNextVoice, ">", paletteSurfaceRaised,
                     paletteTextInk, false, false, 1);
    drawText (g, displayName (n), { x0, top + 37.0f, w0 - 112.0f, 29.0f }, 19.0f, paletteTextInk, true,
              juce::Justification::centredLeft);
    // This decides the button's colour only. The button is drawn in either case.
    const bool measurable = n.isOmnisphere() && values.hostsPlugin && ! n.p.locked;
    view.drawButton (g, { x0 + w0 - 102.0f, top + 43.0f, 102.0f, 25.0f }, actionMeasure, "Measure", paletteSurfaceRaised,
                     measurable ? paletteAccentAmber : paletteTextMuted, false, false, 0);

    // The measured patch values.
    const bool valid = n.hasOmniAnalysis();
    const juce::String readings[4][2] = {
        { "Test note", valid ? noteName (n.p.key) : "-" },
        { "RMS", valid ? juce::String (n.p.rms, 1) + " dB" : "-" },
        { "Peak", valid ? juce::String (n.p.peak, 1) + " dB" : "-" },
        { "Centroid", valid ? frequencyText (n.p.centroid) : "-" },
    };
    for (int c = 0; c < 4; ++c)
    {
        const float x = x0 + (float) c * w0 / 4.0f;
        drawText (g, readings[c][0], { x, top + 77.0f, w0 / 4.0f - 3.0f, 17.0f }, 12.4f, paletteTextDim, false,
                  juce::Justification::centredLeft);
        drawText (g, readings[c][1], { x, top + 95.0f, w0 / 4.0f - 3.0f, 22.0f }, 15.0f,
                  c == 3 ? paletteAccentAmber : paletteTextInk, true, juce::Justification::centredLeft);
    }
    // The order matters: with audition off the text says so even when a reading exists. After that
    // a valid reading comes first, then a hosted plugin without one, then a plugin that is not
    // hosted.
    const juce::String trim = ! map.audition ? juce::String ("Auto trim off")
                            : valid          ? "Auto trim   " + juce::String (n.omniTrimDb(), 1) + " dB"
                            : values.hostsPlugin ? juce::String ("No reading")
                                                 : juce::String ("On demand");
    drawText (g, trim, { x0, top + 123.0f, 157.0f, 22.0f }, 13.0f, paletteTextDim, false,
              juce::Justification::centredLeft);
    // The reduction counts as 0 unless the transport plays and the voice was rendered, so a value
    // left from earlier playing is not shown as current.
    const float d = playing && values.rendered ? values.tamerDb : 0.0f;
    // The reduction is shown with a minus sign. Values up to 0.05 are replaced by 0 because 0.04
    // would otherwise print as "-0.0"; 1.24 reads "-1.2 dB".
    juce::String eq = "EQ   " + juce::String (d <= 0.05f ? 0.0f : -d, 1) + " dB";
    if (d > 0.025f)
        eq += "   /   " + frequencyText ((float) values.tamerHz);
    drawText (g, eq, { x0 + 135.0f, top + 123.0f, w0 - 135.0f, 22.0f }, 13.0f, paletteAccentAmber, true,
              juce::Justification::centredRight);
    g.setColour (paletteOutline);
    g.fillRect (juce::Rectangle<float> (x0, top + 150.0f, w0, 3.0f));
    // The meter grows from the right edge to the left and is full at 3 dB, so 1.5 dB fills half of
    // it.
    const float bar = w0 * clamp01 (d / 3.0f);
    g.setColour (paletteAccentAmber);
    g.fillRect (juce::Rectangle<float> (x0 + w0 - bar, top + 150.0f, bar, 3.0f));

    // The modulation history of one port.
    const int port = view.historyPort;
    drawMonoText (g, "MODULATION", { x0, top + 169.0f, 180.0f, 18.0f }, 12.4f, paletteAlertRed,
                  juce::Justification::centredLeft, 0.105f);
    drawText (g, "90 seconds", { x0 + w0 - 114.0f, top + 168.0f, 114.0f, 19.0f }, 13.0f, paletteTextDim, false,
              juce::Justification::centredRight);
    const std::pair<const char*, int> ports[] = { { "LP cutoff", portCutoff }, { "Pan", portPan }, { "Bright.", portTimbre },
                                                  { "Level", portLevel },      { "Expr.", portActivity }, { "VST", portVst3 } };
    // Adding one 4 px gap to the width before dividing makes the sixth button end exactly at the
    // column's right edge.
    const float pw = (w0 + 4.0f) / 6.0f;
    for (int l = 0; l < 6; ++l)
        drawChoice (view, g, { x0 + (float) l * pw, top + 195.0f, pw - 4.0f, 25.0f }, actionHistoryParameter, ports[l].first,
                    ports[l].second == port, ports[l].second);

    std::vector<const Link*> sources;
    // m counts every cable into this port, while `sources` keeps at most three whose source node
    // exists. The limit matches the three trace colours indexed below. The pointers refer to the
    // map's own links, so the map must not change during the paint.
    int m = 0;
    for (const auto& link : map.links)
        if (link.to == n.p.id && link.port == port)
        {
            ++m;
            if (sources.size() < 3 && map.findNode (link.from) != nullptr)
                sources.push_back (&link);
        }
    const float gy0 = top + 232.0f;
    // What remains after 232 px above the graph, 51 px for the result line and margins, and 33 px
    // for each listed source. At Hp 557 with two cables the graph is 208 px high; with none it is
    // 274.
    const float gh = s.Hp - 232.0f - 38.0f - (float) std::min (m, 3) * 33.0f - 13.0f;
    const juce::Rectangle<float> graph { x0, gy0, w0, gh };
    drawTickStrip (g, graph, paletteAccentMint);
    // Five lines cut the 90 s into steps of 15 s. The horizontal line below marks zero for signed
    // inputs and one half for the result.
    for (int k = 1; k <= 5; ++k)
        drawStroke (g, x0 + (float) k * w0 / 6.0f, gy0, x0 + (float) k * w0 / 6.0f, gy0 + gh, paletteOutline, 1.0f);
    drawStroke (g, x0, gy0 + gh / 2.0f, x0 + w0, gy0 + gh / 2.0f, paletteOutline, 1.0f);
    drawText (g, "-90 s", { x0 + 7.0f, gy0 + 3.0f, 54.0f, 16.0f }, 11.0f, paletteTextDim, false,
              juce::Justification::centredLeft);
    drawText (g, "Now", { x0 + w0 - 59.0f, gy0 + 3.0f, 51.0f, 16.0f }, 11.0f, paletteTextDim, false,
              juce::Justification::centredRight);

    const juce::Colour sourceColours[] = { paletteAlertRed, kindColour (kindVst3Effect), paletteAccentAmber };
    // Returns false when there is no trace or none of its entries falls inside the window, which
    // lets the caller show a message instead. The dot marks the last recorded point, which lies
    // left of "Now" if the voice has since gone quiet.
    auto drawTrace = [&] (const HistoryTrace* trace, bool signedValues, juce::Colour colour, float thickness)
    {
        if (trace == nullptr)
            return false;
        juce::Point<float> newest;
        int newestIndex = -1;
        const auto path = historyPath (*trace, view.historyTick, 450, graph, 5.0f, signedValues, newest, newestIndex);
        if (newestIndex < 0)
            return false;
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        fillDot (g, newest.x, newest.y, 3.0f, colour);
        return true;
    };
    // Sources are drawn before the node's own result so that the result stays on top where lines
    // cross.
    for (size_t k = 0; k < sources.size(); ++k)
        drawTrace (view.findHistory (sources[k]->from, port, n.p.id), true, sourceColours[k], 1.5f);
    const HistoryTrace* own = view.findHistory (0, port, n.p.id);
    if (! drawTrace (own, false, paletteAccentMint, 2.0f))
        drawText (g, port == portVst3 && n.p.param < 0 ? "Assign a VST parameter first" : "Waiting for voice activity",
                  graph, 14.0f, paletteTextDim, false);

    const float gy = gy0 + gh + 8.0f;
    fillDot (g, x0 + 5.0f, gy + 11.0f, 3.0f, paletteAccentMint);
    drawText (g, port == portVst3 ? vstParameterName (n) : "Result   /   " + portNames[port],
              { x0 + 16.0f, gy, w0 - 158.0f, 22.0f }, 13.0f, paletteAccentMint, true, juce::Justification::centredLeft);
    drawText (g, m < 4 ? juce::String ("Signed inputs") : "First 3 of " + juce::String (m) + " sources",
              { x0 + w0 - 148.0f, gy, 148.0f, 22.0f }, 12.6f, paletteTextDim, false, juce::Justification::centredRight);

    if (own != nullptr && areaContains (graph, view.hoverPoint))
    {
        // The pointer's position becomes a tick offset in the window: halfway across gives 225,
        // which the label reports as 45.0 s ago. Without an entry at that very tick nothing is
        // shown, and no neighbouring value is used.
        const int i = juce::jlimit (0, 450, juce::roundToInt ((view.hoverPoint.x - x0) * 450.0f / w0));
        if (const auto* entry = own->at (view.historyTick + i - 450))
        {
            const float x = x0 + (float) i * w0 / 450.0f;
            drawStroke (g, x, gy0, x, gy0 + gh, paletteTextDim, 1.0f);
            // The label is centred on the line but held inside the graph, which takes a column at
            // least 160 px wide.
            const float bx = juce::jlimit (x0, x0 + w0 - 160.0f, x - 80.0f);
            const juce::Rectangle<float> box { bx, gy0 + 8.0f, 160.0f, 25.0f };
            fillBox (g, box, paletteSurfaceRaised, 2.5f, transparent, 0.0f);
            const juce::String value = port == portCutoff ? frequencyText (cutoffHz (entry->value))
                                                          : percentText (entry->value);
            drawText (g, juce::String ((float) (450 - i) * 0.2f, 1) + " s ago   /   " + value, box, 12.0f,
                      paletteAccentMint, true);
        }
    }

    for (size_t k = 0; k < sources.size(); ++k)
    {
        const Link& link = *sources[k];
        // The lookup needs no null check because links without a source node were left out when
        // `sources` was filled from this same map.
        const Node& from = *map.findNode (link.from);
        const float y = gy + 28.0f + 33.0f * (float) k;
        const juce::Colour colour = sourceColours[k];
        fillDot (g, x0 + 5.0f, y + 12.0f, 3.0f, colour);
        drawText (g, displayName (from) + "   #" + juce::String (from.p.id), { x0 + 16.0f, y, w0 - 181.0f, 24.0f }, 13.4f,
                  paletteTextInk, true, juce::Justification::centredLeft);
        const juce::String amount = playing ? juce::String (cableValue (from, published (from), port, link.amount) * 100.0f, 1) + "%"
                                            : juce::String ("Idle");
        drawText (g, amount, { x0 + w0 - 161.0f, y, 70.0f, 24.0f }, 13.0f, playing ? colour : paletteTextMuted, true,
                  juce::Justification::centredRight);
        // Sources that are not modulators get no freeze button. The index carries the source's id,
        // so the action can tell which node was meant.
        if (isModulator (from.p.kind))
            view.drawButton (g, { x0 + w0 - 80.0f, y, 80.0f, 24.0f }, actionHoldModulator,
                             from.p.frozen ? "Resume" : "Freeze", paletteSurfaceRaised,
                             from.p.frozen ? paletteAccentAmber : from.p.locked ? paletteTextMuted : paletteTextInk, false,
                             false, from.p.id);
    }
}

// The samples a sounding node gives its own traces, by port; false where it has none.
bool ownSample (const Node& node, const Published& values, int port, float& value)
{
    const auto& p = node.p;
    switch (port)
    {
        case portCutoff:
            if (! (isInstrument (p.kind) || p.kind == kindLowPassFilter))
                return false;
            // A frequency of zero or less is recorded as 1, the top of the graph, and does not go
            // through the conversion.
            value = values.cutoffHz <= 0.0f ? 1.0f : cutoffFromHz (values.cutoffHz);
            return true;
        case portPan: value = values.pan; return true;
        case portTimbre: value = values.brightness; return true;
        // The sum is clamped before it is scaled by activation: a port sum of 0.5 and a gain of
        // 0.7 give 1, and with an activation of 0.5 the sample is 0.5.
        case portLevel: value = values.activation * clamp01 (values.portSums[portLevel] + p.gain); return true;
        case portActivity:
            // A delay or reverb whose own activity is exactly 0 records 0, whatever its cables
            // add.
            value = (p.kind == kindStereoDelay || p.kind == kindReverb) && p.activity == 0.0f
                      ? 0.0f
                      : clamp01 (values.portSums[portActivity] + p.activity);
            return true;
        case portVst3:
            value = values.pluginValue;
            // Both a parameter must be assigned and a plugin value must be present; a negative
            // value counts as absent.
            return p.param >= 0 && values.pluginValue >= 0.0f;
        default: return false;
    }
}
}

// Walks from the oldest tick, `newestTick - span`, to the newest and joins neighbouring entries.
// `newestIndex` is -1 when nothing was found, and `newest` is then left as it was, so callers have
// to test the index first.
juce::Path historyPath (const HistoryTrace& trace, int newestTick, int span, juce::Rectangle<float> box, float inset,
                        bool signedValues, juce::Point<float>& newest, int& newestIndex)
{
    juce::Path path;
    bool open = false;
    newestIndex = -1;
    for (int i = 0; i <= span; ++i)
    {
        const auto* entry = trace.at (newestTick + i - span);
        if (entry == nullptr)
        {
            // A missing entry lifts the pen, so silence appears as a gap and is not bridged by a
            // straight line.
            open = false;
            continue;
        }
        // Signed values are mapped from -1..1 to 0..1: -1 lies at the bottom, 0 in the middle and
        // 1 at the top, each less the inset. Values outside are clamped below.
        const float u = signedValues ? entry->value * 0.5f + 0.5f : entry->value;
        const juce::Point<float> point { box.getX() + (float) i * box.getWidth() / (float) span,
                                         box.getBottom() - inset - (box.getHeight() - 2.0f * inset) * clamp01 (u) };
        if (open)
            path.lineTo (point);
        else
            path.startNewSubPath (point);
        open = true;
        newest = point;
        newestIndex = i;
    }
    return path;
}

void View::paintSoundPanel (juce::Graphics& g)
{
    const SoundLayout s (mapRect);
    const juce::Rectangle<float> boxes[] = { s.box1(), s.box2(), s.box3(), s.box4() };
    // The frames go down first because the contents are painted over them. They are drawn through
    // cached layers, while texts, meters and graphs are painted anew each time.
    for (size_t i = 0; i < 4; ++i)
        drawCachedLayer (g, soundPanelBoxes[i], boxes[i], uiScale, 0, true,
                         [&] (juce::Graphics& layer) { drawFramedBox (layer, boxes[i]); });
    paintSwitches (*this, g, s);
    paintSceneMorph (*this, g, s);
    paintRecentMaster (*this, g, s);
    paintVoiceColumn (*this, g, s);
}

void View::sampleModulationHistory (const LiveMap& liveMap, double playSeconds)
{
    // Play time is cut into steps of 0.2 s: 12.34 s is tick 61. Further calls within the same tick
    // return at once, so the caller may run more often than five times a second.
    const int tick = (int) (playSeconds * 5.0);
    if (tick == historyTick)
        return;
    historyTick = tick;

    // Pointers into the live map's nodes, used within this call to resolve cable ends and to find
    // traces whose nodes are gone.
    std::map<int, const Node*> nodesById;
    for (const auto& node : liveMap.nodes)
        nodesById[node.p.id] = &node;
    auto sample = [&] (int source, int port, int node, float value)
    {
        // The first write for a key creates its trace.
        nodeHistory[{ source, port, node }].write (tick, value);
    };
    auto sounding = [] (const Node& node, const Published& values)
    {
        // A voice below 1 % activation writes nothing, which leaves the gaps that break the drawn
        // line.
        return isSoundKind (node.p.kind) && values.rendered && values.activation >= 0.01f;
    };

    for (const auto& node : liveMap.nodes)
    {
        const Published values = published (node);
        if (! sounding (node, values))
            continue;
        for (const int port : { portCutoff, portPan, portTimbre, portLevel, portActivity, portVst3 })
        {
            float value = 0.0f;
            // Source 0 marks the node's own result, as opposed to what a single cable contributes.
            if (ownSample (node, values, port, value))
                sample (0, port, node.p.id, value);
        }
    }
    for (const auto& link : liveMap.links)
    {
        // Ports up to `portAudio` and cables whose `to` is 0 are not recorded as modulation.
        if (link.port <= portAudio || link.to == 0)
            continue;
        const auto from = nodesById.find (link.from), to = nodesById.find (link.to);
        if (from == nodesById.end() || to == nodesById.end())
            continue;
        const Node& target = *to->second;
        // A cable is recorded while its target sounds, whatever the source does. A VST cable also
        // needs an assigned parameter on the target.
        if (! sounding (target, published (target)) || (link.port == portVst3 && target.p.param < 0))
            continue;
        const Node& source = *from->second;
        // Two cables from one source to the same port and node have the same key and therefore
        // share one trace.
        sample (link.from, link.port, link.to, cableValue (source, published (source), link.port, link.amount));
    }
    // Runs after the writes, so the ages are judged against what this tick has just recorded.
    dropStaleHistory (nodesById);
}

int View::dropStaleHistory (const std::map<int, const Node*>& nodesById)
{
    int removed = 0;
    for (auto it = nodeHistory.begin(); it != nodeHistory.end();)
    {
        const HistoryKey& key = it->first;
        // A trace goes when its node or source has left the map or it has aged out of the window.
        // Source 0 is exempt from the lookup because it names no node. At tick 1000 a trace last
        // written at 549 is dropped, while one at 550 can still show at the left edge.
        const bool stale = nodesById.count (key.node) == 0 || (key.source != 0 && nodesById.count (key.source) == 0)
                        || it->second.lastTick < historyTick - 450;
        if (stale)
        {
            // Erasing invalidates the iterator, so the loop continues from the one `erase` returns
            // and advances by itself only when the trace is kept.
            it = nodeHistory.erase (it);
            ++removed;
        }
        else
            ++it;
    }
    return removed;
}

// Looks up without creating an entry, so painting does not add empty traces. The pointer refers
// into `nodeHistory` and must not be kept across a later sampling call, which may erase the trace.
const HistoryTrace* View::findHistory (int source, int port, int node) const
{
    const auto found = nodeHistory.find ({ source, port, node });
    return found != nodeHistory.end() ? &found->second : nullptr;
}
}
