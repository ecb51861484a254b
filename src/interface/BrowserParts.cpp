/*
 * Dresses the browsers' windows and controls, and maps lists of names to combo boxes and back. The
 * ids carry that mapping: id 1 is the entry for everything and item i has id i + 2, a rule that
 * fillChoices, chooseItem and chosenText share. A box has to be filled before an item is chosen in
 * it.
 */
#include "interface/BrowserParts.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"

namespace korvel
{
void paintBrowserFrame (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    drawPanel (g, bounds, paletteOutline);
    drawCornerMarks (g, bounds.reduced (5.0f), paletteTextMuted, 7.0f, 1.3f);
    // Both rules start at a fixed x of 20 and take only the width from bounds, so they fit the
    // panel when bounds starts at 0, 0.
    drawStroke (g, 20.0f, 51.0f, bounds.getWidth() - 21.0f, 51.0f, paletteOutline, 1.0f);
    drawStroke (g, 20.0f, 51.0f, 146.0f, 51.0f, paletteAccentAmber, 1.6f);
}

void placeAll (juce::Component& parent, std::initializer_list<Placed> layout)
{
    for (const auto& placed : layout)
    {
        placed.control.setBounds (placed.x, placed.y, placed.w, placed.h);
        parent.addAndMakeVisible (placed.control);
    }
}

void styleButton (juce::TextButton& button, juce::Colour fill, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, fill);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text);
}

void styleCombo (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, paletteSurfaceRaised);
    box.setColour (juce::ComboBox::outlineColourId, paletteOutline);
    box.setColour (juce::ComboBox::textColourId, paletteTextInk);
}

void styleSearch (juce::TextEditor& editor, const juce::String& hint)
{
    editor.setColour (juce::TextEditor::backgroundColourId, paletteSurfaceRaised);
    editor.setColour (juce::TextEditor::outlineColourId, paletteOutline);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, paletteAccentMint);
    editor.setColour (juce::TextEditor::textColourId, paletteTextInk);
    editor.setTextToShowWhenEmpty (hint, paletteTextDim);
}

void styleList (juce::ListBox& list, int rowHeight)
{
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, paletteBaseDeep);
    list.getViewport()->setScrollBarThickness (7);
}

void fillChoices (juce::ComboBox& box, const juce::String& all, const juce::StringArray& items,
                  const juce::String& selected)
{
    box.clear (juce::dontSendNotification);
    box.addItem (all, 1);
    // Ids follow the list, not the rows shown: "Pad", "", "Bell" give Pad id 2 and Bell id 4, so
    // chooseItem can work from the list index alone.
    for (int i = 0; i < items.size(); ++i)
        if (items[i].isNotEmpty()) // the framework shows no empty item
            box.addItem (items[i], i + 2);
    chooseItem (box, items, selected);
}

void chooseItem (juce::ComboBox& box, const juce::StringArray& items, const juce::String& selected)
{
    // Empty text is tested first, since it could match an empty item whose id is not in the box.
    const int index = selected.isEmpty() ? -1 : items.indexOf (selected);
    box.setSelectedId (index >= 0 ? index + 2 : 1, juce::dontSendNotification);
}

juce::String chosenText (const juce::ComboBox& box)
{
    // Skipped items make rows and ids drift apart (Bell above has id 4 but row 2), so the text is
    // read by row.
    return box.getSelectedId() > 1 ? box.getItemText (box.getSelectedItemIndex()) : juce::String();
}

juce::StringArray sortedIgnoringCase (juce::StringArray items)
{
    // Stable, so names that differ only in case keep their order and their ids.
    std::stable_sort (items.begin(), items.end(),
                      [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });
    return items;
}
}
