// The header bar: caption, transport, tempo and key, stored maps, files, view switches, counts
// and the add and generate buttons. It reads the model and changes nothing.
#include "engine/Scale.h"
#include "interface/NodesAndCables.h"
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/Icons.h"

namespace korvel
{
namespace
{
// An index below zero or past the end gives an empty string, so a map holding an unknown scene,
// mood, root or mode gets a blank label.
juce::String nameAt (const juce::StringArray& names, int index)
{
    return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String();
}

// The map counts that fit the map's width: clusters, then nodes, cables and sleeping nodes.
juce::String countsText (const Studio& studio, float right, bool playing)
{
    // Only a count of exactly 1 takes the singular, so an empty map reads "0 clusters".
    const auto clusters = studio.clusterIds().size();
    juce::String text = juce::String ((int) clusters) + (clusters == 1 ? " cluster" : " clusters");
    // Each threshold is higher than the one before, so parts drop off from the end as the map
    // narrows. At right = 1250 the text has clusters, nodes and cables, but no sleeping nodes.
    if (right >= 1125.0f)
        text << "    /    " << (int) studio.map.nodes.size() << " nodes";
    if (right >= 1200.0f)
        text << "    /    " << (int) studio.map.links.size() << " cables";
    if (right >= 1312.0f)
    {
        // Walks the whole node list on every call at this width. The playing flag is passed on
        // because isDimmed takes it into account for each node.
        const auto asleep = std::count_if (studio.map.nodes.begin(), studio.map.nodes.end(),
                                           [&] (const Node& node) { return isDimmed (node, playing); });
        text << "    /    " << (int) asleep << " nodes asleep";
    }
    return text;
}
}

// Paints back to front: the two backdrops first, then the changing parts over them. The same pass
// adds click areas for the play disc and the map slots, using the very rectangles it draws, so a
// moved shape takes its area along.
void View::paintHeader (juce::Graphics& g)
{
    // The top row spans the full width w, while the second row stops at right, where the inspector
    // begins.
    const float w = logicalSize.x, right = w - inspectorWidth;
    // Left edge of the transport group, which ends at m + 434 with the key button. At w = 1600, m
    // is 658 and the group ends at 1092, short of the first map slot at 1317. From w = 1168 up the
    // two stay apart.
    const float m = 0.48f * w - 110.0f;
    // Read once so the glow, the play or pause sign and the sleeping count agree within one paint.
    // Relaxed order is enough because the flag only selects what to draw.
    const bool playing = engine->playing.load (std::memory_order_relaxed);
    const auto none = juce::Colours::transparentBlack;

    // The two rows' panels with what never changes on them (nothing else in the header reaches
    // the caption or the bottom rule), kept as pictures.
    const juce::Rectangle<float> top { 0.0f, 0.0f, w, 58.0f }, second { 0.0f, 58.0f, right, 51.0f };
    // Anything drawn inside these lambdas must not depend on playback, hover or the map, since the
    // picture is reused between paints.
    drawCachedLayer (g, headerBackdrops[0], top, uiScale, 0, true, [&] (juce::Graphics& layer)
    {
        drawPanel (layer, top, paletteOutline);
        drawListener (layer, { 35.0f, 29.0f }, 18.0f);
        drawText (layer, "KORVEL", { 67.0f, 9.0f, 92.0f, 40.0f }, 17.7f, paletteTextInk, true,
                  juce::Justification::centredLeft, 0.24f);
        drawStroke (layer, 155.0f, 15.0f, 155.0f, 43.0f, paletteTextDim.withAlpha (0.55f), 1.0f);
    });
    // The layer ends at y = 109, so the rule at 108 lies inside the picture and is not cut off.
    drawCachedLayer (g, headerBackdrops[1], second, uiScale, 0, true, [&] (juce::Graphics& layer)
    {
        drawPanel (layer, second, paletteOutline.withAlpha (0.6f));
        drawStroke (layer, 0.0f, 108.0f, right, 108.0f, paletteOutline, 1.0f);
    });

    // Scene 5 is labelled with the palette's mood, every other scene with its own name.
    const auto sceneLabel = map->scene == 5 ? nameAt (moodNames, map->palette.mood) : nameAt (sceneNames, map->scene);
    drawButton (g, { 164.0f, 12.0f, 168.0f, 34.0f }, actionGenerateDialog, sceneLabel, none, paletteTextInk, false, true,
                0);
    // An empty stack only mutes the ink. The button is still drawn with its action, and redo below
    // works the same way.
    drawButton (g, { 343.0f, 14.0f, 30.0f, 30.0f }, actionUndo, {}, none,
                studio.undoStack.empty() ? paletteTextMuted : paletteTextInk, false, false, 0);
    drawButton (g, { 379.0f, 14.0f, 30.0f, 30.0f }, actionRedo, {}, none,
                studio.redoStack.empty() ? paletteTextMuted : paletteTextInk, false, false, 0);

    // Transport.
    const juce::Rectangle<float> play { m, 12.0f, 34.0f, 34.0f };
    // Glow, ring and disc share the centre (m + 17, 29). The glow comes first so that it stays
    // beneath the other two.
    drawGlow (g, { m + 17.0f, 29.0f }, 37.0f, paletteAccentMint.withAlpha (playing ? 0.22f : 0.12f));
    g.setColour (paletteAccentMint.withAlpha (0.37f));
    g.drawEllipse ({ m - 2.0f, 10.0f, 38.0f, 38.0f }, 1.0f);
    g.setColour (areaContains (play, hoverPoint) ? paletteAccentMint.brighter (0.25f) : paletteAccentMint);
    g.fillEllipse (play);
    areas.push_back ({ actionPlay, play, 0 });
    if (playing)
    {
        fillBox (g, { m + 11.0f, 22.0f, 4.0f, 14.0f }, paletteBaseDeep, 1.0f, none, 0.0f);
        fillBox (g, { m + 19.0f, 22.0f, 4.0f, 14.0f }, paletteBaseDeep, 1.0f, none, 0.0f);
    }
    else
        drawIcon (g, actionPlay, m + 18.0f, 29.0f, paletteBaseDeep, 18.0f);
    // From 360000 on, the smaller type leaves room for a longer clock text in the same 91-wide
    // box.
    drawMonoText (g, clockText (engineTime), { m + 42.0f, 10.0f, 91.0f, 38.0f }, engineTime >= 360000.0 ? 13.5f : 16.1f,
                  paletteTextInk);
    drawButton (g, { m + 133.0f, 14.0f, 69.0f, 30.0f }, actionRecord, recording ? "STOP" : "REC",
                recording ? paletteAlertRed : paletteSurfaceRaised, recording ? paletteBaseDeep : paletteAlertRed, true,
                false, 0);
    drawStroke (g, m + 218.0f, 15.0f, m + 218.0f, 43.0f, paletteOutline, 1.0f);

    // Tempo and key are placed from the separator. Tempo ends at t + 87, exactly where key starts.
    const float t = m + 218.0f;
    drawButton (g, { t + 9.0f, 13.0f, 78.0f, 32.0f }, actionTempo, juce::String (map->bpm) + " BPM", none,
                paletteTextInk, false, false, 0);
    drawButton (g, { t + 87.0f, 13.0f, 129.0f, 32.0f }, actionKey,
                nameAt (pitchClassNames, map->root) + " " + nameAt (scaleModeNames, map->mode), none, paletteTextInk,
                false, true, 0);

    // Stored maps.
    for (int k = 0; k < 4; ++k)
    {
        // Slots are 28 wide at a pitch of 33, leaving gaps of 5. The last one ends at w - 156,
        // before the open button at w - 135.
        const float x = w - 283.0f + 33.0f * (float) k;
        const juce::Rectangle<float> slot { x, 15.0f, 28.0f, 28.0f };
        // A slot counts as full only if its map has nodes. The index is not checked here, so
        // storedMaps must hold at least as many entries as the loop visits.
        const bool full = ! studio.storedMaps[(size_t) k].nodes.empty();
        const auto ink = full ? paletteAccentMint : paletteTextDim;
        // All slots share one action, so the index tells them apart. Comparing the bounds as well
        // drops the pressed look if the slot has moved since the press.
        const bool down = pressedArea.action == actionSnapshot && pressedArea.index == k && pressedArea.bounds == slot;
        drawButtonFace (g, slot, full ? paletteAccentMint.withAlpha (0.15f) : paletteSurfaceRaised, ink,
                        areaContains (slot, hoverPoint), down);
        areas.push_back ({ actionSnapshot, slot, k });
        drawText (g, juce::String (k + 1), { x + 4.0f, 15.0f, 20.0f, 28.0f }, 14.0f, ink, true);
    }

    drawButton (g, { w - 135.0f, 13.0f, 33.0f, 32.0f }, actionOpenSession, {}, none, paletteTextDim, false, false, 0);
    drawButton (g, { w - 95.0f, 13.0f, 33.0f, 32.0f }, actionSaveSession, {}, none, paletteTextDim, false, false, 0);
    drawButton (g, { w - 55.0f, 13.0f, 33.0f, 32.0f }, actionAudioSettings, {}, paletteSurfaceRaised, paletteTextInk,
                false, false, 0);

    // Row 2: the view switches and the counts on the left, adding and generating on the right.
    drawHeaderButton (g, 13.0f, 44.0f, actionView2d, "2D", ! soundPanelOpen && ! view3d);
    drawHeaderButton (g, 60.0f, 44.0f, actionView3d, "3D", view3d && ! soundPanelOpen);
    drawHeaderButton (g, 112.0f, 82.0f, actionSoundPanel, "Live tools", soundPanelOpen);
    drawButton (g, { 201.0f, 68.0f, 85.0f, 30.0f }, actionVisuals, "Visuals", paletteAlertRed.withAlpha (0.12f),
                paletteAlertRed, false, false, 0);
    // The box ends at right - 598, 8 short of "Clear all". At right = 990 it is 90 wide, and below
    // that the counts are left out.
    if (right >= 990.0f)
        drawText (g, countsText (studio, right, playing), { 302.0f, 65.0f, right - 900.0f, 35.0f }, 13.5f, paletteTextDim,
                  false, juce::Justification::centredLeft);

    struct Button
    {
        const char* label;
        int action;
        float x, width;
        juce::Colour fill, text;
        bool icon, chevron;
    };
    // Positions count back from right, so the group follows the inspector's edge, with gaps of 8
    // between buttons. Values are matched to the struct's fields by order, so reordering the
    // fields means reordering every row.
    const Button buttons[] = {
        { "Clear all", actionClearMap, right - 590.0f, 88.0f, paletteSurfaceRaised, paletteAlertRed, false, false },
        { "Omnisphere", actionOmniBrowser, right - 494.0f, 116.0f, paletteAccentMint.withAlpha (0.13f),
          paletteAccentMint, false, false },
        { "Node", actionAddNode, right - 370.0f, 90.0f, paletteSurfaceRaised, paletteTextInk, true, true },
        { "Cluster", actionClusterHeader, right - 272.0f, 113.0f, paletteSurfaceRaised, paletteTextInk, true, true },
        { "Generate", actionGenerateDialog, right - 151.0f, 132.0f, paletteAccentMint, paletteBaseDeep, true, false },
    };
    for (const auto& b : buttons)
        drawButton (g, { b.x, 68.0f, b.width, 30.0f }, b.action, b.label, b.fill, b.text, b.icon, b.chevron, 0);
}

// Fixes the second row's top and height so the switches line up. The caller decides what is
// active; this only swaps the fill and ink.
void View::drawHeaderButton (juce::Graphics& g, float x, float width, int action, const juce::String& label,
                             bool active)
{
    drawButton (g, { x, 68.0f, width, 30.0f }, action, label, active ? paletteAccentAmber : paletteSurfaceRaised,
                active ? paletteBaseDeep : paletteTextInk, false, false, 0);
}
}
