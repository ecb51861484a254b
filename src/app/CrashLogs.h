#pragma once

// Crash handlers for the framework (SystemStats::setApplicationCrashHandler), each installed
// only by its mode; the files lie under "build/" in the working folder.
namespace korvel
{
// Replaces "build/performance-crash.txt" with the stack backtrace.
void writePerformanceCrashLog (void*);
// Appends the stack backtrace to "build/preview-log.txt".
void appendPreviewCrashLog (void*);
}
