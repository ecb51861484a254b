/*
 * Draws the map's nodes and cables, and works out the colour, opacity and curve they are drawn
 * with. For a cable, lookOfCable first gathers the look or rejects the link, then paintCable draws
 * the line and paintPulse the moving dot, both from the same curve. A node is drawn as two cached
 * pictures with the live level arc between them, and painting it also registers the areas where it
 * can be pressed. Levels are read from atomics in each node's sound, so no lock is taken for them
 * here.
 */
#include "interface/NodesAndCables.h"
#include "engine/Sound.h"
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/Icons.h"
#include "interface/look/ItemClip.h"
#include "libraries/OmniLibrary.h"
#include <cmath>

namespace korvel
{
namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// A square polygon of radius r with a vertex on top.
juce::Path diamond (juce::Point<float> c, float r)
{
    juce::Path path;
    // Two triangles share the vertical diagonal and together fill the square.
    path.addTriangle (c.x, c.y - r, c.x + r, c.y, c.x, c.y + r);
    path.addTriangle (c.x, c.y - r, c.x, c.y + r, c.x - r, c.y);
    return path;
}

void strokeChevron (juce::Graphics& g, juce::Point<float> a, juce::Point<float> tip, juce::Point<float> b)
{
    juce::Path path;
    path.startNewSubPath (a);
    path.lineTo (tip);
    path.lineTo (b);
    g.strokePath (path, juce::PathStrokeType (1.25f));
}

// The short label of a node on the map.
juce::String nodeLabel (const Node& node, float zoom)
{
    const int kind = node.p.kind;
    if (node.isOmnisphere())
    {
        // The group name is used when the category belongs to one; otherwise the category itself
        // is the label.
        const int group = categoryGroupOf (node.category);
        return group >= 0 ? categoryGroupNames[group] : node.category;
    }
    if (kind == kindSampler)
    {
        static const char* playModes[] = { "Drone", "Grains", "One-Shot", "Loop" };
        // A playback value outside the four modes falls through to the node's display name.
        if (juce::isPositiveAndBelow (node.p.playback, 4))
            return playModes[node.p.playback];
    }
    // Below this zoom four long names are shortened; other kinds keep their display name.
    if (zoom < 0.95f)
        switch (kind)
        {
            case kindChordProgression: return "Chords";
            case kindBassPattern: return "Bass line";
            case kindEnvelopeFollower: return "Follower";
            case kindRandomLfo: return "Rnd LFO";
            default: break;
        }
    return displayName (node);
}
}

// Relaxed order is enough because the value is used alone and nothing else is read on the strength
// of it. A node without a sound counts as silent.
float publishedOutput (const Node& node)
{
    return node.sound != nullptr ? node.sound->voice.output.load (std::memory_order_relaxed) : 0.0f;
}

// The default is 1 rather than 0, so that a node without a sound is not dimmed as inactive during
// playback.
float publishedActivation (const Node& node)
{
    return node.sound != nullptr ? node.sound->voice.activation.load (std::memory_order_relaxed) : 1.0f;
}

// Mute, sleep and a rotation that is not awake dim the node at any time. The activation level
// counts only during playback.
bool isDimmed (const Node& node, bool playing)
{
    const NodeParams& p = node.p;
    return p.mute || p.sleep == activityAsleep || (p.sleep == activityVoiceRotation && ! p.rotationAwake)
        || (playing && publishedActivation (node) < 0.15f);
}

// Sorts ports into four classes, shared by the colour table, the port filter and the line style.
// Ports not named here fall into class 2.
int cableClass (int port)
{
    switch (port)
    {
        case portNotes: return 0;
        case portAudio: return 1;
        case portWake: return 3;
        default: return 2;
    }
}

juce::Colour cableColour (int port)
{
    // The order of the colours has to follow the numbers returned by cableClass.
    static const juce::Colour byClass[] = { paletteAccentAmber, paletteAccentMint, paletteAlertRed,
                                            paletteWarmHighlight };
    return byClass[cableClass (port)];
}

