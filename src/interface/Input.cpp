// Placeholder pointer and key handling: hover hints and cursors, clicks through perform, Space
// for play and pause, V for the visuals.
#include "interface/Live.h"

namespace korvel
{
namespace
{
juce::Point<float> logicalPoint (const juce::MouseEvent& event, float scale)
{
    return event.position / scale;
}
}

void Live::mouseMove (const juce::MouseEvent& event)
{
    hoverPoint = logicalPoint (event, uiScale);
    const auto area = areaAt (areas, hoverPoint);
    hoverHint = hint (area);
    setMouseCursor (cursorFor (area));
}

void Live::mouseExit (const juce::MouseEvent&)
{
    hoverPoint = { -1.0f, -1.0f };
    hoverHint.clear();
}

void Live::mouseDown (const juce::MouseEvent& event)
{
    grabKeyboardFocus();
    hoverPoint = logicalPoint (event, uiScale);
    pressedArea = areaAt (areas, hoverPoint);
    hoverHint.clear();
}

void Live::mouseDrag (const juce::MouseEvent& event)
{
    hoverPoint = logicalPoint (event, uiScale);
}

void Live::mouseUp (const juce::MouseEvent& event)
{
    hoverPoint = logicalPoint (event, uiScale);
    const auto pressed = pressedArea;
    pressedArea = {};
    if (pressed.action != actionNone && areaContains (pressed.bounds, hoverPoint))
        perform (pressed);
}

void Live::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) {}

bool Live::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::spaceKey)
    {
        togglePlay();
        return true;
    }
    // Letters arrive in lower case from X11 unless shifted.
    if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()) == 'v')
    {
        showVisuals();
        return true;
    }
    return false;
}

int Live::nearestNode (juce::Point<float> mapPoint, bool soundOnly) const
{
    int best = 0;
    float bestDistance = 0.0f;
    for (const auto& node : map->nodes)
    {
        const int k = node.p.kind;
        const bool eligible = soundOnly ? (k < 14 || k == 35) : (k <= 9 || (k >= 14 && k <= 29));
        if (! eligible)
            continue;
        const float d = mapPoint.getDistanceFrom ({ node.p.x, node.p.y });
        if (best == 0 || d < bestDistance)
        {
            best = node.p.id;
            bestDistance = d;
        }
    }
    return best;
}
}
