/*
 * Holds the display names behind the map's numeric codes and answers questions about those codes.
 * Sound categories are looked up by name in a table built on first use, node kinds are sorted into
 * five classes, and a proposed link is accepted or refused from its two kinds and its port. The
 * class tests are range checks on the enum, so inserting or moving a kind affects names, classes
 * and routing together.
 */
#include "map/document/Vocabulary.h"
#include <iterator>
#include <map>

namespace korvel
{
namespace
{
constexpr const char* kindNameList[] = {
    "Synth Pad", "Sub Bass", "FM Pluck", "Soft Bell", "Drum Kit", "Filtered Noise", "Percussion", "FM Pulse",
    "Sampler", "VST3 Instrument", "Stereo Delay", "Reverb", "Tape Drive", "VST3 Effect", "Chord Progression",
    "Ostinato", "Euclidean Rhythm", "Random Walk", "Call", "Response", "Bass Pattern", "Drum Pattern",
    "Arpeggiator", "Random Rest", "Note Length", "Transpose", "Note Repeat", "Note Delay", "Clock Divider",
    "Inversion", "Sine LFO", "Random LFO", "Envelope Follower", "Energy", "Threshold", "Low-pass Filter"
};
// This catches a missing or extra name, not two names in the wrong order.
static_assert (std::size (kindNameList) == kindCount, "one name per NodeKind");
}

// These lists are filled during static initialisation, so static initialisers in other source
// files cannot count on them being ready.
const juce::StringArray kindNames (kindNameList, kindCount);
const juce::StringArray categoryNames { "Generator", "Note FX", "Instrument", "Effect", "Modulator" };
const juce::StringArray portNames {
    "Notes", "Audio", "Timbre", "Level", "Activity", "Wake", "VST3", "Speed", "Scale degrees", "Probability",
    "Duration", "Pan", "Scan position", "Grain size", "Spray", "Stretch", "LP cutoff"
};
const juce::StringArray moodNames { "Deep Space", "Still Ambient", "Ambient Dub", "Retro 80s", "Dark Cinema",
                                    "Experimental" };
const juce::StringArray sceneNames { "Ambient Dub", "Slow Dorian", "Tape Textures", "IDM Pulse", "Atlas 80",
                                     "Omnisphere" };
const juce::StringArray scopeNames { "Everything", "Patches", "Notes + rhythm", "Mix + FX", "Timbre only" };
const juce::StringArray stageNames { "Intro", "Build", "Peak", "Release", "Rest", "Return" };
const juce::StringArray categoryGroupNames { "Pads", "Textures", "Bass", "Strings", "Plucks", "Keys",
                                             "Bells", "Synths", "Voices", "Percussion", "Drums", "Arps" };

juce::StringArray activityModeNames()
{
    return { "Always on", "Asleep", "High energy", "Low energy", "Periodic", "External trigger", "Voice rotation" };
}

std::map<juce::String, int> buildCategoryGroupMap()
{
    // The position of each string is its group number, in the order of categoryGroupNames: "Bells
    // and Vibes" stands in the seventh string and so maps to 6.
    static const char* const groups[] = {
        "Pads|Pads + Strings",
        "Textures|Textures Playable|Textures Soundscape|Noisescapes",
        "Bass Sounds|Synth Bass",
        "Strings|String Machines|Bowed Colors",
        "Picked + Plucked|Guitars",
        "Keyboards|Organs",
        "Bell Tones|Bells and Vibes",
        "Synths|Synth Long|Synth Poly|Synth Short|Synth Mono",
        "Vox Humana|Human Voices",
        "Percussive Tonal|Percussive Organic|Electro Perc",
        "Drums + Perc",
        "ARP + BPM",
    };
    std::map<juce::String, int> map;
    // The bound is written out, so a new group needs it raised along with the table and the name
    // list.
    for (int group = 0; group < 12; ++group)
        for (auto& name : juce::StringArray::fromTokens (groups[group], "|", ""))
            map[name] = group;
    return map;
}

int categoryGroupOf (const juce::String& category)
{
    // Built once, on the first call; find adds no entry for an unknown name.
    static const auto map = buildCategoryGroupMap();
    const auto found = map.find (category);
    return found == map.end() ? -1 : found->second;
}

int nodeCategory (int kind)
{
    if (isGenerator (kind)) return 0;
    if (isNoteEffect (kind)) return 1;
    // Instruments come first in the enum, so an upper bound is enough for kinds 0..35. The
    // low-pass filter, 35, matches none of the tests and ends as an effect, 3.
    if (kind <= kindVst3Instrument) return 2;
    if (isModulator (kind)) return 4;
    return 3;
}

bool canConnect (int sourceKind, int targetKind, int port)
{
    // Ports below 0 are as invalid as those above 16.
    if (port < 0 || port > 16)
        return false;
    // The master output is no node kind and must be handled before the target tests below, which
    // would refuse -1.
    if (targetKind == -1)
        return port == portAudio && isSoundKind (sourceKind);
    if (port == portTimbre && targetKind == kindLowPassFilter)
        return false;

    const bool anyTarget = targetKind >= 0 && targetKind < kindCount;
    const bool notesTarget = isNoteEffect (targetKind) || (isInstrument (targetKind) && targetKind != kindFilteredNoise);
    // Only the notes and audio ports look at the source kind; the others are decided by the target
    // alone.
    switch (port)
    {
        case portNotes:        return isNoteKind (sourceKind) && notesTarget;
        case portAudio:        return isSoundKind (sourceKind) && isEffect (targetKind);
        case portTimbre:       return anyTarget && targetKind != kindLowPassFilter;
        case portLevel:
        case portWake:         return anyTarget;
        case portActivity:     return anyTarget && ! (targetKind >= kindNoteRepeat && targetKind <= kindInversion);
        case portVst3:         return hostsPlugin (targetKind);
        case portSpeed:        return isGenerator (targetKind) || targetKind == kindSineLfo || targetKind == kindRandomLfo;
        case portScaleDegrees: return isNoteKind (targetKind);
        case portProbability:
        // Wider than the notes port: generators qualify here too, though they take no notes.
        case portDuration:     return isNoteKind (targetKind) || (isInstrument (targetKind) && targetKind != kindFilteredNoise);
        case portPan:          return isSoundKind (targetKind);
        case portScanPosition:
        case portGrainSize:
        case portSpray:
        case portStretch:      return targetKind == kindSampler;
        case portCutoff:       return isInstrument (targetKind) || targetKind == kindLowPassFilter;
        default:               return false;
    }
}
}
