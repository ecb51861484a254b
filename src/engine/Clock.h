#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{
struct EnergyArc;
struct LiveMap;

// The play head a hosted plug-in sees: the song clock of the energy arc.
struct Clock : juce::AudioPlayHead
{
    juce::AudioPlayHead::PositionInfo info;

    Clock();
    juce::Optional<juce::AudioPlayHead::PositionInfo> getPosition() const override { return info; }
    void update (const EnergyArc& arc, const LiveMap& map, double rate);
};
}
