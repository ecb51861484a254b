/*
 * Keeps an in-memory index of audio samples and answers filter, lookup and random-choice queries
 * on it. load() sets the root, reads the favourites, and then takes the first source that works:
 * the saved Sononym.json, a fresh export of the Sononym database, or the rows of Samples.tsv. Rows
 * from each source go through addEntry, which cleans the values and updates entries, packs,
 * categories and the favourite count together. The root must be set before the favourites and the
 * import, as both compare against it. Pointers returned by find and pickRandom point into the
 * entries, so they must not be kept across a refresh.
 */
#include "libraries/SampleLibrary.h"
#include "libraries/DuckDb.h"
#include "platform/RegularFile.h"
#include <cmath>
#include <string_view>

namespace korvel
{
namespace
{
const char* const audioExtensions[] = { ".wav", ".flac", ".aif", ".aiff", ".ogg", ".mp3" };

// A path that stays below the root: relative, no home folder, no drive, no climbing.
bool isSafeRelativePath (const juce::String& path)
{
    // Looks for forward slashes only, so addEntry converts backslashes first; otherwise a "..\"
    // step would pass unseen.
    if (path.isEmpty() || path.startsWithChar ('/') || path.startsWithChar ('~') || path.contains ("../"))
        return false;
    // A colon in second place marks a drive, as in "C:/a.wav".
    return path.length() < 2 || path[1] != ':';
}

bool hasAudioExtension (const juce::String& path)
{
    for (auto* extension : audioExtensions)
        if (path.endsWithIgnoreCase (extension))
            return true;
    return false;
}

// Values that arrive from files: NaN and out-of-range numbers never reach an int conversion.
float unitValue (double v)
{
    // 1.7 becomes 1, -0.2 becomes 0, and NaN or infinity becomes 0.
    return std::isfinite (v) ? (float) juce::jlimit (0.0, 1.0, v) : 0.0f;
}

int midiKey (double n) // n is already a whole number
{
    // 0 counts as no key, because a missing or unreadable number arrives as 0. NaN fails both
    // comparisons and gives -1 too.
    return (n >= 1.0 && n <= 127.0) ? (int) n : -1;
}

int tempo (double bpm)
{
    // The cast drops the fraction, so callers round or truncate beforehand as their source needs.
    return std::isfinite (bpm) ? (int) juce::jlimit (0.0, 999.0, bpm) : 0;
}

float seconds (double length)
{
    return std::isfinite (length) ? (float) juce::jlimit (0.0, 1.0e9, length) : 0.0f;
}

double number (const juce::String& text)
{
    return text.getDoubleValue();
}

// Exact "|"-separated membership, without splitting (filters run over every entry).
bool hasCategory (const juce::String& joined, const juce::String& name)
{
    // The views borrow the strings' own storage, which both references keep alive for the whole
    // call.
    const std::string_view all (joined.toRawUTF8()), wanted (name.toRawUTF8());
    size_t start = 0;
    for (;;)
    {
        const size_t end = all.find ('|', start);
        // Whole segments are compared: in "Sub Bass|Kick", "Kick" matches but "Bass" does not. The
        // last segment has no bar after it and runs to the end.
        if (all.substr (start, end == std::string_view::npos ? std::string_view::npos : end - start) == wanted)
            return true;
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
    }
}

bool padLike (const SampleEntry& e)
{
    // Searches the joined text for parts of words, unlike hasCategory, so "Pads" and "Atmospheric"
    // both count.
    return e.categories.containsIgnoreCase ("texture") || e.categories.containsIgnoreCase ("pad")
           || e.categories.containsIgnoreCase ("atmos");
}

bool tonal (const SampleEntry& e)
{
    return e.categories.containsIgnoreCase ("lead") || e.categories.containsIgnoreCase ("bell")
           || e.categories.containsIgnoreCase ("key");
}

juce::StringArray fields (const juce::String& line)
{
    juce::StringArray result;
    // Empty columns stay as empty tokens, so the column numbers used in load() hold. An empty line
    // gives no tokens, and indexing past the end of a StringArray yields an empty string.
    result.addTokens (line, "\t", "");
    return result;
}

juce::String sononymCategories (const juce::var& list, bool loop)
{
    juce::StringArray names;
    if (auto* items = list.getArray())
        for (auto& item : *items)
        {
            auto name = item.toString().replace ("Athmospheric", "Atmospheric");
            // Drops the group word, so "Tone Pad" becomes "Pad".
            if (name.startsWith ("Tone ") || name.startsWith ("Perc ") || name.startsWith ("XFX "))
                name = name.fromFirstOccurrenceOf (" ", false, false);
            names.add (name);
        }
    auto joined = names.joinIntoString ("|");
    // Reached for a missing or empty list as well, so that the entry still has a category to be
    // filtered by.
    if (joined.isEmpty())
        return loop ? "Loop" : "Uncategorized";
    return joined;
}

struct FileStamp
{
    juce::int64 size = 0, time = 0;
    bool operator== (const FileStamp&) const = default;
};

FileStamp stampOf (const juce::File& file)
{
    // A missing file has the stamp 0, 0, so a file that appears or disappears between two stamps
    // also shows as a change.
    if (! file.existsAsFile())
        return {};
    return { file.getSize(), file.getLastModificationTime().toMilliseconds() };
}

struct DeletedOnExit
{
    juce::File file;
    // Removes the file on every way out of the scope that holds it.
    ~DeletedOnExit() { file.deleteFile(); }
};

juce::String forwardSlashes (const juce::String& path)
{
    return path.replaceCharacter ('\\', '/');
}
}

bool accepts (const SampleFilter& filter, const SampleEntry& e)
{
    if (filter.favorites && ! e.favorite)
        return false;
    if (filter.pack.isNotEmpty() && filter.pack != e.pack)
        return false;
    if (filter.category.isNotEmpty() && ! hasCategory (e.categories, filter.category))
        return false;
    // The filter holds a pitch class from 0 to 11: key 69 gives 69 % 12 = 9, whatever the octave.
    // An entry without a key fails once a key is asked for.
    if (filter.key != -1 && ! (e.key >= 0 && filter.key == e.key % 12))
        return false;
    // Type 1 means loops and 0 the rest; an entry with several classes passes either way.
    if (filter.type != -1 && ! e.severalClasses && filter.type != (e.loop ? 1 : 0))
        return false;
    // The filter limits are percentages while the entries hold 0..1. `bright` and `noise` are
    // upper limits, `harm` a lower one, and a value equal to its limit passes.
    if (e.brightness * 100.0f > filter.bright || e.harmonicity * 100.0f < filter.harm
        || e.noisiness * 100.0f > filter.noise)
        return false;
    return filter.text.isEmpty() || e.path.containsIgnoreCase (filter.text);
}

void SampleLibrary::load()
{
    if (loaded)
        return;
    // Set before the work, so a load that finds nothing is not repeated by the next call.
    loaded = true;

    // Library files are read only when they are regular files: a FIFO would block, a device never end.
    if (! files::isRegular (indexFolder.getChildFile ("Samples.tsv")) && indexFolder.getFileName() == "Release")
        indexFolder = indexFolder.getParentDirectory().getParentDirectory().getParentDirectory();

    juce::StringArray lines;
    if (const auto index = indexFolder.getChildFile ("Samples.tsv"); files::isRegular (index))
        lines.addLines (index.loadFileAsString());
    // Without an index file there is no first line, the header stays empty and the root keeps its
    // current value.
    const auto header = fields (lines[0]);
    // Only a Linux absolute path can name the root here; "~" and drive letters are refused.
    if (header[0] == "Korvel1" && header[2].startsWithChar ('/'))
        root = juce::File (header[2]);

    // Must follow the root, whose database path selects the favourites, and precede the imports,
    // since addEntry consults the list.
    loadFavorites();
    // A usable saved export ends the load here, so the database is opened only when that export is
    // missing, belongs to another root or gives no entry.
    if (importSononym (indexFolder.getChildFile ("Sononym.json")))
        return;
    if (files::isRegular (root.getChildFile ("sononym.db")) && refreshFromSononym())
        return;

    // The label is taken from the header only if at least one row below is accepted.
    const auto before = entries.size();
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto f = fields (lines[i]);
        // A row needs all columns 0 to 10; a shorter one is skipped and the rest are still read.
        if (f.size() < 11)
            continue;
        SampleEntry e;
        e.path = f[0];
        e.favorite = f[1] == "1";
        e.categories = f[2];
        e.loop = f[3] == "1";
        e.key = midiKey (std::trunc (number (f[4])));
        e.bpm = tempo (std::trunc (number (f[5])));
        e.brightness = unitValue (number (f[6]));
        e.harmonicity = unitValue (number (f[7]));
        e.noisiness = unitValue (number (f[8]));
        e.length = seconds (number (f[9]));
        e.confidence = unitValue (number (f[10]));
        addEntry (std::move (e));
    }
    if (entries.size() > before)
        label = header[1];
}