// Picks a base opacity from the strongest state that applies, then multiplies it down for small
// zooms and for ports above 1. An unfocused cable between nodes at zoom 0.2, with nothing hovered
// and such a port, gets 0.48 x 0.23 x 0.54 x 0.84, about 0.05.
float cableAlpha (const CableEmphasis& cable)
{
    // A link with amount 0 stays faintly visible, whatever the focus or zoom.
    if (cable.amount == 0.0f)
        return 0.07f;
    float alpha = cable.focused ? 0.96f : cable.filterSet ? 0.72f : cable.nothingHovered ? 0.48f : 0.19f;
    // Cables to the master are spared this cut, so the main outputs stay readable when the map is
    // small.
    if (cable.zoom < 0.24f && ! cable.focused && ! cable.toMaster)
        alpha *= 0.23f;
    if (cable.zoom < 0.3f && ! cable.focused)
        alpha *= 0.54f;
    if (cable.port > 1)
        alpha *= 0.84f;
    return alpha;
}

// Bends the cable sideways by a share of its length, using the perpendicular of b - a. From (0, 0)
// to (200, 0) k is 0.145, the offset (0, 29) and the control point (100, 29). Swapping the ends
// turns the offset round, so two cables in opposite directions bow to different sides.
CableShape cableShape (juce::Point<float> a, juce::Point<float> b, bool feedback)
{
    CableShape shape;
    const auto d = b - a;
    const float length = d.getDistanceFromOrigin();
    const float k = feedback ? 0.33f : length > 190.0f ? 0.145f : 0.105f;
    shape.offset = { -d.y * k, d.x * k };
    const auto middle = (a + b) * 0.5f;
    shape.path.startNewSubPath (a);
    // With both ends in one place there is no direction to bend in, so a loop is drawn above the
    // point. Its control points lie 66 up, which puts its top at three quarters of that, 49.5,
    // close to the label point.
    if (length < 0.01f)
    {
        shape.path.cubicTo (a + juce::Point<float> (-72.0f, -66.0f), a + juce::Point<float> (72.0f, -66.0f), b);
        shape.labelPoint = middle.translated (0.0f, -49.0f);
        shape.extent = shape.path.getBounds();
        return shape;
    }
    const auto control = middle + shape.offset;
    shape.path.quadraticTo (control, b);
    // Half the offset is where the curve really passes at t = 0.5, since a quadratic curve only
    // goes halfway towards its control point.
    shape.labelPoint = middle + shape.offset * 0.5f;
    // A quadratic curve keeps between its ends but where it turns along an axis.
    auto low = juce::Point<float> (std::min (a.x, b.x), std::min (a.y, b.y));
    // Starting from the ends alone, the box is widened just where the curve turns. In the example
    // above y turns at t = -29 / -58 = 0.5 and reaches 14.5, so the box is 14.5 high and not the
    // 29 of the control point.
    auto high = juce::Point<float> (std::max (a.x, b.x), std::max (a.y, b.y));
    auto turn = [] (float p0, float p1, float p2)
    {
        const float denominator = p0 - 2.0f * p1 + p2;
        // A zero denominator means the curve moves evenly along this axis and has no turn; -1 is
        // then dropped by the range test below.
        return denominator != 0.0f ? (p0 - p1) / denominator : -1.0f;
    };
    for (float t : { turn (a.x, control.x, b.x), turn (a.y, control.y, b.y) })
        if (t > 0.0f && t < 1.0f)
        {
            const auto at = cablePoint (a, b, shape.offset, t);
            low = { std::min (low.x, at.x), std::min (low.y, at.y) };
            high = { std::max (high.x, at.x), std::max (high.y, at.y) };
        }
    shape.extent = { low, high };
    return shape;
}

// The quadratic curve of cableShape in closed form: with the control point at the middle plus
// offset, the terms reduce to the straight line plus 2t(1 - t) times the offset. It must be
// changed together with cableShape, or the pulse would leave its cable.
juce::Point<float> cablePoint (juce::Point<float> a, juce::Point<float> b, juce::Point<float> offset, float t)
{
    return a + (b - a) * t + offset * (2.0f * t * (1.0f - t));
}

// Draws body and arc in one go. View::paintNode calls the two parts separately, because it caches
// the body and redraws only the arc.
void drawNodeDot (juce::Graphics& g, juce::Point<float> centre, float r, juce::Colour colour, bool selected,
                  bool dimmed, float level)
{
    drawNodeDotBody (g, centre, r, colour, selected, dimmed);
    drawLevelArc (g, centre, r, colour, level);
}

