// The node inspector: the panel on the right with the selected node's header, buttons, the
// Parameters and Cables tabs, the shared slider and the node's activity trace.
#include "interface/InspectorRow.h"
#include "interface/LiveValues.h"
#include "interface/NodesAndCables.h"
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/Fonts.h"
#include "interface/look/Icons.h"
#include "interface/look/TextRecorder.h"
#include "engine/NotePresets.h"
#include "engine/Sampler.h"
#include "engine/Sound.h"
#include "libraries/PluginFile.h"

namespace korvel
{
namespace
{
const juce::Colour transparent = juce::Colours::transparentBlack;

bool isAnyOf (int action, std::initializer_list<int> actions)
{
    return std::find (actions.begin(), actions.end(), action) != actions.end();
}

// Ports without a case of their own share the alert red, which also colours their live bars in the
// Cables tab.
juce::Colour portColour (int port)
{
    switch (port)
    {
        case portNotes: return paletteAccentAmber;
        case portAudio: return paletteAccentMint;
        case portWake: return paletteWarmHighlight;
        default: return paletteAlertRed;
    }
}

// The name line: one line at 19 or, for a name too long for it, two lines at 15.6.
void drawNodeName (juce::Graphics& g, const juce::String& name, float x0, float innerW, bool isLong)
{
    const float height = isLong ? 15.6f : 19.0f;
    const juce::Rectangle<float> box { x0 + 51.0f, 109.0f, innerW - 50.0f, isLong ? 33.0f : 28.0f };
    recordText (name, box, height, paletteTextInk, "Segoe UI Semibold");
    g.setFont (consoleFont ("Segoe UI Semibold", height));
    g.setColour (paletteTextInk);
    // The text may be squeezed to 85 percent of its width before it is cut short, so a name
    // slightly over the estimate in paintInspector still fits.
    g.drawFittedText (name, box.toNearestInt(), juce::Justification::centredLeft, isLong ? 2 : 1, 0.85f);
}

// A sampler shows its play mode, but a playback number outside the list falls back to the category
// name. Node 7 ends in "007"; an id above 999 keeps all its digits.
juce::String subtitle (const Node& node)
{
    const int k = node.p.kind;
    juce::String text;
    if (node.isOmnisphere())
        text = "Omnisphere";
    else if (k == kindSampler && juce::isPositiveAndBelow (node.p.playback, Sampler::playModeNames.size()))
        text = Sampler::playModeNames[node.p.playback];
    else
        text = categoryNames[nodeCategory (k)];
    return text + "  /  " + juce::String (node.p.id).paddedLeft ('0', 3);
}

// The Cables tab: every cable into and out of the node, with its amount and live value.
float paintCableRows (View& view, juce::Graphics& g, const Node& node, float y, juce::Rectangle<float> clip)
{
    // The same left edge and width as in paintInspector; the two must agree or the rows would
    // leave their column.
    const float x0 = view.logicalSize.x - view.inspectorWidth + 17.0f, innerW = view.inspectorWidth - 34.0f;
    const bool playing = view.engine->playing.load();
    const LiveMap& map = *view.map;
    auto& areas = view.areas;
    view.drawButton (g, { x0, y, innerW, 30.0f }, actionNewOutput, "New output", paletteSurfaceRaised, paletteAccentMint,
                false, true, 0);
    y += 42.0f;

    // One pass for each direction over the same list. The loop index j stays the cable's place in
    // map.links, which the areas and the feedback test need, so skipped cables must not shift it.
    for (const bool inputs : { true, false })
    {
        drawCaption (g, inputs ? "INPUTS" : "OUTPUTS", x0, y, innerW, paletteTextDim);
        y += 25.0f;
        for (size_t j = 0; j < map.links.size(); ++j)
        {
            const Link& link = map.links[j];
            if ((inputs ? link.to : link.from) != node.p.id)
                continue;
            // Attached to the row's areas next to the index, so the cable can also be told by its
            // two ends and its port.
            const CableRef cable { link.from, link.to, link.port };
            // No node at the other end means the cable runs to the Master. The name and the index
            // 0 of the row's area follow from that.
            const Node* other = map.findNode (inputs ? link.from : link.to);
            const Node* from = map.findNode (link.from);
            const Node* to = map.findNode (link.to);
            const juce::Colour colour = portColour (link.port);
            // Relies on the order of the ports: those after portAudio carry modulation, with an
            // amount on both sides of zero, a live bar and a taller row.
            const bool modulation = link.port > portAudio;

            drawStroke (g, x0, y - 4.0f, x0 + innerW, y - 4.0f, paletteOutline, 1.0f);
            drawStroke (g, x0, y + 3.0f, x0, y + 17.0f, colour, 2.5f);
            const juce::String name = other != nullptr ? displayName (*other) + "  #" + juce::String (other->p.id)
                                                       : juce::String ("Master");
            drawText (g, name, { x0 + 8.0f, y, innerW - 43.0f, 20.0f }, 14.0f, paletteTextInk, true,
                      juce::Justification::centredLeft);
            // Clipping the drawing does not clip the mouse. Without this cut, a row scrolled out
            // of sight would catch clicks meant for the header.
            areas.push_back ({ actionCentreNode, juce::Rectangle<float> (x0, y, innerW - 35.0f, 20.0f).getIntersection (clip),
                               other != nullptr ? other->p.id : 0 });
            view.drawButton (g, { x0 + innerW - 25.0f, y, 25.0f, 24.0f }, actionRemoveCable, {}, paletteSurfaceRaised,
                        paletteTextDim, false, false, (int) j);
            // Refers to the area of the button just drawn, so nothing that adds an area may come
            // between the two calls.
            areas.back().cable = cable;

            juce::String portText;
            // The assignment is judged with the target's own published values, since the parameter
            // belongs to the node the cable enters.
            if (link.port == portVst3 && to != nullptr)
            {
                const bool assigned = hasParameterTarget (*to, published (*to));
                portText = assigned ? "VST / " + vstParameterName (*to) : juce::String ("VST unassigned");
            }
            else
                portText = link.port == portTimbre && to != nullptr && isSoundKind (to->p.kind)
                             ? juce::String ("Brightness")
                             : portNames[link.port];
            // feedbackLinks holds places in map.links, so it is searched for j and not for a node
            // id.
            if (std::find (view.studio.feedbackLinks.begin(), view.studio.feedbackLinks.end(), (int) j) != view.studio.feedbackLinks.end())
                portText += "  /  feedback";
            drawText (g, portText, { x0, y + 20.0f, innerW - 62.0f, 16.0f }, 12.5f, colour, false,
                      juce::Justification::centredLeft);
            drawText (g, percentText (link.amount), { x0 + innerW - 55.0f, y + 22.0f, 55.0f, 18.0f }, 12.5f,
                      paletteTextDim, true, juce::Justification::centredRight);

            if (modulation && from != nullptr)
            {
                // The length from the zero mark to either end. The 77 units left over hold the 70
                // wide text box and a gap: with innerW at 277, each half is 100.
                const float half = (innerW - 77.0f) / 2.0f;
                drawStroke (g, x0, y + 60.0f, x0 + 2.0f * half, y + 60.0f, paletteOutline, 3.0f);
                drawStroke (g, x0 + half, y + 56.0f, x0 + half, y + 64.0f, paletteTextMuted, 1.0f);
                const Published source = published (*from);
                // The value shows only while the source is active and unmuted. A missing target
                // makes this false, so the code below can read *to.
                bool active = playing && to != nullptr && source.activation > 0.01f && ! from->p.mute;
                if (active && link.port != portWake)
                {
                    // A wake cable skips these tests and can read active while its target sleeps.
                    // Other cables need an active target; a sound node must also have been
                    // rendered, and a VST cable needs an assigned parameter.
                    const Published target = published (*to);
                    active = (! isSoundKind (to->p.kind) || target.rendered) && target.activation > 0.01f
                          && (link.port != portVst3 || to->p.param >= 0);
                }
                const juce::Rectangle<float> textBox { x0 + innerW - 70.0f, y + 51.0f, 70.0f, 17.0f };
                if (active)
                {
                    const float v = cableValue (*from, source, link.port, link.amount);
                    // Zero sits in the middle: with half at 100, a value of -0.5 ends at x0 + 50
                    // and the bar grows to the left, while 0.5 ends at x0 + 150.
                    const float end = x0 + half * (1.0f + v);
                    drawStroke (g, x0 + half, y + 60.0f, end, y + 60.0f, colour, 3.0f);
                    fillDot (g, end, y + 60.0f, 2.6f, colour);
                    drawText (g, (v > 0.0f ? "+" : "") + juce::String (v * 100.0f, 1) + "%", textBox, 12.4f, colour, true,
                              juce::Justification::centredRight);
                }
                else
                    drawText (g, "Idle", textBox, 12.4f, paletteTextMuted, true, juce::Justification::centredRight);
            }
            // An amount of -0.5 puts the knob at 0.25. For ports from portTimbre up, dragValue
            // undoes this with 2v - 1. Audio and note amounts are shown as they are.
            view.drawSlider (g, actionCableAmount, { x0, y + 45.0f, innerW, 2.5f },
                        modulation ? link.amount * 0.5f + 0.5f : link.amount, colour, (int) j);
            areas.back().cable = cable;
            // The live bar needs 15 units more than a plain row.
            y += modulation ? 77.0f : 62.0f;
        }
    }
    // The end of the last row, still shifted by the scroll; paintInspector measures the scroll
    // range from it.
    return y;
}
}

// The header, buttons and tabs keep fixed places, and only what follows the clip is scrolled.
// Areas are added in step with the drawing, so what can be clicked matches what was painted. The
// scroll range is known only at the end, when the height of the rows has been measured.
void View::paintInspector (juce::Graphics& g)
{
    const float W = logicalSize.x, H = logicalSize.y, B = bottomBarHeight, inspW = inspectorWidth;
    const float x = W - inspW, x0 = x + 17.0f, innerW = inspW - 34.0f;
    const juce::Rectangle<float> panel { x, 58.0f, inspW, H - B - 58.0f };
    const Node* found = map->findNode (studio.selectedId);

    // The 1 or 0 tells the two backdrops apart: with a node there are an inner frame and a line
    // under the header, without one only the panel. A stored layer of one kind must not serve for
    // the other.
    drawCachedLayer (g, inspectorBackdrop, panel, uiScale, found != nullptr ? 1 : 0, true, [&] (juce::Graphics& layer)
    {
        drawPanel (layer, panel, paletteOutline);
        if (found == nullptr)
            return;
        const juce::Rectangle<float> inner { x + 6.0f, 64.0f, inspW - 12.0f, H - 58.0f - B - 12.0f };
        fillBox (layer, inner, paletteBaseDeep.withAlpha (0.3f), 3.0f, paletteOutline, 1.0f);
        drawCornerMarks (layer, inner, paletteTextMuted, 7.0f, 1.3f);
        drawStroke (layer, x + 7.0f, 108.0f, W - 7.0f, 108.0f, paletteOutline, 1.0f);
    });

    if (found == nullptr)
    {
        // With nothing to scroll, both values go back to zero, so mouseWheelMove has no range left
        // to move in.
        inspectorScroll = 0.0f;
        inspectorScrollMax = 0.0f;
        drawCaption (g, "INSTRUMENTS", x + 19.0f, 83.0f, 200.0f, paletteAccentMint);
        drawText (g, "Omnisphere only", { x + 19.0f, 110.0f, 250.0f, 27.0f }, 20.0f, paletteTextInk, true,
                  juce::Justification::centredLeft);
        drawButton (g, { x + 19.0f, 154.0f, inspW - 38.0f, 32.0f }, actionOmniBrowser, "Browse patches",
                    paletteSurfaceRaised, paletteAccentMint, false, false, 0);
        return;
    }
    const Node& node = *found;
    const auto& p = node.p;
    // Another node starts at the top. Repainting the same node keeps its scroll.
    if (p.id != inspectorNodeId)
    {
        inspectorScroll = 0.0f;
        inspectorNodeId = p.id;
    }
    // Read once, so the level, the host state and the parameter label in this paint come from the
    // same reading.
    const Published values = published (node);
    const bool playing = engine->playing.load();
    const juce::Colour kind = kindColour (p.kind);

    // Header.
    drawButton (g, { x0, 73.0f, innerW - 111.0f, 28.0f }, actionClusterInspector, clusterName (p.group).toUpperCase(),
                transparent, paletteWarmHighlight, true, true, 0);
    // Offsets from the right edge. With buttons 28 wide, 100, 66 and 32 leave gaps of 6 between
    // them and 4 after the last; the cluster button ends 11 before the first.
    const std::pair<int, float> iconButtons[] = { { actionLock, 100.0f }, { actionRandomizeNode, 66.0f },
                                                  { actionRemoveNode, 32.0f } };
    for (const auto& [action, fromRight] : iconButtons)
    {
        const bool lit = action == actionLock && p.locked;
        drawButton (g, { x0 + innerW - fromRight, 73.0f, 28.0f, 28.0f }, action, {},
                    lit ? paletteAccentMint : paletteSurfaceRaised, lit ? paletteBaseDeep : paletteTextDim, false, false,
                    0);
    }
    drawNodeDot (g, { x0 + 21.0f, 135.0f }, 19.0f, kind, false, false, values.level);
    drawKindIcon (g, { x0 + 21.0f, 135.0f }, 11.0f, p.kind, kind);
    const juce::String name = displayName (node);
    // An estimate at 8.6 units a letter, not a measurement. With innerW at 300 this gives 248 /
    // 8.6, cut to 28, so a name of 29 letters takes two lines, and the subtitle and meter move
    // down 5 units.
    const bool isLong = name.length() > (int) ((innerW - 52.0f) / 8.6f);
    drawNodeName (g, name, x0, innerW, isLong);
    drawText (g, subtitle (node), { x0 + 51.0f, isLong ? 141.0f : 136.0f, innerW - 105.0f, 18.0f }, 13.0f, kind, false,
              juce::Justification::centredLeft);
    // While stopped the meter goes dark, even if the last published level was not zero.
    const float level = playing ? values.level : 0.0f;
    // A level of 0.5 lights the segments 0 to 5, as (5 + 0.2) / 12 is below it and (6 + 0.2) / 12
    // is not. At level 0 none is lit.
    for (int i = 0; i < 12; ++i)
        fillBox (g, { x0 + innerW - 47.0f + 4.0f * (float) i, isLong ? 145.0f : 140.0f, 2.4f, 11.0f },
                 ((float) i + 0.2f) / 12.0f < level ? kind : paletteOutline, 1.0f, transparent, 0.0f);

    // Action row.
    const bool instrument = isInstrument (p.kind);
    // Three buttons with two gaps of 5, or two buttons with one gap. The last is placed from the
    // right edge, so it fits both layouts.
    const float bw = instrument ? (innerW - 10.0f) / 3.0f : (innerW - 5.0f) / 2.0f;
    drawButton (g, { x0, 165.0f, bw, 26.0f }, actionMute, "Mute", p.mute ? paletteAlertRed : paletteSurfaceRaised,
                p.mute ? paletteBaseDeep : paletteTextDim, false, false, 0);
    if (instrument)
        drawButton (g, { x0 + bw + 5.0f, 165.0f, bw, 26.0f }, actionSolo, "Solo", p.solo ? kind : paletteSurfaceRaised,
                    p.solo ? paletteBaseDeep : paletteTextDim, false, false, 0);
    // The order matters: an Omnisphere node may also host its plugin, and it should offer its
    // patches here, as its editor has a button in the row below.
    const auto [thirdAction, thirdLabel] = node.isOmnisphere() ? std::pair (actionOmniBrowser, "Browse")
                                         : values.hostsPlugin  ? std::pair (actionPluginEditor, "Editor")
                                         : p.kind == kindSampler ? std::pair (actionSampleBrowser, "Editor")
                                                               : std::pair (actionFitCluster, "Focus");
    drawButton (g, { x0 + innerW - bw, 165.0f, bw, 26.0f }, thirdAction, thirdLabel,
                paletteAccentAmber.withAlpha (0.075f), paletteAccentAmber, false, false, 0);

    // Preset row.
    float extra = 0.0f;
    // Only generators and Omnisphere nodes have this row. extra moves the tabs and the scrolled
    // region down by its height, so the tabs start at 244 instead of 203.
    if (isGenerator (p.kind))
    {
        extra = 41.0f;
        // A preset number outside the table shows the general label instead of reading past its
        // end.
        const juce::String preset = juce::isPositiveAndBelow (p.notePreset, notePresetCount)
                                      ? juce::String (notePresets[p.notePreset].name)
                                      : juce::String ("Note presets");
        drawButton (g, { x0, 201.0f, innerW - 74.0f, 32.0f }, actionNotePreset, preset,
                    paletteAccentMint.withAlpha (0.14f), paletteAccentMint, false, true, 0);
        drawButton (g, { x0 + innerW - 68.0f, 201.0f, 68.0f, 32.0f }, actionMono, p.mono ? "Mono" : "Poly",
                    p.mono ? paletteAccentMint : paletteSurfaceRaised, p.mono ? paletteBaseDeep : paletteTextInk, false,
                    false, 0);
    }
    else if (node.isOmnisphere())
    {
        extra = 41.0f;
        drawButton (g, { x0, 201.0f, 138.0f, 32.0f }, actionPluginEditor, "Open Omnisphere", paletteAccentMint,
                    paletteBaseDeep, false, false, 0);
        drawButton (g, { x0 + 144.0f, 201.0f, innerW - 144.0f, 32.0f }, actionAnotherPreset, "Random preset",
                    paletteAccentMint.withAlpha (0.15f), paletteAccentMint, false, false, 0);
    }

    // Tabs.
    const int cables = (int) std::count_if (map->links.begin(), map->links.end(),
                                            [&] (const Link& l) { return l.from == p.id || l.to == p.id; });
    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<float> tab { x0 + (float) i * innerW / 2.0f, extra + 203.0f, innerW / 2.0f, 30.0f };
        const bool active = sideTab == i;
        if (active || areaContains (tab, hoverPoint))
            fillBox (g, tab, paletteAccentAmber.withAlpha (active ? 0.065f : 0.032f), 2.0f, transparent, 0.0f);
        drawText (g, i == 0 ? juce::String ("Parameters") : "Cables  " + juce::String (cables), tab, 14.0f,
                  active ? paletteTextInk : paletteTextDim, true);
        drawStroke (g, tab.getX(), extra + 234.0f, tab.getRight(), extra + 234.0f,
                    active ? paletteAccentAmber : paletteOutline, 2.0f);
        // The index is the tab number that sideTab is compared with, 0 for Parameters and 1 for
        // Cables.
        areas.push_back ({ actionInspectorTab, tab, i });
    }

