#pragma once
#include "map/document/PatchQuery.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>
#include <vector>

namespace korvel
{
struct Studio;
struct OmniLibrary;
struct OmniPatch;

// The Omnisphere patch browser: pick a patch by library, category, subcategory and name, and
// replace the target node's patch or add a new instrument with it. Changes the model only
// through Studio::loadPatch. Message thread only.
class OmniBrowser : public juce::Component, public juce::ListBoxModel
{
public:
    // With an add position a chosen patch becomes a new node there, in the source node's
    // cluster; after the first load the new node is the target.
    OmniBrowser (Studio& studio, std::optional<juce::Point<float>> addPosition, int sourceNodeId);
    ~OmniBrowser() override;

    // The four filters as the controls show them; "All ..." reads as empty.
    PatchQuery currentFilter() const;
    void fillCategories (const PatchQuery& query);
    void fillSubcategories (const PatchQuery& query);
    // Rows, button states and status from the current filter and the target.
    void applyFilters();
    // Selects the row of the patch the target plays.
    void selectCurrent();
    // Loads the selected row's patch (or, random, one the studio draws under the filter) into
    // the target, or into a new node when adding.
    void loadSelected (bool add, bool random);
    // The target still exists and would take a patch.
    bool targetValid() const;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    Studio& studio;
    OmniLibrary& library;
    int targetId = 0;     // the node "Replace" writes into; 0 = none
    int sourceNodeId = 0; // the node whose cluster a new instrument joins; 0 = none
    std::optional<juce::Point<float>> addPosition; // on the map
    juce::ListBox list { "Omnisphere patches" };
    juce::ComboBox libraryBox, categoryBox, subcategoryBox;
    juce::TextEditor search;
    juce::TextButton clearButton { "Clear filters" }, randomButton { "Random patch" }, replaceButton { "Replace" },
        addButton { "Add instrument" };
    juce::String status;
    std::vector<const OmniPatch*> rows; // the library's patches that pass the filter, in library order
};
}
