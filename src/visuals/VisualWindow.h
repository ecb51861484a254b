#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace korvel
{
struct Studio;
class Screening;

// The visuals window's size for a display's user area: at most 1440 wide, 0.87 of the area's
// width and 1.43 x its height, always 16 : 9.
juce::Point<int> visualWindowSize (juce::Rectangle<int> userArea);

// The window of the visuals; its only content is a Screening. Closing it only hides it (the main
// view deletes hidden windows on its timer). It goes full screen through the desktop's kiosk mode.
class VisualWindow : public juce::DocumentWindow
{
public:
    Screening* screening = nullptr; // the content, owned by the window

    VisualWindow (Studio& studio, std::function<void()> playPause);
    // Leaves full screen first when this window holds it.
    ~VisualWindow() override;

    void closeButtonPressed() override;
    // Enters or leaves full screen; the Screening keeps the keyboard focus.
    void toggleFullScreen();
    // Full screen: back to the window. Windowed: hide.
    void escape();
    bool isFullScreen() const;

private:
    void leaveFullScreen();
};
}
