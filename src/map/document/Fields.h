#pragma once
#include "map/document/LiveMap.h"
#include "map/document/Positions.h"
#include <array>
#include <cfloat>
#include <climits>
#include <cstddef>

// The stored fields of the document, each described once: its attribute name in session files
// (also the member's name), the member, what reading takes when it is absent, its range and the
// unit the engine gives it. The session writer and reader, the stored mixes and the inspector all
// go by these tables; the tables list the fields in the order session files write them.
namespace korvel
{
// How a field is written and read back.
enum class FieldType
{
    flag,        // bool, written 1 or 0
    whole,       // int, clamped to lo..hi
    fraction,    // float, clamped to lo..hi; not a finite number refuses the element
    anyFraction, // float, clamped to lo..hi, infinities too; NaN refuses the element
    position,    // float; not finite or outside lo..hi refuses the element; absent is 0
    real,        // float, any finite number
};

// Where a field is stored, how it reads, and who else uses it (bits of Field::flags).
enum FieldFlag
{
    fieldKeepsValue = 1 << 0,     // absent: keeps the value of the node made for its kind
    fieldRefusedOutside = 1 << 1, // outside lo..hi the element is refused, not clamped
    fieldSamplerOnly = 1 << 2,    // stored on Sampler nodes only
    fieldInOmnisphere = 1 << 3,   // in the "Omnisphere" child, only while the reading is valid
    fieldReadApart = 1 << 4,      // written in its place, read by a rule of its own
    fieldNotStored = 1 << 5,      // the engine's or the rotation's, never written
    fieldMix = 1 << 6,            // held by a stored mix (the A/B block)
    fieldMixTurns = 1 << 7,       // a mix blends it the short way round the circle
    fieldMixEffectsOnly = 1 << 8, // a mix blends it on effects only
};

template <typename Owner>
struct Field
{
    const char* name;
    FieldType type;
    bool Owner::* flag = nullptr;  // the member, by type: flag
    int Owner::* whole = nullptr;  // whole
    float Owner::* real = nullptr; // the float types
    double fallback = 0.0;         // taken when the attribute is absent
    double lo = 0.0, hi = 1.0;
    const char* unit = "";         // of the engine's value (Units.h); "" a plain fraction or number
    int flags = 0;

