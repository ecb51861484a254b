/*
 * Builds an in-memory catalogue of patches from container files and offers the tests and the
 * weighted draw used to choose among them. For a container, the scan reads the XML index at the
 * front, checks its nesting before JUCE parses it, finds where the data area begins and walks the
 * index, turning accepted entries into patches with an absolute position and a timbre score.
 * Lookups made before the scan see an empty list, and they return pointers into that list, so it
 * must not change afterwards. The palette tests share one set of rules, once for a single patch
 * and once for counting.
 */
#include "libraries/OmniLibrary.h"
#include "map/document/Node.h"
#include "map/document/Palette.h"
#include "platform/RegularFile.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel
{
namespace
{
constexpr std::string_view endTag = "</FileSystem>";

// The parser and the walk recurse once per level; a head nested deeper than any real
// index could exhaust the stack, so such a container is skipped before parsing. So is one
// with a processing instruction inside an element, on which the parser can loop for ever.
constexpr int maxIndexDepth = 256;

// One pass over the tags that only tracks depth; it does not check that names match. Text that
// breaks off inside a comment or a start tag returns true, which leaves the verdict on malformed
// XML to the parser.
bool isParsableHead (ByteSpan text, int limit)
{
    const std::string_view s (text.data(), text.size());
    int depth = 0;
    for (size_t i = s.find ('<'); i != std::string_view::npos; i = s.find ('<', i + 1))
    {
        // Comments are jumped over whole, so tags written inside them do not change the depth.
        if (s.compare (i, 4, "<!--") == 0)
        {
            i = s.find ("-->", i + 4);
            if (i == std::string_view::npos)
                return true;
            continue;
        }
        // Anywhere inside the root, even where this pass sees a quoted value: the parser may
        // read the quotes differently.
        if (depth > 0 && s.find ("<?", i) != std::string_view::npos)
            return false;
        if (i + 1 >= s.size() || s[i + 1] == '!' || s[i + 1] == '?')
            continue;
        if (s[i + 1] == '/')
        {
            --depth;
            continue;
        }
        // The end of this start tag, stepping over quoted attribute values.
        size_t j = i + 1;
        char quote = 0;
        // A ">" inside quotes does not end the tag, and a quote of the other kind inside a value
        // is plain text.
        for (; j < s.size(); ++j)
        {
            if (quote != 0)
                quote = s[j] == quote ? 0 : quote;
            else if (s[j] == '"' || s[j] == '\'')
                quote = s[j];
            else if (s[j] == '>')
                break;
        }
        if (j >= s.size())
            return true;
        // A self-closing tag leaves the depth alone. With a limit of 256, the 256th open level
        // still passes and the 257th is refused.
        if (s[j - 1] != '/' && ++depth > limit)
            return false;
        i = j;
    }
    return true;
}

// A decimal attribute as 64 bits: leading blanks, a sign, digits up to the first other
// character; no number reads as 0, and values beyond the range saturate.
juce::int64 readDecimal (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    constexpr auto limit = std::numeric_limits<juce::int64>::max();
    juce::int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const int digit = (int) (*p - '0');
        // Tested before multiplying, so the next step cannot overflow. At 922337203685477580 a
        // digit 7 still fits and gives exactly the limit, while an 8 saturates. The negative end
        // stops at -limit, one above the type's minimum, so the sign can always be flipped.
        if (value > (limit - digit) / 10)
            return negative ? -limit : limit;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Finds the end tag within the first headLimit bytes, reading in chunks. Returns the
// head's length, or 0 when the tag is not there.
size_t readHead (juce::InputStream& stream, juce::MemoryBlock& buffer)
{
    size_t filled = 0;
    // A short read just goes round again with the remaining room. The end of the stream, a read
    // error or 4 MiB without the tag all give 0, which no found head can have, since the tag alone
    // is 13 bytes.
    while (filled < (size_t) OmniLibrary::headLimit)
    {
        const auto want = std::min ((size_t) OmniLibrary::readChunk, (size_t) OmniLibrary::headLimit - filled);
        buffer.ensureSize (filled + want);
        const int got = stream.read (static_cast<char*> (buffer.getData()) + filled, (int) want);
        if (got <= 0)
            return 0;
        // A tag split across two reads starts at most 12 bytes before the old end.
        const size_t from = filled > 16 ? filled - 16 : 0;
        filled += (size_t) got;
        // The buffer is reused between containers and may hold older bytes further on, so only the
        // filled part is searched.
        const auto at = findBytes ({ static_cast<const char*> (buffer.getData()), filled }, endTag, from);
        if (at >= 0)
            return (size_t) at + endTag.size();
    }
    return 0;
}

// The data area starts after the head and one optional CR, then one optional LF. The two
// bytes are read from the stream: the head may end exactly where the last read did.
juce::int64 dataBaseAfter (juce::InputStream& stream, size_t headLength)
{
    auto base = (juce::int64) headLength;
    char next[2] = {};
    // readHead has usually read past the head, so the stream is moved back first. After a head of
    // 1000 bytes, CR LF gives 1002 and a lone CR or LF gives 1001; if the seek or read fails, the
    // base stays at 1000.
    const int got = stream.setPosition (base) ? stream.read (next, 2) : 0;
    if (got >= 1 && next[0] == '\r')
    {
        ++base;
        if (got >= 2 && next[1] == '\n')
            ++base;
    }
    else if (got >= 1 && next[0] == '\n')
        ++base;
    return base;
}

// The comparison is case-sensitive, so the caller passes lower-case text and lower-case words.
bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (auto* word : words)
        if (text.contains (word))
            return true;
    return false;
}
}

void OmniLibrary::scan()
{
    if (scanned)
        return;
    // Set before the folder is checked: a missing folder counts as scanned and is not tried again.
    scanned = true;
    if (! root.isDirectory())
        return;

    auto containers = root.findChildFiles (juce::File::findFiles, false, "*.db", juce::File::FollowSymlinks::yes);
    // The file system promises no order. Sorting keeps the patch order repeatable, which decides
    // the match findPatch returns and the sequence in which a draw meets its candidates.
    std::sort (containers.begin(), containers.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compare (b.getFullPathName()) < 0; });

    juce::MemoryBlock head;
    juce::HeapBlock<char> scoreBuffer (scoreReadLimit);
    for (auto& file : containers)
    {
        if (! files::isRegular (file)) // a FIFO would block the scan
            continue;
        juce::FileInputStream stream (file);
        if (! stream.openedOk())
            continue;
        const auto headLength = readHead (stream, head);
        if (headLength == 0)
            continue;
        const ByteSpan headBytes (static_cast<const char*> (head.getData()), headLength);
        // Must come before the parse, because the parser and walkIndex both recurse once per
        // level.
        if (! isParsableHead (headBytes, maxIndexDepth))
            continue;
        auto index = juce::parseXML (juce::String::fromUTF8 (headBytes.data(), (int) headLength));
        if (index == nullptr || ! index->hasTagName ("FileSystem"))
            continue;

        // The container refers to this iteration's stream and to the shared score buffer, so
        // nothing in the catalogue may keep a pointer to either.
        OmniContainer container { stream, dataBaseAfter (stream, headLength), stream.getTotalLength(),
                                  file.getFileNameWithoutExtension(), scoreBuffer.get() };
        walkIndex (*index, {}, {}, container);
    }
    categories.sort (true);
}