bool SampleLibrary::addEntry (SampleEntry entry)
{
    // Comes before the path check, which knows only "/", and before the pack is cut off at the
    // first "/".
    entry.path = forwardSlashes (entry.path);
    if (! isSafeRelativePath (entry.path) || ! hasAudioExtension (entry.path))
        return false;
    // The top folder: "Ethereal/Pads/a.wav" belongs to the pack "Ethereal".
    entry.pack = entry.path.upToFirstOccurrenceOf ("/", false, false);

    // The limits are applied again here, so entries in the index keep these ranges whichever
    // caller built them.
    if (entry.key < 1 || entry.key > 127)
        entry.key = -1;
    entry.bpm = juce::jlimit (0, 999, entry.bpm);
    entry.brightness = unitValue (entry.brightness);
    entry.harmonicity = unitValue (entry.harmonicity);
    entry.noisiness = unitValue (entry.noisiness);
    entry.confidence = unitValue (entry.confidence);
    entry.length = seconds (entry.length);
    // The cents are an offset from the key and mean nothing without one.
    if (entry.key < 0 || ! std::isfinite (entry.cents))
        entry.cents = 0.0f;

    // A non-empty favourites list overrides the flag from the source; with an empty list that flag
    // stands. An item ending in "/" marks everything below that folder, any other item must equal
    // the whole path.
    if (! favorites.isEmpty())
    {
        entry.favorite = false;
        for (auto& item : favorites)
            if (item.endsWithChar ('/') ? entry.path.startsWithIgnoreCase (item) : entry.path.equalsIgnoreCase (item))
            {
                entry.favorite = true;
                break;
            }
    }
    // Counted only after the list has had its say, because pickRandom uses the count to decide
    // whether to restrict itself to favourites.
    if (entry.favorite)
        ++favoriteCount;
    // Entries arrive sorted by path, so the last pack is the likely one.
    if (packs.isEmpty() || packs[packs.size() - 1] != entry.pack)
        packs.addIfNotAlreadyThere (entry.pack);
    juce::StringArray names;
    names.addTokens (entry.categories, "|", "");
    for (auto& name : names)
        if (name.isNotEmpty())
            categories.addIfNotAlreadyThere (name);
    // The move comes last, as the lines above still read the entry's pack and categories.
    entries.push_back (std::move (entry));
    return true;
}

