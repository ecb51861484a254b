/*
 * Maps the interface area it is given to a line of help text and to a mouse cursor. Both answers
 * start from the area's action number: the text comes from a switch over literal numbers, the
 * cursor from a chain of tests on named actions. Most texts are fixed, while a few are built from
 * the recording flag, the map's palette or the stored maps, so they follow the state at the time
 * of the call. An action without a text gives an empty string, whereas the cursor falls back to a
 * pointing hand.
 */
#include "interface/Live.h"
#include "map/document/Vocabulary.h"

namespace korvel
{
juce::String Live::hint (const Area& area) const
{
    // The labels are plain numbers and must stay in step with the action values carried by the
    // areas. Renumbering an action would show another action's text without any compile error.
    switch (area.action)
    {
        case 2: return "Open a .korvel session  /  Ctrl + O";
        case 3: return "Save a session copy  /  Ctrl + S";
        case 4: return "Undo the last change, including automatic changes  /  Ctrl + Z";
        case 5: return "Redo a change  /  Ctrl + Y";
        case 7: return recording ? "Finish recording and keep playing" : "Record the master to a stereo 24-bit WAV";
        case 8: return "Drag vertically to change tempo or click to select BPM";
        case 9: return "Root and scale for generated notes";
        case 10: return "Output device, sample rate and buffer size";
        case 12: return "Right-click for node actions   /   Ctrl + drag to connect   /   Shift + drag to move cluster";
        case 13: return "Lock against automatic changes  /  L";
        case 18: return "Open the instrument or effect editor";
        case 29: return "Raises musical energy, note probability and energy-triggered voices. Held layers can stay constant.";
        case 30: return "Changes section speed, energy contrast and automatic tone, volume and pan movement.";
        case 31: return "Changes reverb size and wet level, plus delay feedback.";
        case 32: return "Master low-pass filter. Drag down for a darker mix. 50% restores the original response.";
        case 33: return "Final stereo width. 0% sums to mono, 100% preserves the stereo image.";
        case 34: return "Transpose all instrument notes together. Local octave settings stay intact.";
        case 35: return "Binaural uses headphones. Map positions from the graph with the master as listener.";
        case 36: return "Show the headphone stage and move individual instruments";
        // Both actions share the text below.
        case 37:
        case 38: return "Drag a voice around the listener. The ring marks its base direction. The dot follows pan.";
        // The braces keep the palette reference local to this case, since later labels may not
        // jump over its initialisation. With an amount of 40 the result is the scope name followed
        // by "40% of eligible clusters" and the shortcut.
        case 40:
        {
            const auto& palette = map->palette;
            return scopeNames[palette.scope] + "  /  " + juce::String (palette.amount)
                 + "% of eligible clusters  /  G";
        }
        case 41: return "Set the amount and scope of Surprise me";
        case 42: return "Choose full graph changes, variations only or manual editing";
        case 43: return "Drag to a node and choose a port. Shift to use the default port";
        case 47:
        {
            // The range tests must come before the element access, as the short circuit keeps a
            // bad index from reaching storedMaps. An index of -1, one past the end, or a stored
            // map without nodes all count as empty and give the text about storing.
            const bool empty = area.index < 0 || area.index >= (int) studio.storedMaps.size()
                            || studio.storedMaps[(size_t) area.index].nodes.empty();
            return empty ? "Click to store a snapshot until Korvel closes" : "Click to recall. Shift + click to overwrite";
        }
        case 50: return "Drag to move the cluster, double-click to zoom";
        case 51: return "Fit graph   /   F";
        case 54: return "Fit cluster   /   C";
        case 55: return "Right-click to add here   /   Scroll to zoom   /   Drag to pan   /   F to fit";
        case 60: return "Adjust cable amount. Negative values invert modulation";
        case 61: return "Drag horizontally to set the base value. Shift + drag for fine control.";
        case 65: return "Redistribute unlocked clusters. Keep stage positions and audio unchanged.  /  R";
        case 70: return "Browse, audition, trim and load samples  /  B";
        case 71: return "Pick a new favorite by musical role and keep the routing";
        case 72: return "Browse Omnisphere libraries, categories and patches  /  O";
        case 73: return "Randomize the preset in this category  /  P";
        case 74: return "Choose a mood, sound categories and cluster count  /  Shift + G";
        case 75: return "Remove all clusters, including locked ones  /  Ctrl + Z to undo";
        case 83: return "Load editable settings for this note generator";
        case 84: return "Switch between one held note and polyphony";
        case 90: return "Sound controls, modulation history, scene morph and recent audio   /   T";
        case 91: return "Measure new patches in isolation and apply automatic trim and tone correction";
        case 92: return "Measure a private copy of this instrument in its current register";
        case 93: return "Tame persistent peaks between 2 and 6 kHz by up to 3 dB";
        case 94: return "Shared reverb return. Each voice has a room send scaled by distance.";
        case 95: return "Pair melodic voices for slow opposing pan movements. Bass and drums stay independent.";
        case 96: return "Protect bass and kit pitch from global octave and narrow stereo below 98 Hz";
        case 97: return "Save up to two minutes of recent master audio and the current session   /   Ctrl + K";
        case 98: return "Edit the map in 2D";
        case 99: return "Explore the graph or headphone stage in perspective   /   D";
        case 101: return "Select a node   /   Double-click to focus its cluster   /   Right-click for actions";
        case 104: return "Listener places instruments at their audio coordinates. Camera movement never changes the mix.";
        case 105: return "Open the visualizer in its own window   /   V";
        case 106: return "Store mix settings for this map. A and B last until you open a session or close Korvel.";
        case 107: return "Glide to the stored mix during playback. A manual edit stops the transition.";
        case 108: return "Transition time in four-beat bars. Choose before starting the morph.";
        case 110: return "Hold this source across all its cables. Click again to resume.";
        case 119: return "Rebuild all unlocked clusters with new patches, notes, routing and effects";
        // Callers must accept an empty string, which is what actions such as 1 or 6 return.
        default: return {};
    }
}

// The first matching test wins, so the order matters. The named actions are checked before
// controlValue, and an area that matches both keeps the cursor of its named action.
juce::MouseCursor::StandardCursorType Live::cursorFor (const Area& area)
{
    const int a = area.action;
    if (a == actionNone)
        return juce::MouseCursor::NormalCursor;
    // The range test relies on the action values from actionDensity to actionMasterWidth being
    // consecutive. A new action numbered between them would get the vertical cursor too.
    if (a == actionTempo || (a >= actionDensity && a <= actionMasterWidth))
        return juce::MouseCursor::UpDownResizeCursor;
    if (a == actionClusterTag || a == actionMap)
        return juce::MouseCursor::DraggingHandCursor;
    // Only the presence of a value is tested here. An area that has one gets the horizontal drag
    // cursor, and the value itself is not read.
    if (controlValue (area) != nullptr)
        return juce::MouseCursor::LeftRightResizeCursor;
    // Everything else is treated as clickable, including actions that have no help text.
    return juce::MouseCursor::PointingHandCursor;
}
}
