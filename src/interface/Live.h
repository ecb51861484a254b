#pragma once
#include "interface/Composer.h"
#include "interface/EditorWindow.h"
#include "interface/Menus.h"
#include "map/RecentCapture.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace korvel
{
class VisualWindow;

// Deletes a visuals window (leaving kiosk mode first when it holds it).
struct VisualWindowDeleter
{
    void operator() (VisualWindow* window) const;
};
using VisualWindowPointer = std::unique_ptr<VisualWindow, VisualWindowDeleter>;

// Replaces the held visuals window and deletes the previous one.
void resetVisualWindow (VisualWindowPointer& slot, VisualWindow* next);
// True while the window is on screen.
bool isVisualWindowVisible (const VisualWindow& window);

// One file chooser as the view asks for it (Live::browse).
struct FileChoice
{
    int action = 0;          // 2 open, 3 save a copy, 7 record, 97 export the recent master
    juce::String title;
    juce::File start;        // the folder, or in save mode the suggested file in it
    juce::String pattern;    // "*.korvel" or "*.wav"
    int flags = 0;           // juce::FileBrowserComponent flags
};

// The chooser of an Action at the given time.
FileChoice fileChoiceFor (int action, juce::Time now);

// The main view: the audio device, the 24 Hz timer, dropped session files, the auxiliary
// windows, recording and export, and all input. Message thread only.
class Live : public Composer, public juce::Timer, public juce::FileDragAndDropTarget
{
public:
    const bool withAudio;
    juce::AudioDeviceManager deviceManager;
    VisualWindowPointer visualWindow;
    std::future<juce::String> exportResult;
    std::unique_ptr<RecentCapture> pendingCapture;
    std::unique_ptr<EditorWindow> pluginEditorWindow;
    std::unique_ptr<EditorWindow> audioSettingsWindow;
    std::unique_ptr<EditorWindow> browserWindow;
    std::unique_ptr<juce::FileChooser> fileChooser;
    float dragStartValue = 0.0f;
    bool dragMoved = false;
    bool menuOpen = false;
    juce::File recordingFile;
    juce::int64 recordingStart = 0;          // engine seconds, whole
    int lastNodeCount = 0;                   // seen by the timer
    bool moveWholeCluster = false;
    bool fineDrag = false;
    std::unique_ptr<EditScope> gesture;      // the edit of the drag under way: one undo point
    // Seams to the desktop: how a built popup menu is shown, how a file chooser is launched and
    // whether a key is held. Empty means the framework's own; tests replace them to walk a menu,
    // hand back a file or press a digit key. Results go through the same handlers either way.
    std::function<void (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)>)> showMenu;
    std::function<void (const FileChoice&, std::function<void (const juce::File&)>)> launchChooser;
    std::function<bool (int keyCode)> isKeyDown;
    // Frames after which a recording rolls over to a new file: keeps a 24-bit stereo WAV under 4 GiB.
    double rolloverFrames = 5.1e8;

    static constexpr int timerHz = 24;

    // With audio: opens the default device and starts the timer. Without: callers step what
    // the timer would. A seed makes the first map, and every decision after it, repeatable.
    explicit Live (bool withAudio, std::optional<juce::int64> firstMapSeed = std::nullopt);
    ~Live() override;

    // Lifetime, timer and windows.
    void timerCallback() override;
    void togglePlay();
    void refreshMeters();
    void traceSelectedLevel();
    void clearMap();
    void openAudioSettings();
    void openSampleBrowser();
    void openOmniBrowser();
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Hints and cursors.
    juce::String hint (const Area& area) const;
    juce::MouseCursor::StandardCursorType cursorFor (const Area& area);

    // The model's commands as the view starts them.
    bool generate (const Palette& palette, int mode);
    void reflow();
    void followOmniPatch();
    void anotherPatch();
    void countPaletteMatches();
    void openPluginEditor();

    // Dispatcher and file choices.
    void perform (Area area);
    void browse (int action);
    void fileChosen (int action, const juce::File& file);
    void captureRecent();
    void zoomAt (juce::Point<float> point, float factor);
    void selectNode (int id);

    // Pointer and keys.
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;
    float* controlValue (const Area& area);
    int nearestNode (juce::Point<float> mapPoint, bool soundOnly) const;
    // The stored-map slot 0..3 a key asks for, or -1.
    int storedMapSlot (const juce::KeyPress& key);

    // Menus.
    void openMenu (Area area);
    // The menu of an Area and what its result needs; an empty menu for Actions without one.
    juce::PopupMenu buildMenu (const Area& area, MenuTarget& target);
    void menuChosen (const MenuTarget& target, int chosen);
    void context (juce::Rectangle<float> rect, int nodeId, bool presetsOnly);
    juce::PopupMenu buildContextMenu (int nodeId, juce::Point<float> mapPoint, bool presetsOnly);
    void contextMenuChosen (int nodeId, juce::Point<float> mapPoint, juce::Rectangle<float> rect, int chosen);

    // The generate dialog.
    void openGeneratePanel();

    // The visuals window.
    void showVisuals();

private:
    // The map a new view starts on.
    void buildFirstMap();
    // Dispatcher steps: the lock, mute, solo and randomize switches (false: nothing happened),
    // measuring the focused voice and stepping to another instrument.
    bool switchNode (Node& node, int action);
    void measureVoice();
    void nextVoice (int direction);
    // Gestures.
    void moveByMinimap (juce::Point<float> pointer);
    void beginGesture();
    void dragNode (juce::Point<float> offset);
    void dragValue (float dx, float dy);
    void releaseCable (const juce::MouseEvent& event);
    // Shows a menu over an area in logical units; `chosen` runs only while the view exists.
    void showPopup (const juce::PopupMenu& menu, juce::Rectangle<float> area, int minimumWidth, int itemHeight,
                    std::function<void (Live&, int)> chosen);
    // Timer steps that need a few lines each.
    void stepGeneration();
    void stepRecording();
};

// The Live view a safe pointer still points at, else null (menu and chooser results).
Live* liveFromSafePointer (const juce::Component::SafePointer<juce::Component>& pointer);
}