bool SampleLibrary::importSononym (const juce::File& exportFile)
{
    if (! files::isRegular (exportFile))
        return false;
    const auto json = juce::JSON::parse (exportFile);
    const auto* items = json.getArray();
    // An export made for another root would list paths that do not belong here. Checking the first
    // row is enough for our own exports, where the statement writes one root into all rows.
    if (items == nullptr || items->isEmpty() || ! (*items)[0].isObject()
        || (*items)[0]["library"].toString() != root.getFullPathName())
        return false;

    // The current index is put aside, so that an export without a single acceptable entry can be
    // undone at the end.
    auto savedEntries = std::move (entries);
    auto savedPacks = std::move (packs);
    auto savedCategories = std::move (categories);
    const int savedFavorites = favoriteCount;
    // A moved-from container holds an unspecified value, so each is emptied explicitly before it
    // is filled again.
    entries.clear();
    packs.clear();
    categories.clear();
    favoriteCount = 0;
    entries.reserve ((size_t) items->size());

    for (auto& item : *items)
    {
        if (! item.isObject())
            continue;
        SampleEntry e;
        e.path = item["filename"].toString();
        const auto& classes = item["classes_VS"];
        if (auto* list = classes.getArray())
        {
            // The first class alone decides whether the entry is a loop; further classes only set
            // severalClasses, which lets it pass both type filters.
            e.loop = ! list->isEmpty() && list->getReference (0).toString().containsIgnoreCase ("loop");
            e.severalClasses = list->size() > 1;
        }
        e.categories = sononymCategories (item["categories_VS"], e.loop);
        const double baseNote = item["base_note_R"];
        // Rounds to the nearest key and keeps the rest as cents: 60.3 gives key 60 and 30 cents. A
        // non-finite note gives n = 0, hence no key and 0 cents, so it never reaches the
        // subtraction below.
        const double n = std::isfinite (baseNote) ? std::nearbyint (juce::jlimit (-1.0e6, 1.0e6, baseNote)) : 0.0;
        e.key = midiKey (n);
        e.cents = e.key > 0 ? (float) ((baseNote - n) * 100.0) : 0.0f;
        const double bpm = item["bpm_R"];
        // Rounded first because tempo() truncates: 119.6 becomes 120 instead of 119.
        e.bpm = tempo (std::isfinite (bpm) ? std::nearbyint (juce::jlimit (-1.0e6, 1.0e6, bpm)) : 0.0);
        e.confidence = unitValue (item["base_note_confidence_R"]);
        e.length = seconds (item["file_length_R"]);
        e.brightness = unitValue (item["brightness_R"]);
        e.noisiness = unitValue (item["noisiness_R"]);
        e.harmonicity = unitValue (item["harmonicity_R"]);
        e.favorite = (double) item["is_favorite"] >= 1.0; // as an integer, above 0
        addEntry (std::move (e));
    }

    if (! entries.empty())
    {
        label = "Sononym";
        return true;
    }
    // Nothing was accepted, so the earlier index returns together with its favourite count.
    entries = std::move (savedEntries);
    packs = std::move (savedPacks);
    categories = std::move (savedCategories);
    favoriteCount = savedFavorites;
    return false;
}

