/*
 * Routes the painting of JUCE's buttons and combo boxes through drawButtonFace, so that both share
 * one face, and takes their fonts from consoleFont. JUCE calls the overrides with a widget's
 * current state, which they reduce to a highlighted and a down flag.
 */
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/Fonts.h"
#include "interface/look/Icons.h"

namespace korvel
{
ConsoleStyle::ConsoleStyle()
{
    // The framework's widgets (labels, lists, the device selector) draw with the embedded sans too.
    setDefaultSansSerifTypeface (consoleTypeface ("Segoe UI"));
}

void ConsoleStyle::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                         bool highlighted, bool down)
{
    // Keyboard focus lights the face just as hovering does.
    drawButtonFace (g, button.getLocalBounds().toFloat().reduced (0.6f), backgroundColour, paletteTextInk,
                    highlighted || button.hasKeyboardFocus (false), down);
}

juce::Font ConsoleStyle::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Grows with the button up to a cap: height 20 gives 11, and from about 27.3 upwards it stays
    // at 15.
    return consoleFont ("Segoe UI Semibold", std::min (0.55f * (float) buttonHeight, 15.0f));
}

juce::Font ConsoleStyle::getPopupMenuFont()
{
    return consoleFont ("Segoe UI", 15.0f);
}

void ConsoleStyle::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                 juce::ComboBox& box)
{
    // The limits at 0 keep a box narrower or lower than 1 from getting a negative size.
    const juce::Rectangle<float> face { 0.5f, 0.5f, std::max (0.0f, (float) width - 1.0f),
                                        std::max (0.0f, (float) height - 1.0f) };
    const bool highlighted = box.hasKeyboardFocus (true) || box.isMouseOver (false);
    drawButtonFace (g, face, box.findColour (juce::ComboBox::backgroundColourId), paletteTextDim, highlighted,
                    isButtonDown);
    drawIcon (g, 41, (float) width - 14.0f, (float) height / 2.0f, paletteAccentMint, 14.0f);
}
}
