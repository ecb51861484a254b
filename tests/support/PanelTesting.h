#pragma once
#include "engine/Sound.h"
#include "interface/View.h"
#include <functional>
#include <vector>

// Painting the main view's panels headless and reading back what they registered.
namespace korvel::test
{
// A view without audio on an empty map, laid out at a size, its view not fitted.
template <typename ViewType = View>
struct LaidOut
{
    ViewType view;

    explicit LaidOut (int width = 1600, int height = 900)
    {
        view.fitPending = false;
        view.setSize (width, height);
    }
};

// Paints `painter` as the view's paint would (scaled by the UI scale, Areas cleared first) into an
// image of the view's size.
inline juce::Image paintWith (View& view, const std::function<void (juce::Graphics&)>& painter)
{
    juce::Image image (juce::Image::RGB, std::max (1, view.getWidth()), std::max (1, view.getHeight()), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (view.uiScale));
    view.areas.clear();
    view.engineTime = view.engine->publishedSeconds.load();
    painter (g);
    return image;
}

inline juce::Image paintWhole (juce::Component& view)
{
    juce::Image image (juce::Image::RGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    view.paintEntireComponent (g, false);
    return image;
}

// The registered Areas of one Action, in registration order.
inline std::vector<Area> areasOf (const View& view, int action)
{
    std::vector<Area> found;
    for (const auto& area : view.areas)
        if (area.action == action)
            found.push_back (area);
    return found;
}

// The Actions registered, in order, without repeats next to each other.
inline std::vector<int> actionsOf (const View& view)
{
    std::vector<int> actions;
    for (const auto& area : view.areas)
        if (actions.empty() || actions.back() != area.action)
            actions.push_back (area.action);
    return actions;
}

// Adds a node of the kind to the view's map (in cluster 1) and returns its id.
inline int addNode (View& view, int kind, int cluster = 1)
{
    Node node = view.studio.newNode (kind);
    node.p.group = cluster;
    view.map->nodes.push_back (node);
    return node.p.id;
}

// Publishes values as the engine would after a piece.
inline void publish (Node& node, bool rendered, float activation, float output)
{
    auto& voice = node.sound->voice;
    voice.rendered = rendered;
    voice.activation = activation;
    voice.previousOutput = output;
    voice.output = output;
    node.sound->level = output;
}

// Keeps a picture under build/pictures/panels for a person to look at.
inline void keepPicture (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (KORVEL_BINARY_DIR).getChildFile ("pictures/panels");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
}
