#pragma once
#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace korvel
{
// One call of a text primitive.
struct DrawnText
{
    juce::String text;
    juce::Rectangle<float> area; // in the coordinates the painter gave
    float size = 0.0f;           // nominal size
    juce::Colour colour;
    juce::String family;
};

// While one lives, every text the text primitives draw is also noted in it, so a test can read
// what a painter wrote. The newest recorder listens; message thread only.
struct TextRecorder
{
    std::vector<DrawnText> texts;
    TextRecorder* previous = nullptr;

    TextRecorder();
    ~TextRecorder();
    TextRecorder (const TextRecorder&) = delete;
    TextRecorder& operator= (const TextRecorder&) = delete;

    bool contains (const juce::String& text) const;
    // The first text that starts with the prefix, or null.
    const DrawnText* startingWith (const juce::String& prefix) const;
};

// Called by the text primitives.
void recordText (const juce::String& text, juce::Rectangle<float> area, float size, juce::Colour colour,
                 const juce::String& family);
}