    // The scrolled region.
    juce::Graphics::ScopedSaveState saved (g);
    // Rounded to whole units first, so the drawing and the clickable areas are cut along the same
    // edges.
    const auto clip = juce::Rectangle<float> (x + 9.0f, extra + 241.0f, inspW - 10.0f, H - B - 247.0f - extra)
                          .toNearestInt()
                          .toFloat();
    g.reduceClipRegion (clip.toNearestInt());
    // Marks where the areas of the scrolled region begin. The header and tab areas before it are
    // not cut below.
    const size_t firstArea = areas.size();
    // Everything in the region is placed from here, so taking off the scroll once moves all of it.
    const float top = extra + 250.0f - inspectorScroll;
    float y = top;

    if (sideTab == 0)
    {
        // In a low window the trace is left out and its 75 units go to the rows. The space is set
        // aside now, but the trace is drawn after them.
        const bool withTrace = H >= 790.0f;
        if (withTrace)
            y += 75.0f;
        // In a wide enough column the two buttons share a line, at 47 and 51 percent with 2
        // between. y is then not advanced after the first, and the second button moves it on for
        // both.
        const bool sideBySide = values.hostsPlugin && innerW >= 292.0f;
        drawButton (g, { x0, y, sideBySide ? innerW * 0.47f : innerW, 27.0f }, actionActivation,
                    activityModeNames()[p.sleep], paletteSurfaceRaised, paletteTextInk, false, true, 0);
        if (! sideBySide)
            y += 33.0f;
        if (values.hostsPlugin)
        {
            const juce::String label = hasParameterTarget (node, values) ? "VST / " + vstParameterName (node)
                                                                         : juce::String ("VST parameter");
            const juce::Rectangle<float> box = sideBySide ? juce::Rectangle<float> (x0 + innerW * 0.49f, y, innerW * 0.51f, 27.0f)
                                                          : juce::Rectangle<float> (x0, y, innerW, 27.0f);
            drawButton (g, box, actionPluginParameter, label, paletteSurfaceRaised, kind, false, true, 0);
            y += 33.0f;
        }
        if (node.isOmnisphere())
        {
            drawText (g, node.bank + (values.hostsPlugin ? juce::String() : juce::String ("   /   On demand")),
                      { x0, y, innerW, 18.0f }, 13.2f, paletteAccentMint, true, juce::Justification::centredLeft);
            drawText (g, node.category + (node.detail.isNotEmpty() ? "   /   " + node.detail : juce::String()),
                      { x0, y + 18.0f, innerW, 19.0f }, 13.2f, paletteTextDim, false, juce::Justification::centredLeft);
            y += 40.0f;
        }
        if (p.kind == kindSampler)
        {
            drawButton (g, { x0, y, innerW, 27.0f }, actionRandomSample,
                        node.filter.active ? "Random match" : "Random favorite", paletteSurfaceRaised, paletteAccentMint,
                        false, false, 0);
            y += 36.0f;
        }

        // Modulation status.
        bool inputs[portCount] {};
        // Notes which ports have a cable coming in. The range check comes first because the port
        // is used as an index into the array.
        for (const auto& link : map->links)
            if (link.to == p.id && juce::isPositiveAndBelow (link.port, portCount))
                inputs[link.port] = true;
        const bool live = isLive (node, values, playing);
        // The line appears for a modulation cable or for an assigned parameter with some depth. A
        // VST cable without a parameter takes priority in the text, since its target is still open
        // whether or not anything is playing.
        if (std::any_of (inputs + portTimbre, inputs + portCount, [] (bool b) { return b; })
            || (p.param >= 0 && p.depth > 0.0f))
        {
            fillDot (g, x0 + 4.0f, y + 7.0f, 3.0f, live ? paletteAlertRed : paletteTextMuted);
            const bool unassigned = inputs[portVst3] && p.param < 0;
            const juce::String text = unassigned ? "Assign a VST parameter"
                                    : ! live     ? (playing ? "Modulation idle" : "Modulation paused")
                                                 : "Live modulation   /   base + result";
            drawText (g, text, { x0 + 14.0f, y - 3.0f, innerW - 14.0f, 20.0f }, 12.8f,
                      unassigned || live ? paletteAlertRed : paletteTextDim, true, juce::Justification::centredLeft);
            y += 24.0f;
        }

        // Handed to the rows so that they can name a port for the trace; while it stays -1 the
        // trace shows plain activity.
        int tracePort = -1;
        y = paintInspectorRows (*this, g, node, y, clip, tracePort);
        const bool octave = isNoteKind (p.kind) || (instrument && p.kind != kindFilteredNoise);
        if (octave)
        {
            drawButton (g, { x0, y, innerW, 28.0f }, actionNodeOctave, "Octave     " + juce::String (p.octave),
                        paletteSurfaceRaised, paletteTextInk, false, true, 0);
            y += 36.0f;
        }
        // Drawn last because tracePort is settled only by the rows, but placed at top, in the
        // space kept free above them.
        if (withTrace)
            paintNodeTrace (g, node, { x0, top, innerW, 67.0f }, tracePort);
    }
    else
        y = paintCableRows (*this, g, node, y, clip);

