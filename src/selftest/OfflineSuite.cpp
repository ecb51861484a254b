// The broad offline regression suite: routing, activation, note effects, first-version import,
// the sampler, a full scene with its samples, a long render with the autonomy running, sessions,
// cluster edits, stored maps, the maker's instrument, capture, scene changes and a stress run.
#include "selftest/Suites.h"
#include "engine/EnergyArc.h"
#include "engine/NoteStage.h"
#include "engine/RoutePlan.h"
#include "engine/SampleData.h"
#include "engine/Sampler.h"
#include "engine/Sound.h"
#include "engine/WavWriter.h"
#include "libraries/PluginFile.h"
#include "map/Studio.h"
#include "selftest/Measures.h"
#include "selftest/Report.h"
#include <cmath>
#include <memory>

namespace korvel
{
namespace
{
// Drives map, note, sampler, engine and session code through a fixed order of checks, rendering
// the audio itself. A check returns 0 or a failure code, and run stops at the first code, so the
// number points at one place in the suite. The first checks use hand-built state. The later ones
// share one Studio and inherit the map, undo history and files left by the step before: render
// writes Varnu.wav, which laterChecks then adds as a sample. This block length must stay within
// the 512 frames of the buffer in Measures.
constexpr int blockFrames = 512;

// Step 2 and 3: wiring rules and the cycles they leave, on a map built by hand.
int checkRouting (Studio& a)
{
    // Hands back the id, not a reference, because a later push_back can move the nodes in memory.
    auto append = [&a] (int kind)
    {
        a.map.nodes.push_back (a.newNode (kind));
        return a.map.nodes.back().p.id;
    };
    const int pluck = append (kindFmPluck), repeat = append (kindNoteRepeat), delay = append (kindNoteDelay);
    const int chords = append (kindChordProgression), echo = append (kindStereoDelay);

    struct Wire
    {
        int from, to, port;
        float amount;
        bool accepted;
    };
    // The order matters. The first eight wires must be accepted, among them a note loop between
    // repeat and delay and an echo feeding itself. The last three must be refused: notes out of an
    // audio effect, audio out of a chord generator, and a second copy of the wire from pluck to 0.
    const Wire wires[] = {
        { chords, repeat, portNotes, 1.0f, true }, { repeat, delay, portNotes, 1.0f, true },
        { delay, repeat, portNotes, 1.0f, true },  { repeat, pluck, portNotes, 1.0f, true },
        { pluck, echo, portAudio, 1.0f, true },    { pluck, 0, portAudio, 1.0f, true },
        { echo, 0, portAudio, 1.0f, true },        { echo, echo, portAudio, 0.6f, true },
        { echo, chords, portNotes, 1.0f, false },  { chords, 0, portAudio, 1.0f, false },
        { pluck, 0, portAudio, 1.0f, false },
    };
    // The answer of connect is compared both ways, so a refused legal wire fails just like an
    // accepted illegal one.
    for (const auto& wire : wires)
        if (a.map.connect (wire.from, wire.to, wire.port, wire.amount) != wire.accepted)
            return 19;

    RoutePlan plan;
    RoutePlan::compile (plan, a.map);
    // The wires hold two cycles, repeat with delay and echo with itself, and compiling must break
    // each with one feedback link. More would mean a plain forward wire was treated as feedback.
    if (plan.feedbackLinks.size() != 2)
        return 20;
    // The entries are indices into map.links. The pluck lies on no cycle, so a feedback link
    // ending there would mean the loop was cut at the wrong wire.
    for (int index : plan.feedbackLinks)
        if (a.map.links[(size_t) index].to == pluck)
            return 21;
    return 0;
}

// Steps 4 and 5: an externally triggered node and two note effects on one incoming note.
int checkActivationAndNoteEffects()
{
    // An arc that is never updated, so the activation results below depend on the wake input and
    // not on the song's progress.
    const EnergyArc silentArc;
    NodeParams params;
    params.sleep = activityExternalTrigger;
    {
        VoiceState state;
        if (activation (state, params, silentArc) != 0.0f)
            return 22;
        // The state is the one just found asleep. A wake sum of 0.8 must already lift activation
        // to at least 0.99, so the input need not reach 1.
        state.portSums[portWake] = 0.8f;
        if (activation (state, params, silentArc) < 0.99f)
            return 23;
    }

    params.sleep = activityAlwaysOn;
    const LiveMap map;
    // Feeds one note to a fresh VoiceState and tells whether the step let anything out. The new
    // state per call keeps notes held by one effect from reaching the next check.
    auto emits = [&] (int kind, float chance)
    {
        VoiceState state;
        state.incoming.add ({ 60, 1.0f, 0.75f });
        NodeParams effect = params;
        effect.kind = kind;
        effect.chance = chance;
        NoteStage::step (state, effect, map, silentArc, true);
        return state.outgoing.count > 0;
    };
    // With chance 0 the rest effect must swallow the note, while the arpeggiator below must pass
    // something on with chance 1.
    if (emits (kindRandomRest, 0.0f))
        return 24;
    if (! emits (kindArpeggiator, 1.0f))
        return 25;
    return 0;
}

// Step 7: every play mode forwards and reversed over a two-tone sample at half the engine rate.
int checkSampler()
{
    constexpr double sourceRate = 24000.0, rate = 48000.0;
    constexpr int n = 256;
    SampleData sample;
    sample.sourceRate = sourceRate;
    sample.audio.setSize (2, 24000);
    for (int k = 0; k < 24000; ++k)
    {
        // The channels carry different tones, 220 Hz left and 440 Hz right. The pitch check reads
        // the left one, so swapped channels would give about twice the expected crossings.
        sample.audio.setSample (0, k, 0.55f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * k / sourceRate));
        sample.audio.setSample (1, k, 0.23f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * k / sourceRate));
    }
    const LiveMap map;
    NodeParams node;
    node.kind = kindSampler;
    node.start = 0.1f;
    node.end = 0.9f;
    node.offset = 0.0f;
    node.sourceBpm = 96;
    node.attack = 0.0f;
    node.release = 0.01f;

