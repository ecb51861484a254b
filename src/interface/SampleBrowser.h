#pragma once
#include "map/document/Node.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <vector>

namespace korvel
{
struct Studio;
struct SampleLibrary;
struct SampleEntry;

constexpr int overviewSlices = 950;
using SampleOverview = std::array<float, overviewSlices>;

// The peak of each of the 950 equal slices of the audio over all channels (zeros for a
// cleared or empty buffer). Slice bounds are computed in 64 bits: frames x slice outgrows an
// int from about 47 s at 48 kHz.
void sampleOverview (const juce::AudioBuffer<float>& audio, SampleOverview& overview);

// A root note typed into the browser: a note name such as "c#3" (ignoring case), else the
// leading integer held to 0..127; text without one reads as 0.
int parseRootNote (const juce::String& text);

// The sample browser: find a library sample, audition and trim it, and put it into the
// selected instrument or a new sampler node. Works on a preview node of its own that joins the
// map only when used. Message thread only.
class SampleBrowser : public juce::Component,
                      public juce::ListBoxModel,
                      public juce::Timer,
                      public juce::FileDragAndDropTarget
{
public:
    explicit SampleBrowser (Studio& studio);
    ~SampleBrowser() override;

    SampleFilter currentFilter() const;
    void applyFilters();
    // Fresh pack and category choices from the library, "Favorites" on when it has any.
    void resetFilters();
    void clearFilters();
    void refreshSononym();
    void fullRange();
    void updateButtons();
    // Loads a random row, never the selected one while there are two or more.
    void randomRow();
    void togglePreview();
    void loadFile (const juce::File& file);
    void showNode (const Node& node);
    // Writes the settings into the preview and puts a copy into the replace target (true) or a
    // new sampler node (false).
    void useSample (bool replace);
    // The preview node holds decoded audio.
    bool hasSample() const;

    // Trim handles in the waveform area.
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& event) override;
    void selectedRowsChanged (int row) override;

    // 20 Hz: the preview button's caption and the play head.
    void timerCallback() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    Studio& studio;
    SampleLibrary* library;
    int replaceTarget = 0;   // the node "Replace" writes into; 0 = none
    Node previewNode;        // its Sound holds the auditioned sample
    std::vector<int> rows;   // indexes into the library's entries, in library order
    juce::String status, info;
    juce::ListBox list { "Samples" };
    juce::TextEditor search;
    juce::ComboBox packBox, categoryBox, typeBox, keyBox;
    juce::ComboBox playMode;
    juce::ToggleButton favorites { "Favorites" }, keyTracking { "Key tracking" }, tempoSync { "Tempo sync" },
        reverse { "Reverse" }, autoSwap { "Auto swap" };
    juce::TextButton randomMatch { "Random match" }, previewButton { "Preview" }, replaceButton { "Replace" },
        addSampler { "Add sampler" }, refreshButton { "Refresh Sononym" }, clearButton { "Clear filters" },
        fullRangeButton { "Full range" };
    juce::Slider brightness, harmonicity, noisiness; // filter bounds, percent
    juce::Slider rootNote, sourceBpm;
    const juce::Rectangle<float> waveformArea { 21.0f, 437.0f, 950.0f, 94.0f };
    SampleOverview overview {};
    bool draggingStart = false;
    // The library's pack and category lists sorted for the boxes; the library keeps its order.
    juce::StringArray packs, categories;
    bool quietSelection = false; // a row selected to show what is loaded, not to load it

private:
    void buildControls();
    void putFilter (const SampleFilter& filter);
    void selectQuietly (int row);
};
}
