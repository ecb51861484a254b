// The main view's paint order and the map canvas: backdrop, clusters, master, footer, cable
// tabs and the listener stage. Nodes and cables themselves are drawn in NodesAndCables.cpp.
#include "engine/Sound.h"
#include "interface/NodesAndCables.h"
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/Icons.h"
#include "interface/look/ItemClip.h"
#include <array>
#include <cmath>

namespace korvel
{
namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// The radius follows the zoom between a floor and a cap in pixels. An instrument at zoom 1 gives
// 27, at zoom 0.1 its 2.7 is raised to 3, and at zoom 2 its 54 is cut to 39. Below zoom 0.09 the
// floor drops to 1.95, so the dots of a far-out map crowd each other less.
float nodeRadius (int kind, float zoom)
{
    float r = zoom * (isInstrument (kind) ? 27.0f : isGenerator (kind) ? 23.0f : 19.0f);
    r = std::max (r, zoom < 0.09f ? 1.95f : 3.0f);
    return std::min (r, 39.0f);
}

juce::Rectangle<float> square (juce::Point<float> c, float r)
{
    return { c.x - r, c.y - r, 2.0f * r, 2.0f * r };
}

// The map's integer hash of one 32-bit value, 0..1; the backdrop's stars are placed by it.
float starHash (uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    // The xor of a 24-bit and an 8-bit value stays below 2^24 = 16777216, so a float holds it
    // exactly and the result never reaches 1.
    return (float) ((v >> 8) ^ (v >> 24)) / 16777216.0f;
}

void strokeEllipse (juce::Graphics& g, juce::Point<float> c, float r, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, thickness);
}

// The convex outline of a cluster: in each of 32 directions the farthest node, pushed out by the margin.
std::array<juce::Point<float>, 32> hullVertices (const std::vector<juce::Point<float>>& points, float margin)
{
    std::array<juce::Point<float>, 32> vertices;
    for (int i = 0; i < 32; ++i)
    {
        const float a = (float) i * twoPi / 32.0f;
        const juce::Point<float> d { std::cos (a), std::sin (a) };
        // front() needs at least one point. The strict comparison below keeps the first of equally
        // far nodes.
        auto best = points.front();
        float bestDot = best.x * d.x + best.y * d.y;
        for (const auto& q : points)
            if (const float dot = q.x * d.x + q.y * d.y; dot > bestDot)
            {
                best = q;
                bestDot = dot;
            }
        // One node can win several directions; the margin along each of them then fans its
        // vertices into a rounded corner. A cluster of one node becomes a 32-sided ring of radius
        // margin.
        vertices[(size_t) i] = best + d * margin;
    }
    return vertices;
}

// One cluster's hull as this paint draws it.
struct HullLook
{
    std::array<juce::Point<float>, 32> vertices;
    juce::Point<float> centre;
    // The cluster's padded box in screen pixels; the halo and the corner marks are sized by it,
    // not by the outline.
    float w, h;
    bool selected;
    juce::Colour colour;
    // 1 while a change is fresh, 0 once its highlight has run out.
    float highlight;
};

