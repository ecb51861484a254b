/*
 * Turns the component's size into the scale, panel sizes and map rectangle, and paints console
 * buttons while registering the Area each one occupies.
 */
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/Icons.h"

namespace korvel
{
View::View() = default;
View::~View() = default;

void View::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // A window being created or minimised can report no size: keep the last layout.
    if (w <= 0.0f || h <= 0.0f)
        return;
    // The scale only ever shrinks, so the logical size is at least 1170 x 715. At 936 x 715 the
    // scale is 0.8, the logical size 1170 x 893.75, the inspector 288 wide (254 before the limit)
    // and the map 882 x 664.75.
    uiScale = std::min ({ 1.0f, w / 1170.0f, h / 715.0f });
    logicalSize = { w / uiScale, h / uiScale };
    inspectorWidth = juce::jlimit (288.0f, 370.0f, std::round (logicalSize.x * 0.217f));
    bottomBarHeight = 120.0f;
    mapRect = { 0.0f, topBarHeight, logicalSize.x - inspectorWidth, logicalSize.y - bottomBarHeight - topBarHeight };
    fitPending = true;
}

void View::drawButton (juce::Graphics& g, juce::Rectangle<float> area, int action, const juce::String& label,
                       juce::Colour fill, juce::Colour textColour, bool withIcon, bool withChevron, int index)
{
    // A button that moved since the press is not drawn pressed.
    const bool pressed = pressedArea.action == action && pressedArea.index == index && pressedArea.bounds == area;
    const bool hovered = areaContains (area, hoverPoint);
    drawButtonFace (g, area, fill, textColour, hovered, pressed);
    // Registered before the early return below, so that icon-only buttons get an Area too.
    areas.push_back ({ action, area, index });

    const float cy = area.getY() + area.getHeight() / 2.0f;
    if (label.isEmpty())
    {
        drawIcon (g, action, area.getCentreX(), cy, textColour, 19.0f);
        return;
    }
    if (withIcon)
        drawIcon (g, action, area.getX() + 18.0f, cy, textColour, 18.0f);
    if (withChevron)
        drawIcon (g, 41, area.getRight() - 16.0f, cy, textColour.withAlpha (0.83f), 14.0f);
    const float left = area.getX() + (withIcon ? 24.0f : 4.0f);
    const float right = area.getRight() - (withChevron ? 24.0f : 4.0f);
    // The width stops at zero when a button is narrower than the room kept for its icon and
    // chevron.
    const juce::Rectangle<float> text { left, area.getY(), std::max (0.0f, right - left), area.getHeight() };
    drawText (g, label, text, 14.0f, textColour, true); // 14 x 1.075 = 15.05
}
}