void drawNodeDotBody (juce::Graphics& g, juce::Point<float> centre, float r, juce::Colour colour, bool selected,
                      bool dimmed)
{
    fillDot (g, centre.x, centre.y, r + 2.0f, paletteBaseDeep);
    // Dimming wins over selection in the fill and in the ring's opacity; the ring's width and the
    // outer ring still show that a dimmed node is selected.
    fillDot (g, centre.x, centre.y, r, palettePanel.interpolatedWith (colour, dimmed ? 0.04f : selected ? 0.29f : 0.13f));
    g.setColour (colour.withAlpha (dimmed ? 0.36f : selected ? 1.0f : 0.76f));
    g.drawEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, selected ? 2.0f : 1.2f);
    // The inner ring and the twelve ticks need room and are left out on dots of radius below 13.
    // Every third tick is stronger, which marks the four quarters.
    if (r >= 13.0f)
    {
        const float inner = r - 2.7f;
        g.setColour (colour.withAlpha (0.22f));
        g.drawEllipse (centre.x - inner, centre.y - inner, 2.0f * inner, 2.0f * inner, 0.75f);
        for (int i = 0; i < 12; ++i)
        {
            const float a = (float) i * twoPi / 12.0f, s = std::sin (a), c = std::cos (a);
            drawStroke (g, centre.x + (r - 3.5f) * s, centre.y + (r - 3.5f) * c, centre.x + (r - 1.0f) * s,
                        centre.y + (r - 1.0f) * c, colour.withAlpha (i % 3 == 0 ? 0.79f : 0.34f), 1.0f);
        }
    }
    if (selected)
    {
        g.setColour (colour.withAlpha (0.62f));
        g.drawEllipse (centre.x - r - 4.0f, centre.y - r - 4.0f, 2.0f * r + 8.0f, 2.0f * r + 8.0f, 1.0f);
    }
}

void drawLevelArc (juce::Graphics& g, juce::Point<float> centre, float r, juce::Colour colour, float level)
{
    if (level <= 0.025f)
        return;
    g.setColour (colour);
    strokeArc (g, centre, r + 3.0f, 0.0f, level * twoPi, 1.6f);
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness)
{
    // The outline of the stroke, built directly: stroking an arc's many short segments with
    // curved joints costs several times filling the shape they make.
    if (to == from)
        return; // as the stroker, which draws nothing for a path of no length
    constexpr float pi = juce::MathConstants<float>::pi;
    const float half = thickness / 2.0f;
    // With y growing downwards, sine for x and minus cosine for y put angle 0 at the top and make
    // growing angles run clockwise.
    auto on = [] (juce::Point<float> c, float d, float a) { return c + juce::Point<float> (d * std::sin (a), -d * std::cos (a)); };
    juce::Path outline;
    // Clockwise from `a` to `b` (or back) about c at distance d, within 0.01 of the true circle.
    auto arc = [&] (juce::Point<float> c, float d, float a, float b)
    {
        // A chord spanning this angle strays 0.01 from a circle of radius d: for d = 20 the step
        // is about 0.063, or 100 segments for a full turn. The lower bound of 0.05 limits the
        // number of segments on large circles, and the inner maximum keeps acos within its domain
        // when d is tiny.
        const float step = std::max (0.05f, 2.0f * std::acos (std::max (0.0f, 1.0f - 0.01f / d)));
        const int steps = std::max (1, (int) std::ceil (std::abs (b - a) / step));
        // Counting starts at 1 because the first point of each piece is already the end of the one
        // before.
        for (int i = 1; i <= steps; ++i)
            outline.lineTo (on (c, d, a + (b - a) * (float) i / (float) steps));
    };
    // The outline goes forward along the outer edge, round the cap at `to`, back along the inner
    // edge and round the cap at `from`. Each piece starts where the last one ended, so the order
    // and the angles of the caps cannot be changed singly.
    outline.startNewSubPath (on (centre, radius + half, from));
    arc (centre, radius + half, from, to);
    arc (on (centre, radius, to), half, to, to + pi);
    arc (centre, radius - half, to, from);
    arc (on (centre, radius, from), half, from + pi, from + 2.0f * pi);
    outline.closeSubPath();
    g.fillPath (outline);
}