void paintHull (juce::Graphics& g, const HullLook& hull)
{
    juce::Path path;
    path.startNewSubPath (hull.vertices[0]);
    for (size_t i = 1; i < hull.vertices.size(); ++i)
        path.lineTo (hull.vertices[i]);
    path.closeSubPath();
    const auto p = hull.centre;
    const float w = hull.w, h = hull.h;
    const float halo = 0.76f * std::max (w, h); // the selected cluster's, a radius
    // This rectangle has to hold whatever is drawn below: the outline and half its stroke, the
    // halo's square, and the corner marks, whose box lies 5 pixels outside w by h and has 3 more
    // here for its lines. A larger glow or mark needs a larger rectangle.
    const ItemClip clip (g, path.getBounds().expanded (2.0f)
                                .getUnion (juce::Rectangle<float> (2.0f * halo, 2.0f * halo).withCentre (p))
                                .getUnion (juce::Rectangle<float> (w + 16.0f, h + 16.0f).withCentre (p)));
    if (hull.selected)
    {
        drawGlow (g, p, halo, paletteAlertRed.withAlpha (0.17f));
        const auto box = juce::Rectangle<float> (w + 10.0f, h + 10.0f).withCentre (p);
        // A small cluster gets short arms: w = 40 gives 9.2, and from about 70 pixels on they stay
        // at 16.
        const float arm = std::min (0.23f * w, 16.0f);
        drawCornerMarks (g, box, paletteAlertRed.withAlpha (0.24f), arm, 5.0f);
        drawCornerMarks (g, box, paletteAccentAmber, arm, 1.65f);
    }
    g.setColour (hull.colour.withAlpha (hull.selected ? 0.081f : 0.042f));
    g.fillPath (path);
    // A full highlight lifts the line's alpha from 0.41 to 0.93 on the selected cluster and from
    // 0.22 to 0.74 on the others.
    g.setColour (hull.colour.withAlpha (std::min (1.0f, 0.52f * hull.highlight + (hull.selected ? 0.41f : 0.22f))));
    g.strokePath (path, juce::PathStrokeType (hull.selected ? 1.4f : 0.85f, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
}

// Filled in paintMap's hull loop and drawn after the cached layer; bounds are in the same screen
// coordinates as the hull.
struct ClusterTag
{
    int cluster;
    juce::Rectangle<float> bounds;
    bool selected;
};
}

// Draws the whole view in one pass. The fill comes before the scaling; the coordinates after it
// are in units that uiScale multiplies. engineTime is read once here, so one paint works with one
// time. The sound panel, the 3D view and the map exclude each other, in that order of preference.
void View::paint (juce::Graphics& g)
{
    g.fillAll (paletteBaseDeep);
    g.addTransform (juce::AffineTransform::scale (uiScale));
    // The painters add their areas again as they draw, each with an action and an index, so an
    // item that is no longer drawn loses its area.
    areas.clear();
    engineTime = engine->publishedSeconds.load();
    paintHeader (g);
    if (soundPanelOpen)
        paintSoundPanel (g);
    else if (view3d)
        paint3d (g);
    else
        paintMap (g);
    paintInspector (g);
    paintEvolution (g);
}

// Works out positions, focus and the looks of hulls and cables first, then draws from back to
// front: the cached picture, pulses, tags, nodes, master, a cable being dragged, footer and cable
// tabs. nodeRects, nodeOutputs and fitBounds are refilled on the way.
void View::paintMap (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (mapRect.toNearestInt());
    // A pending fit changes viewCentre and zoom, so it has to come before the first mapToScreen;
    // otherwise positions would still follow the old view.
    if (fitPending)
        fitView (0);
    const auto all = mapBounds (0);
    // 65 map units are added on each side. mapBounds (0) includes the master, so the result is at
    // least 132 by 132 and paintFooter can divide by its size.
    fitBounds = { all.getX() - 65.0f, all.getY() - 65.0f, std::max (0.0f, all.getWidth() + 130.0f),
                  std::max (0.0f, all.getHeight() + 130.0f) };
    // The map's own area goes in before those of the tags, the master and the footer that lie on
    // it.
    areas.push_back ({ actionMap, mapRect, 0 });
    const auto master = mapToScreen (*this, { map->mx, map->my });
    nodeRects.clear();
    nodeOutputs.clear();

    // An empty map gets an invitation instead; the return leaves out master, footer and cable
    // tabs, and nodeRects stays empty.
    if (map->nodes.empty())
    {
        paintBackdrop (g, master);
        const auto c = mapRect.getCentre();
        drawGlow (g, c, 196.0f, paletteAccentMint.withAlpha (0.09f));
        for (int i = 0; i < 8; ++i)
        {
            const float a = (float) i * twoPi / 8.0f;
            fillDot (g, c.x + 28.0f * std::cos (a), c.y - 78.0f + 22.0f * std::sin (a), i % 2 == 1 ? 3.0f : 5.0f,
                     i % 2 == 1 ? paletteAccentMint : juce::Colour (0xff85ecf4));
        }
        drawText (g, "Empty constellation", { c.x - 175.0f, c.y - 36.0f, 350.0f, 35.0f }, 26.0f, paletteTextInk, true);
        drawText (g, "Choose a mood and generate Omnisphere clusters.", { c.x - 225.0f, c.y + 3.0f, 450.0f, 24.0f },
                  15.0f, paletteTextDim, false);
        drawButton (g, { c.x - 99.0f, c.y + 48.0f, 198.0f, 41.0f }, actionGenerateDialog, "Generate clusters",
                    paletteAccentMint, paletteBaseDeep, false, false, 0);
        return;
    }

    // 39 pixels at zoom 1, held between 15 and 45: zoom 0.2 would give 7.8 and gets 15.
    const float masterRadius = juce::jlimit (15.0f, 45.0f, zoom * 39.0f);
    // Key 0 stands for the master, so node ids have to differ from 0; the search below also uses 0
    // for no hovered node.
    nodeRects[0] = square (master, masterRadius);

    // A node under the pointer takes the focus from the selected one for this paint, without
    // changing the selection.
    int focus = studio.selectedId, hovered = 0;
    float nearest = 0.0f;
    std::map<int, std::vector<juce::Point<float>>> clusterPoints;
    for (const auto& node : map->nodes)
    {
        const auto c = mapToScreen (*this, { node.p.x, node.p.y });
        const float r = nodeRadius (node.p.kind, zoom);
        nodeRects[node.p.id] = square (c, r);
        nodeOutputs[node.p.id] = publishedOutput (node);
        clusterPoints[node.p.group].push_back (c);
        const float distance = c.getDistanceFrom (hoverPoint);
        // The pointer may be up to 4 pixels outside the rim. Where nodes overlap, the nearest
        // centre wins, and at equal distance the earlier node stays.
        if (distance <= r + 4.0f && (hovered == 0 || distance < nearest))
        {
            hovered = focus = node.p.id;
            nearest = distance;
        }
    }
    // Runs after the loop because it needs the final focus.
    traceAudioPath (focus);

    // Cluster hulls, with the selected cluster's halo; their name tags go on top of the cables.
    const Node* selectedNode = map->findNode (studio.selectedId);
    const int selectedCluster = selectedNode != nullptr ? selectedNode->p.group : 0;
    const double now = juce::Time::getMillisecondCounterHiRes();
    std::vector<HullLook> hulls;
    std::vector<ClusterTag> tags;
    for (int cluster : studio.clusterIds())
    {
        const auto bounds = mapBounds (cluster);
        const auto p = mapToScreen (*this, bounds.getCentre());
        // The box is padded by 58 map units left and right and 67 above and below, then turned
        // into pixels.
        const float w = (bounds.getWidth() + 116.0f) * zoom, h = (bounds.getHeight() + 134.0f) * zoom;
        // A cluster more than 50 pixels out of the map's rectangle gets neither hull nor tag in
        // this paint.
        const auto reach = juce::Rectangle<float> (w + 100.0f, h + 100.0f).withCentre (p);
        if (! reach.intersects (mapRect))
            continue;
        const bool selected = cluster == selectedCluster;
        auto colour = selected ? paletteAccentAmber : paletteTextDim;
        float highlight = 0.0f;
        // highlightUntil is compared with the millisecond clock in now. Over the last 2500 ms the
        // value falls evenly: 1250 ms left gives 0.5, and a time already past is held at 0.
        if (std::find (changedClusters.begin(), changedClusters.end(), cluster) != changedClusters.end())
            highlight = juce::jlimit (0.0f, 1.0f, (float) ((highlightUntil - now) / 2500.0));
        colour = colour.interpolatedWith (juce::Colour (0xffffc979), highlight);
        // The margin is at least 6 pixels, which takes over below a zoom of about 0.105.
        // hullVertices reads the first point, so each id from clusterIds needs a node in the map.
        hulls.push_back ({ hullVertices (clusterPoints[cluster], std::max (57.0f * zoom, 6.0f)), p, w, h, selected, colour,
                           highlight });
        // Below zoom 0.24 the tag has room for the number alone. It straddles the top edge of the
        // box, starting 9 pixels above it with a height of 17.
        const float tagWidth = zoom < 0.24f ? 26.0f : 114.0f;
        tags.push_back ({ cluster, { p.x - tagWidth / 2.0f, p.y - h / 2.0f - 9.0f, tagWidth, 17.0f }, selected });
    }

    std::vector<CableLook> cables;
    for (size_t i = 0; i < map->links.size(); ++i)
        if (CableLook cable; lookOfCable (map->links[i], (int) i, focus, cable))
            cables.push_back (cable);

    // The backdrop, the hulls and the cables change only with the map, the view and the focus: they
    // are kept as one picture, made afresh when anything they are drawn from differs.
    LayerKey key;
    // The key has to cover what the lambda below draws from, beside mapRect and uiScale, which are
    // passed separately; a value left out would let an old picture stay on screen. The highlight
    // is part of it, so the picture is remade while a cluster fades.
    key.add (0).add (master).add (zoom).add (portFilter).add (focus == studio.selectedId);
    for (const auto& hull : hulls)
    {
        for (const auto& v : hull.vertices)
            key.add (v);
        key.add (hull.centre).add (hull.w).add (hull.h).add (hull.selected).add (hull.colour).add (hull.highlight);
    }
    for (const auto& cable : cables)
        key.add (cable.index).add (cable.port).add (cable.a).add (cable.b).add (cable.focused).add (cable.feedback)
            .add (cable.toMaster).add (cable.amount);
    drawCachedLayer (g, mapLayer, mapRect, uiScale, key, true, [&] (juce::Graphics& layer)
    {
        layer.reduceClipRegion (mapRect.toNearestInt());
        paintBackdrop (layer, master);
        for (const auto& hull : hulls)
            paintHull (layer, hull);
        for (const auto& cable : cables)
            paintCable (layer, cable);
    });
    // Pulses travel every tick: drawn over the kept picture.
    if (engine->playing.load (std::memory_order_relaxed))
        for (const auto& cable : cables)
            paintPulse (g, cable);

    for (const auto& tag : tags)
    {
        // Cluster 3 named Glass Choir reads 03 on a narrow tag and 03 GLASS on a wide one. A name
        // without a space is used whole.
        auto text = juce::String (tag.cluster).paddedLeft ('0', 2);
        if (tag.bounds.getWidth() >= 40.0f)
            text << "   " << clusterName (tag.cluster).upToFirstOccurrenceOf (" ", false, false).toUpperCase();
        LayerKey tagKey;
        // The look depends on selection and wording. The text also tells a narrow tag from a wide
        // one, as the wide one has more than the number.
        tagKey.add (tag.selected).add (text);
        const auto reach = tag.bounds.expanded (1.0f);
        drawCachedLayer (g, tagSprites[tag.cluster], reach, uiScale, tagKey, false, [&] (juce::Graphics& sprite)
        {
            const ItemClip clip (sprite, reach);
            const auto border = tag.selected ? paletteAccentAmber.withAlpha (0.74f) : paletteOutline;
            sprite.setColour (paletteBaseDeep.withAlpha (0.96f));
            sprite.fillRoundedRectangle (tag.bounds, 2.0f);
            sprite.setColour (border);
            sprite.drawRoundedRectangle (tag.bounds, 2.0f, 1.0f);
            drawText (sprite, text, tag.bounds, 11.8f, tag.selected ? paletteAccentAmber : paletteTextDim, true,
                      juce::Justification::centred, 0.08f);
        });
        areas.push_back ({ actionClusterTag, tag.bounds, tag.cluster });
    }

    // The selected node is left for last so that no neighbour covers it.
    for (const auto& node : map->nodes)
        if (node.p.id != studio.selectedId)
            paintNode (g, node, focus);
    if (selectedNode != nullptr)
        paintNode (g, *selectedNode, focus);
    // Pictures of nodes that are gone go with them.
    if (nodeSprites.size() > map->nodes.size())
        for (auto i = nodeSprites.begin(); i != nodeSprites.end();)
            i = nodeRects.count (i->first) > 0 ? std::next (i) : nodeSprites.erase (i);
    // Each tag above has its entry by now, so more entries than tags means leftovers. A cluster
    // out of sight has no tag either: its picture goes too and is made again on return.
    if (tagSprites.size() > tags.size())
        for (auto i = tagSprites.begin(); i != tagSprites.end();)
            i = std::any_of (tags.begin(), tags.end(), [&] (const ClusterTag& t) { return t.cluster == i->first; })
                  ? std::next (i) : tagSprites.erase (i);
    // This far out an instrument's radius is below 5 pixels. The node already found nearest to the
    // pointer gets one more area, added after the nodes are painted.
    if (zoom < 0.18f && hovered != 0)
        areas.push_back ({ actionNode, nodeRects[hovered].expanded (1.0f), hovered });

    // The master output.
    const float level = engine->peaks[0].load (std::memory_order_relaxed);
    drawGlow (g, master, 2.1f * masterRadius, paletteAccentMint.withAlpha (0.2f));
    drawNodeDot (g, master, masterRadius, paletteAccentMint, false, false, level);
    strokeEllipse (g, master, masterRadius + 5.0f, paletteAccentMint.withAlpha (0.45f), 1.0f);
    // 48 ticks, 7.5 degrees apart, start on the ring 5 pixels off the rim; every sixth is longer
    // and stronger, which makes one for each 45 degrees.
    for (int i = 0; i < 48; ++i)
    {
        const float a = (float) i * twoPi / 48.0f, s = std::sin (a), c = std::cos (a);
        const bool major = i % 6 == 0;
        const float outer = masterRadius + (major ? 11.0f : 7.0f);
        drawStroke (g, master.x + (masterRadius + 5.0f) * s, master.y + (masterRadius + 5.0f) * c, master.x + outer * s,
                    master.y + outer * c, paletteAccentMint.withAlpha (major ? 0.8f : 0.37f), 1.0f);
    }
    for (int i = -2; i <= 2; ++i)
    {
        // Five bars, tallest in the middle, grow with the output peak. At radius 39 and level 0.5
        // half the middle bar is (0.2 + 0.13 + 0.095) * 39 = 16.6 pixels and half an outer one
        // (0.13 + 0.095) * 39 = 8.8.
        const float half = ((float) (2 - std::abs (i)) * 0.1f + 0.13f + 0.19f * level) * masterRadius;
        if (half > 0.0f)
        {
            g.setColour (paletteAccentMint);
            g.fillRoundedRectangle (master.x + 0.17f * (float) i * masterRadius - 1.3f, master.y - half, 2.6f, 2.0f * half,
                                    1.0f);
        }
    }
    drawText (g, "MASTER", { master.x - 41.0f, master.y + masterRadius + 8.0f, 82.0f, 17.0f }, 11.0f, paletteAccentMint,
              true, juce::Justification::centred, 0.13f);
    areas.push_back ({ actionMaster, nodeRects[0], 0 });

    // While a cable is pulled from a port, a line runs from the node's centre to the pointer.
    // find, unlike [], adds no entry for a node that is gone; then nothing is drawn.
    if (pressedArea.action == actionPortDrag)
        if (const auto from = nodeRects.find (pressedArea.index); from != nodeRects.end())
        {
            const auto start = from->second.getCentre();
            drawStroke (g, start.x, start.y, hoverPoint.x, hoverPoint.y, paletteAccentMint, 1.6f);
            fillDot (g, hoverPoint.x, hoverPoint.y, 5.0f, paletteAccentMint);
        }

    // Drawn last, over nodes and cables. The footer reads fitBounds, set at the top of this
    // method.
    paintFooter (g);
    paintCableTabs (g);
}

namespace
{
// The map's backdrop about the master's screen point m: gradient, grain, rings, rays, stars, axis
// ticks and the inner frame.
void drawBackdrop (juce::Graphics& g, juce::Rectangle<float> area, juce::Point<float> m, float zoom)
{
    const auto c = area.getCentre();
    const float diagonal = area.getTopLeft().getDistanceFrom (area.getBottomRight());
    // The gradient is radial and ends at the top left corner, so the base colour is reached just
    // at the corners.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff13313a), c, paletteBaseDeep, area.getTopLeft(), true));
    g.fillRect (area);
    drawGrain (g, area, 0.95f);

    // Rings a power of two of map units apart, so their screen spacing stays between about 97 and 194.
    const float unit = std::pow (2.0f, (float) juce::roundToInt (std::log2 (137.0f / zoom)));
    // At zoom 1 the nearest power to 137 is 128 and s is 128 pixels; at zoom 0.7, 195.7 goes to
    // 256 and s is 179.2.
    const float s = unit * zoom;
    const float toCentre = m.getDistanceFrom (c);
    // A master more than one and a half diagonals away gets neither rings nor rays, which bounds
    // the work of the loops.
    if (toCentre < 1.5f * diagonal)
    {
        // No point of the area is farther than half a diagonal from its centre, so rings that can
        // cross it have radii between toCentre - diagonal / 2 and far. With diagonal 1000, the
        // master 800 away and s = 128, the loop runs from ring 2 to ring 10.
        const float far = toCentre + diagonal / 2.0f;
        for (int k = std::max (1, (int) std::floor ((toCentre - diagonal / 2.0f) / s)); (float) k * s < far; ++k)
            strokeEllipse (g, m, (float) k * s, paletteAccentMint.withAlpha (0.072f), 0.85f);
        // The rays of one alpha and the dashes are each stroked as one path: they meet only at the
        // master, under its glyph, so this draws what stroking them one by one would, in a few
        // passes instead of some three hundred.
        juce::Path major, minor, dashes;
        for (int i = 0; i < 36; ++i)
        {
            const float a = (float) i * twoPi / 36.0f;
            const juce::Point<float> along { std::sin (a), std::cos (a) };
            auto& ray = i % 9 == 0 ? major : minor;
            ray.startNewSubPath (m);
            // Long enough to leave the area in any direction, as no point in it is farther than
            // toCentre + diagonal / 2.
            ray.lineTo (m + along * (toCentre + diagonal));
            for (int j = 1; (float) j * s < far; ++j)
            {
                // A dash of 5.4 pixels along the ray marks where it crosses ring j; those centred
                // outside the area are left out of the path.
                const auto at = m + along * ((float) j * s);
                if (! area.contains (at))
                    continue;
                dashes.startNewSubPath (at - along * 2.7f);
                dashes.lineTo (at + along * 2.7f);
            }
        }
        const juce::PathStrokeType line (1.0f);
        g.setColour (paletteAccentMint.withAlpha (0.18f));
        g.strokePath (major, line);
        g.setColour (paletteAccentMint.withAlpha (0.047f));
        g.strokePath (minor, line);
        g.setColour (paletteAccentMint.withAlpha (0.23f));
        g.strokePath (dashes, line);
    }

    // Star i gets the same alpha, place and size in each paint: k is a multiple of i with unsigned
    // wrap-around, and four offsets turn it into four separate hashes. The place depends on the
    // area but not on m or zoom, so the stars stay put on screen while the map pans and zooms.
    for (uint32_t i = 0; i < 640; ++i)
    {
        const uint32_t k = i * 1640531527u;
        const float alpha = 0.1f + 0.28f * starHash (744308884u - k);
        const float x = starHash (961437624u - k) * area.getWidth();
        const float y = area.getY() + starHash (803463778u - k) * area.getHeight();
        const float radius = 0.35f + 0.69f * starHash ((uint32_t) -143014526 - k);
        const ItemClip clip (g, { x - radius, y - radius, 2.0f * radius, 2.0f * radius });
        fillDot (g, x, y, radius, paletteWarmHighlight.withAlpha (alpha));
    }

    // Axis ticks about the master, a quarter ring apart, labelled in map units.
    const juce::Rectangle<float> frame { area.getX() + 19.0f, area.getY() + 31.0f,
                                         std::max (0.0f, area.getWidth() - 38.0f),
                                         std::max (0.0f, area.getHeight() - 62.0f) };
    // At zoom 1 the ticks are 32 pixels apart and the major ones are labelled 128, 256 and so on.
    const float step = s / 4.0f;
    auto tickColour = [] (int i) { return i == 0 ? paletteAccentAmber : paletteTextDim.withAlpha (0.7f); };
    // i counts from the master, negative to its left. ceil picks the first tick inside the frame:
    // with the frame at 19, the master at 500 and step 32, -15.03 becomes -15 and x is 20.
    for (int i = (int) std::ceil ((frame.getX() - m.x) / step); m.x + (float) i * step <= frame.getRight(); ++i)
    {
        const float x = m.x + (float) i * step;
        if (x < 365.0f) // where the cable tabs sit
            continue;
        const bool major = i % 4 == 0;
        const float length = major ? 7.0f : 3.0f;
        const ItemClip clip (g, { x - 26.0f, frame.getY() - 24.0f, 52.0f, 25.0f });
        drawStroke (g, x, frame.getY() - length, x, frame.getY(), tickColour (i), 1.0f);
        // Within 19 pixels of the right edge a tick goes without its label, which is centred on it
        // and would stick out.
        if (major && x < frame.getRight() - 19.0f)
            drawMonoText (g, juce::String (juce::roundToInt ((float) i * unit / 4.0f)),
                          { x - 26.0f, frame.getY() - 24.0f, 52.0f, 15.0f }, 10.8f, tickColour (i),
                          juce::Justification::centred, 0.035f);
    }
    // The crosses form a grid s apart both ways with the master on it: major rows, and columns
    // counted in whole s from the first one inside the frame.
    const int firstColumn = (int) std::ceil ((frame.getX() - m.x) / s);
    for (int i = (int) std::ceil ((frame.getY() - m.y) / step); m.y + (float) i * step <= frame.getBottom(); ++i)
    {
        const float y = m.y + (float) i * step;
        const bool major = i % 4 == 0;
        const float length = major ? 7.0f : 3.0f;
        const ItemClip row (g, { frame.getX(), y - 5.0f, frame.getWidth(), 10.0f });
        drawStroke (g, frame.getX(), y, frame.getX() + length, y, tickColour (i), 1.0f);
        drawStroke (g, frame.getRight() - length, y, frame.getRight(), y, tickColour (i), 1.0f);
        if (major)
            for (int j = firstColumn; m.x + (float) j * s < frame.getRight(); ++j)
            {
                const juce::Point<float> at { m.x + (float) j * s, y };
                const ItemClip clip (g, juce::Rectangle<float> (10.0f, 10.0f).withCentre (at));
                drawCross (g, at, 4.0f, paletteTextDim.withAlpha (0.29f));
            }
    }
    g.setColour (paletteOutline.withAlpha (0.65f));
    g.drawRect (frame, 0.8f);
    drawCornerMarks (g, frame, paletteTextDim.withAlpha (0.6f), 9.0f, 1.3f);
}
}

// Called directly for an empty map and otherwise from inside mapLayer's picture. With a kept
// picture of its own, a changed hull or cable does not cost drawing the stars and rings again.
void View::paintBackdrop (juce::Graphics& g, juce::Point<float> m)
{
    // Everything in it follows from the map rectangle, the master's place and the zoom.
    LayerKey key;
    key.add (0).add (m).add (zoom);
    drawCachedLayer (g, backdrop, mapRect, uiScale, key, true,
                     [&] (juce::Graphics& layer) { drawBackdrop (layer, mapRect, m, zoom); });
}

// Fills audioPath with the focused node and whatever it reaches downstream through audio cables of
// nonzero amount. The set stays empty when the filter shows another kind of cable: -1 is no filter
// and 1 the Audio tab.
void View::traceAudioPath (int focusId)
{
    audioPath.clear();
    if (portFilter != -1 && portFilter != 1)
        return;
    audioPath.insert (focusId);
    // Passes over the cables repeat until one adds nothing, as their order is not that of the
    // signal. With B to C stored before A to B and focus A, the first pass adds B, the second C,
    // and the third ends it. insert reports just new nodes, so a feedback loop ends too.
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& link : map->links)
            if (link.port == portAudio && link.amount != 0.0f && audioPath.count (link.from) > 0
                && audioPath.insert (link.to).second)
                grew = true;
    }
}

