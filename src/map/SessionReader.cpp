#include "map/SessionFile.h"
#include "engine/Sound.h"
#include "libraries/Markup.h"
#include "libraries/Omnisphere.h"
#include "map/document/Fields.h"
#include "map/document/PluginState.h"
#include "map/document/Positions.h"
#include "platform/Folders.h"
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace korvel
{
namespace
{
const char* const invalidSession = "Invalid session";

// Numbers from a file count only when the whole attribute is one number; anything else,
// like a value out of the type's range, marks the element bad. Absent attributes take the
// default given.
struct Attributes
{
    const juce::XmlElement& e;
    bool bad = false;

    template <typename Number>
    std::optional<Number> number (const char* name)
    {
        if (! e.hasAttribute (name))
            return std::nullopt;
        const auto text = e.getStringAttribute (name).trim().toStdString();
        const char* first = text.data();
        const char* last = first + text.size();
        if (first != last && *first == '+')
            ++first;
        Number value {};
        const auto [end, error] = std::from_chars (first, last, value);
        if (error != std::errc() || end != last || first == last)
        {
            bad = true;
            return std::nullopt;
        }
        return value;
    }

    std::optional<double> real (const char* name) { return number<double> (name); }
    std::optional<int> whole (const char* name) { return number<int> (name); }

    // A finite number clamped to lo..hi; NaN and infinities make the element bad.
    float clamped (const char* name, float fallback, double lo, double hi)
    {
        const auto value = real (name);
        if (! value)
            return fallback;
        if (! std::isfinite (*value))
        {
            bad = true;
            return fallback;
        }
        return (float) juce::jlimit (lo, hi, *value);
    }

    // Clamped to lo..hi, infinities too; NaN makes the element bad.
    float clampedInfinity (const char* name, float fallback, double lo, double hi)
    {
        const auto value = real (name);
        if (! value)
            return fallback;
        if (std::isnan (*value))
            bad = true;
        return bad ? fallback : (float) juce::jlimit (lo, hi, *value);
    }

    // A canvas coordinate: a finite number within lo..hi, else bad; absent is 0.
    float position (const char* name, double lo, double hi)
    {
        const auto value = real (name);
        if (! value)
            return 0.0f;
        if (! std::isfinite (*value) || *value < lo || *value > hi)
            bad = true;
        return bad ? 0.0f : (float) *value;
    }

    // Any finite number (within float range).
    float finite (const char* name, float fallback) { return clamped (name, fallback, -FLT_MAX, FLT_MAX); }

    int integer (const char* name, int fallback, int lo = INT_MIN, int hi = INT_MAX)
    {
        return juce::jlimit (lo, hi, whole (name).value_or (fallback));
    }

    bool flag (const char* name, bool fallback) { return e.getBoolAttribute (name, fallback); }
};

// The fields of a table that pass, by the rules of their types; a field read apart is left to
// its caller. Absent fields take their fallback, or keep the owner's value where they say so.
template <typename Owner, size_t n, typename Passes>
void readFields (Attributes& a, Owner& owner, const Field<Owner> (&table)[n], Passes&& passes)
{
    for (const auto& field : table)
    {
        if (field.has (fieldNotStored) || field.has (fieldReadApart) || ! passes (field))
            continue;
        const bool refused = field.has (fieldRefusedOutside);
        switch (field.type)
        {
            case FieldType::flag:
                owner.*field.flag = a.flag (field.name, field.fallback != 0.0);
                break;
            case FieldType::whole:
            {
                const int value = refused ? a.integer (field.name, (int) field.fallback)
                                          : a.integer (field.name, (int) field.fallback, (int) field.lo, (int) field.hi);
                if (refused && (value < field.lo || value > field.hi))
                    a.bad = true;
                owner.*field.whole = value;
                break;
            }
            case FieldType::fraction:
            {
                const float fallback = field.has (fieldKeepsValue) ? owner.*field.real : (float) field.fallback;
                owner.*field.real = a.clamped (field.name, fallback, field.lo, field.hi);
                break;
            }
            case FieldType::anyFraction:
                owner.*field.real = a.clampedInfinity (field.name, (float) field.fallback, field.lo, field.hi);
                break;
            case FieldType::position:
                owner.*field.real = a.position (field.name, field.lo, field.hi);
                break;
            case FieldType::real:
            {
                const float value = a.finite (field.name, (float) field.fallback);
                if (refused && (value < field.lo || value > field.hi))
                    a.bad = true;
                owner.*field.real = value;
                break;
            }
        }
    }
}

template <typename Owner, size_t n>
void readFields (Attributes& a, Owner& owner, const Field<Owner> (&table)[n])
{
    readFields (a, owner, table, [] (const auto&) { return true; });
}

bool readPalette (const juce::XmlElement* e, Palette& palette)
{
    if (e == nullptr)
        return true;
    Attributes a { *e };
    readFields (a, palette, paletteFields);
    palette.bank = e->getStringAttribute ("bank");
    return ! a.bad;
}

bool readRoot (const juce::XmlElement& e, LiveMap& map)
{
    Attributes a { e };
    readFields (a, map, mapFields);
    readFields (a, map, masterFields);
    return ! a.bad && readPalette (e.getChildByName ("Palette"), map.palette);
}

bool readOmnisphere (const juce::XmlElement& e, Node& node)
{
    Attributes a { e };
    NodeParams read;
    readFields (a, read, nodeFields, [] (const auto& field) { return field.has (fieldInOmnisphere); });
    if (a.bad)
        return false;
    node.p.setReading (read.reading());
    node.sound->displayName = e.getStringAttribute ("name");
    node.bank = e.getStringAttribute ("bank");
    node.category = e.getStringAttribute ("category");
    node.detail = e.getStringAttribute ("detail");
    node.query.bankFilter = e.getStringAttribute ("bankFilter");
    node.query.categoryFilter = e.getStringAttribute ("categoryFilter");
    node.query.detailFilter = e.getStringAttribute ("detailFilter");
    node.query.search = e.getStringAttribute ("search");
    return true;
}

// Everything of a node element past its sound: parameters by the rules of each field.
bool readParameters (const juce::XmlElement& e, Node& node, bool bipolarByDefault)
{
    Attributes a { e };
    auto& p = node.p;
    const bool sampler = p.kind == kindSampler;
    readFields (a, p, nodeFields, [sampler] (const auto& field)
                { return ! field.has (fieldInOmnisphere) && (sampler || ! field.has (fieldSamplerOnly)); });
    if (! e.hasAttribute ("bipolar"))
        p.bipolar = bipolarByDefault;
    const int pattern = a.integer ("pattern", 0);
    p.pattern = (pattern >= 0 && pattern <= 3) || pattern == 7 ? pattern : 0;

    // Only an index the hosted plug-in has, or any index on a parked Omnisphere node (checked
    // when it is woken).
    const int param = a.integer ("param", -1);
    const auto* plugin = node.sound->plugin.get();
    const bool parkedOmnisphere = plugin == nullptr && node.isOmnisphere();
    p.param = param >= 0 && ((plugin != nullptr && param < plugin->getParameters().size()) || parkedOmnisphere)
                  ? param : -1;

    if (sampler)
    {
        if (p.end - p.start < 0.0009f)
            return false;
        if (! readSampleFilter (node.filter, e))
            return false;
    }
    return ! a.bad;
}

// A first-version file names one output per node ("route"). Sound nodes send it audio;
// note nodes send it notes (an audio route from a note effect can never be made); a node that
// makes no audio and names the master (also the default) has no output to make.
std::optional<Link> routeLink (const Node& node, int route)
{
    const int kind = node.p.kind;
    if (route == 0 && ! isSoundKind (kind))
        return std::nullopt;
    return Link { node.p.id, route, isNoteKind (kind) ? (int) portNotes : (int) portAudio, 1.0f };
}

struct Reading
{
    const SessionServices& services;
    SessionRead result;
    std::unordered_set<int> ids;
    std::vector<int> routes;        // first version only, one per node
    juce::StringArray outsideFolders; // plug-ins left unloaded
    juce::StringArray unusableStates; // plug-ins that open without their saved state

    bool fail (const juce::String& text = invalidSession)
    {
        result.status = text;
        return false;
    }

    bool readNode (const juce::XmlElement& e, bool firstVersion, bool bipolarByDefault)
    {
        auto& map = result.map;
        Attributes a { e };
        const int kind = a.integer ("kind", -1);
        const int id = a.integer ("id", 0);
        if (a.bad || kind < 0 || kind >= kindCount || id < 1 || id > 10000000 || ! ids.insert (id).second
            || (int) map.nodes.size() >= maxNodes)
            return fail();

        Node node = services.newNode (kind);
        node.p.id = id;

        const bool plugin = hostsPlugin (kind);
        const bool needsFile = kind == kindSampler || plugin;
        // A sampler before its sample or a plug-in node before its plug-in is written with an
        // empty "file": it opens again without one.
        const bool noFile = needsFile && e.hasAttribute ("file") && e.getStringAttribute ("file").isEmpty();
        juce::File file;
        if (needsFile && ! noFile)
        {
            const auto path = e.getStringAttribute ("file");
            if (! juce::File::isAbsolutePath (path))
                return fail (juce::String::fromUTF8 ("Missing file · ") + path);
            file = juce::File (path);
            if (! file.exists() || (plugin && ! file.hasFileExtension ("vst3")))
                return fail (juce::String::fromUTF8 ("Missing file · ") + path);
        }

        juce::MemoryBlock state;
        if (plugin && e.hasAttribute ("vst") && ! decodePluginState (e.getStringAttribute ("vst"), state))
            return fail();

        const auto* omnisphereChild = e.getChildByName ("Omnisphere");
        const bool omnisphere = kind == kindVst3Instrument && file == omnisphere::pluginFile();
        const bool parked = omnisphere && omnisphereChild != nullptr && a.flag ("parked", false);
        // A parked node is an Omnisphere node, one with a bank: without one it would be saved
        // as a hosted instance and open differently next time.
        if (parked && omnisphereChild->getStringAttribute ("bank").isEmpty())
            return fail();
        const bool outside = plugin && ! noFile && ! parked && ! folders::isInsideVst3Folders (file);
        // A state that the plug-in host could not read safely is never handed on. (Those of
        // nodes without a plug-in to load are only kept, so that saving loses nothing.)
        if ((parked || (plugin && ! noFile && ! outside))
            && ! markup::isSafeStateBlock (state.getData(), state.getSize()))
        {
            unusableStates.add (file.getFullPathName());
            state.reset();
        }
        if (noFile)
            node.sound->pluginState = std::move (state);
        else if (parked)
        {
            // Restored without an instance: the rotation wakes it with this state.
            node.sound->filePath = file.getFullPathName();
            node.sound->pluginState = std::move (state);
        }
        else if (outside)
        {
            // Plug-in code is only ever loaded from the VST3 folders. The node keeps its path
            // and state, so saving again loses nothing.
            node.sound->filePath = file.getFullPathName();
            node.sound->pluginState = std::move (state);
            outsideFolders.add (file.getFullPathName());
        }
        else if (needsFile)
        {
            juce::String loaderStatus;
            if (! services.loadFile (node, file, plugin, loaderStatus))
                return fail (loaderStatus.isNotEmpty() ? loaderStatus : juce::String (invalidSession));
            if (node.p.kind != kind)
                return fail();
            if (auto* instance = node.sound->plugin.get(); instance != nullptr && state.getSize() > 0)
                instance->setStateInformation (state.getData(), (int) state.getSize());
        }

        if (omnisphere && omnisphereChild != nullptr)
        {
            if (! readOmnisphere (*omnisphereChild, node))
                return fail();
            if (result.omnisphere == nullptr && node.sound->plugin != nullptr)
                result.omnisphere = node.sound;
        }

        if (! readParameters (e, node, bipolarByDefault))
            return fail();
        if (firstVersion)
        {
            routes.push_back (a.integer ("route", 0));
            if (a.bad)
                return fail();
        }
        map.nodes.push_back (std::move (node));
        return true;
    }

    bool readLinks (const juce::XmlElement& root, bool firstVersion)
    {
        auto& map = result.map;
        std::vector<Link> wanted;
        if (firstVersion)
            for (size_t i = 0; i < map.nodes.size(); ++i)
                if (auto link = routeLink (map.nodes[i], routes[i]))
                    wanted.push_back (*link);
        for (auto* e : root.getChildWithTagNameIterator ("Link"))
        {
            if ((int) wanted.size() >= maxLinks)
                return fail();
            Attributes a { *e };
            Link link { a.integer ("from", 0), a.integer ("to", 0), a.integer ("port", 0), 1.0f };
            const auto amount = a.real ("amount");
            if (a.bad || (amount && ! std::isfinite (*amount)))
                return fail();
            if (amount) // connect clamps by port; clamping first keeps the cast to float defined
                link.amount = (float) juce::jlimit (-1.0, 1.0, *amount);
            wanted.push_back (link);
        }
        for (const auto& link : wanted)
            if (! map.connect (link.from, link.to, link.port, link.amount))
                return fail();
        return true;
    }

    // File ids are never kept: the nodes continue after every id handed out so far.
    void renumber()
    {
        auto& map = result.map;
        int& nextId = *services.nextId;
        std::unordered_map<int, int> indexOf;
        for (size_t i = 0; i < map.nodes.size(); ++i)
            indexOf[map.nodes[i].p.id] = (int) i;
        for (auto& link : map.links)
        {
            link.from = nextId + 1 + indexOf.at (link.from);
            if (link.to != 0)
                link.to = nextId + 1 + indexOf.at (link.to);
        }
        for (size_t i = 0; i < map.nodes.size(); ++i)
            map.nodes[i].p.id = nextId + 1 + (int) i;
        nextId += (int) map.nodes.size();
    }

    // First-version maps had one cluster per node and no note generators: lay the nodes out
    // as clusters and give every node that plays notes a generator of its own.
    bool convertFirstVersion()
    {
        auto& map = result.map;
        // By instrument kind 0 to 7 (or a plug-in's pattern).
        static const int generatorFor[8] = { kindChordProgression, kindBassPattern, kindCall, kindResponse,
                                             kindDrumPattern, kindChordProgression, kindEuclideanRhythm, kindOstinato };
        const int n = (int) map.nodes.size();
        for (int b = 0; b < n; ++b)
        {
            const auto slot = services.layoutSlot (b, n);
            auto& p = map.nodes[(size_t) b].p;
            p.x = slot.x;
            p.y = slot.y;
            p.group = b + 1;
            if (! (isNoteEffect (p.kind) || (isInstrument (p.kind) && p.kind != kindFilteredNoise && p.kind != kindSampler)))
                continue;
            if ((int) map.nodes.size() >= maxNodes)
                return fail();
            const int k = juce::jlimit (0, 7, p.kind == kindVst3Instrument ? p.pattern : p.kind);
            Node generator = services.newNode (generatorFor[k]);
            generator.p.seed = p.seed;
            generator.p.activity = p.activity;
            generator.p.x = slot.x * 1.38f;
            generator.p.y = slot.y * 1.38f;
            generator.p.group = b + 1;
            const int target = p.id;
            const int source = generator.p.id;
            map.nodes.push_back (std::move (generator));
            map.connect (source, target, portNotes, 1.0f);
        }
        return true;
    }

    bool read (const juce::String& text)
    {
        if (const auto problem = sessionTextProblem ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
            problem.isNotEmpty())
            return fail (problem);
        juce::XmlDocument document (text);
        const auto root = document.getDocumentElement();
        if (root == nullptr || ! root->hasTagName ("Korvel"))
            return fail();

        auto& map = result.map;
        if (! readRoot (*root, map))
            return fail();
        Attributes a { *root };
        const auto schema = a.whole ("schema");
        if (a.bad)
            return fail();
        const bool firstVersion = schema.value_or (1) == 1;

        for (auto* e : root->getChildWithTagNameIterator ("Node"))
            if (! readNode (*e, firstVersion, schema.value_or (0) > 7))
                return false;
        if (map.nodes.empty() && schema.value_or (0) < 5)
            return fail();
        if (! readLinks (*root, firstVersion))
            return false;
        renumber();
        if (firstVersion && ! convertFirstVersion())
            return false;

        if (schema.value_or (0) < 8)
        {
            std::vector<int> clusters;
            for (const auto& node : map.nodes)
                if (isInstrument (node.p.kind))
                    clusters.push_back (node.p.group);
            services.placeVoices (map, clusters);
        }
        return true;
    }
};
}

bool readSampleFilter (SampleFilter& filter, const juce::XmlElement& node)
{
    const auto* e = node.getChildByName ("Filter");
    if (e == nullptr)
        return true;
    Attributes a { *e };
    SampleFilter read;
    read.active = true;
    read.favorites = a.flag ("favorites", false);
    read.type = a.integer ("type", -1);
    read.key = a.integer ("key", -1);
    read.bright = a.finite ("bright", 100.0f);
    read.noise = a.finite ("noise", 100.0f);
    read.harm = a.finite ("harm", 0.0f);
    read.pack = e->getStringAttribute ("pack");
    read.category = e->getStringAttribute ("category");
    read.text = e->getStringAttribute ("text");
    if (a.bad)
        return false;
    filter = read;
    return true;
}

SessionRead readSession (const juce::String& text, const juce::String& name, const SessionServices& services)
{
    jassert (services.newNode && services.loadFile && services.layoutSlot && services.placeVoices
             && services.nextId != nullptr);
    Reading reading { services, {}, {}, {}, {}, {} };
    if (! reading.read (text))
    {
        // The nodes made so far go now, with their sounds and plug-ins.
        reading.result.map = LiveMap();
        reading.result.ok = false;
        return std::move (reading.result);
    }

    auto& result = reading.result;
    result.ok = true;
    result.status = juce::String::fromUTF8 ("Opened · ") + name;
    // What opened differently from the file: the first path, and how many more.
    auto note = [&result] (const char* what, const juce::StringArray& paths)
    {
        if (paths.isEmpty())
            return;
        result.status << "   /   " << juce::String::fromUTF8 (what) << juce::String::fromUTF8 (" · ") << paths[0];
        if (paths.size() > 1)
            result.status << " and " << (paths.size() - 1) << " more";
    };
    note ("Plug-in outside the VST3 folders not loaded", reading.outsideFolders);
    note ("Plug-in state unreadable, not restored", reading.unusableStates);
    return std::move (result);
}
}
