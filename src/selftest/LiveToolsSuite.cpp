// The tools of live performance: the resonance tamer, the probe's spectrum reading and trim cap,
// the shared room, the recent-master ring and the bass lock on parts of the engine; then on a
// Live view without audio the measured Omnisphere readings and their cache, holding a modulator,
// the modulation history, an 8-bar A/B mix morph, spatial movement, a snapshot, and keeping
// the recent audio as WAV plus session.
#include "selftest/Suites.h"
#include "engine/Engine.h"
#include "engine/Scale.h"
#include "engine/Sound.h"
#include "interface/Live.h"
#include "libraries/Probe.h"
#include "map/RecentCapture.h"
#include "selftest/Measures.h"
#include "selftest/Report.h"
#include <algorithm>
#include <cmath>
#include <memory>

namespace korvel
{
namespace
{
// The first map of the view and every decision after it repeat from run to run.
constexpr juce::int64 liveToolsSeed = 4711;

int checkTamer (const juce::File& report)
{
    ResonanceTamer tamer;
    tamer.prepare (48000.0f);
    const double g1 = sineGainDb (tamer, 240.0, 420);
    const double g2 = sineGainDb (tamer, 2980.0, 640);
    const double g3 = sineGainDb (tamer, 240.0, 1140);
    reportLine (report, "240 Hz / 2980 Hz / recovery (dB) " + juce::String (g1, 2) + " / " + juce::String (g2, 2) + " / "
                            + juce::String (g3, 2));
    // Written as the negation of what must hold, so that a NaN gain, for which each comparison is
    // false, fails as well.
    if (! (std::abs (g1) < 0.1 && g2 > -3.1 && g2 < -2.5 && tamer.reduction.load() < 0.05f))
        return 171;
    return 0;
}

// The expected figures follow from the tone: 0.03125 cycles per sample at 48 kHz is 1500 Hz, an
// amplitude of 0.5 peaks at -6.02 dB, and its RMS of 0.354 is -9.03 dB. The trim that a node
// derives from this reading must come down to about -9 dB.
int checkSpectrum (const juce::File& report)
{
    auto block = std::make_unique<SpectrumBlock>();
    float samples[256];
    // Runs on across the blocks, so the sine has no phase jump where one block meets the next.
    int64_t t = 0;
    for (int b = 0; b < 8; ++b)
    {
        for (float& x : samples)
            x = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 0.03125 * (double) t++);
        block->add (samples, 256);
    }
    const ProbeReading reading = block->reading (60, 48000.0);
    Node measured;
    measured.p.setReading (reading);
    if (! (std::abs (reading.centroid - 1500.0f) <= 6.0f && std::abs (reading.rms + 9.03f) <= 0.1f
           && std::abs (reading.peak + 6.02f) <= 0.1f && reading.valid() && measured.omniTrimDb() <= -8.99f))
        return 172;
    reportLine (report, "Spectral centroid, peak, RMS and trim cap passed.");
    return 0;
}

// Sends one impulse through the shared room and measures only what returns. The room first runs 48
// silent blocks, and listening starts 8 blocks after the impulse, 2048 frames or about 43 ms
// later. The tail must be present but stay below full scale.
int checkRoom (const juce::File& report)
{
    Room room;
    room.prepare (48000.0);
    juce::AudioBuffer<float> buffer (2, 256);
    float tail = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        // Both buffers are emptied for each block: whatever the output holds after processing then
        // comes from the room itself, and the impulse enters the bus just once.
        buffer.clear();
        room.bus.clear();
        if (b == 48)
        {
            // The impulse goes to the room only: what comes out later is the return alone.
            buffer.setSample (0, 0, 1.0f);
            room.bus.addSample (0, 0, buffer.getSample (0, 0) * NodeParams().roomSend * 1.105f);
            buffer.setSample (0, 0, 0.0f);
        }
        room.process (buffer, 256, 0.8f);
        if (b >= 56)
            tail = std::max (tail, buffer.getMagnitude (0, 256));
    }
    if (! (tail > 1.0e-6f && tail < 1.0f))
        return 173;
    reportLine (report, "Shared return impulse tail " + juce::String (tail, 6));
    return 0;
}