void SampleLibrary::loadFavorites()
{
    auto subfolders = folders::sononymData().findChildFiles (juce::File::findDirectories, false);
    // The comparison below is strict, so of two files with equal times the first in sorted order
    // wins; sorting makes that choice repeatable.
    subfolders.sort();
    juce::File newest;
    juce::int64 newestTime = 0;
    for (auto& folder : subfolders)
    {
        auto file = folder.getChildFile ("favorites.json");
        const auto time = file.getLastModificationTime().toMilliseconds();
        if (files::isRegular (file) && (newest == juce::File() || time > newestTime))
        {
            newest = file;
            newestTime = time;
        }
    }
    if (newest == juce::File())
        return;
    const auto json = juce::JSON::parse (newest);
    const auto* list = json["favorites"].getArray();
    if (list == nullptr)
        return;
    // Cleared only once a list has been read, so a missing or damaged file leaves the earlier
    // favourites in place.
    favorites.clear();
    const auto database = forwardSlashes (root.getChildFile ("sononym.db").getFullPathName());
    // The file may hold favourites of several databases; only those of this root's database are
    // taken.
    for (auto& item : *list)
        if (forwardSlashes (item["locationPath"].toString()).equalsIgnoreCase (database))
            favorites.add (forwardSlashes (item["filename"].toString()));
}

