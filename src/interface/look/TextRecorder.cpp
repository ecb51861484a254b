/*
 * Keeps live recorders as a chain through their previous pointers with the newest in current, and
 * appends each reported text to that one alone.
 */
#include "interface/look/TextRecorder.h"

namespace korvel
{
namespace
{
TextRecorder* current = nullptr;
}

TextRecorder::TextRecorder() : previous (current)
{
    current = this;
}

TextRecorder::~TextRecorder()
{
    // Recorders must end in the reverse order of their creation; otherwise current would go back
    // to the wrong one or to one already destroyed.
    current = previous;
}

bool TextRecorder::contains (const juce::String& text) const
{
    return std::any_of (texts.begin(), texts.end(), [&] (const DrawnText& t) { return t.text == text; });
}

const DrawnText* TextRecorder::startingWith (const juce::String& prefix) const
{
    for (const auto& t : texts)
        if (t.text.startsWith (prefix))
            return &t;
    return nullptr;
}

void recordText (const juce::String& text, juce::Rectangle<float> area, float size, juce::Colour colour,
                 const juce::String& family)
{
    if (current != nullptr)
        current->texts.push_back ({ text, area, size, colour, family });
}
}