    // Cuts the listed actions to the visible region, so that controls scrolled under the header or
    // below the panel cannot be clicked. Areas starting left of the column are passed over.
    for (size_t i = firstArea; i < areas.size(); ++i)
    {
        Area& area = areas[i];
        if (area.bounds.getX() >= x0 - 5.0f && isAnyOf (area.action, { 19, 20, 59, 60, 61, 62, 64, 71 }))
            area.bounds = area.bounds.getIntersection (clip);
    }
    const float clipH = clip.getHeight();
    // Adding the scroll back gives the end of the content as if unscrolled, so the range does not
    // depend on the present position. With y at 760, a scroll of 40 and a clip ending at 700, it
    // is 108.
    inspectorScrollMax = std::max (0.0f, y + inspectorScroll - clip.getBottom() + 8.0f);
    // Rows are already painted with the old scroll, so after the content has shrunk the new limit
    // shows in them from the next paint on.
    inspectorScroll = std::min (inspectorScroll, inspectorScrollMax);
    if (inspectorScrollMax > 0.0f)
    {
        // The thumb is to the clip as the clip is to the whole content. With a clip of 400 and a
        // range of 100 it is 320 high, and at full scroll it starts at 80 and ends exactly at the
        // bottom.
        const float thumb = clipH * clipH / (inspectorScrollMax + clipH);
        fillBox (g, { W - 6.0f, clip.getY() + inspectorScroll / inspectorScrollMax * (clipH - thumb), 2.5f, thumb },
                 paletteTextMuted, 1.0f, transparent, 0.0f);
    }
}

