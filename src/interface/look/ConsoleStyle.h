#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{
// The console palette: every painter reads its colours from these eleven.
inline const juce::Colour paletteBaseDeep { 0xff061015 };      // behind the whole view; ink on amber and mint faces
inline const juce::Colour palettePanel { 0xff0e1e23 };         // panels and windows; under translucent faces
inline const juce::Colour paletteSurfaceRaised { 0xff182f35 }; // ordinary buttons and combo boxes
inline const juce::Colour paletteOutline { 0xff31484d };       // outlines, separators, rings
inline const juce::Colour paletteTextInk { 0xfff4f3e8 };       // primary text; the highlight line of faces
inline const juce::Colour paletteTextDim { 0xffb5c7c8 };       // secondary text and icons
inline const juce::Colour paletteTextMuted { 0xff889fa2 };     // muted text, minor ticks
inline const juce::Colour paletteAccentAmber { 0xffffb664 };   // selection, active state, generators
inline const juce::Colour paletteAccentMint { 0xff81e9f4 };    // master output, audio, hover tints
inline const juce::Colour paletteWarmHighlight { 0xffffe6bf }; // hover outlines, the listener, stars
inline const juce::Colour paletteAlertRed { 0xffff8073 };      // recording, modulation, the selected cluster's halo

// The program's look: the framework's own widgets dressed in the console palette.
class ConsoleStyle : public juce::LookAndFeel_V4
{
public:
    ConsoleStyle();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
};
}
