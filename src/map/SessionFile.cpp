#include "map/SessionFile.h"
#include "engine/Sound.h"
#include "map/document/PluginState.h"
#include <sys/stat.h>

namespace korvel
{
static void setFloat (juce::XmlElement& e, const char* name, float value)
{
    e.setAttribute (name, (double) value);
}

static void setBool (juce::XmlElement& e, const char* name, bool value)
{
    e.setAttribute (name, value ? 1 : 0);
}

static void writeOmnisphere (juce::XmlElement& parent, const Node& node)
{
    auto* e = parent.createNewChildElement ("Omnisphere");
    const auto reading = node.p.reading();
    if (reading.valid())
    {
        e->setAttribute ("key", reading.key);
        setFloat (*e, "rms", reading.rms);
        setFloat (*e, "peak", reading.peak);
        setFloat (*e, "centroid", reading.centroid);
    }
    e->setAttribute ("name", displayName (node));
    e->setAttribute ("bank", node.bank);
    e->setAttribute ("category", node.category);
    e->setAttribute ("detail", node.detail);
    e->setAttribute ("bankFilter", node.query.bankFilter);
    e->setAttribute ("categoryFilter", node.query.categoryFilter);
    e->setAttribute ("detailFilter", node.query.detailFilter);
    e->setAttribute ("search", node.query.search);
}

static void writeState (juce::XmlElement& e, const Node& node)
{
    const Sound* sound = node.sound.get();
    if (sound != nullptr && sound->plugin != nullptr)
    {
        juce::MemoryBlock state;
        sound->plugin->getStateInformation (state);
        e.setAttribute ("vst", encodePluginState (state));
        return;
    }
    if (node.isOmnisphere())
        setBool (e, "parked", true);
    // A parked instance's state, or the state of a plug-in that was not loaded: kept so
    // that saving never loses it.
    if (sound != nullptr && ! sound->pluginState.isEmpty())
        e.setAttribute ("vst", encodePluginState (sound->pluginState));
}

static std::unique_ptr<juce::XmlElement> writeNode (const Node& node)
{
    const auto& p = node.p;
    auto e = std::make_unique<juce::XmlElement> ("Node");
    setBool (*e, "frozen", p.frozen);
    setFloat (*e, "held", p.held);
    setFloat (*e, "roomSend", p.roomSend);
    setFloat (*e, "probeColour", p.probeColour);
    setBool (*e, "bipolar", p.bipolar);
    setFloat (*e, "cutoff", p.cutoff);
    setFloat (*e, "resonance", p.resonance);
    setFloat (*e, "azimuth", p.azimuth);
    setFloat (*e, "elevation", p.elevation);
    setFloat (*e, "distance", p.distance);
    e->setAttribute ("id", p.id);
    setBool (*e, "mono", p.mono);
    e->setAttribute ("notePreset", p.notePreset);
    e->setAttribute ("sustainMode", p.sustainMode);
    e->setAttribute ("kind", p.kind);
    e->setAttribute ("pattern", p.pattern);
    e->setAttribute ("group", p.group);
    setFloat (*e, "x", p.x);
    setFloat (*e, "y", p.y);
    e->setAttribute ("sleep", p.sleep);
    e->setAttribute ("seed", p.seed);
    e->setAttribute ("octave", p.octave);
    e->setAttribute ("param", p.param);
    setFloat (*e, "gain", p.gain);
    setFloat (*e, "tone", p.tone);
    setFloat (*e, "activity", p.activity);
    setFloat (*e, "pan", p.pan);
    setFloat (*e, "centre", p.centre);
    setFloat (*e, "depth", p.depth);
    setFloat (*e, "period", p.period);
    setBool (*e, "mute", p.mute);
    setBool (*e, "locked", p.locked);
    setBool (*e, "solo", p.solo);

    setFloat (*e, "chance", p.chance);
    setFloat (*e, "length", p.length);
    setFloat (*e, "offset", p.offset);
    setFloat (*e, "scatter", p.scatter);
    setFloat (*e, "accent", p.accent);
    setFloat (*e, "division", p.division);
    setFloat (*e, "steps", p.steps);
    setFloat (*e, "fill", p.fill);
    setFloat (*e, "span", p.span);
    setFloat (*e, "phase", p.phase);
    setFloat (*e, "threshold", p.threshold);
    setFloat (*e, "attack", p.attack);
    setFloat (*e, "release", p.release);
    setFloat (*e, "width", p.width);
    setFloat (*e, "drift", p.drift);
    setFloat (*e, "drive", p.drive);
    setFloat (*e, "curve", p.curve);
    setFloat (*e, "cycle", p.cycle);
    setFloat (*e, "cyclePhase", p.cyclePhase);
    setFloat (*e, "variation", p.variation);

    if (p.kind == kindSampler)
    {
        node.filter.writeXml (*e);
        e->setAttribute ("playback", p.playback);
        e->setAttribute ("rootNote", p.rootNote);
        e->setAttribute ("sourceBpm", p.sourceBpm);
        setBool (*e, "sync", p.sync);
        setBool (*e, "reverse", p.reverse);
        setBool (*e, "tracking", p.tracking);
        setBool (*e, "autoPick", p.autoPick);
        setFloat (*e, "start", p.start);
        setFloat (*e, "end", p.end);
        setFloat (*e, "grain", p.grain);
        setFloat (*e, "density", p.density);
        setFloat (*e, "spray", p.spray);
        setFloat (*e, "stretch", p.stretch);
        setFloat (*e, "spread", p.spread);
        setFloat (*e, "fine", p.fine);
    }

    if (node.isOmnisphere())
        writeOmnisphere (*e, node);
    e->setAttribute ("file", node.sound != nullptr ? node.sound->filePath : juce::String());
    writeState (*e, node);
    return e;
}

std::unique_ptr<juce::XmlElement> createSessionXml (const LiveMap& map)
{
    auto root = std::make_unique<juce::XmlElement> ("Korvel");
    setFloat (*root, "adaptive", map.adaptive);
    setBool (*root, "audition", map.audition);
    setFloat (*root, "room", map.room);
    setFloat (*root, "dialogue", map.dialogue);
    setBool (*root, "bassLock", map.bassLock);
    root->setAttribute ("globalOctave", map.globalOctave);
    setFloat (*root, "masterTone", map.masterTone);
    setFloat (*root, "stereoWidth", map.stereoWidth);
    setBool (*root, "binaural", map.binaural);
    root->setAttribute ("scene", map.scene);
    root->setAttribute ("root", map.root);
    root->setAttribute ("mode", map.mode);
    root->setAttribute ("bpm", map.bpm);
    root->setAttribute ("seed", map.seed);
    root->setAttribute ("autonomy", map.autonomy);
    setFloat (*root, "density", map.density);
    setFloat (*root, "motion", map.motion);
    setFloat (*root, "space", map.space);
    setFloat (*root, "volume", map.volume);
    root->setAttribute ("schema", sessionSchema);

    // Children are collected first and linked in from the back: appending walks the
    // framework's child list each time, which is quadratic at capacity.
    std::vector<std::unique_ptr<juce::XmlElement>> children;
    const auto& palette = map.palette;
    auto* e = children.emplace_back (std::make_unique<juce::XmlElement> ("Palette")).get();
    e->setAttribute ("count", palette.count);
    setFloat (*e, "ambience", palette.ambience);
    setFloat (*e, "complexity", palette.complexity);
    setFloat (*e, "colour", palette.colour);
    e->setAttribute ("mood", palette.mood);
    e->setAttribute ("mask", palette.mask);
    e->setAttribute ("amount", palette.amount);
    e->setAttribute ("scope", palette.scope);
    setBool (*e, "rhythm", palette.rhythm);
    e->setAttribute ("bank", palette.bank);
    setFloat (*root, "mx", map.mx);
    setFloat (*root, "my", map.my);

    for (const auto& link : map.links)
    {
        auto* l = children.emplace_back (std::make_unique<juce::XmlElement> ("Link")).get();
        l->setAttribute ("from", link.from);
        l->setAttribute ("to", link.to);
        l->setAttribute ("port", link.port);
        setFloat (*l, "amount", link.amount);
    }
    for (const auto& node : map.nodes)
        children.push_back (writeNode (node));
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        root->prependChildElement (child->release());
    return root;
}

// The permission bits themselves: a read-only file stays untouched even for a user (root)
// whom access() would let write, since the rename below would replace it regardless.
static bool isReadOnly (const juce::File& file)
{
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool writeSessionFile (const juce::XmlElement& session, const juce::File& file)
{
    // Replace what a link points at, not the link itself.
    const auto target = file.isSymbolicLink() ? file.getLinkedTarget() : file;
    if (target.isDirectory() || (target.exists() && (! target.hasWriteAccess() || isReadOnly (target))))
        return false;
    // The text is made in memory (the framework writes it a character at a time), then goes
    // to a temporary file beside the target, is synced, and renamed over the target.
    juce::MemoryOutputStream text;
    session.writeTo (text);
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (text.getData(), text.getDataSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

bool saveSessionFile (const LiveMap& map, const juce::File& file, juce::String& status)
{
    const bool saved = writeSessionFile (*createSessionXml (map), file);
    status = saved ? juce::String::fromUTF8 ("Saved · ") + file.getFileName() : juce::String ("Could not save session");
    return saved;
}
}