    juce::AudioBuffer<float> output (2, n);
    // Relies on the playback modes being consecutive values from granularDrone to loop. A new
    // Sampler for each mode and direction keeps voices and random state from carrying over.
    for (int mode = Sampler::granularDrone; mode <= Sampler::loop; ++mode)
        for (bool reverse : { false, true })
        {
            NodeParams p = node;
            p.playback = mode;
            p.reverse = reverse;
            p.sync = mode == Sampler::loop;
            auto bank = std::make_unique<Sampler>();
            Sampler::initVoices (bank->voices, Sampler::voiceCount);
            bank->playMode = mode;
            // Seeding from the node's own seed keeps the random choices of a mode the same from
            // run to run.
            bank->random.setSeed (p.seed);
            // The drone gets the root note itself. The other modes get note 72, which the crossing
            // count below expects to sound an octave above the recorded 220 Hz.
            if (mode == Sampler::granularDrone)
                bank->allocateVoice ({ p.rootNote, 0.83f, 1.0f }, p);
            else
                bank->allocateVoice ({ 72, 0.68f, 0.63f }, p);

            float peak = 0.0f, previous = 0.0f;
            int upwardCrossings = 0;
            // 220 blocks of 256 frames are 56320 frames, about 1.17 s at 48 kHz. That outlasts the
            // 0.8 s between start and end of the one-second sample, so voices that should stop
            // have had time to do so.
            for (int b = 0; b < 220; ++b)
            {
                output.clear();
                bank->render (output, n, rate, sample, p, map);
                for (int i = 0; i < n; ++i)
                {
                    const float x = output.getSample (0, i);
                    if (! std::isfinite (x))
                        return 31;
                    peak = std::max (peak, std::abs (x));
                    // Counts steps from zero or below to above zero, one for each cycle of a sine.
                    // The first 60 blocks are 15360 frames, or 0.32 s, which ends before the
                    // trimmed sample does at double speed (0.4 s).
                    if (b < 60 && previous <= 0.0f && x > 0.0f)
                        ++upwardCrossings;
                    previous = x;
                }
            }
            // After the last block the first voice may still be active in the drone mode and in no
            // other, so a loop that outlives its gate fails as well.
            const bool held = bank->voices[0].active != 0;
            if (peak < 0.01f || held != (mode == Sampler::granularDrone))
                return 32;
            // One octave up, and the rate conversion: 440 Hz over 0.32 s.
            if (mode == Sampler::oneShot && std::abs (upwardCrossings - 141) > 2)
                return 33;
        }
    return 0;
}

// Tells whether both ends of the links still exist. A target of 0 is allowed without a node, since
// links to 0 end at the output; a source must be a real node.
bool linksNameNodes (const LiveMap& map)
{
    for (const auto& link : map.links)
        if (map.findNode (link.from) == nullptr || (link.to != 0 && map.findNode (link.to) == nullptr))
            return false;
    return true;
}

