/*
 * Generates synthetic patch libraries: each container is an XML index, a separator and then the
 * patches' bytes back to back. The index gives every patch an offset counted from the first patch
 * byte, so its own length never affects the numbers in it. Patches are therefore serialised first,
 * their sizes go into the index, and both are then joined and written as one .db file. The
 * standard library derives its choices from the patch number alone, so the same count gives the
 * same bytes on every run. A separate function wraps a synth engine's text in a binary component
 * state.
 */
#include "omni-library-maker/OmniFixture.h"
#include <map>

namespace korvel::fixture
{
namespace
{
juce::String escaped (const juce::String& text)
{
    // The ampersand has to go first; later it would also hit the entities just made and turn &lt;
    // into &amp;lt;.
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;")
               .replace ("\"", "&quot;").replace ("'", "&apos;");
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    // The size leaves out the terminating zero, so none ends up between patches.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// The index as a tree of DIRs, children in order of first appearance.
struct Folder
{
    juce::String name;
    std::vector<Folder> folders;
    std::vector<std::pair<juce::String, int>> files; // name, patch number
    // Keeps folders and files in one mixed sequence. Files are shifted by one because 0 already
    // means the first folder: file 0 is stored as -1 and file 2 as -3.
    std::vector<int> order;                          // >= 0 folder index, < 0 -(file + 1)

    // Finds or creates a direct subfolder. The reference points into a vector, so it holds only
    // until another folder is added at the same level; indexFor walks downwards and keeps just the
    // latest one.
    Folder& child (const juce::String& childName)
    {
        for (auto& folder : folders)
            if (folder.name == childName)
                return folder;
        order.push_back ((int) folders.size());
        folders.push_back ({ childName, {}, {}, {} });
        return folders.back();
    }

    // Writes depth first, following order at each level. Places are looked up by patch number,
    // since the tree groups patches by category while their bytes stay in container order.
    void write (juce::MemoryOutputStream& out, const std::vector<std::pair<juce::int64, size_t>>& places,
                int depth) const
    {
        const auto indent = juce::String::repeatedString ("  ", depth);
        for (int entry : order)
        {
            if (entry >= 0)
            {
                const auto& folder = folders[(size_t) entry];
                out << indent << "<DIR name=\"" << escaped (folder.name) << "\">\n";
                folder.write (out, places, depth + 1);
                out << indent << "</DIR>\n";
                continue;
            }
            const auto& [fileName, patch] = files[(size_t) (-entry - 1)];
            out << indent << "<FILE name=\"" << escaped (fileName) << ".prt_omn\" offset=\""
                << places[(size_t) patch].first << "\" size=\"" << (juce::int64) places[(size_t) patch].second
                << "\"/>\n";
        }
    }
};

std::vector<juce::MemoryBlock> allPatchBytes (const Container& container)
{
    std::vector<juce::MemoryBlock> all;
    for (auto& patch : container.patches)
        all.push_back (patchBytes (patch));
    return all;
}

juce::String indexFor (const Container& container, const std::vector<juce::MemoryBlock>& bytes)
{
    std::vector<std::pair<juce::int64, size_t>> places;
    juce::int64 offset = 0;
    for (auto& block : bytes)
    {
        // Each patch starts where the one before ended: sizes of 100, 250 and 40 give offsets 0,
        // 100 and 350.
        places.push_back ({ offset, block.getSize() });
        offset += (juce::int64) block.getSize();
    }

    Folder root;
    for (int i = 0; i < (int) container.patches.size(); ++i)
    {
        const auto& patch = container.patches[(size_t) i];
        Folder* folder = &root;
        // A patch without a category sits directly at the root, and its subcategory is then not
        // used.
        if (patch.category.isNotEmpty())
        {
            folder = &folder->child (patch.category);
            // fromTokens splits at any single character of its set, so " / " is first turned into
            // one control character. "Playable Textures / Airy Shades" becomes two nested folders
            // and the spaces inside the names survive.
            if (patch.subcategory.isNotEmpty())
                for (auto& part : juce::StringArray::fromTokens (patch.subcategory.replace (" / ", "\x01"), "\x01", ""))
                    folder = &folder->child (part);
        }
        // Must come before the push into files, whose size is at this point the index the new file
        // will get.
        folder->order.push_back (-(int) folder->files.size() - 1);
        folder->files.push_back ({ patch.name, i });
    }

    juce::MemoryOutputStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FileSystem version=\"1\">\n" << container.extraIndex;
    root.write (out, places, 1);
    // Padding lengthens the head without changing any offset.
    out << juce::String::repeatedString (" ", container.headPadding) << "</FileSystem>";
    return out.toString();
}

// A small repeatable hash for the standard library's choices.
uint32_t mix (uint32_t x)
{
    // The shifts carry high bits down and the multiplications carry low bits up, so neighbouring
    // patch numbers give unrelated picks. Unsigned overflow wraps by definition.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}
}

juce::String synthEngine (const juce::String& name, float brightness, float level, int padding,
                          const juce::StringArray& timbre)
{
    juce::String tags;
    for (auto& tag : timbre)
        tags << "Timbre=" << tag << ";";
    juce::MemoryOutputStream out;
    out << "<SynthEngine>\n<ENTRYDESCR name=\"" << escaped (name) << "\" ATTRIB_VALUE_DATA=\"" << tags
        << "\">\n</ENTRYDESCR>\n<Voice brightness=\"" << juce::String (brightness, 3) << "\" level=\""
        << juce::String (level, 3) << "\"/>\n";
    if (padding > 0)
        out << "<Data>" << juce::String::repeatedString ("0", padding) << "</Data>\n";
    out << "</SynthEngine>";
    return out.toString();
}

juce::MemoryBlock patchBytes (const Patch& patch)
{
    // Raw bytes replace the generated XML entirely; the name and category still decide the index
    // entry.
    if (! patch.raw.isEmpty())
        return patch.raw;
    return bytesOf ("<AmberPart vers=\"1\">\n"
                    + synthEngine (patch.name, patch.brightness, patch.level, patch.padding, patch.timbre)
                    + "\n</AmberPart>\n");
}

juce::String indexText (const Container& container)
{
    return indexFor (container, allPatchBytes (container));
}

juce::MemoryBlock containerBytes (const Container& container)
{
    // The same blocks feed the index and the body, so the recorded sizes match what is written.
    const auto bytes = allPatchBytes (container);
    juce::MemoryOutputStream out;
    out << indexFor (container, bytes) << container.afterHead;
    for (auto& block : bytes)
        out << block;
    return out.getMemoryBlock();
}

bool writeContainer (const juce::File& folder, const Container& container)
{
    const auto bytes = containerBytes (container);
    // The file is attempted only once the folder exists; a file already there is replaced.
    return folder.createDirectory()
        && folder.getChildFile (container.library + ".db").replaceWithData (bytes.getData(), bytes.getSize());
}

std::vector<Container> standardLibrary (int patchCount)
{
    static const char* const banks[] = { "Ambient Dreams", "Warm Tones", "Retro Vibes", "Scoring Organic",
                                         "Scoring Electronic", "Experimental Organic" };
    // The first subcategory of each is the one the Omnisphere scene's recipes ask for.
    static const std::vector<std::pair<const char*, juce::StringArray>> categories = {
        { "Pads", { "Pads Warm", "Pads Bright", "" } },
        { "Picked + Plucked", { "Plucked Mellow", "" } },
        { "Strings", { "", "Strings Ensemble" } },
        { "Synths", { "Synth Pluck", "Synth Melodic" } },
        { "Bass Sounds", { "Bass Deep", "" } },
        { "Percussive Tonal", { "", "Mallets" } },
        { "Textures", { "Playable Textures / Airy Shades", "Soundscapes" } },
        { "Bell Tones", { "", "Bells Glass" } },
        { "Keyboards", { "Keys Soft", "" } },
        { "Vox Humana", { "", "Choirs" } },
        { "Drums + Perc", { "Kits", "" } },
        { "ARP + BPM", { "Arp Pulses", "" } },
        { "Pads + Strings", { "", "Layers" } },
        { "Kits Misc", { "" } },
        { "", { "" } },
    };
    static const char* const adjectives[] = { "Slow", "Distant", "Dark", "Warm", "Bright", "Glass", "Soft",
                                              "Crystal", "Velvet", "Hollow", "Evening", "Northern", "Floating",
                                              "Quiet", "Shimmer", "Pulse", "Tempo", "Deep", "Sharp", "Amber" };
    static const char* const nouns[] = { "Cloud", "Harp", "Field", "Drift", "Bloom", "Tide", "Ember", "Choir",
                                         "Mallet", "Lantern", "Orbit", "Reed", "Loop", "Haze", "River", "Arc" };
    // The order carries meaning for the score below: the first five darken, the next six brighten
    // and the last is neutral.
    static const char* const tags[] = { "Dark", "Warm", "Deep", "Soft", "Mellow", "Bright", "Chimey",
                                        "Metallic", "Edgy", "Aggressive", "Distorted", "Airy" };

    std::vector<Container> library;
    for (auto* bank : banks)
        library.push_back ({ bank, {}, "\r\n", 0, {} });
    const int categoryCount = (int) categories.size();
    for (int i = 0; i < patchCount; ++i)
    {
        const auto h = mix ((uint32_t) i * 2654435761u + 12345u);
        // Six patches in a row, one per bank, share a category, and after 90 the subcategory
        // advances. Patch index 100 goes to bank 4, category (100 / 6) % 15 = 1 and subcategory
        // (100 / 90) % 2 = 1.
        auto& [category, subcategories] = categories[(size_t) ((i / 6) % categoryCount)];
        Patch patch;
        patch.category = category;
        patch.subcategory = subcategories[(i / (6 * categoryCount)) % subcategories.size()];
        // The running number keeps names unique even when the same two words come up again.
        patch.name = juce::String (adjectives[h % 20]) + " " + nouns[(h >> 8) % 16] + " " + juce::String (i + 1);
        float score = 0.0f;
        for (int t = 0; t < (int) ((h >> 16) % 3); ++t)
        {
            const int tag = (int) ((h >> (20 + 4 * t)) % 12);
            patch.timbre.addIfNotAlreadyThere (tags[tag]);
            score += tag < 5 ? -0.5f : (tag < 11 ? 0.5f : 0.0f);
        }
        // One dark tag gives 0.25, a dark and a bright one cancel out to 0.5, and two dark ones
        // reach 0 and are raised to 0.05.
        patch.brightness = juce::jlimit (0.05f, 0.95f, 0.5f + 0.5f * score);
        patch.level = 0.6f + 0.3f * (float) ((h >> 28) % 4) / 3.0f;
        // From 0 to 768 characters in steps of 8, which varies the patch sizes and so the offsets.
        patch.padding = (int) ((h >> 4) % 97) * 8;
        library[(size_t) (i % 6)].patches.push_back (std::move (patch));
    }
    return library;
}

int writeLibrary (const juce::File& folder, int patchCount)
{
    // Stops at the first failure; containers already written stay on disk.
    for (auto& container : standardLibrary (patchCount))
        if (! writeContainer (folder, container))
            return -1;
    return patchCount;
}

// Nothing here deletes the folder, so that falls to the caller.
juce::File freshFolder (const juce::String& prefix)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (prefix + "-" + juce::Uuid().toString());
    folder.createDirectory();
    return folder;
}

juce::MemoryBlock componentState (const juce::String& engine, const juce::MemoryBlock& tail,
                                  const juce::String& version)
{
    const auto chunk = "<SynthMaster vers=\"" + version + "\" host=\"Korvel\">\n" + engine + "\n</SynthMaster>\n";
    // Counts the zero byte written after the text: 200 bytes of text store 201, and the tail
    // starts at byte 16 + 8 + 201 = 225.
    const auto length = (juce::uint64) chunk.getNumBytesAsUTF8() + 1;
    juce::MemoryOutputStream out;
    out.write ("KorvelOmniState\x01", 16);
    out.writeInt64 ((juce::int64) length); // little-endian
    out.write (chunk.toRawUTF8(), chunk.getNumBytesAsUTF8());
    out.writeByte (0);
    out << tail;
    return out.getMemoryBlock();
}
}
