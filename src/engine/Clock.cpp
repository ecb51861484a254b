/*
 * Copies the song clock of the energy arc and the map's tempo into the position info that
 * getPosition returns, marked as playing.
 */
#include "engine/Clock.h"
#include "engine/EnergyArc.h"
#include "map/document/LiveMap.h"
#include <cmath>

namespace korvel
{
Clock::Clock()
{
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    info.setFrameRate (juce::AudioPlayHead::fps24);
}

void Clock::update (const EnergyArc& arc, const LiveMap& map, double rate)
{
    info.setBpm ((double) map.bpm);
    info.setTimeInSeconds (arc.seconds);
    info.setTimeInSamples ((int64_t) (rate * arc.seconds));
    info.setPpqPosition (arc.beats);
    // Bars last four beats here: at beat 9.5 the last one began at 8.
    info.setPpqPositionOfLastBarStart (std::floor (arc.beats / 4.0) * 4.0);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    info.setIsPlaying (true);
}
}