// Holds the settings and the report of one run. The steps take the Studio as an argument and
// return 0 to go on or a failure code that run hands back unchanged.
struct OfflineRun
{
    juce::File folder, report;
    int seconds = 2;
    bool withMakerPlugins = true;

    void line (const juce::String& text) const { reportLine (report, text); }

    int samplerChecks (Studio& b);
    int render (Studio& b, Measures& measures, float& peak);
    int laterChecks (Studio& b, Measures& measures, float renderPeak);
    int run();
};

// Steps 9 and 10: the scene's samples come from the library, and one sampler keeps its filter,
// lock, cables and undo through a replacement and a session reload.
int OfflineRun::samplerChecks (Studio& b)
{
    int samplers = 0;
    for (const auto& node : b.map.nodes)
    {
        if (node.p.kind != kindSampler)
            continue;
        ++samplers;
        // A sampler without a sound, or with a file the library does not know, fails. Once the
        // library has favorites, the scene must have picked from them.
        const auto* entry = node.sound != nullptr ? b.samples.find (juce::File (node.sound->filePath)) : nullptr;
        if (entry == nullptr || (b.samples.favoriteCount > 0 && ! entry->favorite))
            return 34;
    }
    line (juce::String (samplers) + " sampler voices");

    Node* selected = b.selectedNode();
    // Without a selected sampler there is nothing to replace, so the step ends here as passed. A
    // machine with no sample library can still run the suite.
    if (samplers == 0 || selected == nullptr || selected->p.kind != kindSampler)
        return 0;
    // The id, the sound and the cable count are kept because the node is replaced, undone and
    // reloaded below. The selected pointer is not used after the locked attempt; the node is
    // looked up again by id.
    const int id = selected->p.id;
    const auto sound = selected->sound;
    const auto linkCount = b.map.links.size();

    SampleFilter filter;
    filter.active = true;
    filter.favorites = true;
    filter.bright = 86.0f;
    filter.noise = 65.0f;
    selected->filter = filter;
    selected->p.locked = true;
    // The lock must win even though a filter is set, so a replacement that goes through is the
    // failure here.
    if (b.replaceSample (*selected, false))
        return 35;

    b.map.findNode (id)->p.locked = false;
    // A false result is not a failure, as the filter may leave no sample to change to. The inner
    // checks then don't run and the session check below still does.
    if (b.replaceSample (*b.map.findNode (id), false))
    {
        const Node* replaced = b.map.findNode (id);
        const auto* entry = replaced != nullptr && replaced->sound != nullptr
                                ? b.samples.find (juce::File (replaced->sound->filePath))
                                : nullptr;
        // The new sound must be a different object that the library knows and the filter accepts,
        // and the number of cables must not change.
        if (replaced == nullptr || replaced->sound == sound || b.map.links.size() != linkCount || entry == nullptr
            || ! accepts (filter, *entry))
            return 36;
        // One undo must bring back the very same sound object, not just an equal file.
        b.undoRedo (false);
        const Node* restored = b.map.findNode (id);
        if (restored == nullptr || restored->sound != sound)
            return 37;
    }

    const auto session = folder.getChildFile ("Sampler.korvel");
    if (! b.saveSession (session) || ! b.loadSession (session))
        return 38;
    // After loading, the node is looked up by its place in cluster 1, not by the old id. The
    // filter and autoPick must have survived, and the file must be the original one, since any
    // replacement was undone above.
    const Node* loaded = b.map.findNode (b.findInCluster (1, 2));
    if (loaded == nullptr || ! loaded->filter.active || loaded->filter.bright != 86.0f || loaded->sound == nullptr
        || juce::File (loaded->sound->filePath) != juce::File (sound->filePath) || ! loaded->p.autoPick)
        return 39;

    // Steps back from the reloaded session, then restores the selection and clears the filter, so
    // the long render and the cluster edits start without this step's narrow sample filter.
    b.undoRedo (false);
    b.selectedId = id;
    if (Node* node = b.map.findNode (id))
        node->filter = SampleFilter();
    line ("Sampler filter, lock, routing, undo and session reload OK");
    return 0;
}

