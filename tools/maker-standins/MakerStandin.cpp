// One small processor serves all four maker stand-ins; KORVEL_MAKER_STANDIN picks which:
// 1 Vendril (delay), 2 Tamsel (flutter), 3 Halvet (width), 4 Selvik (sine instrument).
// Their parameters exercise the host's assignment rule: continuous names it knows, a discrete
// "Size" it must skip, and a "Dry/Wet Mix" that is no exact match.
#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>

namespace
{
constexpr bool isInstrument = KORVEL_MAKER_STANDIN == 4;

// The order of the add calls is a contract: processBlock reads parameters by position through
// value(), so moving or inserting one changes what each index means there.
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    using Float = juce::AudioParameterFloat;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    auto add = [&] (const char* id, const char* name, float value)
    { layout.add (std::make_unique<Float> (juce::ParameterID { id, 1 }, name, 0.0f, 1.0f, value)); };
   #if KORVEL_MAKER_STANDIN == 1
    add ("time", "Time", 0.4f);
    add ("mix", "Mix", 0.35f);
   #elif KORVEL_MAKER_STANDIN == 2
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "size", 1 }, "Size",
                                                              juce::StringArray { "Small", "Large" }, 0));
    add ("flutter", "Flutter", 0.5f);
   #elif KORVEL_MAKER_STANDIN == 3
    add ("drywet", "Dry/Wet Mix", 1.0f);
    add ("width", "Width", 0.7f);
   #else
    add ("movement", "Movement", 0.3f);
   #endif
    return layout;
}

// Only the processBlock branch and the parameters differ between the four builds; buses, saved
// state and editor are shared. Members that a variant has no use for simply stay idle.
struct MakerStandin : juce::AudioProcessor
{
    static BusesProperties makeBuses()
    {
        auto buses = BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);
        return isInstrument ? buses : buses.withInput ("Input", juce::AudioChannelSet::stereo(), true);
    }

    juce::AudioProcessorValueTreeState state { *this, nullptr, "Ostrevale", makeLayout() };
    juce::AudioBuffer<float> ring { 2, 1 };
    int write = 0;
    double rate = 48000.0, phase = 0.0, lfo = 0.0, frequency = 0.0;
    float level = 0.0f, target = 0.0f;

    MakerStandin() : juce::AudioProcessor (makeBuses()) {}

    // Gives the normalised 0..1 value, not the real one. For a two-way choice that means 0 for the
    // first entry and 1 for the second.
    float value (int index) const { return getParameters()[index]->getValue(); }

    void prepareToPlay (double sampleRate, int) override
    {
        rate = sampleRate;
        // One second of audio plus one sample, while the longest delay is half a second, so the
        // read position never catches up with the write position.
        ring.setSize (2, (int) sampleRate + 1);
        ring.clear();
        write = 0;
    }
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
               && (isInstrument || layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo());
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const int n = buffer.getNumSamples();
        // Every variant writes channels 0 and 1, so a narrower buffer is left as it came.
        if (buffer.getNumChannels() < 2)
            return;
        float* l = buffer.getWritePointer (0);
        float* r = buffer.getWritePointer (1);
       #if KORVEL_MAKER_STANDIN == 1
        // The Time range 0..1 maps to 20..500 ms. The default 0.4 gives 0.02 + 0.48 * 0.4 = 0.212
        // s, about 10176 samples at 48 kHz.
        const int delay = juce::jlimit (1, ring.getNumSamples() - 1, (int) (rate * (0.02 + 0.48 * value (0))));
        const float mix = value (1);
        for (int i = 0; i < n; ++i)
        {
            // Adding the ring length keeps the left side of % from going negative: write 10, delay
            // 10176 and length 48001 read at 37835.
            const int read = (write - delay + ring.getNumSamples()) % ring.getNumSamples();
            const float dl = ring.getSample (0, read), dr = ring.getSample (1, read);
            // Feedback crosses over, so echoes alternate sides, each at 0.35 of the one before.
            // The ring must take the dry input here, before l[i] and r[i] are overwritten with the
            // mix below.
            ring.setSample (0, write, l[i] + 0.35f * dr);
            ring.setSample (1, write, r[i] + 0.35f * dl);
            write = (write + 1) % ring.getNumSamples();
            l[i] += mix * (dl - l[i]);
            r[i] += mix * (dr - r[i]);
        }
       #elif KORVEL_MAKER_STANDIN == 2
        const float depth = value (1);
        const double step = juce::MathConstants<double>::twoPi * (value (0) > 0.5f ? 0.7 : 5.5) / rate;
        for (int i = 0; i < n; ++i)
        {
            // The gain swings between 1 - depth and 1, so it never boosts: the default depth of
            // 0.5 moves it between 0.5 and 1.
            const float g = 1.0f - 0.5f * depth * (1.0f + (float) std::sin (lfo));
            lfo += step;
            l[i] *= g;
            r[i] *= g;
        }
        // Wrapped once per block so the phase keeps its precision in long runs.
        lfo = std::fmod (lfo, juce::MathConstants<double>::twoPi);
       #elif KORVEL_MAKER_STANDIN == 3
        // Width 0.5 scales the side signal by 1 and leaves the sound unchanged; 0 gives mono and 1
        // doubles the side.
        const float width = 2.0f * value (1), wet = value (0);
        for (int i = 0; i < n; ++i)
        {
            // Both are taken before either channel is written. At the default width, l = 1 and r =
            // 0 give mid 0.5 and side 0.7, so fully wet output is 1.2 and -0.2.
            const float mid = 0.5f * (l[i] + r[i]), side = 0.5f * (l[i] - r[i]) * width;
            l[i] += wet * (mid + side - l[i]);
            r[i] += wet * (mid - side - r[i]);
        }
       #else
        buffer.clear();
        for (const auto event : midi)
        {
            const auto m = event.getMessage();
            if (m.isNoteOn())
            {
                // There is a single voice, so a new note takes over the pitch. A note-off changes
                // only the target, leaving the frequency in place for the fade.
                frequency = juce::MidiMessage::getMidiNoteInHertz (m.getNoteNumber());
                target = 0.25f * m.getFloatVelocity();
            }
            else if (m.isNoteOff())
                target = 0.0f;
        }
        const double movement = 1.0 + 0.01 * value (0);
        for (int i = 0; i < n; ++i)
        {
            // Moves 0.2 % of the remaining distance per sample, a time constant of about 500
            // samples, so notes start and stop without a click.
            level += (target - level) * 0.002f;
            const float s = level * (float) std::sin (phase);
            phase = std::fmod (phase + juce::MathConstants<double>::twoPi * frequency * movement / rate,
                               juce::MathConstants<double>::twoPi);
            l[i] = s;
            r[i] = s;
        }
       #endif
        midi.clear();
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return isInstrument; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return isInstrument ? 0.0 : 1.0; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& data) override
    {
        if (auto xml = state.copyState().createXml())
            copyXmlToBinary (*xml, data);
    }
    void setStateInformation (const void* data, int size) override
    {
        // Data that does not parse, or whose root tag is not this state's type, is dropped and the
        // current parameters stay.
        if (auto xml = getXmlFromBinary (data, size))
            if (xml->hasTagName (state.state.getType()))
                state.replaceState (juce::ValueTree::fromXml (*xml));
    }
};
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MakerStandin();
}