    constexpr bool has (int flag) const { return (flags & flag) != 0; }
};

template <typename Owner>
constexpr Field<Owner> flagField (const char* name, bool Owner::* member, bool fallback, int flags = 0)
{
    return { name, FieldType::flag, member, nullptr, nullptr, fallback ? 1.0 : 0.0, 0.0, 1.0, "", flags };
}

template <typename Owner>
constexpr Field<Owner> wholeField (const char* name, int Owner::* member, int fallback, int lo, int hi, int flags = 0)
{
    return { name, FieldType::whole, nullptr, member, nullptr, (double) fallback, (double) lo, (double) hi, "", flags };
}

template <typename Owner>
constexpr Field<Owner> realField (const char* name, FieldType type, float Owner::* member, double fallback,
                                  double lo, double hi, const char* unit = "", int flags = 0)
{
    return { name, type, nullptr, nullptr, member, fallback, lo, hi, unit, flags };
}

template <typename Owner>
constexpr Field<Owner> fractionField (const char* name, float Owner::* member, double fallback, int flags = 0,
                                 const char* unit = "")
{
    return realField (name, FieldType::fraction, member, fallback, 0.0, 1.0, unit, flags);
}

// A node's fraction: absent, it keeps what the node made for its kind holds.
constexpr Field<NodeParams> nodeFraction (const char* name, float NodeParams::* member, int flags = 0,
                                          const char* unit = "")
{
    return fractionField (name, member, 0.0, flags | fieldKeepsValue, unit);
}

constexpr int mixEffects = fieldMix | fieldMixEffectsOnly;
constexpr int mixTurns = fieldMix | fieldMixTurns;

// The "Node" element, then its "Omnisphere" child; last the fields never stored.
inline constexpr Field<NodeParams> nodeFields[] = {
    flagField ("frozen", &NodeParams::frozen, false),
    nodeFraction ("held", &NodeParams::held),
    nodeFraction ("roomSend", &NodeParams::roomSend, fieldMix),
    nodeFraction ("probeColour", &NodeParams::probeColour),
    flagField ("bipolar", &NodeParams::bipolar, true), // below schema 8 absent reads false
    nodeFraction ("cutoff", &NodeParams::cutoff, fieldMix, "Hz"),
    nodeFraction ("resonance", &NodeParams::resonance, fieldMix),
    nodeFraction ("azimuth", &NodeParams::azimuth, mixTurns, "deg"),
    nodeFraction ("elevation", &NodeParams::elevation, fieldMix, "deg"),
    nodeFraction ("distance", &NodeParams::distance, fieldMix),
    wholeField ("id", &NodeParams::id, 0, 1, 10000000, fieldReadApart),
    flagField ("mono", &NodeParams::mono, false),
    wholeField ("notePreset", &NodeParams::notePreset, -1, INT_MIN, INT_MAX), // -1 none, else 0..29
    wholeField ("sustainMode", &NodeParams::sustainMode, 0, 0, 3),
    wholeField ("kind", &NodeParams::kind, -1, 0, kindCount - 1, fieldReadApart),
    wholeField ("pattern", &NodeParams::pattern, 0, 0, 7, fieldReadApart), // 0..3 or 7
    wholeField ("group", &NodeParams::group, 1, 1, 10000),
    realField ("x", FieldType::position, &NodeParams::x, 0.0, -maxPosition, maxPosition),
    realField ("y", FieldType::position, &NodeParams::y, 0.0, -maxPosition, maxPosition),
    wholeField ("sleep", &NodeParams::sleep, 0, 0, 6),
    wholeField ("seed", &NodeParams::seed, 1, 1, 30000),
    wholeField ("octave", &NodeParams::octave, 0, -2, 2),
    wholeField ("param", &NodeParams::param, -1, -1, INT_MAX, fieldReadApart), // an index the plug-in has
    nodeFraction ("gain", &NodeParams::gain, fieldMix),
    nodeFraction ("tone", &NodeParams::tone, fieldMix),
    nodeFraction ("activity", &NodeParams::activity, mixEffects),
    nodeFraction ("pan", &NodeParams::pan, fieldMix),
    nodeFraction ("centre", &NodeParams::centre),
    nodeFraction ("depth", &NodeParams::depth),
    nodeFraction ("period", &NodeParams::period, 0, "s"),
    flagField ("mute", &NodeParams::mute, false),
    flagField ("locked", &NodeParams::locked, false),
    flagField ("solo", &NodeParams::solo, false),
    nodeFraction ("chance", &NodeParams::chance),
    nodeFraction ("length", &NodeParams::length, 0, "x"),
    nodeFraction ("offset", &NodeParams::offset),
    nodeFraction ("scatter", &NodeParams::scatter),
    nodeFraction ("accent", &NodeParams::accent),
    nodeFraction ("division", &NodeParams::division),
    nodeFraction ("steps", &NodeParams::steps),
    nodeFraction ("fill", &NodeParams::fill),
    nodeFraction ("span", &NodeParams::span),
    nodeFraction ("phase", &NodeParams::phase),
    nodeFraction ("threshold", &NodeParams::threshold),
    nodeFraction ("attack", &NodeParams::attack),
    nodeFraction ("release", &NodeParams::release),
    nodeFraction ("width", &NodeParams::width, fieldMix),
    nodeFraction ("drift", &NodeParams::drift),
    nodeFraction ("drive", &NodeParams::drive),
    nodeFraction ("curve", &NodeParams::curve),
    nodeFraction ("cycle", &NodeParams::cycle),
    nodeFraction ("cyclePhase", &NodeParams::cyclePhase),
    nodeFraction ("variation", &NodeParams::variation),

    wholeField ("playback", &NodeParams::playback, 0, 0, 3, fieldSamplerOnly),
    wholeField ("rootNote", &NodeParams::rootNote, 60, 0, 127, fieldSamplerOnly),
    wholeField ("sourceBpm", &NodeParams::sourceBpm, 0, 0, 999, fieldSamplerOnly),
    flagField ("sync", &NodeParams::sync, false, fieldSamplerOnly),
    flagField ("reverse", &NodeParams::reverse, false, fieldSamplerOnly),
    flagField ("tracking", &NodeParams::tracking, false, fieldSamplerOnly),
    flagField ("autoPick", &NodeParams::autoPick, false, fieldSamplerOnly),
    nodeFraction ("start", &NodeParams::start, fieldSamplerOnly),
    nodeFraction ("end", &NodeParams::end, fieldSamplerOnly),
    nodeFraction ("grain", &NodeParams::grain, fieldSamplerOnly, "s"),
    nodeFraction ("density", &NodeParams::density, fieldSamplerOnly, "x"),
    nodeFraction ("spray", &NodeParams::spray, fieldSamplerOnly),
    nodeFraction ("stretch", &NodeParams::stretch, fieldSamplerOnly, "x"),
    nodeFraction ("spread", &NodeParams::spread, fieldSamplerOnly),
    nodeFraction ("fine", &NodeParams::fine, fieldSamplerOnly),

    wholeField ("key", &NodeParams::key, -1, INT_MIN, 127, fieldInOmnisphere | fieldRefusedOutside),
    realField ("rms", FieldType::real, &NodeParams::rms, -96.0, -FLT_MAX, FLT_MAX, "dB", fieldInOmnisphere),
    realField ("peak", FieldType::real, &NodeParams::peak, -96.0, -FLT_MAX, FLT_MAX, "dB", fieldInOmnisphere),
    realField ("centroid", FieldType::real, &NodeParams::centroid, 0.0, -FLT_MAX, 100000.0, "Hz",
               fieldInOmnisphere | fieldRefusedOutside),

    flagField ("rhythmVoice", &NodeParams::rhythmVoice, false, fieldNotStored),
    flagField ("pluginModulated", &NodeParams::pluginModulated, false, fieldNotStored),
    flagField ("rotationAwake", &NodeParams::rotationAwake, true, fieldNotStored),
};

// The "Korvel" root element: the map's settings, then (after "schema") the master's position.
inline constexpr Field<LiveMap> mapFields[] = {
    fractionField ("adaptive", &LiveMap::adaptive, 0.0, fieldMix),
    flagField ("audition", &LiveMap::audition, false),
    fractionField ("room", &LiveMap::room, 0.0, fieldMix),
    fractionField ("dialogue", &LiveMap::dialogue, 0.0, fieldMix),
    flagField ("bassLock", &LiveMap::bassLock, false),
    wholeField ("globalOctave", &LiveMap::globalOctave, 0, -2, 2),
    fractionField ("masterTone", &LiveMap::masterTone, 0.5, fieldMix),
    fractionField ("stereoWidth", &LiveMap::stereoWidth, 0.5, fieldMix),
    flagField ("binaural", &LiveMap::binaural, false),
    wholeField ("scene", &LiveMap::scene, 0, 0, 5),
    wholeField ("root", &LiveMap::root, 2, 0, 11),
    wholeField ("mode", &LiveMap::mode, 0, 0, 3),
    wholeField ("bpm", &LiveMap::bpm, 88, 45, 165),
    wholeField ("seed", &LiveMap::seed, 8345, 0, 30000),
    wholeField ("autonomy", &LiveMap::autonomy, 2, 0, 2),
    fractionField ("density", &LiveMap::density, 0.59),
    fractionField ("motion", &LiveMap::motion, 0.62),
    fractionField ("space", &LiveMap::space, 0.62, fieldMix),
    fractionField ("volume", &LiveMap::volume, 0.72),
};
inline constexpr Field<LiveMap> masterFields[] = {
    realField ("mx", FieldType::position, &LiveMap::mx, 0.0, -maxPosition, maxPosition),
    realField ("my", FieldType::position, &LiveMap::my, 0.0, -maxPosition, maxPosition),
};

// The "Palette" child; its "bank" text comes last.
inline constexpr Field<Palette> paletteFields[] = {
    wholeField ("count", &Palette::count, 6, 1, maxClusters),
    realField ("ambience", FieldType::anyFraction, &Palette::ambience, 0.72, 0.0, 1.0),
    realField ("complexity", FieldType::anyFraction, &Palette::complexity, 0.56, 0.0, 1.0),
    realField ("colour", FieldType::anyFraction, &Palette::colour, 0.5, 0.0, 1.0),
    wholeField ("mood", &Palette::mood, 0, 0, 5),
    wholeField ("mask", &Palette::mask, 31, 1, 4095),
    wholeField ("amount", &Palette::amount, 50, 1, 100),
    wholeField ("scope", &Palette::scope, 0, 0, 4),
    flagField ("rhythm", &Palette::rhythm, true),
};

// Copies one field from one owner to another.
template <typename Owner>
constexpr void copyField (Owner& to, const Owner& from, const Field<Owner>& field)
{
    if (field.type == FieldType::flag)
        to.*field.flag = from.*field.flag;
    else if (field.type == FieldType::whole)
        to.*field.whole = from.*field.whole;
    else
        to.*field.real = from.*field.real;
}

// How many fields of a table carry a flag, and those fields in table order.
template <typename Owner, size_t n>
constexpr size_t countFields (const Field<Owner> (&table)[n], int flag)
{
    size_t count = 0;
    for (const auto& field : table)
        count += field.has (flag) ? 1 : 0;
    return count;
}

template <size_t count, typename Owner, size_t n>
constexpr std::array<const Field<Owner>*, count> fieldsWith (const Field<Owner> (&table)[n], int flag)
{
    std::array<const Field<Owner>*, count> chosen {};
    size_t i = 0;
    for (const auto& field : table)
        if (field.has (flag))
            chosen[i++] = &field;
    return chosen;
}

// The fields a stored mix holds: of each sound node, and of the map.
inline constexpr auto nodeMixFields = fieldsWith<countFields (nodeFields, fieldMix)> (nodeFields, fieldMix);
inline constexpr auto mapMixFields = fieldsWith<countFields (mapFields, fieldMix)> (mapFields, fieldMix);
}