// Step 13: the long render into "Varnu.wav" with the autonomy running once per second.
int OfflineRun::render (Studio& b, Measures& measures, float& peak)
{
    const double rate = b.engine.sampleRate.load();
    const int secondFrames = (int) rate;
    auto writer = createWavWriter (folder.getChildFile ("Varnu.wav"), rate);
    if (writer == nullptr)
    {
        line ("Writer error");
        return 2;
    }
    b.engine.playing = true;

    // Only the first 90 seconds go into the file, fading out over its last four.
    const int fileSeconds = std::min (seconds, 90);
    // Gain by time in seconds, held between 0 and 1. In a 90-second file it is 1 up to second 86,
    // 0.5 at second 88 and 0 at second 90. A 2-second run starts at 0.5.
    auto fadeGain = [fileSeconds] (double t) { return (float) std::clamp ((fileSeconds - t) / 4.0, 0.0, 1.0); };
    auto& block = measures.block;
    double sumSquares = 0.0;
    int64_t samplesRendered = 0;
    // The -1 marks that no second has been counted yet, so the first count becomes the baseline
    // and not a change.
    int activeCount = -1, activeChanges = 0, autonomySteps = 0;
    peak = 0.0f;

    for (int l = 0; l < seconds; ++l)
    {
        double secondSquares = 0.0;
        for (int offset = 0; offset < secondFrames; offset += blockFrames)
        {
            // The last block of a second may be shorter. At 48000 Hz, 93 blocks of 512 make 47616
            // frames and the 94th gets the remaining 384.
            const int m = std::min (blockFrames, secondFrames - offset);
            auto* const* channels = block.getArrayOfWritePointers();
            b.engine.render (channels, 2, m);
            // The bounds hold for what the engine rendered, before the file's fade.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < m; ++i)
                {
                    const float x = channels[c][i];
                    // The loudness limit comes from Measures, and one sample over it ends the
                    // render.
                    if (! std::isfinite (x) || std::abs (x) > Measures::loudest)
                        return 4;
                    peak = std::max (peak, std::abs (x));
                    secondSquares += (double) x * x;
                }
            samplesRendered += 2 * m;
            if (l < fileSeconds)
            {
                if (l >= fileSeconds - 4)
                {
                    const double t = l + offset / rate;
                    // The ramp runs from the gain at the block's first frame to the gain at its
                    // end, where the next block starts, so the fade has no steps between blocks.
                    block.applyGainRamp (0, m, fadeGain (t), fadeGain (t + m / rate));
                }
                if (! writer->writeFromAudioSampleBuffer (block, 0, m))
                    return 3;
            }
        }
        sumSquares += secondSquares;

        // Counts nodes whose activation is above one half at the end of the second. A change
        // shorter than a second can pass unseen, and two opposite changes cancel out.
        int active = 0;
        for (const auto& node : b.map.nodes)
            if (node.sound != nullptr && node.sound->voice.activation.load() > 0.5f)
                ++active;
        if (activeCount >= 0 && active != activeCount)
            ++activeChanges;
        activeCount = active;

        // The sum covers both channels, hence the division by twice the frames. A ratio of 0.01
        // prints as -20 dB, and a fully silent second gives minus infinity.
        if (l % 10 == 0)
            line (juce::String (l) + "s · " + stageNames[b.engine.publishedSection.load()] + " · "
                  + juce::String (10.0 * std::log10 (secondSquares / (2.0 * secondFrames)), 1) + " dB RMS");
        // The test calls the tick itself, going by the engine's published time and not the clock
        // on the wall. It runs at most once per rendered second however fast the render goes.
        if (b.engine.publishedSeconds.load() >= b.nextAutonomy)
        {
            b.autonomyTick();
            ++autonomySteps;
            line (b.status);
        }
    }
    // Destroying the writer completes the WAV file, which laterChecks opens as a sample.
    writer.reset();
    line ("Active count changes " + juce::String (activeChanges));
    line ("Peak " + juce::String (peak, 4) + " RMS " + juce::String (std::sqrt (sumSquares / (double) samplesRendered), 5)
          + " changes " + juce::String (autonomySteps));
    return 0;
}

