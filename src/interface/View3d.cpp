// The 3-D view: the constellation through an orbit camera, with its framing.
#include "engine/Hash.h"
#include "engine/Sound.h"
#include "interface/NodesAndCables.h"
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/Icons.h"
#include "interface/look/ItemClip.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float nearClip = 0.03f; // lines are cut here
constexpr float nearDot = 0.04f;  // nodes and signal dots need this much depth

// One constellation point of this paint that has a place on screen.
struct Placed
{
    // Index into constellation.points, so it holds only until the next layout.
    int point;
    Point3d camera;
    juce::Point<float> centre;
    float radius;
};
}

// Moves the target to the origin, turns by yaw about the vertical axis, then tilts by pitch and
// pushes everything away by the distance. The target itself therefore lands at (0, 0, distance).
// With yaw 0, pitch 0.55 and distance 2.16, a point 1 above the target comes out at y 0.85 and z
// 1.64: a positive pitch looks down from above.
Point3d toCameraSpace (const Camera3d& camera, float x, float y, float z)
{
    const float dx = x - camera.targetX, dy = y - camera.targetY, dz = z - camera.targetZ;
    const float cy = std::cos (camera.yaw), sy = std::sin (camera.yaw);
    const float cp = std::cos (camera.pitch), sp = std::sin (camera.pitch);
    const float x1 = dx * cy - dz * sy;
    const float z1 = dx * sy + dz * cy;
    return { x1, z1 * sp + dy * cp, z1 * cp - dy * sp + camera.distance };
}

juce::Point<float> projectToScreen (Point3d p, juce::Rectangle<float> area)
{
    const float focal = 0.97f * area.getHeight();
    // The floor avoids a division by zero and a mirrored picture for points behind the eye. Such
    // points still get a meaningless place, so callers test or clip the depth first.
    const float depth = std::max (p.z, 0.018f);
    const auto c = area.getCentre();
    // Screen y grows downwards, hence the minus. In an area 600 high the focal length is 582, so a
    // point at x 0.5 and depth 2 lies 145.5 right of the centre.
    return { c.x + p.x * focal / depth, c.y - p.y * focal / depth };
}

bool clipToDepth (Point3d& a, Point3d& b, float nearest)
{
    if (a.z < nearest && b.z < nearest)
        return false;
    auto cut = [nearest] (Point3d& behind, const Point3d& front)
    {
        // The divisor cannot be zero: one end is nearer than the limit and the other is not. From
        // z -0.97 to 1.03 with the limit at 0.03, t is 0.5 and the cut falls halfway.
        const float t = (nearest - behind.z) / (front.z - behind.z);
        behind = { behind.x + (front.x - behind.x) * t, behind.y + (front.y - behind.y) * t, nearest };
    };
    // At most one end is still too near here, so one cut is enough. The ends keep their order,
    // whichever of them is moved.
    if (a.z < nearest)
        cut (a, b);
    else if (b.z < nearest)
        cut (b, a);
    return true;
}

void View::drawLine3d (juce::Graphics& g, Point3d a, Point3d b, juce::Colour colour, float thickness)
{
    // Clipping must come before projecting, because the projection would bend a line that passes
    // behind the eye. The ends are passed by value, so the caller's points stay as they were.
    if (! clipToDepth (a, b, nearClip))
        return;
    const auto from = projectToScreen (a, mapRect), to = projectToScreen (b, mapRect);
    // Grown by the thickness, since the box of a level or upright line has no height or width of
    // its own.
    const ItemClip clip (g, juce::Rectangle<float> (from, to).expanded (thickness));
    drawStroke (g, from.x, from.y, to.x, to.y, colour, thickness);
}