// Recursion carries the path down: the first named DIR becomes the category and deeper ones are
// joined. A file under "Pads", "Warm", "Soft" gets the category "Pads" and the subcategory "Warm /
// Soft". A top-level DIR without a name leaves the category open for the next level.
void OmniLibrary::walkIndex (const juce::XmlElement& element, const juce::String& category,
                             const juce::String& subcategory, OmniContainer& container)
{
    for (auto* child : element.getChildIterator())
    {
        if (child->hasTagName ("DIR"))
        {
            const auto dirName = child->getStringAttribute ("name");
            if (category.isEmpty())
                walkIndex (*child, dirName, {}, container);
            else
                walkIndex (*child, category, subcategory.isEmpty() ? dirName : subcategory + " / " + dirName, container);
            continue;
        }
        if (! child->hasTagName ("FILE"))
            continue;
        const auto fileName = child->getStringAttribute ("name");
        if (! fileName.endsWithIgnoreCase (".prt_omn"))
            continue;

        // Both numbers as 64 bits, and the end checked by subtraction: no wrap-around
        // can turn a huge entry into a small valid one.
        const auto offset = readDecimal (child->getStringAttribute ("offset"));
        const auto size = readDecimal (child->getStringAttribute ("size"));
        const auto room = container.length - container.dataBase;
        // The size is tested against the room before the subtraction, which therefore cannot go
        // negative. With a room of 4000, a patch of 500 bytes fits at offset 3500 but not at 3501.
        // The upper size bound also makes the cast to int below lossless.
        if (offset < 0 || size < 1 || size > maxPatchSize || room < size || offset > room - size)
            continue;

        // The 8 characters dropped are the extension matched above.
        OmniPatch patch { container.library, category, subcategory, fileName.dropLastCharacters (8),
                          container.dataBase + offset, (int) size, 0.0f };
        int got = 0;
        // A failed seek or read leaves no bytes to score; the patch is still listed, with a timbre
        // taken from its words alone.
        if (container.stream.setPosition (patch.offset))
            got = std::max (0, container.stream.read (container.buffer, std::min (patch.size, scoreReadLimit)));
        // Needs the name and subcategory already set. The span stops at what was read, since the
        // buffer still holds the previous patch's bytes beyond it.
        patch.scoreTimbre ({ container.buffer, (size_t) got });
        patches.push_back (std::move (patch));
        libraries.addIfNotAlreadyThere (container.library);
        categories.addIfNotAlreadyThere (category);
    }
}