// Paints one node and registers its press areas. A node without a rectangle, or one well outside
// the map, returns early and so cannot be pressed either.
void View::paintNode (juce::Graphics& g, const Node& node, int focusId)
{
    const auto found = nodeRects.find (node.p.id);
    if (found == nodeRects.end())
        return;
    const auto q = found->second;
    const auto c = q.getCentre();
    const float r = q.getWidth() / 2.0f;
    const int kind = node.p.kind;
    const bool playing = engine->playing.load (std::memory_order_relaxed);
    const bool dimmed = isDimmed (node, playing);
    auto colour = kindColour (kind);
    if (dimmed)
        colour = colour.interpolatedWith (paletteTextMuted, 0.78f);
    const float level = playing ? publishedOutput (node) : 0.0f;
    const bool selected = node.p.id == studio.selectedId;
    const bool focused = node.p.id == focusId || selected;

    // The margin of 50 keeps a node whose dot is just outside while its glow or label may still
    // reach into the map.
    if (! q.expanded (50.0f).intersects (mapRect))
        return;
    const float labelWidth = juce::jlimit (49.0f, 125.0f, 100.0f * zoom);
    const float reach = std::max (2.3f * r, r + 9.0f) + 1.0f; // glow, rings, corner marks, port and badge
    // Both pictures and the arc are clipped to this box, so it must contain whatever they draw:
    // the square around the dot, the label below and the badge at the upper right. With r = 20 the
    // reach is 46 + 1 = 47, with r = 4 it is 13 + 1 = 14.
    const auto box = juce::Rectangle<float> (2.0f * reach, 2.0f * reach).withCentre (c)
                         .getUnion ({ c.x - labelWidth / 2.0f, c.y, labelWidth, r + 24.0f })
                         .getUnion ({ c.x, c.y - r - 9.0f, std::max (r, 9.0f) + 18.0f, 16.0f });
    // Labels appear in steps as the zoom grows: instruments above 0.23, generators above 0.5 and
    // the rest from 0.68, while a focused node has one at any zoom.
    const bool labelled = zoom >= 0.68f || focused || (zoom > 0.23f && isInstrument (kind))
                       || (zoom > 0.5f && isGenerator (kind));
    const bool withPort = (focused && zoom >= 0.18f) || zoom > 0.65f || (selected && node.p.id == focusId);
    const juce::String label = labelled ? nodeLabel (node, zoom) : juce::String();

    // All but the level arc stays as it was from one tick to the next: the parts under the arc
    // and over it are kept as two pictures of the node.
    LayerKey key;
    // The key has to cover every value the two drawing functions depend on, or an outdated picture
    // would be shown. The playing state enters through dimmed, and the label's width and size
    // through zoom.
    key.add (2).add (c).add (r).add (colour).add (kind).add (selected).add (focused).add (dimmed).add (node.p.locked)
        .add (node.p.solo).add (zoom).add (withPort).add (label);
    auto& sprites = nodeSprites[node.p.id];
    drawCachedLayer (g, sprites.under, box, uiScale, key, false, [&] (juce::Graphics& sprite)
    {
        const ItemClip clip (sprite, box);
        if (focused)
            drawGlow (sprite, c, 2.3f * r, colour.withAlpha (0.31f));
        else if (isInstrument (kind))
            drawGlow (sprite, c, 1.8f * r, colour.withAlpha (0.14f));
        drawNodeDotBody (sprite, c, r, colour, selected, dimmed);
    });
    // Same threshold as in drawLevelArc, tested here so that no clip is set up for an arc that
    // would not be drawn.
    if (level > 0.025f)
    {
        const ItemClip clip (g, box);
        drawLevelArc (g, c, r, colour, level);
    }
    drawCachedLayer (g, sprites.over, box, uiScale, key, false, [&] (juce::Graphics& sprite)
    {
        const ItemClip clip (sprite, box);
        // Small dots have no room for an icon. They get a plain point if focused or an instrument,
        // and nothing otherwise.
        if (r > 5.6f)
            drawKindIcon (sprite, c, 0.65f * r, kind, dimmed ? paletteTextMuted : focused ? paletteTextInk : colour);
        else if (focused)
            fillDot (sprite, c.x, c.y, 1.55f, paletteWarmHighlight);
        else if (isInstrument (kind))
            fillDot (sprite, c.x, c.y, 1.55f, colour);

        if (selected)
            drawCornerMarks (sprite, q.expanded (5.0f), paletteWarmHighlight, std::min (8.0f, 0.6f * r), 1.6f);
        if (node.p.locked)
            drawIcon (sprite, actionLock, c.x - r, c.y - r, paletteAccentMint, 13.0f);

        const juce::Rectangle<float> badge { c.x + r - 2.0f, c.y - r - 8.0f, 16.0f, 14.0f };
        // Solo and sleep share one badge, and solo is shown when both apply.
        if (node.p.solo)
            drawText (sprite, "S", badge, 13.0f, paletteTextDim, true, juce::Justification::centredLeft);
        else if (dimmed && zoom > 0.25f)
            drawText (sprite, "z", badge, 13.0f, paletteTextDim, true, juce::Justification::centredLeft);

        if (labelled)
        {
            const float size = juce::jlimit (11.6f, 15.0f, 15.3f * zoom);
            const juce::Rectangle<float> labelBox { c.x - labelWidth / 2.0f, c.y + r + 4.0f, labelWidth, size + 4.0f };
            fillBox (sprite, labelBox, paletteBaseDeep.withAlpha (0.82f), 3.5f, juce::Colours::transparentBlack, 0.0f);
            drawText (sprite, label, labelBox, size, dimmed ? paletteTextMuted : focused ? colour : paletteTextInk, true);
        }
        if (withPort)
        {
            // On dots smaller than 9 the port is held 9 from the centre and joined by a short
            // stem, so that it does not cover the node. The press area below repeats this position
            // and has to follow any change.
            const float px = c.x + std::max (r, 9.0f);
            if (r < 9.0f)
                drawStroke (sprite, c.x + r, c.y, px, c.y, colour, 1.0f);
            fillDot (sprite, px, c.y, 4.7f, paletteBaseDeep);
            fillDot (sprite, px, c.y, 3.2f, colour);
        }
    });

    areas.push_back ({ actionNode, q.expanded (3.0f), node.p.id });
    if (withPort)
    {
        // Above the node's own Area: a press on the port starts a cable.
        const float px = c.x + std::max (r, 9.0f);
        areas.push_back ({ actionPortDrag, { px - 6.0f, c.y - 7.0f, 14.0f, 14.0f }, node.p.id });
    }
}

