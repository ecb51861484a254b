// A small VST3 instrument that stands in for Omnisphere in Korvel's tests: it keeps and reports its
// component state in the SynthMaster form of SynthMasterState.h and makes a plain additive tone whose
// brightness and level follow the patch held in that state.
#include "SynthMasterState.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <cmath>

namespace korvel::standin
{
// A note of -1 marks a free voice. Phases and increment are in radians, the increment per sample.
// A voice that is no longer held goes on sounding until its envelope has died away.
struct Voice
{
    int note = -1;
    float velocity = 0.0f;
    double phase = 0.0, beatPhase = 0.0, increment = 0.0;
    float envelope = 0.0f;
    bool held = false;
};

// The host's state arrives through adopt(), which keeps the chunk for saving and passes brightness
// and level to render(). MIDI reaches the voices through handle(), called between stretches of
// rendering.
class Processor : public juce::AudioProcessor
{
public:
    Processor()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        // addParameter hands ownership to the base class; the raw pointers stay valid as long as
        // the processor does.
        addParameter (mix = new juce::AudioParameterFloat ({ "mix", 1 }, "Mix", 0.0f, 1.0f, 0.5f));
        addParameter (size = new juce::AudioParameterChoice ({ "size", 1 }, "Size", { "Small", "Medium", "Large" }, 1));
        // The starting patch takes the same path as a host's state, so chunk, brightness and level
        // are set together from the outset.
        ComponentState initial;
        const auto block = componentState (chunkFor (synthEngine ("Init", 0.4f, 0.5f)), 0.5f, 1);
        readComponentState (block.getData(), block.getSize(), initial);
        adopt (initial);
    }

    const juce::String getName() const override { return "Omnisphere"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 2.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
               && layouts.getMainInputChannelSet().isDisabled();
    }

    void prepareToPlay (double rate, int) override
    {
        sampleRate = rate;
        // Voice increments were computed for the old sample rate, so sounding notes cannot be
        // carried over.
        reset();
    }
    void releaseResources() override {}
    void reset() override
    {
        for (auto& v : voices)
            v = Voice {};
    }

    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        audio.clear();
        int done = 0;
        for (const auto meta : midi)
        {
            // Audio is rendered up to each event before the event is applied, which makes notes
            // sample-accurate. With events at 64 and 100 in a block of 256, the stretches are
            // 0..63, 64..99 and 100..255. The clamp keeps a stray position inside the buffer.
            const int at = juce::jlimit (0, audio.getNumSamples(), meta.samplePosition);
            render (audio, done, at - done);
            done = at;
            handle (meta.getMessage());
        }
        render (audio, done, audio.getNumSamples() - done);
    }

    void getStateInformation (juce::MemoryBlock& out) override
    {
        // Held while the chunk is copied out, since adopt() may replace it from another thread.
        const juce::ScopedLock sl (stateLock);
        // The false makes the stream overwrite the block instead of appending to what the host
        // passed in.
        juce::MemoryOutputStream stream (out, false);
        stream.write (header, headerBytes);
        stream.writeInt64 ((juce::int64) chunk.getSize());
        stream.write (chunk.getData(), chunk.getSize());
        stream.write (tailTag, 4);
        stream.writeFloat (mix->get());
        stream.writeInt (size->getIndex());
    }

    void setStateInformation (const void* data, int bytes) override
    {
        // The size is checked before the cast, where a negative value would turn into a huge one.
        ComponentState state;
        // A state in any other form is ignored: the instance keeps its patch.
        if (bytes > 0 && readComponentState (data, (size_t) bytes, state))
            adopt (state);
    }

