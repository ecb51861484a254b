#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{
// The ring of the last two minutes of the master (completed with recording).
struct RecentMaster
{
    // Called by the engine on device start and after every piece (completed with recording).
    void prepare (double rate);
    void write (const juce::AudioBuffer<float>& bus, int n); // audio thread, under the engine lock
};
}
