#pragma once
#include "map/document/SampleFilter.h"
#include "platform/Folders.h"
#include <juce_core/juce_core.h>
#include <functional>
#include <vector>

namespace korvel
{
// One indexed sample file with the analysis values Sononym computed for it.
struct SampleEntry
{
    juce::String path;        // relative to the library root, "/" separated
    juce::String pack;        // first folder of path
    juce::String categories;  // joined by "|"
    int key = -1;             // MIDI base note 1..127, -1 none
    int bpm = 0;              // 0 none
    float brightness = 0.0f, harmonicity = 0.0f, noisiness = 0.0f; // 0..1
    float length = 0.0f;      // seconds
    float confidence = 0.0f;  // of the key, 0..1
    bool loop = false;
    bool favorite = false;
    bool severalClasses = false; // counts as both loop and one-shot for filters
    float cents = 0.0f;       // base note's deviation from key
};

// A sampler's filter over the library: every set criterion must hold.
bool accepts (const SampleFilter& filter, const SampleEntry& entry);

// The index of sample files below one library folder. Message thread only.
struct SampleLibrary
{
    juce::File root = folders::sampleRoot();
    juce::File indexFolder = folders::executableFolder(); // "Samples.tsv" and "Sononym.json"
    juce::String label = "No index";
    juce::String status;                                  // last message of a Sononym refresh
    std::vector<SampleEntry> entries;
    juce::StringArray packs, categories;
    juce::StringArray favorites;                          // relative paths, or folders ending in "/"
    int favoriteCount = 0;
    bool loaded = false;

    // Loads the index the first time; later calls do nothing.
    void load();
    // Checks the entry (a safe relative path of a known audio type, values in range) and
    // appends it; false when rejected.
    bool addEntry (SampleEntry entry);
    // Replaces the entries by those of a Sononym export; false (nothing changed) when the file
    // is missing, malformed, for another root, or gives no entry.
    bool importSononym (const juce::File& exportFile);
    // Reads the newest Sononym favourites file into `favorites`.
    void loadFavorites();
    // Re-exports the Sononym database through DuckDB and imports it; leaves its message in
    // `status`. `afterCopy` runs between copying the database and checking that it did not
    // change meanwhile (tests play a writing Sononym with it).
    bool refreshFromSononym (const std::function<void()>& afterCopy = {});
    // The entry of a file below root, or null.
    const SampleEntry* find (const juce::File& file) const;
    // A random entry under the filter, or by the automatic rules for pads and tonal one-shots
    // when the filter is not active; never the current sample (a full path). Null when none fits.
    const SampleEntry* pickRandom (juce::Random& random, bool pad, const juce::String& currentSample,
                                   const SampleFilter& filter) const;
};

// The statement that exports the Sononym database's assets for `root` into `jsonFile`.
juce::String sononymExportStatement (const juce::File& root, const juce::File& jsonFile);
}