void View::paintFooter (juce::Graphics& g)
{
    const float y0 = mapRect.getBottom() - 43.0f;
    const bool binaural = map->binaural;
    if (binaural && stagePanelShown)
        paintStagePanel (g);
    // The box ends at x = 318, or at 393 in binaural mode to take in the Stage button, which ends
    // at 387.
    fillBox (g, { 15.0f, y0 - 4.0f, binaural ? 378.0f : 303.0f, 37.0f }, palettePanel.withAlpha (0.97f), 3.5f,
             paletteOutline, 1.0f);
    drawButton (g, { 19.0f, y0, 29.0f, 29.0f }, actionZoomOut, {}, palettePanel, paletteTextDim, false, false, 0);
    drawButton (g, { 99.0f, y0, 29.0f, 29.0f }, actionZoomIn, {}, palettePanel, paletteTextDim, false, false, 0);
    drawButton (g, { 142.0f, y0, 32.0f, 29.0f }, actionFitAll, {}, palettePanel, paletteTextDim, false, false, 0);
    drawButton (g, { 181.0f, y0, 32.0f, 29.0f }, actionFitCluster, {}, palettePanel, paletteTextDim, false, false, 0);
    drawButton (g, { 228.0f, y0, 84.0f, 29.0f }, actionReflow, "Reflow", paletteSurfaceRaised, paletteAccentMint, false,
                false, 0);
    if (binaural)
        drawButton (g, { 318.0f, y0, 69.0f, 29.0f }, actionStageSwitch, "Stage",
                    stagePanelShown ? paletteAccentMint : paletteSurfaceRaised,
                    stagePanelShown ? paletteBaseDeep : paletteAccentMint, false, false, 0);
    drawText (g, juce::String (juce::roundToInt (zoom * 100.0f)) + "%", { 49.0f, y0, 50.0f, 29.0f }, 13.0f,
              paletteTextInk, true);
    drawStroke (g, 134.0f, y0 + 4.0f, 134.0f, y0 + 25.0f, paletteOutline, 1.0f);

    // Set even when the return below skips the drawing; the minimap's area is pushed only when it
    // is shown.
    minimapRect = { mapRect.getRight() - 160.0f, mapRect.getBottom() - 100.0f, 147.0f, 88.0f };
    // While the whole of fitBounds is in view at zoom 1 or less, a minimap would show nothing
    // more.
    const juce::Rectangle<float> fitOnScreen (mapToScreen (*this, fitBounds.getTopLeft()),
                                              mapToScreen (*this, fitBounds.getBottomRight()));
    if (zoom <= 1.0f && mapRect.contains (fitOnScreen))
        return;
    fillBox (g, minimapRect, palettePanel.withAlpha (0.92f), 3.5f, paletteOutline, 1.0f);
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (minimapRect.toNearestInt());
        // The smaller ratio lets both sides fit: bounds of 1470 by 440 give min (0.2, 0.1) = 0.1
        // minimap pixels per map unit.
        const float f = std::min (88.0f / fitBounds.getHeight(), 147.0f / fitBounds.getWidth());
        const auto centre = minimapRect.getCentre();
        const auto fitCentre = fitBounds.getCentre();
        for (const auto& node : map->nodes)
        {
            const auto at = centre + (juce::Point<float> (node.p.x, node.p.y) - fitCentre) * f;
            fillDot (g, at.x, at.y, 1.6f, kindColour (node.p.kind));
        }
        // Dividing by zoom gives the visible part in map units: a width of 1000 at zoom 2 and f =
        // 0.1 is drawn 50 wide. It can reach beyond the minimap, hence the clip above.
        const auto visible = juce::Rectangle<float> (f * mapRect.getWidth() / zoom, f * mapRect.getHeight() / zoom)
                                 .withCentre (centre + (viewCentre - fitCentre) * f);
        g.setColour (paletteAccentMint);
        g.drawRect (visible, 1.0f);
    }
    areas.push_back ({ actionMinimap, minimapRect, 0 });
}

