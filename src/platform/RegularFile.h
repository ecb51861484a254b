#pragma once
#include <juce_core/juce_core.h>

// Files that Korvel reads on its own (sessions, samples, library files) must be regular files:
// opening a FIFO blocks until someone writes to it, and a device such as /dev/zero never ends.
namespace korvel::files
{
// True when the path (links followed) names a regular file.
bool isRegular (const juce::File& file);

enum class ReadResult { ok, missing, notRegular, tooLarge, failed };

// Reads a whole regular file of at most `limit` bytes into `bytes`. The file is opened
// without blocking and checked on the open descriptor, so nothing swapped in after a check
// is read either.
ReadResult readRegular (const juce::File& file, size_t limit, juce::MemoryBlock& bytes);
}
