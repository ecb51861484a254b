/*
 * Crash callbacks that write the current stack trace to text files in the working folder's build
 * directory, creating it if needed.
 */
#include "app/CrashLogs.h"
#include <juce_core/juce_core.h>

namespace korvel
{
namespace
{
juce::File buildFile (const char* name)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("build").getChildFile (name);
    file.getParentDirectory().createDirectory();
    return file;
}
}

void writePerformanceCrashLog (void*)
{
    // Replaces any earlier trace, whereas the preview log below keeps them.
    buildFile ("performance-crash.txt").replaceWithText (juce::SystemStats::getStackBacktrace(), false, false, "\r\n");
}

void appendPreviewCrashLog (void*)
{
    buildFile ("preview-log.txt").appendText (juce::SystemStats::getStackBacktrace(), false, false, "\r\n");
}
}