// A tab's place in the list is also the filter number compared with portFilter, and traceAudioPath
// counts on 1 being Audio, so the order has to stay. The tabs end at x = 351 and the backdrop
// leaves out top ticks left of 365 for them; a wider or added tab needs that limit moved.
void View::paintCableTabs (juce::Graphics& g)
{
    struct Tab
    {
        const char* label;
        float width;
        juce::Colour colour;
    };
    const Tab tabs[] = { { "Notes", 72.0f, paletteAccentAmber }, { "Audio", 72.0f, paletteAccentMint },
                         { "Modulation", 106.0f, paletteAlertRed }, { "Wake", 77.0f, paletteWarmHighlight } };
    float x = 15.0f;
    const float y = mapRect.getY() + 7.0f;
    for (int i = 0; i < 4; ++i)
    {
        const auto& tab = tabs[i];
        const juce::Rectangle<float> box { x, y, tab.width, 26.0f };
        const bool active = portFilter == i, hovered = areaContains (box, hoverPoint);
        g.setColour (active ? palettePanel.interpolatedWith (tab.colour, 0.15f) : paletteBaseDeep.withAlpha (0.9f));
        g.fillRoundedRectangle (box, 2.0f);
        g.setColour (active || hovered ? tab.colour : paletteOutline.withAlpha (0.7f));
        g.drawRoundedRectangle (box, 2.0f, 1.0f);

        const float gx = x + 12.0f, gy = y + 13.0f;
        g.setColour (tab.colour);
        switch (i)
        {
            case 0:
            {
                juce::Path diamond;
                // Two triangles sharing the upright diagonal make the diamond's right and left
                // halves.
                diamond.addTriangle (gx, gy - 4.0f, gx + 4.0f, gy, gx, gy + 4.0f);
                diamond.addTriangle (gx, gy - 4.0f, gx, gy + 4.0f, gx - 4.0f, gy);
                g.fillPath (diamond);
                break;
            }
            case 1:
                drawStroke (g, x + 5.0f, gy, x + 19.0f, gy, tab.colour, 1.4f);
                fillDot (g, gx, gy, 2.7f, tab.colour);
                break;
            case 2:
                for (float dx : { 7.0f, 12.0f, 17.0f })
                    fillDot (g, x + dx, gy, 1.45f, tab.colour);
                break;
            default:
                drawMonoText (g, ">>", { x + 3.0f, y + 3.0f, 20.0f, 20.0f }, 13.0f, tab.colour,
                              juce::Justification::centred, 0.035f);
                break;
        }
        // With no filter the labels are all bright; with one, the other three are muted.
        drawText (g, tab.label, { x + 23.0f, y, tab.width - 23.0f, 26.0f }, 12.8f,
                  portFilter < 0 || active ? paletteTextInk : paletteTextMuted, true, juce::Justification::centredLeft);
        areas.push_back ({ actionCableFilter, box, i });
        x += tab.width + 3.0f;
    }
}

