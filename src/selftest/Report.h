#pragma once
#include <juce_core/juce_core.h>

// Self-test reports: plain 8-bit text without header bytes, every line ended by CR LF.
namespace korvel
{
// Replaces the report with its header line; false when the file cannot be written.
bool startReport (const juce::File& report, const juce::String& header);
// Appends the text and one line end; line feeds inside the text become CR LF as well.
void reportLine (const juce::File& report, const juce::String& text);
}