// Each sample carries its own frame number, which makes order and wrap visible. At 1000 Hz, 120
// seconds are 120000 frames. 550 blocks write 140800 frames, so the copy must begin at frame
// 20800. The right channel runs one ahead of the left and so ends at 140800. Floats hold whole
// numbers of this size exactly.
int checkRecentRing (const juce::File& report)
{
    constexpr double rate = 1000.0;
    RecentMaster recent;
    juce::CriticalSection lock;
    const std::atomic<double> sampleRate { rate };
    recent.prepare (rate);
    juce::AudioBuffer<float> bus (2, 256);
    int64_t frame = 0;
    for (int b = 0; b < 550; ++b)
    {
        for (int i = 0; i < 256; ++i, ++frame)
        {
            bus.setSample (0, i, (float) frame);
            bus.setSample (1, i, (float) (frame + 1));
        }
        // Writing happens under the same lock that copyRecent is given. The scope ends with each
        // block, so the lock is free again before the copy.
        const juce::ScopedLock sl (lock);
        recent.write (bus, 256);
    }
    juce::AudioBuffer<float> capture;
    double capturedRate = 0.0;
    const bool copied = recent.copyRecent (capture, capturedRate, lock, sampleRate);
    const int frames = capture.getNumSamples();
    if (! copied || frames != 120000 || capture.getNumChannels() < 2 || capture.getSample (0, 0) != 20800.0f
        || capture.getSample (1, frames - 1) != 140800.0f)
        return 174;
    reportLine (report, "120 s wrap, order and stereo continuity passed.");
    return 0;
}

// With the global octave at -1 and the bass lock on, note 60 must stay 60 for the sub bass and the
// drum kit, while the pad plays 60 - 12 = 48.
int checkBassLock (const juce::File& report)
{
    auto engine = std::make_unique<Engine>();
    LiveMap map;
    map.globalOctave = -1;
    map.bassLock = true;
    for (const auto& [kind, id] : { std::pair { (int) kindSubBass, 2 }, { (int) kindDrumKit, 5 }, { (int) kindSynthPad, 1 } })
    {
        Node node;
        node.p.kind = kind;
        node.p.id = id;
        map.nodes.push_back (node);
    }
    engine->commit (map);

    // Plays one note into a node of the engine's own map and returns the note its voice really
    // used, or -1 if the node or its sound is absent. It therefore works only after the commit
    // above.
    auto lastNoteOf = [&engine] (int id)
    {
        const Node* node = engine->map.findNode (id);
        if (node == nullptr || node->sound == nullptr)
            return -1;
        auto& sound = *node->sound;
        // Any note still queued would compete with the one under test, since lastNote keeps a
        // single value.
        sound.voice.incoming.clear();
        sound.voice.incoming.add ({ 60, 1.0f, 1.0f });
        sound.renderInstrument (node->p, engine->map, engine->arc, 64);
        return sound.voice.lastNote.load();
    };
    if (lastNoteOf (2) != 60 || lastNoteOf (5) != 60 || lastNoteOf (1) != 48)
        return 175;
    reportLine (report, "Bass lock protected bass and kit. Pad moved down 12 semitones.");
    return 0;
}

// The checks on a complete view.
struct ViewRun
{
    // The references reach into the view, which has to outlive this object. They also see what
    // later commits and session loads do to the studio's map.
    juce::File folder, report;
    Live& live;
    Studio& studio;
    Engine& engine;
    LiveMap& map;
    Measures measures;

    ViewRun (const juce::File& where, const juce::File& file, Live& view)
        : folder (where), report (file), live (view), studio (view.studio), engine (view.studio.engine),
          map (view.studio.map), measures (view.studio, file, where)
    {
    }

    void line (const juce::String& text) const { reportLine (report, text); }
    void perform (int action, int index) { live.perform (Area (action, {}, index)); }
    int run();
    int morphRun (int selectedId, int modulatorId);
};