// Shows the listener from above: front is up, azimuth is the angle and distance the radius. The
// panel's area is pushed before those of the voices on it, and the selected voice is drawn after
// the others, on top.
void View::paintStagePanel (juce::Graphics& g)
{
    const float y1 = mapRect.getBottom() - 166.0f;
    const juce::Point<float> c { 119.0f, y1 };
    const juce::Rectangle<float> panel { 15.0f, y1 - 103.0f, 208.0f, 206.0f };
    areas.push_back ({ actionStagePanel, panel, 0 });
    drawPanel (g, panel, paletteOutline);
    drawCornerMarks (g, panel, paletteTextMuted, 7.0f, 1.3f);

    // Ticks stand 5 degrees apart, with a longer one each 30 degrees.
    for (int i = 0; i < 72; ++i)
    {
        const float a = (float) i * twoPi / 72.0f, s = std::sin (a), co = std::cos (a);
        const bool major = i % 6 == 0;
        const float outer = major ? 86.0f : 82.0f;
        drawStroke (g, c.x + 80.0f * s, c.y + 80.0f * co, c.x + outer * s, c.y + outer * co,
                    major ? paletteTextDim : paletteTextMuted, 1.0f);
    }
    drawText (g, "FRONT", { 78.0f, y1 - 100.0f, 82.0f, 16.0f }, 11.0f, paletteAccentMint, true,
              juce::Justification::centred, 0.12f);
    drawText (g, "REAR", { 78.0f, y1 + 84.0f, 82.0f, 16.0f }, 11.0f, paletteTextDim, true, juce::Justification::centred,
              0.12f);
    strokeEllipse (g, c, 42.0f, paletteOutline, 1.0f);
    strokeEllipse (g, c, 80.0f, paletteOutline, 1.0f);
    for (int i = 0; i < 8; ++i)
    {
        const float a = (float) i * twoPi / 8.0f;
        drawStroke (g, c.x, c.y, c.x + 80.0f * std::sin (a), c.y + 80.0f * std::cos (a), paletteOutline, 1.0f);
    }
    fillDot (g, c.x, c.y, 5.0f, paletteTextInk);
    fillDot (g, 119.0f, y1 - 9.0f, 1.8f, paletteAccentMint);

    const bool playing = engine->playing.load (std::memory_order_relaxed);
    auto drawVoice = [&] (const Node& node)
    {
        // Distance 0 lands 15 pixels from the centre, clear of the listener's dot, and 1 on the
        // outer ring at 80.
        const float rho = 15.0f + 65.0f * node.p.distance;
        // Azimuth 0.5 is the front: theta is 0 and the point lies straight up. 0.75 is a quarter
        // turn to the right, 0.25 one to the left, and 0 or 1 the rear.
        const float theta = (node.p.azimuth - 0.5f) * twoPi;
        const auto stagePoint = c + juce::Point<float> (std::sin (theta), -std::cos (theta)) * rho;
        // The null test has to come before the read through sound; the use of publishedAzimuth
        // below relies on it as well.
        const bool live = playing && node.sound != nullptr && node.sound->voice.rendered
                       && publishedActivation (node) > 0.01f;
        auto drawn = stagePoint;
        if (live)
        {
            // The binaural stage publishes its azimuth in degrees.
            const float phi = juce::degreesToRadians (node.sound->publishedAzimuth.load (std::memory_order_relaxed));
            // Only the angle comes from the engine; the radius stays the set distance.
            drawn = c + juce::Point<float> (std::sin (phi), -std::cos (phi)) * rho;
        }
        const bool selected = node.p.id == studio.selectedId;
        const auto colour = selected ? paletteAccentAmber : live ? paletteAccentMint : paletteTextMuted;
        // The line and ring keep the selected voice's set place visible while its dot follows the
        // published azimuth.
        if (selected)
        {
            drawStroke (g, c.x, c.y, stagePoint.x, stagePoint.y, paletteAccentAmber.withAlpha (0.6f), 1.0f);
            strokeEllipse (g, stagePoint, 6.0f, paletteAccentAmber, 1.0f);
        }
        if (live)
            drawGlow (g, drawn, 10.0f + 18.0f * publishedOutput (node), colour.withAlpha (0.33f));
        fillDot (g, drawn.x, drawn.y, selected ? 4.8f : live ? 3.5f : 2.5f, colour);
        areas.push_back ({ actionStageVoice, square (drawn, 7.5f), node.p.id });
        // The selected voice has an area at its set place too, so it can be reached there when the
        // dot is elsewhere.
        if (selected)
            areas.push_back ({ actionStageVoice, square (stagePoint, 7.5f), node.p.id });
    };
    for (const auto& node : map->nodes)
        if (isInstrument (node.p.kind) && node.p.id != studio.selectedId)
            drawVoice (node);
    if (const Node* selected = map->findNode (studio.selectedId); selected != nullptr && isInstrument (selected->p.kind))
        drawVoice (*selected);

    drawText (g, "L", { 20.0f, y1 - 8.0f, 16.0f, 16.0f }, 11.0f, paletteTextDim, true);
    drawText (g, "R", { 202.0f, y1 - 8.0f, 16.0f, 16.0f }, 11.0f, paletteTextDim, true);
}
}