void View::drawSlider (juce::Graphics& g, int action, juce::Rectangle<float> bounds, float value, juce::Colour colour,
                       int index)
{
    const float bx = bounds.getX(), by = bounds.getY(), bw = bounds.getWidth(), bh = bounds.getHeight();
    // Wider than the bar by 4 on each side and taller by 8, so the thin bar is easy to catch and
    // its ends can be reached. dragValue takes the 4 off again, so the two must change together. A
    // negative size becomes 0.
    const juce::Rectangle<float> hit { bx - 4.0f, by - 8.0f, std::max (0.0f, bw + 8.0f), std::max (0.0f, bh + 16.0f) };
    const bool hovered = areaContains (hit, hoverPoint);
    if (bw > 0.0f && bh > 0.0f)
        fillBox (g, bounds, paletteTextMuted.withAlpha (0.66f), 1.0f, transparent, 0.0f);
    const float cy = by + bh / 2.0f;
    for (int i = 0; i <= 4; ++i)
    {
        const float tx = bx + (float) i * bw / 4.0f;
        drawStroke (g, tx, cy - 3.0f, tx, cy + 3.0f, paletteOutline, 1.0f);
    }
    // A value of 0 or below draws no filled part, only the knob. The value is not limited here;
    // callers pass a place from 0 to 1.
    if (bw * value > 0.0f)
        fillBox (g, { bx, by, bw * value, bh }, colour, 1.0f, transparent, 0.0f);
    const float kx = bx + bw * value;
    fillDot (g, kx, cy, 5.0f, paletteBaseDeep);
    fillDot (g, kx, cy, hovered ? 4.6f : 3.6f, colour);
    if (hovered)
    {
        g.setColour (colour);
        g.drawEllipse (kx - 6.0f, cy - 6.0f, 12.0f, 12.0f, 1.0f);
    }
    // Added last, so that a caller can attach more to areas.back(), as the cable rows do.
    areas.push_back ({ action, hit, index });
}

