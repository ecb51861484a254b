#pragma once
#include "engine/Binaural.h"
#include "engine/EnergyArc.h"
#include "engine/Sound.h"
#include "map/document/LiveMap.h"
#include <memory>

namespace korvel::test
{
// Drives one Sound piece by piece the way the node graph does, without an engine: the
// instrument's buffer is cleared before each piece, the event lists emptied after it,
// and the song clock advanced.
struct SoundRig
{
    static constexpr double rate = 48000.0;

    LiveMap map;
    NodeParams P;
    EnergyArc arc;
    HrtfSet hrtf;
    Sound sound;
    VoiceSlots played; // the notes the last piece played

    explicit SoundRig (int kind, std::unique_ptr<juce::AudioPluginInstance> plugin = nullptr)
    {
        P.kind = kind;
        arc.energy = 0.5f;
        sound.plugin = std::move (plugin);
        sound.prepare (rate, kind);
    }

    void note (int note, float velocity = 0.8f, float length = 0.5f, int variant = 0, bool mono = false)
    {
        sound.voice.incoming.add ({ note, velocity, length, variant, 0, (uint8_t) (mono ? 1 : 0) });
    }

    // audio thread: one piece of n frames. For an effect, `input` (if given) fills the buffer first.
    void piece (int n = 256, bool audible = true, float inputLeft = 0.0f, float inputRight = 0.0f)
    {
        sound.output.clear();
        if (inputLeft != 0.0f || inputRight != 0.0f)
        {
            juce::FloatVectorOperations::fill (sound.output.getWritePointer (0), inputLeft, n);
            juce::FloatVectorOperations::fill (sound.output.getWritePointer (1), inputRight, n);
        }
        sound.render (P, map, arc, n, audible, hrtf);
        sound.voice.incoming.clear();
        played = sound.voice.outgoing;
        sound.voice.outgoing.clear();
        advance (n);
    }

    void advance (int n)
    {
        arc.seconds += n / rate;
        arc.beats += n / rate * map.bpm / 60.0;
    }
};
}
