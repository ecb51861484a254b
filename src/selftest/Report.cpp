/*
 * Writes the self-test reports: startReport() makes the folder and replaces the file, then
 * reportLine() appends to it.
 */
#include "selftest/Report.h"

namespace korvel
{
bool startReport (const juce::File& report, const juce::String& header)
{
    report.getParentDirectory().createDirectory();
    return report.replaceWithText (header + "\n", false, false, "\r\n");
}

void reportLine (const juce::File& report, const juce::String& text)
{
    report.appendText (text + "\n", false, false, "\r\n");
}
}
