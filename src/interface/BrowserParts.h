#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// What the patch and sample browsers share: the window frame and the dress of their controls.
namespace korvel
{
// The panel with corner marks and the ruled title line at y 51 (amber over its start).
void paintBrowserFrame (juce::Graphics& g, juce::Rectangle<float> bounds);

// A control of a fixed layout and its bounds in the parent.
struct Placed
{
    juce::Component& control;
    int x, y, w, h;
};
// Sets the bounds of each control and shows it in the parent.
void placeAll (juce::Component& parent, std::initializer_list<Placed> layout);

void styleButton (juce::TextButton& button, juce::Colour fill, juce::Colour text);
void styleCombo (juce::ComboBox& box);
void styleSearch (juce::TextEditor& editor, const juce::String& hint);
void styleList (juce::ListBox& list, int rowHeight);

// Clears the box and fills it, without notification: `all` at id 1, then the items from id 2
// (index + 2; an empty item keeps its id but is not shown), selecting `selected` or id 1.
void fillChoices (juce::ComboBox& box, const juce::String& all, const juce::StringArray& items,
                  const juce::String& selected);
// Selects `selected` (by its index in items + 2) without notification; id 1 when absent or empty.
void chooseItem (juce::ComboBox& box, const juce::StringArray& items, const juce::String& selected);
// The chosen item's text; empty while the box shows its "All" entry (id 1) or nothing.
juce::String chosenText (const juce::ComboBox& box);
// A copy sorted ignoring case; names equal but for case keep their order.
juce::StringArray sortedIgnoringCase (juce::StringArray items);
}