private:
    void adopt (const ComponentState& state)
    {
        {
            // The lock covers only the chunk. Brightness and level are atomics, so render() can
            // read them without waiting on a lock.
            const juce::ScopedLock sl (stateLock);
            chunk = state.chunk;
        }
        brightness = state.voicing.brightness;
        level = state.voicing.level;
        // A state without the tail leaves Mix and Size as they are; values out of range are
        // clamped.
        if (state.hasTail)
        {
            *mix = juce::jlimit (0.0f, 1.0f, state.mix);
            *size = juce::jlimit (0, 2, state.size);
        }
    }

    void handle (const juce::MidiMessage& m)
    {
        if (m.getChannel() != 1)
            return;
        if (m.isNoteOn())
        {
            // When all 16 voices are in use, the one with the lowest envelope is cut off and
            // restarted for the new note.
            auto* v = &voices[0];
            for (auto& candidate : voices)
                if (candidate.note < 0 || candidate.envelope < v->envelope)
                    v = &candidate;
            *v = Voice {};
            v->note = m.getNoteNumber();
            v->velocity = m.getFloatVelocity();
            v->increment = juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz (v->note)
                           / sampleRate;
            v->held = true;
        }
        else if (m.isNoteOff())
        {
            // Repeating a note can put it on several voices, so every match is released.
            for (auto& v : voices)
                if (v.note == m.getNoteNumber())
                    v.held = false;
        }
        else if (m.isAllSoundOff())
            reset();
        else if (m.isAllNotesOff())
            for (auto& v : voices)
                v.held = false;
    }

    void render (juce::AudioBuffer<float>& audio, int start, int count)
    {
        if (count <= 0)
            return;
        // Read once per stretch, so a patch change that arrives during rendering is heard from the
        // next stretch on.
        const float b = brightness, gain = 0.5f * level;
        // Mix moves up to half of the tone to the second oscillator; the default 0.5 gives 75 %
        // tone and 25 % beating.
        const float detune = mix->get() * 0.5f;
        const float releaseSeconds = size->getIndex() == 0 ? 0.15f : size->getIndex() == 1 ? 0.6f : 2.0f;
        // The attack is linear over 5 ms, 240 samples at 48 kHz.
        const float attack = (float) (1.0 / (0.005 * sampleRate));
        // The release is exponential. At Medium, full level needs about 0.6 * 11.5 = 6.9 s to fall
        // to the 0.00001 at which the voice is freed.
        const float release = std::exp (-1.0f / (releaseSeconds * (float) sampleRate));
        auto* left = audio.getWritePointer (0, start);
        auto* right = audio.getNumChannels() > 1 ? audio.getWritePointer (1, start) : nullptr;
        for (auto& v : voices)
        {
            if (v.note < 0)
                continue;
            for (int i = 0; i < count; ++i)
            {
                v.envelope = v.held ? std::min (1.0f, v.envelope + attack) : v.envelope * release;
                const auto p = v.phase;
                // Each higher partial scales with a higher power of brightness, so darker patches
                // lose the top first: b = 0.4 gives 0.24, 0.072 and 0.0224, and b = 0 a pure sine.
                const float tone = (float) (std::sin (p) + b * 0.6 * std::sin (2 * p) + b * b * 0.45 * std::sin (3 * p)
                                            + b * b * b * 0.35 * std::sin (5 * p));
                const float beating = (float) std::sin (v.beatPhase);
                const float sample = gain * v.velocity * v.envelope * ((1.0f - detune) * tone + detune * beating);
                left[i] += sample;
                if (right != nullptr)
                    right[i] += sample;
                constexpr auto twoPi = juce::MathConstants<double>::twoPi;
                v.phase += v.increment;
                // Slightly sharp, so it beats against the main tone: 440 Hz against 441.32 Hz is
                // about 1.3 beats a second.
                v.beatPhase += v.increment * 1.003;
                // Taking off a full turn is inaudible because the partials are whole multiples of
                // this phase.
                if (v.phase > twoPi)
                    v.phase -= twoPi;
                if (v.beatPhase > twoPi)
                    v.beatPhase -= twoPi;
            }
            // Held voices are exempt, as a fresh one also starts from an envelope of zero.
            if (! v.held && v.envelope < 1.0e-5f)
                v.note = -1;
        }
    }

    juce::AudioParameterFloat* mix = nullptr;
    juce::AudioParameterChoice* size = nullptr;
    juce::CriticalSection stateLock;
    // The bytes of the last adopted state, handed back unchanged when the host saves.
    juce::MemoryBlock chunk;
    std::atomic<float> brightness { 0.5f }, level { 0.5f };
    double sampleRate = 48000.0;
    Voice voices[16];
};
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new korvel::standin::Processor();
}