// Fills in what paintCable and paintPulse need. It returns false, with the look untouched, when
// the port filter hides the link or an end has no rectangle.
bool View::lookOfCable (const Link& link, int index, int focusId, CableLook& cable) const
{
    if (portFilter >= 0 && cableClass (link.port) != portFilter)
        return false;
    const auto from = nodeRects.find (link.from), to = nodeRects.find (link.to);
    if (from == nodeRects.end() || to == nodeRects.end())
        return false;
    cable.index = index;
    cable.from = link.from;
    cable.port = link.port;
    cable.amount = link.amount;
    cable.toMaster = link.to == 0;
    cable.a = from->second.getCentre();
    cable.b = to->second.getCentre();
    // Besides the cables touching the focused node, audio cables with a non-zero amount count as
    // focused when their source is in audioPath.
    cable.focused = link.from == focusId || link.to == focusId
                 || (link.port == portAudio && link.amount != 0.0f && audioPath.count (link.from) > 0);
    // The index must be the same link number that studio.feedbackLinks holds; paintPulse also uses
    // it to set the pulse's phase.
    cable.feedback = std::find (studio.feedbackLinks.begin(), studio.feedbackLinks.end(), index)
                  != studio.feedbackLinks.end();
    CableEmphasis emphasis;
    emphasis.focused = cable.focused;
    emphasis.filterSet = portFilter >= 0;
    // Focus on the selected node counts as no hover, so the other cables keep the opacity 0.48;
    // focus on a different node lowers them to 0.19.
    emphasis.nothingHovered = focusId == studio.selectedId;
    emphasis.zoom = zoom;
    emphasis.toMaster = cable.toMaster;
    emphasis.port = link.port;
    emphasis.amount = link.amount;
    cable.alpha = cableAlpha (emphasis);
    return true;
}

