// Placeholder map canvas: the order of the whole paint, a plain backdrop, cables as lines and
// nodes as dots, until the full canvas is drawn.
#include "interface/Live.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"

namespace korvel
{
namespace
{
float nodeRadius (int kind, float zoom)
{
    float r = zoom * (isInstrument (kind) ? 27.0f : isGenerator (kind) ? 23.0f : 19.0f);
    r = std::max (r, zoom < 0.09f ? 1.95f : 3.0f);
    return std::min (r, 39.0f);
}
}

void View::paint (juce::Graphics& g)
{
    g.fillAll (paletteBaseDeep);
    g.addTransform (juce::AffineTransform::scale (uiScale));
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

void View::paintMap (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (mapRect.getSmallestIntegerContainer());
    if (fitPending)
        fitView (0);
    const auto all = mapBounds (0);
    fitBounds = { all.getX() - 65.0f, all.getY() - 65.0f, std::max (0.0f, all.getWidth() + 130.0f),
                  std::max (0.0f, all.getHeight() + 130.0f) };
    areas.push_back ({ actionMap, mapRect, 0 });
    const auto master = mapToScreen (*this, { map->mx, map->my });
    paintBackdrop (g, master);
    nodeRects.clear();

    if (map->findNode (studio.selectedId) == nullptr)
    {
        const auto c = mapRect.getCentre();
        drawGlow (g, c, 196.0f, paletteAccentMint.withAlpha (0.09f));
        drawText (g, "Empty constellation", { c.x - 175.0f, c.y - 36.0f, 350.0f, 35.0f }, 26.0f, paletteTextInk, true);
        drawText (g, "Choose a mood and generate Omnisphere clusters.", { c.x - 225.0f, c.y + 3.0f, 450.0f, 24.0f },
                  15.0f, paletteTextDim, false);
        drawButton (g, { c.x - 99.0f, c.y + 48.0f, 198.0f, 41.0f }, actionGenerateDialog, "Generate clusters",
                    paletteAccentMint, paletteBaseDeep, false, false, 0);
        return;
    }

    const float masterRadius = juce::jlimit (15.0f, 45.0f, zoom * 39.0f);
    nodeRects[0] = { master.x - masterRadius, master.y - masterRadius, 2.0f * masterRadius, 2.0f * masterRadius };
    for (const auto& node : map->nodes)
    {
        const auto c = mapToScreen (*this, { node.p.x, node.p.y });
        const float r = nodeRadius (node.p.kind, zoom);
        nodeRects[node.p.id] = { c.x - r, c.y - r, 2.0f * r, 2.0f * r };
    }
    const int focus = studio.selectedId;
    for (size_t i = 0; i < map->links.size(); ++i)
        paintCable (g, map->links[i], (int) i, focus);
    for (const auto& node : map->nodes)
        if (node.p.id != studio.selectedId)
            paintNode (g, node, focus);
    if (const Node* selected = map->findNode (studio.selectedId))
        paintNode (g, *selected, focus);

    g.setColour (paletteAccentMint);
    g.drawEllipse (nodeRects[0], 1.6f);
    paintFooter (g);
    paintCableTabs (g);
}

void View::paintBackdrop (juce::Graphics& g, juce::Point<float>)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff13313a), mapRect.getCentre(), paletteBaseDeep,
                                             mapRect.getTopLeft(), true));
    g.fillRect (mapRect);
    drawGrain (g, mapRect, 0.95f);
}

void View::traceAudioPath (int) {}
void View::paintFooter (juce::Graphics&) {}
void View::paintCableTabs (juce::Graphics&) {}
void View::paintStagePanel (juce::Graphics&) {}
}
