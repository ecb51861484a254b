#pragma once
#include <juce_core/juce_core.h>

namespace korvel
{
// The five calls of DuckDB's C interface that Korvel uses, looked up at run time so that
// no DuckDB header or link-time dependency is needed. Handles are opaque pointers and a
// state of 0 means success.
struct DuckDb
{
    juce::DynamicLibrary library;
    int (*open) (const char* path, void** database) = nullptr;
    int (*connect) (void* database, void** connection) = nullptr;
    int (*query) (void* connection, const char* sql, void* result) = nullptr;
    void (*disconnect) (void** connection) = nullptr;
    void (*close) (void** database) = nullptr;

    // True when the library loaded and has all five functions.
    bool load (const juce::File& file);
    // Opens the database, runs the statements in order (stopping at the first failure) and
    // closes it again; true when every statement succeeded.
    bool run (const juce::File& database, const juce::StringArray& statements);
};

// A text as a single-quoted SQL literal, quotes doubled.
juce::String sqlQuoted (const juce::String& text);
}
