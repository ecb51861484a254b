#pragma once
#include "support/EngineTesting.h"
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/TextRecorder.h"
#include <algorithm>
#include <memory>
#include <vector>

// Shared by the painter tests: a main view without audio at a given size, a node placed on its
// map, and the Areas of a paint read back by Action.
namespace korvel::test
{
// Sized so the UI scale is 1: logical units are pixels.
inline std::unique_ptr<View> makeView (int width = 1440, int height = 884)
{
    auto view = std::make_unique<View>();
    view->setSize (width, height);
    return view;
}

// A node with a fresh Sound at a map position, in a cluster.
inline Node& placeNode (LiveMap& map, int id, int kind, int cluster, float x, float y)
{
    Node& node = addNode (map, id, kind);
    node.p.group = cluster;
    node.p.x = x;
    node.p.y = y;
    return node;
}

// The whole main view painted once, as the component would be.
inline juce::Image paintWhole (View& view)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    view.paint (g);
    return image;
}

// Only one painter of the view, on a cleared Area list.
template <typename Painter>
juce::Image paintPart (View& view, Painter painter)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    view.areas.clear();
    painter (view, g);
    return image;
}

inline std::vector<int> actionsOf (const View& view)
{
    std::vector<int> actions;
    for (const auto& area : view.areas)
        actions.push_back (area.action);
    return actions;
}

inline std::vector<Area> areasWith (const View& view, int action)
{
    std::vector<Area> found;
    std::copy_if (view.areas.begin(), view.areas.end(), std::back_inserter (found),
                  [action] (const Area& area) { return area.action == action; });
    return found;
}

inline int countOf (const View& view, int action)
{
    return (int) areasWith (view, action).size();
}

inline const DrawnText* findText (const TextRecorder& recorder, const juce::String& text)
{
    for (const auto& t : recorder.texts)
        if (t.text == text)
            return &t;
    return nullptr;
}
}
