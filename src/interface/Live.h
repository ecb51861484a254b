#pragma once
#include "interface/Composer.h"
#include "interface/EditorWindow.h"
#include "map/RecentCapture.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <future>
#include <memory>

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
    // Frames after which a recording rolls over to a new file: keeps a 24-bit stereo WAV under 4 GiB.
    double rolloverFrames = 5.1e8;

    static constexpr int timerHz = 24;

    // With audio: opens the default device and starts the timer. Without: callers step what
    // the timer would.
    explicit Live (bool withAudio);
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

    // Menus.
    void openMenu (Area area);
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
    // Timer steps that need a few lines each.
    void stepGeneration();
    void stepRecording();
};

// The Live view a safe pointer still points at, else null (menu and chooser results).
Live* liveFromSafePointer (const juce::Component::SafePointer<juce::Component>& pointer);
}
