// The EVOLUTION bar across the bottom: the energy arc's ridges, the global controls and macro
// knobs, the master meters, autonomy and Surprise, and the status footer.
#include "interface/EvolutionPanel.h"
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/ItemClip.h"
#include "interface/NodesAndCables.h"
#include "engine/Sound.h"
#include <optional>

namespace korvel
{
namespace
{
// The angle a on the knob's arc (clockwise from straight up) at radius r about c.
juce::Point<float> onArc (float cx, float cy, float r, float a)
{
    // Screen y grows downwards, so the cosine is subtracted: a = 0 gives (cx, cy - r), straight
    // up, and a quarter turn of +pi/2 gives (cx + r, cy), to the right.
    return { cx + r * std::sin (a), cy - r * std::cos (a) };
}

// One row per channel, 11 units apart. Segments are 3 wide at a pitch of 4, so the last ends at mx
// + 13 + 4 * 33 + 3 = mx + 148, level with the end of the volume slider drawn below.
void paintMeters (juce::Graphics& g, float mx, float y0, const Engine& engine)
{
    for (int i = 0; i < 2; ++i)
    {
        // The peak is loaded once per row, so all its segments are judged against one value even
        // if the engine stores a new peak meanwhile.
        const int lit = meterSegments (engine.peaks[i].load());
        drawMonoText (g, i == 0 ? "L" : "R", { mx, y0 + 30.0f + 11.0f * (float) i, 12.0f, 16.0f }, 11.4f,
                      paletteWarmHighlight, juce::Justification::centredLeft, 0.035f);
        for (int j = 0; j < 34; ++j)
        {
            // A segment covers 54 / 34, about 1.6 dB. Amber therefore starts to light near -7.9 dB
            // (j = 29) and red near -3.2 dB (j = 32).
            const juce::Colour on = j <= 28 ? paletteAccentMint : j <= 31 ? paletteAccentAmber : paletteAlertRed;
            g.setColour (j < lit ? on : paletteOutline);
            g.fillRect (juce::Rectangle<float> (mx + 13.0f + 4.0f * (float) j, y0 + 35.0f + 11.0f * (float) i, 3.0f, 7.0f));
        }
    }
}

void paintStatusFooter (View& view, juce::Graphics& g)
{
    const float W = view.logicalSize.x, H = view.logicalSize.y, fy = H - 28.0f;
    const LiveMap& map = *view.map;
    // A non-empty device text turns both dot and text red. footerStatus returns that same text
    // before anything else, so the colour and the words agree.
    const bool alarm = view.deviceText.isNotEmpty();
    fillDot (g, 19.0f, fy + 14.0f, 3.0f, alarm ? paletteAlertRed : paletteAccentMint);
    drawText (g, footerStatus (view), { 32.0f, fy, W - 519.0f, 27.0f }, 13.2f, alarm ? paletteAlertRed : paletteTextDim,
              false, juce::Justification::centredLeft);

    // An empty map is tested first, so it hides the autonomy state. The countdown drops the
    // fraction (12.9 reads as 12) and stops at 0 once the due time has passed.
    juce::String next;
    if (map.nodes.empty())
        next = "No active clusters";
    else if (map.autonomy == 0)
        next = "Manual changes";
    else
        next = "Next change in " + juce::String ((int) std::max (0.0, view.studio.nextAutonomy - view.engineTime)) + " s";
    drawText (g, next, { W - 491.0f, fy, 250.0f, 27.0f }, 12.8f, paletteTextDim, false,
              juce::Justification::centredRight);
    // Hertz become kilohertz with one decimal: 44100 reads as 44.1 and 48000 as 48.0.
    drawText (g, juce::String (view.engine->sampleRate.load() / 1000.0, 1) + " kHz    /    "
                     + (map.binaural ? "Binaural" : "Stereo"),
              { W - 213.0f, fy, 192.0f, 27.0f }, 12.8f, paletteTextDim, false, juce::Justification::centredRight);
}
}

// Maps -54..0 dB evenly onto the segments and rounds up. A peak of 0.5 is about -6.02 dB, a
// fraction of 0.889 or 30.2 segments, so 31 light.
int meterSegments (float peak)
{
    // The logarithm needs a positive peak. Zero or less takes the -60 dB floor, which lies below
    // the scale and so lights nothing; peaks above 1 are clamped to a full row.
    const float dB = peak > 0.0f ? std::max (-60.0f, 20.0f * std::log10 (peak)) : -60.0f;
    const float fraction = clamp01 ((dB + 54.0f) / 54.0f);
    int lit = 0;
    while (lit < 34 && (float) lit < fraction * 34.0f)
        ++lit;
    return lit;
}

juce::String footerStatus (const View& view)
{
    if (view.deviceText.isNotEmpty())
        return view.deviceText;
    const float W = view.logicalSize.x;
    const auto p = view.hoverPoint;
    // With no selected node, or with the pointer outside the band at logical y 108 to 162 over the
    // inspector's width, control falls through to the hint and the studio's line.
    if (const Node* node = view.map->findNode (view.studio.selectedId))
        if (p.x >= W - view.inspectorWidth && p.y > 108.0f && p.y < 162.0f)
            return displayName (*node);
    return view.hoverHint.isNotEmpty() ? view.hoverHint : view.studio.status;
}

// Lays the bar out in logical units from two dividers: Wm, where the inspector column starts, and
// G, 28 % of Wm, where the knobs start. With W = 1600 and an inspector of 300, Wm is 1300 and G is
// 364.
void View::paintEvolution (juce::Graphics& g)
{
    const float W = logicalSize.x, H = logicalSize.y, B = bottomBarHeight, inspW = inspectorWidth;
    const float y0 = H - B, Wm = W - inspW, G = 0.28f * Wm;
    const LiveMap& m = *map;
    const juce::Rectangle<float> ridgeBox { 111.0f, y0 + 5.0f, G - 126.0f, 46.0f };

    // This layer holds only shapes that follow from the layout. Anything that shows a live value
    // is drawn after it, on top, because a stored picture would keep showing the old value.
    drawCachedLayer (g, evolutionBackdrop, { 0.0f, y0, W, B }, uiScale, 0, true, [&] (juce::Graphics& layer)
    {
        drawPanel (layer, { 0.0f, y0, W, B }, paletteOutline);
        for (const float x : { G - 3.0f, Wm - 185.0f, Wm })
            drawStroke (layer, x, y0 + 12.0f, x, y0 + 81.0f, paletteTextMuted.withAlpha (0.58f), 1.0f);
        drawGridLines (layer, ridgeBox, 14, 4, paletteOutline.withAlpha (0.55f));
        const float fy = H - 28.0f;
        layer.setColour (paletteBaseDeep.withAlpha (0.7f));
        layer.fillRect (juce::Rectangle<float> (0.0f, fy, W, 28.0f));
        drawStroke (layer, 0.0f, fy, W, fy, paletteOutline, 1.0f);
        drawStroke (layer, W - 221.0f, fy + 6.0f, W - 221.0f, fy + 22.0f, paletteOutline, 1.0f);
    });

    drawRidges (g, ridgeBox, engineTime * 0.33, engine->publishedEnergy.load(), paletteAccentAmber);
    drawStroke (g, 111.0f, y0 + 51.0f, G - 15.0f, y0 + 51.0f, paletteOutline, 1.0f);
    drawCaption (g, "EVOLUTION", 19.0f, y0 + 10.0f, 100.0f, paletteAccentAmber);
    drawText (g, stageNames[engine->publishedSection.load()], { 18.0f, y0 + 28.0f, 230.0f, 25.0f }, 19.0f,
              paletteTextInk, true, juce::Justification::centredLeft);

    const int octave = m.globalOctave;
    // A plus sign is added only above zero, since a negative number brings its own minus: the
    // button reads +1, 0 or -1.
    drawButton (g, { 17.0f, y0 + 56.0f, 90.0f, 25.0f }, actionGlobalOctave,
                "Octave  " + juce::String (octave > 0 ? "+" : "") + juce::String (octave), paletteSurfaceRaised,
                octave != 0 ? paletteAccentMint : paletteTextInk, false, true, 0);
    drawButton (g, { 113.0f, y0 + 56.0f, 106.0f, 25.0f }, actionOutputMode, m.binaural ? "Binaural" : "Stereo",
                paletteSurfaceRaised, m.binaural ? paletteAccentMint : paletteTextInk, false, true, 0);

    // The space between G and the master section is split into five equal columns with a knob in
    // the middle of each. For G = 364 and Wm = 1300, U is 150.2 and the first knob sits at x =
    // 439.1.
    const float U = (Wm - 185.0f - G) / 5.0f;
    const std::tuple<const char*, int, float, juce::Colour> knobs[] = {
        { "Density", actionDensity, m.density, paletteAccentAmber },
        { "Motion", actionMotion, m.motion, paletteAccentMint },
        { "Space", actionSpace, m.space, juce::Colour (0xff70c8e8) },
        { "Tone", actionMasterTone, m.masterTone, paletteAccentAmber },
        { "Width", actionMasterWidth, m.stereoWidth, paletteAlertRed },
    };
    for (int k = 0; k < 5; ++k)
    {
        const auto& [label, action, value, colour] = knobs[k];
        drawKnob (g, G + U * ((float) k + 0.5f), y0 + 39.0f, action, label, value, colour);
    }

    const float mx = Wm - 169.0f;
    drawText (g, "Master", { mx, y0 + 11.0f, 80.0f, 20.0f }, 14.0f, paletteTextInk, true, juce::Justification::centredLeft);
    drawText (g, percentText (m.volume), { mx + 85.0f, y0 + 11.0f, 63.0f, 20.0f }, 13.0f, paletteTextDim, true,
              juce::Justification::centredRight);
    paintMeters (g, mx, y0, *engine);
    drawSlider (g, actionVolume, { mx, y0 + 66.0f, 148.0f, 3.0f }, m.volume, paletteAccentMint, 0);

    const float rx = Wm + 17.0f, rw = inspW - 34.0f;
    const char* autonomy[] = { "Manual", "Variations only", "Full autonomy" };
    // The limit keeps the array index within the three labels if the map holds an autonomy value
    // outside 0..2.
    drawButton (g, { rx, y0 + 10.0f, rw, 29.0f }, actionAutonomy, autonomy[juce::jlimit (0, 2, m.autonomy)],
                paletteSurfaceRaised, m.autonomy != 0 ? paletteAccentMint : paletteTextDim, false, true, 0);
    const Palette& palette = m.palette;
    const juce::String surprise = palette.scope == 0 ? juce::String ("Surprise me") : scopeNames[palette.scope];
    // The three buttons fill the row exactly: rw - 101, a gap of 6, 56, a gap of 6 and 33 add up
    // to rw. A change to one width must be taken from another.
    drawButton (g, { rx, y0 + 46.0f, rw - 101.0f, 34.0f }, actionSurprise,
                surprise + "  " + juce::String (palette.amount) + "%", paletteAccentAmber, paletteBaseDeep, false, false, 0);
    drawButton (g, { rx + rw - 95.0f, y0 + 46.0f, 56.0f, 34.0f }, actionRebuildAll, "100%",
                paletteAccentMint.withAlpha (0.16f), paletteAccentMint, false, false, 0);
    drawButton (g, { rx + rw - 33.0f, y0 + 46.0f, 33.0f, 34.0f }, actionSurpriseSettings, {}, paletteSurfaceRaised,
                paletteTextInk, false, false, 0);

    paintStatusFooter (*this, g);
}

// Turns a value of 0..1 into an angle of -2.36..2.36 radians, a sweep of about 270 degrees with
// 0.5 straight up. It draws the dial and also registers the area through which the pointer reaches
// it.
void View::drawKnob (juce::Graphics& g, float cx, float cy, int action, const juce::String& label, float value,
                     juce::Colour colour)
{
    const float start = -2.36f, a = 4.72f * value - 2.36f;
    const juce::Point<float> centre { cx, cy };
    std::optional<NarrowClip> clip;
    // The clip sits in an optional so that it can be ended halfway through the function, before
    // the texts. Its 60-unit square leaves room for the longest ticks, which reach radius 28.
    clip.emplace (g, juce::Rectangle<float> (60.0f, 60.0f).withCentre (centre));

    fillDot (g, cx, cy, 20.0f, paletteBaseDeep);
    g.setColour (colour.withAlpha (0.16f));
    g.drawEllipse (cx - 17.0f, cy - 17.0f, 34.0f, 34.0f, 1.0f);
    juce::Path lit, unlit; // the ticks do not overlap: one fill each
    for (int i = 0; i <= 24; ++i)
    {
        // Of the 25 ticks every sixth is longer, which marks the quarters of the range. A tick is
        // lit when i <= value * 24, so 0.5 lights ticks 0 to 12 and a value of 0 still lights the
        // first.
        const float t = (float) i * 4.72f / 24.0f - 2.36f;
        const auto inner = onArc (cx, cy, 24.0f, t), outer = onArc (cx, cy, i % 6 == 0 ? 28.0f : 25.5f, t);
        ((float) i <= value * 24.0f ? lit : unlit).addLineSegment ({ inner, outer }, 1.0f);
    }
    g.setColour (colour.withAlpha (0.76f));
    g.fillPath (lit);
    g.setColour (paletteOutline);
    g.fillPath (unlit);
    g.setColour (paletteOutline);
    // Three arcs lie on top of each other in this order: the full unlit track, a wide faint glow
    // up to the value, then the narrow solid arc.
    strokeArc (g, centre, 21.0f, start, 2.36f, 3.0f);
    g.setColour (colour.withAlpha (0.16f));
    strokeArc (g, centre, 21.0f, start, a, 6.0f);
    g.setColour (colour);
    strokeArc (g, centre, 21.0f, start, a, 2.7f);
    const auto tip = onArc (cx, cy, 21.0f, a);
    fillDot (g, tip.x, tip.y, 2.3f, paletteWarmHighlight);

    // One rectangle serves the hover ring and the registered area, so they can't disagree. It
    // reaches down to cy + 42 and thus takes in the label.
    const juce::Rectangle<float> area { cx - 37.0f, cy - 25.0f, 74.0f, 67.0f };
    if (areaContains (area, hoverPoint))
    {
        g.setColour (paletteWarmHighlight.withAlpha (0.65f));
        g.drawEllipse (cx - 17.0f, cy - 17.0f, 34.0f, 34.0f, 1.0f);
    }
    // The clip has to end here: it stops at cy + 30, while the label runs from cy + 21 to cy + 40
    // and would be cut.
    clip.reset();
    // Width is stored as 0..1 but shown doubled, so the middle position of 0.5 is passed on as
    // 1.0.
    const float shown = action == actionMasterWidth ? value * 2.0f : value;
    drawText (g, percentText (shown), { cx - 27.0f, cy - 13.0f, 54.0f, 26.0f }, 12.7f, paletteTextInk, true);
    drawText (g, label, { cx - 48.0f, cy + 21.0f, 96.0f, 19.0f }, 13.0f, paletteTextDim, true);
    areas.push_back ({ action, area, 0 });
}

// Draws 21 lines. The first has the highest base line and is the most opaque; later ones sit
// lower, turn redder and fade from an alpha of 0.75 to about 0.13.
void drawRidges (juce::Graphics& g, juce::Rectangle<float> box, double phase, float energy, juce::Colour colour)
{
    juce::Graphics::ScopedSaveState saved (g);
    // The lines run past the right edge and hills can rise above the top, so the box has to clip
    // them.
    g.reduceClipRegion (box.toNearestInt());
    const float bx = box.getX(), by = box.getY(), bw = box.getWidth(), bh = box.getHeight();
    const auto t = (float) phase;
    const float f = 0.4f * t, gph = 0.6f * t, h = f + 1.0f;
    // With steps of 4 this makes the last point land beyond the right edge: a width of 238 gives
    // last = 242 and a final point at 240.
    const int last = (int) bw + 4;
    for (int i = 0; i <= 20; ++i)
    {
        const float l = (float) i / 21.0f;
        juce::Path ridge;
        for (int o = 0; o <= last; o += 4)
        {
            const float u = (float) o / bw;
            // A bell curve of height 1. The factor applied to its argument sets the width: with 6
            // it falls to 1/e at a sixth of the box from the centre.
            const auto bump = [] (float x) { return std::exp (-x * x); };
            const float p1 = bump ((u - 0.39f - 0.14f * l - 0.047f * std::sin (f)) * 6.0f);
            const float p2 = bump ((u - 0.84f + 0.13f * l) * 7.0f);
            const float p3 = bump ((u - 0.07f - 0.08f * l) * 9.0f);
            const float hills = p1 * (0.35f * std::sin (gph + 4.0f * l) + 0.58f) + p2 * (0.19f * std::sin (h) + 0.48f)
                              + 0.28f * p3;
            // Everything is a fraction of the box height, and hills are subtracted because y grows
            // downwards. Energy scales them from 0.48 at 0 to 0.69 at 1; the last two sines add
            // small ripples.
            const float y = (0.3f * l + 0.65f - hills * (0.21f * energy + 0.48f)
                                                    * (0.21f * std::sin (13.0f * u + t + 4.0f * l) + 0.77f)
                             + 0.035f * std::sin (22.0f * u + 5.0f * l + f) + 0.011f * std::sin (55.0f * u - 5.0f * l + gph))
                                * bh
                          + by;
            if (o == 0)
                ridge.startNewSubPath (bx, y);
            else
                ridge.lineTo (bx + (float) o, y);
        }
        g.setColour (colour.interpolatedWith (paletteAlertRed, 0.55f * l).withAlpha (0.75f - 0.65f * l));
        g.strokePath (ridge, juce::PathStrokeType (0.95f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
}
