// Measuring Omnisphere nodes through the voice probe, and the note they are measured with.
#include "map/Studio.h"
#include "engine/EnergyArc.h"
#include "engine/NoteStage.h"
#include "engine/Sound.h"
#include "libraries/OmniLibrary.h"
#include "map/document/Vocabulary.h"
#include <algorithm>
#include <memory>

namespace korvel
{
namespace
{
constexpr int auditionSteps = 128;
// Bounds the upstream walk; a chain cut here before reaching a generator is not played, and the
// default note stands.
constexpr int maxChain = 16;

bool isLowGroup (int group) { return group == 2 || group == 10; } // Bass, Drums

// The first note the chain ends with, generator first: the chain's nodes run on fresh states of
// their own, so nothing the audio thread holds is touched. -1 when none comes within 128 steps.
int firstChainNote (const LiveMap& map, const std::vector<const Node*>& chain)
{
    const int n = (int) chain.size();
    // Index 0 is the node that feeds the measured one and index n - 1 is the generator, matching
    // the order of the chain.
    auto states = std::make_unique<VoiceState[]> ((size_t) n);
    EnergyArc arc;
    arc.update (map);
    for (int j = 0; j < auditionSteps; ++j)
    {
        arc.step = j;
        arc.beats = j * 0.25;
        // A step is a sixteenth note, a quarter of a beat: at 120 bpm it lasts 15 / 120 = 0.125 s.
        arc.seconds = j * 15.0 / map.bpm;
        // Runs from the generator down, so a note can pass through the whole chain within one
        // step; the other direction would hand each node its source's output from the step before.
        for (int s = n - 1; s >= 0; --s)
        {
            if (s < n - 1)
            {
                const VoiceSlots& before = states[(size_t) s + 1].outgoing;
                for (int e = 0; e < before.count; ++e)
                    states[(size_t) s].incoming.add (before.events[e]);
            }
            NoteStage::step (states[(size_t) s], chain[(size_t) s]->p, map, arc, true);
        }
        if (states[0].outgoing.count > 0)
            return states[0].outgoing.events[0].note;
    }
    return -1;
}
}

// Walks up the cables to find the notes the node would receive, plays them offline through
// firstChainNote, then applies the octave settings. The result lies in 12..104.
int auditionNote (const LiveMap& map, const Node& node)
{
    const bool low = isLowGroup (categoryGroupOf (node.category));

    // Upstream along Notes cables inside the node's cluster, until a generator.
    std::vector<const Node*> chain;
    const Node* current = &node;
    while ((int) chain.size() < maxChain && (chain.empty() || ! isGenerator (chain.back()->p.kind)))
    {
        const Node* source = nullptr;
        for (const auto& link : map.links)
        {
            if (link.to != current->p.id || link.port != 0)
                continue;
            const Node* candidate = map.findNode (link.from);
            // Skipping the node itself and those already in the chain keeps a feedback loop of
            // cables from being followed. With several sources, the first fitting one in link
            // order wins.
            if (candidate != nullptr && candidate->p.group == node.p.group && candidate != &node
                && std::find (chain.begin(), chain.end(), candidate) == chain.end())
            {
                source = candidate;
                break;
            }
        }
        if (source == nullptr)
            break;
        chain.push_back (source);
        current = source;
    }

    // Fallback when no generator is reached or it stays silent: root 2 gives 38 for the low groups
    // and 62 for the others.
    int note = map.root + (low ? 36 : 60);
    if (! chain.empty() && isGenerator (chain.back()->p.kind))
        if (const int played = firstChainNote (map, chain); played >= 0)
            note = played;

    note = std::clamp (note + 12 * node.p.octave, 12, 104);
    // With bassLock on, the low groups ignore the global octave but still follow the node's own.
    if (! (map.bassLock && low))
        note += 12 * map.globalOctave;
    // Folding by octaves keeps the pitch class: 100 raised by 24 is 124, which comes back through
    // 112 to 100.
    while (note > 104)
        note -= 12;
    while (note < 12)
        note += 12;
    return note;
}

bool Studio::measurePatch (Node& node, LiveMap& owner, bool forced)
{
    if (! node.isOmnisphere() || node.sound == nullptr || node.sound->plugin == nullptr)
        return false;
    if (! forced && ! owner.audition)
        return false;

    // Set before the cache lookup and the measurement, so it changes even when no reading is
    // obtained.
    node.p.probeColour = owner.palette.colour;
    const int note = auditionNote (owner, node);
    const double rate = engine.sampleRate.load();
    // The key holds the patch identity, note, tempo and sample rate, but not the plug-in's state.
    // Forced calls therefore neither read nor fill the cache.
    const juce::String key = node.bank + "|" + node.category + "|" + node.detail + "|" + node.sound->displayName
                             + "|" + juce::String (note) + "|" + juce::String (owner.bpm) + "|" + juce::String (rate);
    if (! forced)
        if (const auto cached = trimCache.find (key); cached != trimCache.end())
        {
            node.p.setReading (cached->second);
            return true;
        }

    juce::MemoryBlock state;
    node.sound->plugin->getStateInformation (state);
    if (forced && probe.unavailable && ! probe.process.isRunning())
        probe.unavailable = false; // a forced measurement may try again
    const ProbeReading reading = probe.analyse (state, note, owner.bpm, rate);
    // A failed measurement leaves the node's previous reading in place and is not cached, so the
    // next call measures again.
    if (! reading.valid())
        return false;

    node.p.setReading (reading);
    if (! forced)
        trimCache[key] = reading;
    return true;
}
}