// Expects a view whose first generation has already ended. It checks the measured readings,
// prepares two mixes, plays the 36 seconds of morphRun, then keeps and reopens the result. The
// capture needs exactly the audio rendered by morphRun, so nothing else may render in between.
int ViewRun::run()
{
    {
        // Prepared here at the engine's current rate and under its lock, before the first block is
        // rendered, so the capture below can be expected to hold precisely the frames of the run.
        const juce::ScopedLock sl (engine.lock);
        engine.recent.prepare (engine.sampleRate.load());
    }
    if (! live.job.succeeded || studio.probe.unavailable || studio.trimCache.empty())
        return 176;
    line ("Isolated Omnisphere readings " + juce::String ((int) studio.trimCache.size()) + " / 6");

    Node* selected = nullptr;
    for (auto& node : map.nodes)
        if (node.isOmnisphere() && node.hasOmniAnalysis())
        {
            selected = &node;
            break;
        }
    if (selected != nullptr)
    {
        studio.selectedId = selected->p.id;
        line (displayName (*selected) + " / " + noteName (selected->p.key) + " / " + juce::String (selected->p.centroid, 1)
              + " Hz");
        // A second measurement of a patch already read must succeed without adding an entry, which
        // shows that the cached reading served it.
        const auto cached = studio.trimCache.size();
        if (! studio.measurePatch (*selected, map, false) || studio.trimCache.size() != cached)
            return 177;
    }
    // Looked up again through the selection, which also covers the case that the loop found no
    // analysed node: the current selection must then have a reading itself.
    selected = studio.selectedNode();
    if (selected == nullptr || ! selected->hasOmniAnalysis())
        return 178;
    const int selectedId = selected->p.id;

    // 0 stands for no modulator. If several links reach the cutoff of the selected node, the last
    // one in the list is used.
    int modulatorId = 0;
    for (const auto& link : map.links)
        if (link.to == selectedId && link.port == portCutoff)
            modulatorId = link.from;
    if (modulatorId == 0)
        return 179;

    map.autonomy = 0;
    map.bpm = 80;
    map.bassLock = true;
    map.globalOctave = -1;
    map.binaural = true;
    map.room = 0.12f;
    map.dialogue = 0.17f;
    studio.commit ({});
    // Slot 0 stores mix A before the values below change, and slot 1 then stores mix B. The live
    // map is left at B, so the morph to A takes the room from 0.72 to 0.12 and passes 0.42
    // halfway.
    perform (actionStoreMix, 0);
    map.room = 0.72f;
    map.dialogue = 0.87f;
    map.masterTone = 0.31f;
    // Found anew by id, because the commit and the stored mix came after the earlier pointer was
    // taken.
    selected = map.findNode (selectedId);
    selected->p.distance = 0.84f;
    selected->p.roomSend = 0.71f;
    selected->p.azimuth = 0.19f;
    perform (actionStoreMix, 1);
    perform (actionMorphLength, 8);

    if (const int failed = morphRun (selectedId, modulatorId))
        return failed;

    perform (actionSoundPanel, 0);
    // No timer is relied on to update the display, so the meters are refreshed by hand just before
    // the picture is taken.
    live.refreshMeters();
    measures.saveImagePng (live.createComponentSnapshot (live.getLocalBounds(), true, 1.0f), "Live");

    RecentCapture capture;
    // 1728000 frames are the 3600 blocks of 480 frames from morphRun, 36 seconds at 48 kHz.
    if (! capture.take (studio) || capture.audio.getNumSamples() != 1728000)
        return 186;
    const auto wav = folder.getChildFile ("Recent.wav");
    const juce::String kept = capture.keep (wav);
    line (kept);
    if (! kept.startsWith ("Kept"))
        return 187;

    // Reads the file back through a fresh reader, so length, depth and channels are judged from
    // what was written to disk.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
    if (reader == nullptr || reader->lengthInSamples != 1728000 || reader->bitsPerSample != 24 || reader->numChannels != 2)
        return 188;

    engine.playing = false;
    // Copied before loading, since map refers to the studio's live map and will show the loaded
    // value afterwards. The second morph is still under way here, so the room lies between the two
    // stored mixes.
    const float room = map.room;
    if (! studio.loadSession (wav.withFileExtension ("korvel")) || ! map.bassLock || std::abs (map.room - room) > 0.001f)
        return 189;

    // The readings must survive in the session too: at least one node has to come back with its
    // analysis.
    if (std::none_of (map.nodes.begin(), map.nodes.end(), [] (const Node& node) { return node.hasOmniAnalysis(); }))
        return 190;
    line ("WAV and session recall passed.");
    line ("PASS");
    return 0;
}