void View::paintNodeTrace (juce::Graphics& g, const Node& node, juce::Rectangle<float> bounds, int port)
{
    // Scrolled out of the clip, the trace would cost a thumbnail and a path that nobody sees.
    if (! g.getClipBounds().intersects (bounds.toNearestInt()))
        return;
    const float bx = bounds.getX(), by = bounds.getY(), bw = bounds.getWidth(), bh = bounds.getHeight();
    const int id = node.p.id;

    // Thumbnail.
    const float tw = (float) juce::roundToInt (bw * 0.48f);
    // The picture depends on bank and name, not on the id: nodes that share both keep the same
    // image, and a renamed node gets a new one.
    const int key = (node.bank + "|" + displayName (node)).hashCode();
    if (nodeTrace.image.isNull() || nodeTrace.hash != key)
        makeClusterThumbnail (nodeTrace, key, 352, 146, paletteAccentAmber);
    const juce::Rectangle<float> picture { bx, by, tw, bh };
    nodeTrace.draw (g, picture, uiScale);
    const auto c = picture.getCentre();
    drawStroke (g, bx, c.y, bx + tw, c.y, paletteWarmHighlight.withAlpha (0.36f), 1.0f);
    drawStroke (g, c.x, by, c.x, by + bh, paletteWarmHighlight.withAlpha (0.36f), 1.0f);
    drawCross (g, c, 6.0f, paletteWarmHighlight);
    g.setColour (paletteWarmHighlight);
    g.drawEllipse (c.x - 3.0f, c.y - 3.0f, 6.0f, 6.0f, 1.0f);
    drawCornerMarks (g, { bx + 4.0f, by + 4.0f, tw - 8.0f, bh - 8.0f }, paletteAccentAmber, 7.0f, 1.3f);
    g.setColour (paletteOutline);
    g.drawRect (picture, 1.0f);

    // Text column and graph.
    const float tx = bx + tw + 10.0f, txw = std::max (0.0f, bx + bw - tx);
    drawMonoText (g, "ID  " + juce::String (id).paddedLeft ('0', 4), { tx, by, txw, 16.0f }, 12.0f,
                  paletteWarmHighlight, juce::Justification::centredLeft, 0.035f);
    // Without a port, or when no history is kept for it, trace is null and the level bars are
    // drawn instead.
    const HistoryTrace* trace = port >= 0 ? findHistory (0, port, id) : nullptr;
    // Ports not listed read as PAN. That includes -1, but the label is used only when a trace was
    // found, so it does not show then.
    const char* label = port == portLevel ? "LEVEL" : port == portCutoff ? "LP CUTOFF" : port == portVst3 ? "VST"
                      : port == portTimbre ? "BRIGHT" : port == portActivity ? "ACTIVITY" : "PAN";
    drawMonoText (g, trace != nullptr ? juce::String (label) + " / 15 s" : juce::String ("ACTIVITY"),
                  { tx, by + 16.0f, txw, 16.0f }, 11.5f, trace != nullptr ? paletteAlertRed : paletteTextDim,
                  juce::Justification::centredLeft, 0.035f);
    const float gh = std::max (0.0f, bh - 36.0f);
    const juce::Rectangle<float> graph { tx, by + 36.0f, txw, gh };
    g.setColour (paletteBaseDeep);
    g.fillRect (graph);
    drawGridLines (g, graph, 8, 2, paletteOutline.withAlpha (0.55f));

    if (trace != nullptr)
    {
        juce::Point<float> newest;
        int newestIndex = -1;
        const auto path = historyPath (*trace, historyTick, 75, graph, 2.0f, false, newest, newestIndex);
        g.setColour (paletteAlertRed);
        g.strokePath (path, juce::PathStrokeType (1.35f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // The dot appears only when the newest point has reached index 75, the same number given
        // to historyPath; an older last point gets none.
        if (newestIndex == 75)
            fillDot (g, newest.x, newest.y, 2.0f, paletteWarmHighlight);
    }
    else
        for (int i = 0; i < 56; ++i)
        {
            // levelTrace belongs to one node at a time. For another node zeros are drawn, so its
            // graph does not show foreign levels. Each bar is at least 1 high, which leaves a base
            // line at silence.
            const float value = levelTraceNodeId == id ? levelTrace[(size_t) i] : 0.0f;
            const float lx = tx + ((float) i + 0.5f) * txw / 56.0f;
            drawStroke (g, lx, graph.getBottom(), lx, graph.getBottom() - std::max (1.0f, gh * value),
                        value > 0.001f ? paletteAccentMint : paletteTextMuted, 1.0f);
        }
    drawCornerMarks (g, graph, paletteAccentMint.withAlpha (0.6f), 3.0f, 1.3f);

    const bool playing = engine->playing.load();
    // Only the level bars get this label. While playing, it is shown just for sound nodes that
    // were not rendered, so a note node stays unlabelled.
    if (trace == nullptr && (! playing || (isSoundKind (node.p.kind) && ! published (node).rendered)))
        drawMonoText (g, playing ? "IDLE" : "PAUSED", graph, 11.0f, paletteTextDim, juce::Justification::centred, 0.035f);
}
}
