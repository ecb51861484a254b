/*
 * Ties map coordinates to the screen and settles which part of the map and which node are in hand.
 * viewCentre is the map point in the middle of mapRect and zoom the pixels per map unit. Fitting
 * and zooming change these two, and mapToScreen applies them.
 */
#include "interface/Live.h"

namespace korvel
{
juce::Point<float> mapToScreen (const View& view, juce::Point<float> p)
{
    return (p - view.viewCentre) * view.zoom + view.mapRect.getCentre();
}

// Each node counts as a 2 by 2 square, so a single one still has an area. Cluster 0 means the
// whole map with its master; a cluster without nodes gives an empty rectangle.
juce::Rectangle<float> View::mapBounds (int cluster) const
{
    juce::Rectangle<float> bounds;
    bool any = false;
    auto add = [&] (float x, float y)
    {
        const juce::Rectangle<float> square { x - 1.0f, y - 1.0f, 2.0f, 2.0f };
        bounds = any ? bounds.getUnion (square) : square;
        any = true;
    };
    for (const auto& node : map->nodes)
        if (cluster == 0 || node.p.group == cluster)
            add (node.p.x, node.p.y);
    if (cluster == 0)
        add (map->mx, map->my);
    return bounds;
}

void View::fitView (int cluster)
{
    if (view3d)
        frame3d (cluster);
    const auto bounds = mapBounds (cluster);
    fitPending = false;
    const float h = std::max (0.0f, bounds.getHeight() + 160.0f);
    const float w = std::max (0.0f, bounds.getWidth() + 152.0f);
    viewCentre = { bounds.getX() - 76.0f + w / 2.0f, bounds.getY() - 80.0f + h / 2.0f };
    // The tighter side decides; a fit stops at 2.4, while zoomAt goes to 3.8.
    zoom = juce::jlimit (0.035f, 2.4f, std::min ((mapRect.getHeight() - 98.0f) / h, (mapRect.getWidth() - 58.0f) / w));
}

// Prefers the selected instrument, then the first in its cluster, then the first in the map; null
// without instruments.
Node* View::focusVoice()
{
    Node* selected = map->findNode (studio.selectedId);
    if (selected != nullptr && isInstrument (selected->p.kind))
        return selected;
    if (selected != nullptr)
        for (auto& node : map->nodes)
            if (node.p.group == selected->p.group && isInstrument (node.p.kind))
                return &node;
    for (auto& node : map->nodes)
        if (isInstrument (node.p.kind))
            return &node;
    return nullptr;
}

void Live::zoomAt (juce::Point<float> point, float factor)
{
    const float next = juce::jlimit (0.035f, 3.8f, zoom * factor);
    const auto d = point - mapRect.getCentre();
    viewCentre += d / zoom - d / next; // the map point under `point` stays where it is
    zoom = next;
}

void Live::selectNode (int id)
{
    if (map->findNode (id) != nullptr)
        studio.selectedId = id;
    // An unknown id keeps the selection, but scroll and tab are reset all the same.
    inspectorScroll = 0.0f;
    sideTab = 0;
}
}