const OmniPatch* OmniLibrary::findPatch (const juce::String& library, const juce::String& category,
                                         const juce::String& subcategory, const juce::String& name) const
{
    for (auto& patch : patches)
        if (patch.library == library && patch.category == category && patch.subcategory == subcategory
            && patch.name == name)
            return &patch;
    return nullptr;
}

// The search ends at the second match, so a caller cannot tell a missing name from an ambiguous
// one.
const OmniPatch* OmniLibrary::uniquePatchNamed (const juce::String& name) const
{
    const OmniPatch* found = nullptr;
    for (auto& patch : patches)
    {
        if (patch.name != name)
            continue;
        if (found != nullptr)
            return nullptr;
        found = &patch;
    }
    return found;
}

// Adds up fixed steps, dark negative and bright positive, from the tags in the first ENTRYDESCR
// element and from words in the subcategory and name. A tag or word counts once however often it
// occurs. "Timbre=Warm;" together with a subcategory "Pads Warm" sums to -1.26 and is clamped to
// -1.
void OmniPatch::scoreTimbre (ByteSpan head)
{
    ByteSpan block;
    if (head.size() >= 13)
    {
        const auto open = findBytes (head, "<ENTRYDESCR");
        // There must be room for the 13-byte closing tag. If that tag lies beyond the bytes read,
        // the block stays empty and the tags add nothing.
        if (open >= 0 && (size_t) open <= head.size() - 13)
        {
            const auto close = findBytes (head, "</ENTRYDESCR>", (size_t) open + 11);
            if (close >= 0)
                block = head.subspan ((size_t) open, (size_t) (close - open));
        }
    }

    float score = 0.0f;
    for (auto* tag : { "Timbre=Dark;", "Timbre=Warm;", "Timbre=Deep;", "Timbre=Soft;", "Timbre=Mellow;" })
        if (findBytes (block, tag) >= 0)
            score -= 0.78f;
    for (auto* tag : { "Timbre=Bright;", "Timbre=Chimey;", "Timbre=Metallic;", "Timbre=Edgy;",
                       "Timbre=Aggressive;", "Timbre=Aggresive;", "Timbre=Distorted;" })
        if (findBytes (block, tag) >= 0)
            score += 0.8f;

    // Words match as substrings, so "Sparkle" counts as "spark".
    const auto words = (subcategory + " " + name).toLowerCase();
    for (auto* word : { "dark", "warm", "deep", "muted", "velvet", "soft", "mellow", "hollow" })
        if (words.contains (word))
            score -= 0.48f;
    for (auto* word : { "bright", "glass", "shiny", "piercing", "spark", "crystal", "shimmer", "sharp" })
        if (words.contains (word))
            score += 0.48f;
    timbre = std::clamp (score, -1.0f, 1.0f);
}

