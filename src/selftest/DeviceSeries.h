#pragma once
#include <juce_core/juce_core.h>
#include <optional>

namespace korvel
{
// What the device and dense series read from their arguments (the tokens after the switch).
struct DeviceSeriesSettings
{
    int clusters = 20;                // dense: token 1, 1..96
    std::optional<float> complexity;  // dense: token 3 as percent, 0..1; else the map palette's
    bool tools = false;               // token 5 "tools": dialogue, room, bass lock, sound panel
    bool binaural = false;            // token 4 "binaural"; without it binaural output is off
    bool visuals = false;             // dense, token 5 "visuals": the 3-D view and the visuals window
    int seconds = 5;                  // token 2, 5..120
};

DeviceSeriesSettings readDeviceSeries (bool dense, const juce::StringArray& arguments);
}