juce::String sononymExportStatement (const juce::File& root, const juce::File& jsonFile)
{
    // The column names are the keys importSononym reads, and ARRAY true produces the single JSON
    // array it expects. A null is_hidden counts as visible. Sorting by filename brings the files
    // of one pack together, which addEntry's check of the last pack relies on for speed.
    return "COPY (SELECT " + sqlQuoted (root.getFullPathName())
           + " AS library,filename,classes_VS,categories_VS,base_note_R,base_note_confidence_R,bpm_R,"
             "brightness_R,harmonicity_R,noisiness_R,file_length_R,is_favorite FROM assets "
             "WHERE coalesce(is_hidden,0)=0 AND file_length_R>0 ORDER BY filename) TO "
           + sqlQuoted (jsonFile.getFullPathName()) + " (FORMAT JSON, ARRAY true)";
}

bool SampleLibrary::refreshFromSononym (const std::function<void()>& afterCopy)
{
    // Each stage sets the message for its own failure in advance, so the plain returns below leave
    // the right reason behind.
    status = "Close Sononym to refresh. The existing index stays available.";
    const auto database = root.getChildFile ("sononym.db");
    const auto log = root.getChildFile ("sononym.db.wal");
    if (! files::isRegular (database))
    {
        status = "No sononym.db in " + root.getFullPathName();
        return false;
    }

    // DuckDB works on a copy so that a running Sononym is not disturbed.
    const FileStamp databaseBefore = stampOf (database), logBefore = stampOf (log);
    const bool hadLog = files::isRegular (log);
    juce::TemporaryFile databaseCopy (".db");
    // DuckDB looks for the write-ahead log under the database's name plus ".wal", so the copy of
    // the log must take its name from the copy of the database.
    const DeletedOnExit logCopy { juce::File (databaseCopy.getFile().getFullPathName() + ".wal") };
    const bool copied = database.copyFileTo (databaseCopy.getFile()) && (! hadLog || log.copyFileTo (logCopy.file));
    // Runs between the copying and the second stamp check, so a change of size or time made by the
    // callback causes a refusal.
    if (afterCopy)
        afterCopy();
    // A write during the copying could leave a mixture of old and new content, so changed stamps
    // reject the copy. A log that was absent before must still be absent.
    if (! copied || stampOf (database) != databaseBefore || stampOf (log) != logBefore)
        return false;

    status = "Sononym DuckDB runtime unavailable";
    // The export goes to the temporary folder first: the program folder may be read-only.
    juce::TemporaryFile exported (".json");
    {
        // The inner scope ends the DuckDb object before the export is read and before the
        // temporary files are deleted.
        DuckDb duck;
        if (! duck.load (folders::duckdbLibrary()))
            return false;
        status = "Could not read the Sononym database format";
        if (! duck.run (databaseCopy.getFile(), { sononymExportStatement (root, exported.getFile()) }))
            return false;
    }
    // Read again before the import, since addEntry marks favourites from this list while the
    // entries are added.
    loadFavorites();
    if (! importSononym (exported.getFile()))
        return false;
    const auto target = indexFolder.getChildFile ("Sononym.json");
    // The export is first copied next to the target and then put in its place, so a copy that
    // fails halfway does not damage the existing Sononym.json.
    juce::TemporaryFile beside (target);
    const bool saved = exported.getFile().copyFileTo (beside.getFile()) && beside.overwriteTargetFileWithTemporary();
    // The entries in memory are already replaced, so a failed save changes only the message and
    // not the result.
    status = saved ? "Sononym index updated" : "Loaded for this session only";
    return true;
}