// A field left empty puts no condition on the patch in matchesQuery. Recipes outside 0 to 8 take
// the default.
PatchQuery defaultOmniCategory (int recipe)
{
    switch (recipe)
    {
        case 0: return { "Ambient Dreams", "Pads", "Pads Warm", {} };
        case 1: return { "Ambient Dreams", "Picked + Plucked", "Plucked Mellow", {} };
        case 2: return { "Scoring Organic", "Strings", {}, {} };
        case 3: return { "Retro Vibes", "Synths", "Synth Pluck", {} };
        case 4: return { "Warm Tones", "Bass Sounds", "Bass Deep", {} };
        case 5:
        case 7: return { "Ambient Dreams", "Percussive Tonal", {}, {} };
        // The detail is written in the joined form walkIndex builds for two levels below the
        // category, because matchesQuery compares it as a whole.
        case 6: return { "Ambient Dreams", "Textures", "Playable Textures / Airy Shades", {} };
        case 8: return { "Warm Tones", "Bell Tones", {}, {} };
        default: return { "Ambient Dreams", "Synths", "Synth Melodic", {} };
    }
}

juce::String moodLibrary (int mood)
{
    static const juce::StringArray libraries { "Ambient Dreams", "Ambient Dreams", "Warm Tones", "Retro Vibes",
                                               "Scoring Electronic", "Experimental Organic" };
    // JUCE's StringArray returns an empty string for an index out of range, so no check is needed
    // here.
    return libraries[mood];
}

// The space before " arp" keeps "harp" and "sharp" out. The space that joins the two parts lets a
// name that begins with "Arp" match too.
bool hasRhythmicWords (const OmniPatch& patch)
{
    const auto words = (patch.subcategory + " " + patch.name).toLowerCase();
    return containsAny (words, { "bpm", "arpegg", " arp", "pulse", "pulsing", "rhythm", "sequence", "syncop",
                                 "groove", "beat", "gated", "stutter", "tempo", " ostinato", "loop", "clock",
                                 "trance", "sidechain" });
}

bool matchesQuery (const OmniPatch& patch, const PatchQuery& query)
{
    return (query.bankFilter.isEmpty() || query.bankFilter == patch.library)
        && (query.categoryFilter.isEmpty() || query.categoryFilter == patch.category)
        && (query.detailFilter.isEmpty() || query.detailFilter == patch.subcategory)
        && (query.search.isEmpty() || patch.name.containsIgnoreCase (query.search));
}

bool acceptsPatch (const Palette& palette, const OmniPatch& patch)
{
    if (palette.bank.isNotEmpty() && palette.bank != patch.library)
        return false;
    const int group = categoryGroupOf (patch.category);
    // The group must be known to be non-negative before it is used as a shift. Group 3, for
    // example, needs the bit with value 8 in the mask.
    if (group < 0 || (palette.mask & (1 << group)) == 0)
        return false;
    if (palette.rhythm)
        return true;
    return group <= 8 && ! hasRhythmicWords (patch);
}

// Applies the rules of acceptsPatch but tests the mask last, so offeredGroups also shows groups
// the palette has switched off. A change to the rules in one function must be made in the other,
// or the count no longer matches what is accepted.
PaletteMatches countPaletteMatches (const std::vector<OmniPatch>& patches, const Palette& palette)
{
    PaletteMatches matches;
    for (auto& patch : patches)
    {
        if (palette.bank.isNotEmpty() && palette.bank != patch.library)
            continue;
        const int group = categoryGroupOf (patch.category);
        if (group < 0 || (! palette.rhythm && (group > 8 || hasRhythmicWords (patch))))
            continue;
        matches.offeredGroups |= 1 << group;
        if ((palette.mask & (1 << group)) != 0)
            ++matches.count;
    }
    return matches;
}

// Colour and timbre on the same side of neutral raise the weight, and opposite sides lower it.
// Colour 0.75 with timbre 0.5 gives 2^1 and so 32; colour 0 with timbre 1 gives 2^-4 and so 1.
int patchWeight (float colour, float timbre)
{
    const float power = std::pow (2.0f, (colour - 0.5f) * 8.0f * timbre);
    return (int) std::nearbyint (16.0f * power);
}

// A candidate replaces the choice with probability weight / total so far, which leaves each with
// its fair share at the end. For weights 16, 32, 16 the chances on offer are 1, 2/3 and 1/4, and
// the final shares are 1/4, 1/2 and 1/4. A weight below 1 returns before a random number is used,
// so it does not shift the sequence.
bool WeightedDraw::offer (juce::Random& random, int64_t weight)
{
    if (weight < 1)
        return false;
    total += weight;
    int64_t r;
    if (total <= std::numeric_limits<int>::max())
        r = random.nextInt ((int) total);
    else // the same single draw, scaled to the wider range
        r = (int64_t) (((unsigned __int128) (uint64_t) random.nextInt64() * (uint64_t) total) >> 64);
    return r < weight;
}
}