// Steps 14 to 21: sessions, cluster edits, samples, stored maps, the maker's instrument,
// capture, scene changes and the stress run.
int OfflineRun::laterChecks (Studio& b, Measures& measures, float renderPeak)
{
    // The counts and the first node's place and sleep mode are taken before the save, because
    // loading replaces the map they are compared with.
    const auto testSession = folder.getChildFile ("Test.korvel");
    const auto nodeCount = b.map.nodes.size(), linkCount = b.map.links.size();
    const float firstX = b.map.nodes.empty() ? 0.0f : b.map.nodes.front().p.x;
    const int firstSleep = b.map.nodes.empty() ? 0 : b.map.nodes.front().p.sleep;
    if (renderPeak < 0.02f || ! b.saveSession (testSession) || ! b.loadSession (testSession)
        || b.map.nodes.size() != nodeCount)
    {
        line (b.status);
        return 5;
    }
    if (b.map.links.size() != linkCount || std::abs (b.map.nodes.front().p.x - firstX) > 0.01f
        || b.map.nodes.front().p.sleep != firstSleep)
        return 27;

    // An undo followed by a redo should land where it began. The node count is taken after the
    // pair, so it is the base for the cluster check.
    b.undoRedo (false);
    b.undoRedo (true);
    const auto nodesBefore = b.map.nodes.size();
    b.clusterAction (clusterNew, 0, false);
    // A new cluster brings eight nodes, so 80 become 88. Above 120 nodes the result is not
    // checked.
    if (nodesBefore <= 120 && b.map.nodes.size() != nodesBefore + 8)
        return 17;
    b.undoRedo (false);
    b.undoRedo (true);
    const auto clusters = b.clusterIds();
    if (clusters.size() >= 2)
    {
        const Node* selected = b.selectedNode();
        // The partner must not be the selected node's own cluster: if that is the first in the
        // list, the second is taken. The merge must then leave one cluster fewer.
        const int partner = selected != nullptr && selected->p.group == clusters[0] ? clusters[1] : clusters[0];
        b.clusterAction (clusterMerge, partner, false);
        if (b.clusterIds().size() != clusters.size() - 1)
            return 18;
        b.undoRedo (false);
    }
    line ("Cluster add, merge, undo and redo OK");

    b.startScene (1, false);
    b.addFile (folder.getChildFile ("Varnu.wav"), 0);
    if (const Node* added = b.selectedNode(); added == nullptr || added->p.kind != kindSampler)
        return 6;
    line ("Session, history and sample OK");

    // The same call is made twice. This one stores slot 0, and the one after the four moves must
    // recall it, which the unchanged density shows.
    b.snapshot (0, false);
    const float density = b.map.density;
    for (int move = 6; move <= 9; ++move)
    {
        b.surprise (move, false);
        measures.renderBlock();
    }
    b.snapshot (0, false);
    if (b.map.density != density)
        return 14;
    line ("Direction and recall OK");

    const auto selvik = makerPluginFile ("Selvik", true);
    // Skipped when the plugin is not installed or the caller switched these plugins off, so the
    // suite can pass without it.
    if (withMakerPlugins && selvik.exists())
    {
        if (! b.addFile (selvik, 0) || b.selectedNode() == nullptr || b.selectedNode()->p.kind != kindVst3Instrument)
        {
            line ("VST instrument error " + b.status);
            return 8;
        }
        Node& instrument = *b.selectedNode();
        instrument.p.solo = true;
        b.commit ({});
        const auto sound = instrument.sound;
        float level = 0.0f;
        // Reads the instrument's own level and not the mix, so sound from other nodes cannot hide
        // a silent plugin. 1800 blocks are 19.2 s at 48 kHz, time enough for its generator to send
        // notes.
        for (int i = 0; i < 1800; ++i)
        {
            measures.renderBlock();
            level = std::max (level, sound->level.load());
        }
        line ("Selvik peak " + juce::String (level, 6));
        if (level < 0.00001f)
            return 9;
        if (sound->plugin != nullptr && sound->plugin->hasEditor())
        {
            // The editor lives in this inner scope because JUCE needs it deleted before the
            // processor it belongs to.
            std::unique_ptr<juce::AudioProcessorEditor> editor (sound->plugin->createEditor());
            if (editor == nullptr)
                return 10;
            line ("Selvik editor " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()));
        }
    }

    const auto capture = folder.getChildFile ("Capture.wav");
    if (! b.engine.startRecording (capture))
        return 11;
    for (int i = 0; i < 200; ++i)
        measures.renderBlock();
    // Recording has to stop before the file is opened, or its length would not be final.
    b.engine.stopRecording();
    {
        std::unique_ptr<juce::AudioFormatReader> reader (b.audioFormats.createReaderFor (capture));
        // Every rendered block must have reached the file: 200 blocks of 512 make exactly 102400
        // frames.
        if (reader == nullptr || reader->lengthInSamples != 200 * blockFrames || reader->bitsPerSample != 24
            || b.engine.writeFailed.load())
            return 12;
        line ("WAV 24 bit / " + juce::String (reader->lengthInSamples) + " frames");
    }

    for (int scene = 0; scene <= 4; ++scene)
    {
        b.startScene (scene, withMakerPlugins);
        float last = 0.0f;
        // The value kept is that of the last of 300 blocks. renderBlock gives infinity for a
        // sample that is not finite, which the test after the loop catches.
        for (int i = 0; i < 300; ++i)
            last = measures.renderBlock();
        if (! std::isfinite (last))
            return 13;
    }
    line ("Scene changes OK");

    // 70 surprises with 20 blocks between them, all on the same map. Rendering in between lets the
    // engine work on each new map before its links are checked.
    for (int round = 0; round < 70; ++round)
    {
        b.surprise (0, false);
        for (int i = 0; i < 20; ++i)
            measures.renderBlock();
        if (! linksNameNodes (b.map))
            return 7;
    }
    return 0;
}