const SampleEntry* SampleLibrary::find (const juce::File& file) const
{
    // A file outside the root gives a climbing or absolute path, which addEntry never admits, so
    // the search ends with null.
    const auto relative = forwardSlashes (file.getRelativePathFrom (root));
    for (auto& e : entries)
        if (e.path.equalsIgnoreCase (relative))
            return &e;
    return nullptr;
}

const SampleEntry* SampleLibrary::pickRandom (juce::Random& random, bool pad, const juce::String& currentSample,
                                              const SampleFilter& filter) const
{
    // The current sample's full path is native; entries hold "/" paths.
    const auto separator = juce::File::getSeparatorChar();
    auto isCurrent = [&] (const SampleEntry& e)
    {
        if (currentSample.isEmpty())
            return false;
        // Compares endings, because the current sample is a full path and the entry only its part
        // below the root.
        return currentSample.endsWithIgnoreCase (separator == '/' ? e.path : e.path.replaceCharacter ('/', separator));
    };

    const SampleEntry* choice = nullptr;
    // An active filter replaces all the musical rules below, `pad` included, and gives every match
    // the same chance.
    if (filter.active)
    {
        int count = 0;
        for (auto& e : entries)
        {
            if (! accepts (filter, e) || isCurrent (e))
                continue;
            ++count;
            // Picks evenly in one pass: match number n replaces the choice with probability 1/n.
            // Of three matches the third wins with 1/3, and the second with 1/2 x 2/3 = 1/3. The
            // first is always taken, as nextFloat stays below 1.
            if (random.nextFloat() * (float) count < 1.0f)
                choice = &e;
        }
        return choice;
    }

    double total = 0.0;
    for (auto& e : entries)
    {
        // Pads need little pitch confidence; other samples need more and a key from 44 to 76.
        if (pad ? e.confidence < 0.06f : (e.key < 44 || e.key > 76 || e.confidence < 0.15f))
            continue;
        // As soon as one favourite exists, only favourites are candidates.
        if (favoriteCount > 0 && ! e.favorite)
            continue;
        if (pad ? (e.length < 3.0f || e.length > 35.0f) : (e.length < 0.35f || e.length > 13.0f))
            continue;
        // The key range matters for pads only, the other case being narrower already; it also
        // removes pads without a key, whose value is -1.
        if (e.noisiness > 0.52f || e.brightness > 0.74f || e.key < 36 || e.key > 85)
            continue;
        if (e.harmonicity < (pad ? 0.28f : 0.48f) || e.loop || isCurrent (e))
            continue;
        const bool isPadLike = padLike (e), isTonal = tonal (e);
        if (label == "Sononym" && ! isPadLike && ! isTonal)
            continue;
        const double g = (pad && isPadLike) ? 6.0 : ((! pad && isTonal) ? 5.0 : 1.0);
        // Key 55 is the centre, and each semitone away multiplies the weight by about 0.92, so an
        // octave leaves about 0.36. Confidence and harmonicity raise the weight, noise and
        // brightness lower it.
        double weight = std::exp (-0.085 * std::abs (55 - e.key)) * (e.confidence + 0.2) * (e.harmonicity + 0.2)
                        * (1.0 - e.noisiness) * (1.0 - e.brightness) * g;
        if (pad)
        {
            if (e.key < 44)
                weight *= 0.3;
            if (e.pack.containsIgnoreCase ("Ethereal"))
                weight *= 3.0;
        }
        total += weight;
        // The weighted form of the same one-pass choice: after weights 1 and 3 the total is 4, and
        // the second entry takes over with probability 3/4. With no candidate the result stays
        // null.
        if (weight > random.nextFloat() * total)
            choice = &e;
    }
    return choice;
}
}
