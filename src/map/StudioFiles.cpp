// Loading plug-ins and audio files into nodes, and the library's samples for sampler nodes.
#include "map/Studio.h"
#include "engine/Sound.h"
#include "libraries/AudioFile.h"
#include "libraries/PluginFile.h"
#include "map/document/Fields.h"

namespace korvel
{
namespace
{
// Loading replaces what the audio thread reads (the hosted instance, the sample), so it only
// ever happens on a Sound that no other copy of the map holds: the engine may be playing a
// shared one. A caller that breaks this gets a new Sound for the node (with the old sample, so
// that a failed load still keeps it) and the shared instance is left alone.
Sound& soundToLoad (Node& node)
{
    jassert (node.sound == nullptr || node.sound.use_count() == 1);
    if (node.sound == nullptr || node.sound.use_count() > 1)
    {
        auto fresh = std::make_shared<Sound>();
        if (node.sound != nullptr)
            fresh->sample = node.sound->sample;
        node.sound = std::move (fresh);
    }
    return *node.sound;
}
}

bool Studio::loadFile (Node& node, const juce::File& file, bool asPlugin)
{
    Sound& sound = soundToLoad (node);
    sound.filePath = file.getFullPathName();
    sound.displayName = soundDisplayName (file);

    if (! asPlugin)
    {
        juce::String error;
        auto data = decodeAudioFile (audioFormats, file, error);
        if (data == nullptr)
        {
            status = error;
            return false;
        }
        sound.sample = std::move (data);
        samples.load();
        if (const auto* entry = samples.find (file))
            applySampleEntry (node.p, *entry);
        return true;
    }

    return loadPlugin (node, file, pluginFormats, engine.sampleRate.load(), status);
}

bool Studio::addFile (const juce::File& file, int nearId)
{
    if (! hasCapacity (2, 4))
        return false;
    const bool plugin = file.hasFileExtension ("vst3");
    Node node = newNode (plugin ? kindVst3Effect : kindSampler);
    if (! loadFile (node, file, plugin))
        return false;
    addNode (std::move (node), false, std::nullopt, nearId);
    return true;
}

void Studio::convertToSampler (Node& node, const Node& sampler)
{
    auto& p = node.p;
    const auto& s = sampler.p;
    p.kind = kindSampler;
    node.sound = sampler.sound;
    node.filter = sampler.filter;
    for (const auto& field : nodeFields)
        if (field.has (fieldSamplerOnly))
            copyField (p, s, field);
    // What a sampler reads of the fields it shares with other kinds.
    p.offset = s.offset;
    p.scatter = s.scatter;
    p.attack = s.attack;
    p.release = s.release;
    p.drift = s.drift;
}

bool Studio::loadRandomSample (Node& node, bool pad)
{
    samples.load();
    const juce::String current = node.sound != nullptr ? node.sound->filePath : juce::String();
    std::optional<Node> fresh;
    for (int attempt = 0; attempt < 4 && ! fresh.has_value(); ++attempt)
    {
        const auto* entry = samples.pickRandom (random, pad, current, node.filter);
        if (entry == nullptr)
            return false;
        Node candidate = newNode (kindSampler);
        if (loadFile (candidate, samples.root.getChildFile (entry->path), false))
            fresh = std::move (candidate);
    }
    if (! fresh.has_value())
        return false;

    if (node.p.kind == kindSampler)
    {
        node.sound = fresh->sound;
        node.p.rootNote = fresh->p.rootNote;
        node.p.sourceBpm = fresh->p.sourceBpm;
        node.p.fine = fresh->p.fine;
        return true;
    }

    auto& p = fresh->p;
    p.autoPick = true;
    if (pad)
    {
        p.playback = 0;
        p.attack = 0.52f; p.release = 0.8f; p.stretch = 0.83f; p.spray = 0.34f;
        p.offset = random.nextFloat() * 0.4f;
        p.grain = 0.71f; p.scatter = 0.25f; p.density = 0.67f;
    }
    else
    {
        p.playback = 1;
        p.attack = 0.094f; p.release = 0.44f; p.stretch = 0.57f; p.spray = 0.13f;
        p.offset = 0.0f;
        p.grain = 0.36f; p.scatter = 0.06f; p.density = 0.48f;
    }
    convertToSampler (node, *fresh);
    return true;
}

bool Studio::replaceSample (const Node& node, bool keepSelection)
{
    const int kind = node.p.kind;
    if (kind > kindSampler || kind == kindFilteredNoise || node.p.locked)
    {
        status = "Unlock the sampler to replace it";
        return false;
    }
    const int id = node.p.id;
    if (map.findNode (id) == nullptr)
    {
        status = "Node no longer exists";
        return false;
    }
    Node copy = node;
    if (! loadRandomSample (copy, kind == kindSynthPad || (kind == kindSampler && node.p.playback == 0)))
    {
        status = "No other matching sample. Try wider filters.";
        return false;
    }
    pushUndo();
    *map.findNode (id) = std::move (copy);
    if (! keepSelection)
        selectedId = id;
    commit ("New sample / " + displayName (*map.findNode (id)));
    return true;
}
}