int OfflineRun::run()
{
    folder.createDirectory();
    report = folder.getChildFile ("test.txt");
    startReport (report, "Korvel / test offline");

    {
        // This Studio lives in its own scope and is gone before the second one is created.
        auto a = std::make_unique<Studio>();
        if (const int failed = checkRouting (*a))
            return failed;
        if (const int failed = checkActivationAndNoteEffects())
            return failed;
        const auto v1 = folder.getChildFile ("v1.korvel");
        // The first version stored a route per node and no links. The import must make three nodes
        // and three links of these two entries, and none of the nodes checkRouting added may
        // remain.
        v1.replaceWithText ("<Korvel><Node id='1' kind='0' route='2'/><Node id='2' kind='10' route='0'/></Korvel>");
        if (! a->loadSession (v1) || a->map.nodes.size() != 3 || a->map.links.size() != 3)
            return 26;
        line ("Fan-out, illegal ports, cycles, wake, rest, arpeggio and v1 import OK");
    }

    if (const int failed = checkSampler())
        return failed;
    line ("Sampler modes, octave tracking, reverse, gate release and 24 to 48 kHz OK");

    auto b = std::make_unique<Studio>();
    // Seeded before the scene starts, so the scene's random choices repeat from run to run.
    b->random.setSeed (583133);
    b->startScene (4, withMakerPlugins);
    line (vst3Folder().getFullPathName());
    line (juce::String ((int) b->map.nodes.size()) + " nodes, " + juce::String ((int) b->map.links.size())
          + " connections");
    if (b->map.nodes.size() != 80)
        return 15;
    b->samples.load();
    line (b->samples.label + " / " + juce::String ((int) b->samples.entries.size()) + " files / "
          + juce::String (b->samples.favoriteCount) + " favorites");

    if (const int failed = samplerChecks (*b))
        return failed;

    for (const auto& node : b->map.nodes)
        if (node.sound != nullptr && node.sound->plugin != nullptr)
            line (displayName (node) + " automation " + juce::String (node.p.param));

    // Closes two loops between clusters 1 and 2, one for notes and one for audio. They stay in the
    // map, so the long render also has to keep its level bounds with feedback running.
    const int a = b->findInCluster (1, 1), bDelay = firstOfKind (b->map, 2, kindNoteDelay);
    const int c = b->findInCluster (1, 3), d = b->findInCluster (2, 3);
    b->connect (a, bDelay, portNotes);
    b->connect (bDelay, a, portNotes);
    b->connect (c, d, portAudio);
    b->connect (d, c, portAudio);
    // At least two and not exactly two, because the scene may bring loops of its own.
    if (b->feedbackLinks.size() < 2)
        return 16;
    line ("Cyclic routes " + juce::String ((int) b->feedbackLinks.size()));

    Measures measures (*b, report);
    float peak = 0.0f;
    if (const int failed = render (*b, measures, peak))
        return failed;
    if (const int failed = laterChecks (*b, measures, peak))
        return failed;
    line ("PASS");
    return 0;
}
}

// Returns 0 when everything passed, otherwise the code of the first failed check. The report in
// the folder ends with PASS in the first case alone.
int runOfflineTests (const juce::File& folder, int seconds, bool withMakerPlugins)
{
    OfflineRun run;
    run.folder = folder;
    run.seconds = seconds;
    run.withMakerPlugins = withMakerPlugins;
    return run.run();
}
}
