#pragma once
#include "map/document/PatchQuery.h"
#include "map/document/Vocabulary.h"
#include "platform/Folders.h"
#include <juce_core/juce_core.h>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

namespace juce { class AudioPluginInstance; }

namespace korvel
{
struct Palette;

// A run of bytes searched in place: pointer and length, empty when the length is 0.
using ByteSpan = std::span<const char>;

// Position of the first needle at or after `from`, or -1.
inline std::ptrdiff_t findBytes (ByteSpan haystack, std::string_view needle, size_t from = 0)
{
    const auto at = std::string_view (haystack.data(), haystack.size()).find (needle, from);
    return at == std::string_view::npos ? -1 : (std::ptrdiff_t) at;
}

// One catalogue entry of the Omnisphere library.
struct OmniPatch
{
    juce::String library;     // the container's file name without extension (the bank)
    juce::String category;    // top-level DIR; empty outside any DIR
    juce::String subcategory; // deeper DIRs joined by " / "
    juce::String name;
    juce::int64 offset = 0;   // absolute byte position inside the container
    int size = 0;             // 1..4,000,000 bytes
    float timbre = 0.0f;      // dark -1 .. bright +1

    // Scores from the patch's first bytes, its subcategory and its name.
    void scoreTimbre (ByteSpan head);
};

// The container being walked: its stream, where its data area starts and a read buffer.
struct OmniContainer
{
    juce::InputStream& stream;
    juce::int64 dataBase = 0;
    juce::int64 length = 0;
    juce::String library;
    char* buffer = nullptr; // the scan's, scoreReadLimit bytes
};

// The catalogue of Omnisphere patches, read once from the ".db" containers in `root`.
// Unchanging after the scan, so others may keep pointers to its entries.
struct OmniLibrary
{
    juce::File root = folders::omnisphereLibrary(); // the folder of the containers
    std::vector<OmniPatch> patches;   // containers in path order, then index order
    juce::StringArray libraries;      // order of first appearance
    juce::StringArray categories;     // sorted ignoring case
    bool scanned = false;

    static constexpr int readChunk = 32768;
    static constexpr int headLimit = 4194304;
    static constexpr int maxPatchSize = 4000000;
    static constexpr int scoreReadLimit = 16384;

    // Builds the catalogue on the first call; does nothing afterwards.
    void scan();
    void walkIndex (const juce::XmlElement& element, const juce::String& category,
                    const juce::String& subcategory, OmniContainer& container);

    // The first patch with this identity, or null.
    const OmniPatch* findPatch (const juce::String& library, const juce::String& category,
                                const juce::String& subcategory, const juce::String& name) const;
    // The one patch of this name (case-sensitive); null when none or several.
    const OmniPatch* uniquePatchNamed (const juce::String& name) const;

    // Splices the patch into the instance's state and confirms it by reading back.
    // Empties status on success; leaves the failure text there otherwise.
    bool loadOmnispherePatch (juce::AudioPluginInstance& instance, const OmniPatch& patch,
                              juce::String& status) const;
};

// The default patch query of a cluster recipe of the Omnisphere scene.
PatchQuery defaultOmniCategory (int recipe);
// The Omnisphere library preferred for a palette mood 0..5 (empty outside).
juce::String moodLibrary (int mood);

// Subcategory and name hold one of the words that mark a rhythmic patch.
bool hasRhythmicWords (const OmniPatch& patch);
// The patch passes the browser's four filters (the search ignores case).
bool matchesQuery (const OmniPatch& patch, const PatchQuery& query);

// Whether automatic patch choice under the palette may use the patch: its bank, category group
// and, without rhythm, no rhythmic group or words.
bool acceptsPatch (const Palette& palette, const OmniPatch& patch);

// How many patches a palette accepts, and which groups its bank offers at all.
struct PaletteMatches
{
    int count = 0;
    int offeredGroups = 0; // bit g = group g
};
PaletteMatches countPaletteMatches (const std::vector<OmniPatch>& patches, const Palette& palette);

// round(16 x 2^((colour - 0.5) x 8 x timbre)): 1..256, 16 at colour 0.5.
int patchWeight (float colour, float timbre);

// The one-pass weighted draw: candidates in order, one random number each; the last
// candidate for which the draw fell inside its own weight is the choice.
struct WeightedDraw
{
    int64_t total = 0; // 64-bit: weights x 64 over a large catalogue outgrow an int

    // True when this candidate becomes the choice so far. A weight below 1 is no candidate.
    bool offer (juce::Random& random, int64_t weight);
};

// Draws among the patches for which weightOf gives a weight of 1 or more; null when none.
template <typename Patches, typename WeightOf>
const OmniPatch* drawPatch (const Patches& candidates, juce::Random& random, WeightOf&& weightOf)
{
    WeightedDraw draw;
    const OmniPatch* choice = nullptr;
    for (const auto& entry : candidates)
    {
        const OmniPatch* patch;
        if constexpr (std::is_pointer_v<std::decay_t<decltype (entry)>>)
            patch = entry;
        else
            patch = &entry;
        if (draw.offer (random, weightOf (*patch)))
            choice = patch;
    }
    return choice;
}
}