// Aims the camera at one cluster, or at the whole constellation when the cluster is 0, negative or
// has no points. Only the target and distance change; yaw and pitch stay as the user left them.
void View::frame3d (int cluster)
{
    // The layout is renewed first, so that the framing measures the points as the map and mode now
    // place them.
    constellation.layout (*map, listenerMode, engine->playing.load (std::memory_order_relaxed));
    camera.targetX = camera.targetY = camera.targetZ = 0.0f;
    const auto& points = constellation.points;
    if (cluster > 0)
    {
        float sx = 0.0f, sy = 0.0f, sz = 0.0f;
        int count = 0;
        for (const auto& p : points)
            if (p.id != 0 && p.cluster == cluster)
            {
                sx += p.x;
                sy += p.y;
                sz += p.z;
                ++count;
            }
        if (count > 0)
        {
            // The target is the plain average of the cluster's points; the master, id 0, is left
            // out here and in the spread below.
            camera.targetX = sx / (float) count;
            camera.targetY = sy / (float) count;
            camera.targetZ = sz / (float) count;
            float spread = 0.0f;
            for (const auto& p : points)
                if (p.id != 0 && p.cluster == cluster)
                    spread = std::max (spread, std::hypot (p.x - camera.targetX, p.y - camera.targetY,
                                                           p.z - camera.targetZ));
            // The lower limit keeps a cluster of one node, whose spread is 0, at a distance of
            // 0.182 instead of putting the eye inside it. A spread of 0.5 gives 1.4.
            camera.distance = 2.8f * std::max (0.065f, spread);
            return;
        }
    }
    // The nearest distance at which every point fits the map area (with a margin), at the current angles.
    const float aspect = mapRect.getWidth() > 0.0f ? mapRect.getHeight() / mapRect.getWidth() : 1.0f;
    float distance = 1.48f;
    for (const auto& p : points)
    {
        const auto c = toCameraSpace (camera, p.x, p.y, p.z);
        // Depth relative to the target, which the present distance does not affect; so one pass is
        // enough to find the new distance.
        const float along = c.z - camera.distance;
        // A point just fits when its depth is 1.94 times its height, or 1.94 times its sideways
        // offset times the aspect; the larger factors leave the margin. For y 0.8 and a point 0.3
        // nearer than the target, the distance must be 2.208 + 0.3 = 2.508.
        distance = std::max (distance, std::max (2.76f * std::abs (c.y), 2.34f * std::abs (c.x) * aspect) - along);
    }
    camera.distance = distance;
}

void View::paintSky (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff123039), mapRect.getCentre(), juce::Colour (0xff040d11),
                                             { 0.0f, mapRect.getBottom() }, true));
    g.fillRect (mapRect);
    drawGrain (g, mapRect, 0.72f);
    drawCornerMarks (g, mapRect.reduced (12.0f), paletteTextMuted, 9.0f, 1.3f);

    // Stars ride with the camera's target, so only turning the camera moves them.
    for (int i = 1; i <= 2849; ++i)
    {
        // The stars stand on an upright cylinder of radius 60 around the target. Only the star's
        // number goes into the hash, so its place there does not depend on the time or the map.
        const float a = twoPi * hash01 (94, i);
        const auto star = toCameraSpace (camera, camera.targetX + 60.0f * std::sin (a),
                                         camera.targetY + 96.0f * (2.0f * hash01 (294, i) - 1.0f),
                                         camera.targetZ + 60.0f * std::cos (a));
        // Drops the stars behind or close beside the eye, which the projection would otherwise
        // throw onto the screen.
        if (star.z <= 1.0f)
            continue;
        const auto at = projectToScreen (star, mapRect);
        if (! mapRect.contains (at))
            continue;
        // Squaring favours small stars: b 0.5 gives radius 0.69 and b 1 gives 1.44. The same b
        // sets the opacity, so larger stars are also brighter.
        const float b = hash01 (714, i), radius = b * b + 0.44f;
        const ItemClip clip (g, juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (at));
        fillDot (g, at.x, at.y, radius, paletteAccentMint.withAlpha (0.12f + 0.45f * b));
    }

    // The compass on the floor.
    auto floorPoint = [&] (float radius, float angle)
    { return toCameraSpace (camera, radius * std::sin (angle), 0.0f, radius * std::cos (angle)); };
    for (int ring = 1; ring <= 4; ++ring)
    {
        const float radius = 0.25f * (float) ring;
        const auto colour = paletteAccentMint.withAlpha (ring == 4 ? 0.21f : 0.085f);
        // Each ring is 96 short chords, clipped one by one, so a ring that runs behind the eye
        // still shows its front part.
        for (int j = 0; j < 96; ++j)
            drawLine3d (g, floorPoint (radius, (float) j * twoPi / 96.0f), floorPoint (radius, (float) (j + 1) * twoPi / 96.0f),
                        colour, 1.0f);
    }
    const Point3d origin = toCameraSpace (camera, 0.0f, 0.0f, 0.0f);
    for (int spoke = 0; spoke < 12; ++spoke)
    {
        const float angle = (float) spoke * twoPi / 12.0f;
        const auto end = floorPoint (1.0f, angle);
        drawLine3d (g, origin, end, paletteAccentMint.withAlpha (spoke == 0 ? 0.42f : 0.09f), 1.0f);
        // Every third spoke is a quarter turn: 0, 3, 6 and 9 take names 0 to 3, pointing along +z,
        // +x, -z and -x. The depth test comes first because a name, unlike a line, is not clipped.
        if (listenerMode && spoke % 3 == 0 && end.z > 0.05f)
        {
            static const char* names[] = { "FRONT", "R", "REAR", "L" };
            const auto at = projectToScreen (end, mapRect);
            drawText (g, names[spoke / 3], { at.x - 30.0f, at.y - 8.5f, 60.0f, 17.0f }, 11.0f, paletteAccentMint, true,
                      juce::Justification::centred, 0.12f);
        }
    }
}