// 36 seconds in blocks of 480 frames: the modulator held and resumed, a morph to A over 8 bars
// and on towards B, the timer's morph and meter steps every fourth block.
int ViewRun::morphRun (int selectedId, int modulatorId)
{
    constexpr int blocks = 3600, frames = 480;
    // Kept for the comparison after the morph: a morph has to move the parameters of the existing
    // sound, not replace it.
    const auto sound = map.findNode (selectedId)->sound;
    engine.playing = true;
    float loudest = 0.0f, drift = 0.0f;
    bool halfway = false;
    for (int b = 0; b < blocks; ++b)
    {
        // Infinite for a non-finite sample, and so from then on.
        loudest = std::max (loudest, measures.renderBlock (frames));
        // Four blocks of 480 frames are 40 ms at 48 kHz, so the mix and the meters advance 25
        // times per second of audio, however fast the test itself runs.
        if (b % 4 == 0)
        {
            studio.mix.step (map, engine, engine.publishedBeats.load(), engine.playing.load());
            live.refreshMeters();
        }
        for (const auto& node : map.nodes)
            if (isInstrument (node.p.kind) && node.sound != nullptr)
            {
                // Checked after every block for each instrument, so even a brief reduction beyond
                // about 3 dB ends the run.
                if (node.sound->tamer.reduction.load() > 3.01f)
                    return 184;
                drift = std::max (drift, std::abs (node.sound->panDrift));
            }

        // Looked up in every block, and once more after the hold below, because an action may
        // change the list of nodes.
        const Node* modulator = map.findNode (modulatorId);
        switch (b)
        {
            case 460:
                perform (actionHoldModulator, modulatorId);
                modulator = map.findNode (modulatorId);
                if (modulator == nullptr || ! modulator->p.frozen)
                    return 180;
                break;
            case 620:
                // Held for 160 blocks, 1.6 seconds, the output must still equal the held value
                // exactly. The same action then releases the modulator.
                if (modulator == nullptr || modulator->sound == nullptr
                    || modulator->sound->voice.output.load() != modulator->p.held)
                    return 181;
                perform (actionHoldModulator, modulatorId);
                break;
            // 8 bars are 32 beats of 0.75 seconds at 80 BPM: 24 seconds or 2400 blocks. The morph
            // thus runs from block 640 to about 3040, its middle falls on 1840, and the check at
            // 3080 leaves 0.4 seconds to spare.
            case 640: perform (actionMorphMix, 0); break;
            case 1840: halfway = std::abs (map.room - 0.42f) <= 0.01f; break;
            case 3080:
            {
                line ("8 bars at 80 BPM / 24 seconds. Room reached " + juce::String (map.room, 3));
                if (std::abs (map.room - 0.12f) > 0.001f)
                    return 182;
                const Node* selected = map.findNode (selectedId);
                // A negative target means that no morph is running any more. The halfway sample
                // rules out a jump straight to the final value.
                if (studio.mix.target >= 0 || ! halfway || selected == nullptr || selected->sound != sound)
                    return 183;
                perform (actionMorphMix, 1);
                break;
            }
            default: break;
        }
    }

    // The cutoff of the selected node needs two histories: one under id 0 and one under the id of
    // its modulator.
    const bool ownHistory = live.findHistory (0, portCutoff, selectedId) != nullptr;
    const bool modulatorHistory = live.findHistory (modulatorId, portCutoff, selectedId) != nullptr;
    if (! ownHistory || ! modulatorHistory || ! (loudest > 1.0e-4f && loudest <= Measures::loudest) || ! (drift > 0.005f))
        return 185;
    line ("Freeze, history, 8-bar morph and spatial movement passed. Peak " + juce::String (loudest, 4));
    return 0;
}
}

// Returns 0, or the code of the first failed check from 171 to 190. The checks on single engine
// parts come first and need no view, so a fault there ends the test before a whole map is
// generated.
int runLiveToolsTest (const juce::File& folder)
{
    const auto report = folder.getChildFile ("test.txt");
    startReport (report, "Live tools / Korvel 0.9");
    for (auto* check : { checkTamer, checkSpectrum, checkRoom, checkRecentRing, checkBassLock })
        if (const int failed = check (report))
            return failed;

    auto live = std::make_unique<Live> (false, liveToolsSeed);
    // The snapshot covers the view's local bounds, so the size must be set before the run.
    live->setSize (1600, 970);
    ViewRun run (folder, report, *live);
    return run.run();
}
}