void View::paintCable (juce::Graphics& g, const CableLook& cable)
{
    const int type = cableClass (cable.port);
    const bool focused = cable.focused, feedback = cable.feedback;
    const auto a = cable.a, b = cable.b;
    const auto d = b - a;
    const float length = d.getDistanceFromOrigin();
    const float alpha = cable.alpha;
    const auto colour = cableColour (cable.port);
    const auto shape = cableShape (a, b, feedback);
    // The soft strokes and the pulse's glow reach 11 beyond the curve, the feedback label 33.
    auto reach = shape.extent.expanded (12.0f);
    if (focused && feedback)
        reach = reach.getUnion (juce::Rectangle<float> (shape.labelPoint, shape.labelPoint).expanded (40.0f, 22.0f));
    const ItemClip clip (g, reach);

    // Two wide, faint strokes go under the line as a soft halo, and they add up where they overlap
    // in the middle.
    if (focused)
    {
        g.setColour (colour.withAlpha (0.085f));
        g.strokePath (shape.path, juce::PathStrokeType (8.0f));
        g.setColour (colour.withAlpha (0.145f));
        g.strokePath (shape.path, juce::PathStrokeType (4.0f));
    }
    g.setColour (colour.withAlpha (alpha));
    // Solid lines are kept for notes and audio. Other classes are dashed, and so is feedback of
    // any class, with longer dashes and shorter gaps.
    if ((type == 0 || type == 1) && ! feedback)
        g.strokePath (shape.path, juce::PathStrokeType (focused ? 1.8f : 1.1f));
    else
    {
        const float dashes[] = { feedback ? 5.0f : 2.2f, feedback ? 3.0f : 4.0f };
        juce::Path dashed;
        // createDashedStroke returns the outline of the dashes, already as thick as the stroke, so
        // the result is filled and not stroked again.
        juce::PathStrokeType (focused ? 1.65f : 1.04f).createDashedStroke (dashed, shape.path, dashes, 2);
        g.fillPath (dashed);
    }

    auto m = shape.labelPoint;
    // The length test also keeps the division below away from zero.
    if (length > 46.0f && (focused || zoom > 0.6f))
    {
        // Halfway along, the curve runs parallel to the line between its ends, so this direction
        // fits the arrow without computing a tangent.
        const auto u = d / length;
        const juce::Point<float> side { u.y, -u.x };
        const float s = focused ? 4.0f : 2.7f;
        g.setColour (colour.withAlpha (alpha));
        if (cable.port == portNotes)
        {
            g.fillPath (diamond (m, s));
            // The arrow is moved along the cable so that it clears the diamond; the feedback text
            // further down moves with it.
            m += u * 6.0f;
        }
        if (cable.port == portWake)
        {
            // A second chevron of the same shape, 4 units behind the main one, gives wake cables a
            // double arrow.
            const auto n = m - u * (s + 4.0f);
            strokeChevron (g, n + side * s, m + u * (s - 4.0f), n - side * s);
        }
        strokeChevron (g, m - u * s + side * s, m + u * s, m - u * s - side * s);
    }

    // The text ends 33 to the right of m. On a note cable m may have moved by 6, which makes 39 to
    // the side and 22 upwards from the label point, still within the 40 by 22 added to the clip.
    if (focused && feedback)
        drawText (g, "+1", { m.x + 5.0f, m.y - 16.0f, 28.0f, 14.0f }, 11.0f, colour, true,
                  juce::Justification::centredLeft);
}

// Draws the dot that travels from source to destination while the source's output is above 0.05.
// Short cables, loops among them, have none.
void View::paintPulse (juce::Graphics& g, const CableLook& cable)
{
    const auto source = nodeOutputs.find (cable.from);
    const float length = cable.a.getDistanceFrom (cable.b);
    if (length <= 45.0f || source == nodeOutputs.end() || source->second <= 0.05f)
        return;
    const auto colour = cableColour (cable.port);
    const auto shape = cableShape (cable.a, cable.b, cable.feedback);
    const double speed = cable.port == portAudio ? 0.44 : 0.26;
    // The phase counts trips since engine time 0, about 2.3 seconds each for audio and 3.8 for
    // other ports, whatever the cable's length. The share added per index keeps cables from
    // pulsing in step.
    const double phase = speed * engineTime + 0.173 * cable.index;
    // The whole trips are removed while still in double precision, so the position stays smooth
    // after a long running time.
    const auto pulse = cablePoint (cable.a, cable.b, shape.offset, (float) (phase - std::floor (phase)));
    // Only a square of 24 around the pulse is painted, enough for the glow's radius of 11.
    const ItemClip clip (g, shape.extent.expanded (12.0f).getIntersection (juce::Rectangle<float> (24.0f, 24.0f)
                                                                            .withCentre (pulse)));
    if (cable.focused)
        drawGlow (g, pulse, 11.0f, colour.withAlpha (0.6f));
    // The dot is brighter than its cable; the cap is needed because a focused cable at 0.96 would
    // give 1.54.
    fillDot (g, pulse.x, pulse.y, cable.focused ? 2.45f : 1.7f, colour.withAlpha (std::min (1.0f, 1.6f * cable.alpha)));
}
}