// Places the nodes before drawing anything, because the hovered node decides which cables stand
// out. Then come the cached sky and cables, the moving signals, the nodes, their labels and the
// toolbar. Areas are registered in that order too, the background before the nodes and the nodes
// before the buttons.
void View::paint3d (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (mapRect.toNearestInt());
    nodeRects.clear();
    areas.push_back ({ action3dBackground, mapRect, 0 });
    const bool playing = engine->playing.load (std::memory_order_relaxed);
    constellation.layout (*map, listenerMode, playing);
    const auto& points = constellation.points;
    // Must match the focal length in projectToScreen, or the dots would not grow in step with the
    // gaps between them.
    const float focal = 0.97f * mapRect.getHeight();

    // Nodes, first pass: place every point that lies in front of the camera.
    const float w = juce::jlimit (0.18f, 1.0f, std::sqrt (79.0f / (float) points.size()));
    const auto reach = mapRect.expanded (44.0f);
    std::vector<Placed> placed;
    int hovered = 0;
    float hoveredDepth = 0.0f;
    for (int i = 0; i < (int) points.size(); ++i)
    {
        const auto& p = points[(size_t) i];
        const auto c = toCameraSpace (camera, p.x, p.y, p.z);
        if (c.z < nearDot)
            continue;
        const bool master = p.id == 0;
        // The factor w shrinks the nodes of a crowded map: 1 up to 79 points, 0.5 at 316, never
        // under 0.18. The master ignores it.
        const float base = master ? 16.0f : isInstrument (p.kind) ? 14.0f * w : 10.0f * w;
        // In a map 600 high, a point at depth 1.94 gets exactly its base radius; at twice that
        // depth it gets half, within the limits.
        float radius = juce::jlimit (1.75f, 28.0f, base * focal / (300.0f * c.z));
        if (listenerMode && ! master && ! isInstrument (p.kind))
            radius *= 0.71f;
        // Comes after the listener mode's reduction, so the selected node keeps at least 6 in both
        // modes.
        if (! master && p.id == studio.selectedId)
            radius = std::max (radius, 6.0f);
        const auto centre = projectToScreen (c, mapRect);
        // Noted before the test below, so nodes outside the map rectangle have an entry too; those
        // behind the eye have none.
        nodeRects[p.id] = { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
        // A dot can be 28 in radius, so one centred just outside the rectangle may still show its
        // edge.
        if (! reach.contains (centre))
            continue;
        placed.push_back ({ i, c, centre, radius });
        // Where dots overlap, the one nearest the eye wins. The 4 extra pixels make tiny dots
        // easier to hit, and the master cannot be hovered, which leaves 0 free to mean none.
        if (! master && centre.getDistanceFrom (hoverPoint) <= radius + 4.0f && (hovered == 0 || c.z < hoveredDepth))
        {
            hovered = p.id;
            hoveredDepth = c.z;
        }
    }
    // With nothing under the pointer, the selected node takes the hovered node's part in the
    // highlighting.
    if (hovered == 0)
        hovered = studio.selectedId;
    // Must run before the cable loop, which reads audioPath.
    traceAudioPath (hovered);

    // Cables with their travelling signals.
    auto pointOf = [&] (int id) -> const Constellation::Point*
    {
        // The master is the first point of the layout and is found without the index. Other ids
        // without a point give null, and their cables are skipped.
        if (id == 0)
            return &points[0];
        const auto found = constellation.index.find (id);
        return found != constellation.index.end() ? &points[(size_t) found->second] : nullptr;
    };
    struct Cable3d
    {
        Point3d a, b;                     // in the camera's space
        // These point into constellation.points, so the layout must not run again before the
        // signals are drawn.
        const Constellation::Point *from, *to;
        juce::Colour colour;
        float thickness;
        float level;      // of the from-point, for the signal
        double phase;     // of the signal
        int port;
    };
    std::vector<Cable3d> cables;
    const float cableBase = listenerMode ? 0.1f : points.size() <= 350 ? 0.27f : 0.12f;
    for (const auto& link : map->links)
    {
        if (portFilter >= 0 && cableClass (link.port) != portFilter)
            continue;
        const auto* from = pointOf (link.from);
        const auto* to = pointOf (link.to);
        if (from == nullptr || to == nullptr)
            continue;
        const auto& a = *from;
        const auto& b = *to;
        const bool emphasised = link.from == hovered || link.to == hovered
                             || (link.port == portAudio && link.amount != 0.0f && audioPath.count (link.from) > 0);
        float alpha = 0.89f, thickness = 1.55f;
        if (! emphasised)
        {
            // In graph mode with 200 points, a level of 0.5 gives 0.14 + 0.27 = 0.41; a silent
            // source or a zero amount brings that down to about 0.14.
            alpha = 0.28f * a.level + cableBase;
            if (a.silent || link.amount == 0.0f)
                alpha *= 0.35f;
            thickness = 1.0f;
        }
        Cable3d cable { toCameraSpace (camera, a.x, a.y, a.z), toCameraSpace (camera, b.x, b.y, b.z), &a, &b,
                        cableColour (link.port).withAlpha (alpha), thickness, 0.0f, 0.0, link.port };
        // Otherwise the level stays 0, which is how the signal loop knows to skip the cable.
        if (a.level > 0.018f && link.amount != 0.0f)
        {
            cable.level = a.level;
            const double speed = link.port == portAudio ? 0.39 : 0.27;
            // The hash gives cables different starting points, so their signals do not all move in
            // step. With 0.8 from the hash, 10 seconds and an audio cable, 0.8 + 3.9 = 4.7 leaves
            // a phase of 0.7. An audio signal takes about 2.6 seconds per trip, others 3.7.
            const double phase = hash01 (link.to, link.from) + speed * engineTime;
            cable.phase = phase - std::floor (phase);
        }
        cables.push_back (cable);
    }

    // The backdrop, stars and compass follow the camera alone; the cables also the map, the
    // levels and the hover. Both are kept as pictures, made afresh when what they show differs.
    LayerKey skyKey;
    skyKey.add (1).add (camera.targetX).add (camera.targetY).add (camera.targetZ).add (camera.yaw).add (camera.pitch)
        .add (camera.distance).add (listenerMode);
    // Starts from the sky's key because the cable picture contains the sky. A camera move renews
    // both pictures, a change of level only the outer one. Whatever else comes to affect the
    // cables' look must be added here, or an old picture stays on screen.
    LayerKey key = skyKey;
    for (const auto& cable : cables)
        key.add (cable.a.x).add (cable.a.y).add (cable.a.z).add (cable.b.x).add (cable.b.y).add (cable.b.z)
            .add (cable.colour).add (cable.thickness);
    drawCachedLayer (g, mapLayer, mapRect, uiScale, key, true, [&] (juce::Graphics& layer)
    {
        layer.reduceClipRegion (mapRect.toNearestInt());
        drawCachedLayer (layer, backdrop, mapRect, uiScale, skyKey, true, [&] (juce::Graphics& sky)
        {
            sky.reduceClipRegion (mapRect.toNearestInt());
            paintSky (sky);
        });
        for (const auto& cable : cables)
            drawLine3d (layer, cable.a, cable.b, cable.colour, cable.thickness);
    });
    // The signals move with the engine time, so they are drawn outside the cached picture; inside
    // it they would force a new one at every step.
    for (const auto& cable : cables)
        if (cable.level > 0.0f)
        {
            const float t = (float) cable.phase;
            const auto& a = *cable.from;
            const auto& b = *cable.to;
            // The signal advances evenly in space, not on screen, so perspective makes it appear
            // slower far away.
            const auto dot = toCameraSpace (camera, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
            if (dot.z > nearDot)
            {
                const auto at = projectToScreen (dot, mapRect);
                const float radius = 2.0f * cable.level + 1.0f;
                const ItemClip clip (g, juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (at));
                fillDot (g, at.x, at.y, radius, cableColour (cable.port).withAlpha (0.5f + 0.5f * cable.level));
            }
        }

    // Nodes, second pass: far to near.
    std::stable_sort (placed.begin(), placed.end(), [] (const Placed& x, const Placed& y) { return x.camera.z > y.camera.z; });
    // The hovered and the selected node can both be emphasised at once; the master never is.
    auto isEmphasised = [&] (const Constellation::Point& p)
    { return p.id != 0 && (p.id == hovered || p.id == studio.selectedId); };
    auto colourOf = [] (const Constellation::Point& p)
    {
        const auto colour = p.id == 0 ? paletteAccentMint : kindColour (p.kind);
        return p.silent ? colour.interpolatedWith (paletteTextMuted, 0.82f) : colour;
    };
    // The list now runs from far to near, so nearer nodes cover farther ones. The stable sort
    // keeps nodes of equal depth in a fixed order, and the label loop relies on the same sorting.
    for (const auto& n : placed)
    {
        const auto& p = points[(size_t) n.point];
        const bool master = p.id == 0, emphasised = isEmphasised (p);
        const bool instrument = isInstrument (p.kind);
        const auto colour = colourOf (p);
        const auto c = n.centre;
        const float r = n.radius;
        // A line down to the floor shows where an instrument stands and how high. It is drawn
        // first, so the dot covers its upper end.
        if (listenerMode && instrument)
            drawLine3d (g, n.camera, toCameraSpace (camera, p.x, 0.0f, p.z), colour.withAlpha (0.46f), 1.0f);
        // The first term leaves room for the glow, the second for the brackets of small dots:
        // radius 2 at level 0 gives 12, radius 4 gives 18.4. A larger decoration needs a larger
        // reach, or its edge is cut off.
        const float reach = std::max ((4.6f + p.level) * r, r + 10.0f); // glow, rings and brackets
        const auto around = juce::Rectangle<float> (2.0f * reach, 2.0f * reach).withCentre (c);
        LayerKey key;
        // Lists what the drawing below depends on, including the place on screen, so a node that
        // moves gets a new sprite. Any new input to that drawing belongs here as well.
        key.add (3).add (c).add (r).add (colour).add (p.level).add (emphasised).add (master).add (p.kind);
        drawCachedLayer (g, nodeSprites[p.id].under, around, uiScale, key, false, [&] (juce::Graphics& sprite)
        {
            const ItemClip clip (sprite, around);
            if (instrument || master || emphasised)
                drawGlow (sprite, c, (3.6f + p.level) * r, colour.withAlpha (emphasised ? 0.52f : 0.22f + 0.36f * p.level));
            const auto lit = paletteBaseDeep.interpolatedWith (colour, 0.24f + 0.32f * p.level);
            // The gradient's centre sits up and to the left of the dot's, which makes the disc
            // look like a lit ball. The colour's share rises from 24% at level 0 to 56% at level
            // 1.
            sprite.setGradientFill (juce::ColourGradient (lit, c - juce::Point<float> (0.34f, 0.42f) * r, paletteBaseDeep,
                                                          c + juce::Point<float> (0.61f, 0.74f) * r, true));
            sprite.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
            if (r >= 4.0f || emphasised)
            {
                sprite.setColour (colour);
                sprite.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, emphasised ? 1.65f : 1.0f);
            }
            // Only dots over 10 in radius have room for an icon and inner ring; smaller ones get a
            // plain core of at least 1.35.
            if (r > 10.0f)
            {
                const float inner = r - 2.8f;
                sprite.setColour (colour.withAlpha (0.26f));
                sprite.drawEllipse (c.x - inner, c.y - inner, 2.0f * inner, 2.0f * inner, 1.0f);
                // The master is no node with a kind to go by, so it borrows an instrument's icon.
                drawKindIcon (sprite, c, 0.63f * r, master ? (int) kindVst3Instrument : p.kind,
                              emphasised ? paletteWarmHighlight : colour);
                if (instrument || master)
                {
                    sprite.setColour (colour);
                    // The level arc ends at -1.02 for level 0, leaving a short stub, and at about
                    // 4.57 for level 1, so even a full arc does not close into a circle.
                    strokeArc (sprite, c, r + 2.0f, -1.3f, juce::jlimit (0.0f, 1.0f, p.level) * twoPi * 0.89f - 1.02f, 1.4f);
                }
            }
            else
                fillDot (sprite, c.x, c.y, std::max (0.38f * r, 1.35f), colour);
            if (emphasised)
            {
                const juce::Rectangle<float> box { c.x - r, c.y - r, 2.0f * r, 2.0f * r };
                sprite.setColour (paletteTextInk);
                sprite.drawEllipse (box.expanded (4.0f), 1.3f);
                drawCornerMarks (sprite, box.expanded (8.0f), paletteAccentAmber, 6.0f, 1.3f);
            }
        });
        const juce::Rectangle<float> box { c.x - r, c.y - r, 2.0f * r, 2.0f * r };
        // The clickable box is a little larger than the dot: 1.84 on each side at radius 4, and 3
        // from about 6.5 up. The master gets none.
        if (! master)
            areas.push_back ({ action3dNode, box.expanded (std::min (0.46f * r, 3.0f)), p.id });
    }

    // More sprites than points means that some belong to nodes that are gone. Until then leftovers
    // are kept, so the map is not searched at every paint. Erasing returns the next entry, which
    // keeps the loop valid.
    if (nodeSprites.size() > points.size())
        for (auto i = nodeSprites.begin(); i != nodeSprites.end();)
            i = constellation.index.count (i->first) > 0 ? std::next (i) : nodeSprites.erase (i);

    // Labels, near to far, the emphasised ones (and the master) first; the rest only where there is room.
    std::vector<juce::Rectangle<float>> labelled;
    // Round 0 takes the emphasised nodes and the master, round 1 the rest; walking the sorted list
    // backwards gives the nearest first.
    for (int round = 0; round < 2; ++round)
        for (auto n = placed.rbegin(); n != placed.rend(); ++n)
        {
            const auto& p = points[(size_t) n->point];
            const bool master = p.id == 0, emphasised = isEmphasised (p);
            const bool first = emphasised || master;
            if (first != (round == 0))
                continue;
            // The limits are dot diameters: other kinds must appear much larger than instruments
            // before they are named.
            if (! first && 2.0f * n->radius < (isInstrument (p.kind) ? 17.0f : 41.0f))
                continue;
            // The layout keeps the map's order: point i is node i - 1.
            const Node* node = master ? nullptr : &map->nodes[(size_t) n->point - 1];
            // The node is null for the master, so the master's case must stay ahead of the one
            // that reads the node.
            juce::String text;
            if (master)
                text = listenerMode ? "LISTENER" : "MASTER";
            else if (isInstrument (p.kind) && ! emphasised)
                text = clusterName (p.cluster);
            else
                text = displayName (*node);
            // The width is estimated from the text's length: 10 characters give 84, and very long
            // names stop at 205.
            const float width = juce::jlimit (60.0f, 205.0f, 7.0f * (float) text.length() + 14.0f);
            const juce::Rectangle<float> box { n->centre.x - width / 2.0f, n->centre.y + n->radius + 6.0f, width, 18.0f };
            // Labels of the first round are drawn even if they overlap, but their boxes are
            // recorded all the same, so later labels keep clear of them.
            if (! emphasised && ! master
                && std::any_of (labelled.begin(), labelled.end(), [&] (const auto& other) { return other.intersects (box); }))
                continue;
            labelled.push_back (box);
            fillBox (g, box, paletteBaseDeep.withAlpha (0.86f), 3.5f, juce::Colours::transparentBlack, 0.0f);
            drawText (g, text, box, 12.5f, emphasised ? paletteTextInk : master ? paletteAccentMint : kindColour (p.kind),
                      true);
        }

    // Toolbar, hint, tabs and caption.
    const float u = mapRect.getBottom() - 43.0f;
    fillBox (g, { 14.0f, u - 4.0f, 350.0f, 37.0f }, palettePanel, 3.5f, paletteOutline, 1.0f);
    drawButton (g, { 18.0f, u, 57.0f, 29.0f }, action3dFit, "Fit", paletteSurfaceRaised, paletteAccentMint, false, false,
                0);
    drawButton (g, { 80.0f, u, 75.0f, 29.0f }, action3dFocus, "Focus", paletteSurfaceRaised, paletteAccentMint, false,
                false, 0);
    // Both layout buttons share one action; the index, 0 for graph and 1 for listener, tells them
    // apart. The active one is filled with the accent colour.
    drawButton (g, { 164.0f, u, 96.0f, 29.0f }, actionLayout, "Graph", listenerMode ? paletteSurfaceRaised : paletteAccentMint,
                listenerMode ? paletteTextInk : paletteBaseDeep, false, false, 0);
    drawButton (g, { 264.0f, u, 96.0f, 29.0f }, actionLayout, "Listener",
                listenerMode ? paletteAccentMint : paletteSurfaceRaised, listenerMode ? paletteBaseDeep : paletteTextInk,
                false, false, 1);
    drawText (g, "Drag to orbit     /     Shift + drag to pan     /     Scroll to zoom     /     Double-click to focus",
              { 374.0f, u, mapRect.getWidth() - 390.0f, 29.0f }, 13.0f, paletteTextDim, true,
              juce::Justification::centredRight);
    paintCableTabs (g);
    // The number of nodes is one less than the number of points, because the master is a point
    // too.
    juce::String caption;
    if (listenerMode)
        caption = map->binaural ? "LIVE AZIMUTH   /   BINAURAL" : "STORED POSITIONS   /   STEREO";
    else
        caption = "PERSPECTIVE   /   " + juce::String ((int) points.size() - 1) + " NODES";
    drawText (g, caption, { mapRect.getRight() - 286.0f, mapRect.getY() + 12.0f, 266.0f, 23.0f }, 12.0f, paletteTextDim,
              true, juce::Justification::centredRight, 0.08f);
}
}
