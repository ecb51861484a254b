// The sound-sculpting tools: the binaural stage at four rates, the instrument low-pass, the timbre
// of a generated "Still Ambient" map, a low-pass insertion, session recall of the sound settings,
// a live octave change, the modulated low-pass from stereo to binaural as a WAV, a "Timbre only"
// randomize that must leave everything else alone, and automation of named plug-in parameters.
#include "selftest/Suites.h"
#include "engine/Binaural.h"
#include "engine/Sound.h"
#include "engine/WavWriter.h"
#include "map/ClusterGenerator.h"
#include "map/Studio.h"
#include "map/document/Units.h"
#include "selftest/Measures.h"
#include "selftest/Report.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace korvel
{
namespace
{
constexpr double wavRate = 48000.0;
constexpr int wavSeconds = 32;

// Mirror image, elevation and far-ear lag of the responses at one rate, then the binaural stage
// on an impulse from the right and switched off again.
int checkHrtf (const juce::File& report, double rate)
{
    auto hrtf = std::make_unique<HrtfSet>();
    hrtf->prepare (rate);
    // The buffers below have room for maxTaps per ear, so a longer response is refused, as is a
    // set without any taps.
    if (hrtf->taps == 0 || hrtf->taps > HrtfSet::maxTaps)
        return 140;

    constexpr int n = HrtfSet::maxTaps;
    // Each buffer holds both ears one after the other: the left from 0, the right from n.
    std::vector<float> a (2 * n), b (2 * n), c (2 * n);
    hrtf->interpolate (-90.0f, 0.0f, a.data());
    hrtf->interpolate (90.0f, 0.0f, b.data());
    hrtf->interpolate (90.0f, 30.0f, c.data());
    const float* aLeft = a.data();
    const float* aRight = a.data() + n;
    const float* bLeft = b.data();
    const float* bRight = b.data() + n;
    const float* cRight = c.data() + n;
    // The mirror test is exact: the right ear at -90 degrees must equal the left ear at 90 sample
    // for sample, and the other way round.
    if (! std::equal (aRight, aRight + n, bLeft) || ! std::equal (aLeft, aLeft + n, bRight)
        || std::equal (cRight, cRight + n, aRight))
        return 141;

    // Compares magnitudes, so a negative peak counts as much as a positive one; among equal peaks
    // the first is taken.
    auto loudestTap = [] (const float* ear)
    {
        return (int) (std::max_element (ear, ear + n, [] (float x, float y) { return std::abs (x) < std::abs (y); })
                      - ear);
    };
    // At 90 degrees the left ear is the far one, so its peak must come later and the lag is
    // positive. At 48000 Hz the limits are 21.6 and 52.8, so 22 to 52 frames pass.
    const int lag = loudestTap (bLeft) - loudestTap (bRight);
    if (lag < 0.00045 * rate || lag > 0.0011 * rate)
        return 142;
    reportLine (report, juce::String ((int) rate) + " Hz / far ear lag " + juce::String (lag) + " frames");

    NodeParams p;
    p.azimuth = 0.75f;
    p.width = 0.1f;
    p.distance = 0.08f;
    auto state = std::make_unique<BinauralState>();
    // 197 frames is the longest block rendered here; the 79-frame blocks use the front part of the
    // same arrays.
    float left[197], right[197];
    auto silentRenders = [&] (int renders, int frames, bool on)
    {
        for (int r = 0; r < renders; ++r)
        {
            std::fill (left, left + frames, 0.0f);
            std::fill (right, right + frames, 0.0f);
            state->render (*hrtf, left, right, frames, p, on, 0.5f);
        }
    };
    // Runs the stage in on 60 * 197 = 11820 silent frames, so the impulse meets it switched on and
    // settled.
    silentRenders (60, 197, true);
    double leftEnergy = 0.0, rightEnergy = 0.0;
    for (int r = 0; r < 16; ++r)
    {
        std::fill (left, left + 79, 0.0f);
        std::fill (right, right + 79, 0.0f);
        // The impulse is the first frame of the first block. The other blocks are fed silence and
        // collect its tail, 16 * 79 = 1264 frames in all, which also takes the response across
        // block borders.
        if (r == 0)
            left[0] = right[0] = 1.0f;
        state->render (*hrtf, left, right, 79, p, true, 0.5f);
        for (int i = 0; i < 79; ++i)
        {
            leftEnergy += (double) left[i] * left[i];
            rightEnergy += (double) right[i] * right[i];
        }
    }
    // Written as a negated condition so that a NaN energy fails too. With 0.5 on the right and 0.3
    // on the left the check fails, since 2.5 * 0.3 is 0.75.
    if (! (rightEnergy > 0.08 && rightEnergy > 2.5 * leftEnergy))
        return 143;
    // After as many silent frames with the stage off, mix must be exactly zero; a fade that merely
    // comes close to it fails.
    silentRenders (60, 197, false);
    if (state->mix != 0.0f)
        return 144;
    return 0;
}

// The job and the measures are both built on the studio, so it must stay declared above them.
// Members are destroyed in reverse order, so the studio also outlives them.
struct SculptRun
{
    juce::File folder, report;
    std::unique_ptr<Studio> studio = std::make_unique<Studio>();
    std::unique_ptr<ClusterGenerator> job = std::make_unique<ClusterGenerator> (*studio);
    Measures measures { *studio, report };
    Palette palette;

    SculptRun (const juce::File& where, const juce::File& file) : folder (where), report (file) {}

    void line (const juce::String& text) const { reportLine (report, text); }
    // Ids change when a session is opened; cluster numbers stay.
    Node* instrumentOf (int cluster) { return studio->map.findNode (studio->findInCluster (cluster, 2)); }
    // Gives -1 for a missing node or one without a sound, which run() rejects with its lower limit
    // of 12.
    int lastNote (int id)
    {
        const Node* node = studio->map.findNode (id);
        return node != nullptr && node->sound != nullptr ? node->sound->voice.lastNote.load() : -1;
    }
    int run();
    int stereoToBinaural (int instrumentId);
};

// Returns the code of the first check that fails. The order matters: the generated map is saved
// and reloaded, and the reloaded one is what the octave, WAV, randomize and plug-in checks work
// on.
int SculptRun::run()
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        if (const int failed = checkHrtf (report, rate))
            return failed;

    const double a = svfLowPassRms (8000.0), b = svfLowPassRms (200.0);
    // The level ratio in decibels, with -100 in place of the logarithm of zero. With b at 0.7, an
    // a of 0.05 gives about -22.9 dB and fails, while 0.04 gives about -24.9 dB and passes. A
    // silent b is caught by the limit of 0.65.
    const double d = a / b > 0.0 ? std::max (-100.0, 20.0 * std::log10 (a / b)) : -100.0;
    if (! (d < -23.0 && b > 0.65))
        return 145;
    line ("LP 1.8 kHz, level at 8 kHz vs 200 Hz " + juce::String (d, 2) + " dB");

    auto& s = *studio;
    // A fixed seed makes the studio's random draws repeat from run to run.
    s.random.setSeed (8934);
    palette.count = 5;
    palette.mood = 1; // Still Ambient
    palette.mask = 3; // Pads and Textures
    palette.amount = 50;
    palette.scope = 0;
    palette.colour = 0.26f;
    palette.ambience = 0.72f;
    palette.complexity = 0.72f;
    palette.rhythm = false;
    palette.bank = "Ambient Dreams";
    job->start (palette, generateNewMap);
    if (! stepGenerationToEnd (*job))
    {
        // The studio's status goes into the report, since the exit code alone does not tell why
        // the run stopped.
        line (s.status);
        return 146;
    }

    s.omni.scan();
    int dark = 0, bright = 0;
    for (const auto& patch : s.omni.patches)
    {
        // The two weights mirror each other around timbre 0. A timbre of 0.5 gives 4 dark and 64
        // bright and counts as bright; a timbre of 0 gives 16 for both and counts as neither.
        const int darkWeight = nearest (16.0f * std::exp2 (-4.0f * patch.timbre));
        const int brightWeight = nearest (16.0f * std::exp2 (4.0f * patch.timbre));
        dark += darkWeight > brightWeight ? 1 : 0;
        bright += brightWeight > darkWeight ? 1 : 0;
    }
    line (juce::String (dark) + " dark / " + juce::String (bright) + " bright candidates / "
          + juce::String ((int) s.omni.patches.size()) + " presets");
    if (dark == 0 || bright == 0)
        return 147;

    for (const auto& node : s.map.nodes)
    {
        if (! node.isOmnisphere())
            continue;
        line (displayName (node) + " / LP " + juce::String ((int) cutoffHz (node.p.cutoff)) + " Hz");
        // Both flags are gathered over all links into the node, because the cutoff and pan cables
        // are separate links and may come in any order.
        bool cutoffCable = false, panCable = false;
        for (const auto& link : s.map.links)
            if (link.to == node.p.id)
            {
                cutoffCable = cutoffCable || link.port == portCutoff;
                panCable = panCable || link.port == portPan;
            }
        if (! cutoffCable || ! panCable || node.p.cutoff > 0.64f)
            return 148;
    }

    // Adding a node moves the selection to it, so the old one is kept here, both to look for the
    // new audio cable and to restore it afterwards.
    const int selected = s.selectedId;
    const Node filter = s.newNode (kindLowPassFilter);
    s.addNode (filter, false, std::nullopt, 0);
    const Node* added = s.selectedNode();
    if (added == nullptr || added->p.id != filter.p.id || added->p.kind != kindLowPassFilter
        || s.map.findLink (selected, filter.p.id, portAudio) < 0)
        return 149;
    // Takes the filter out again, so the remaining checks run on the map as generated.
    s.undoRedo (false);
    s.selectedId = selected;
    const Node* anchor = s.map.findNode (selected);
    // The cluster number is noted because it is the way to find the instrument again once the
    // session has been reloaded.
    const int cluster = anchor != nullptr ? anchor->p.group : 0;
    s.map.globalOctave = -1;
    s.map.masterTone = 0.39f;
    s.map.binaural = true;
    s.map.stereoWidth = 0.5f;
    s.map.autonomy = 0;
    s.commit ({});

    const Node* instrument = instrumentOf (cluster);
    if (instrument == nullptr)
        return 151;
    // A copy of the values, not a pointer, since loading the session replaces the map it would
    // point into.
    const NodeParams saved = instrument->p;
    const auto session = folder.getChildFile ("Still Ambient.korvel");
    if (! s.saveSession (session) || ! s.loadSession (session))
        return 150;
    // Leaves room for rounding in the session file: 0.3905 still matches 0.39, but 0.392 does not.
    auto near = [] (float x, float y) { return std::abs (x - y) <= 0.001f; };
    instrument = instrumentOf (cluster);
    if (instrument == nullptr || ! s.map.binaural || s.map.globalOctave != -1 || ! near (s.map.masterTone, 0.39f)
        || ! near (s.map.palette.colour, 0.26f) || ! near (instrument->p.azimuth, saved.azimuth)
        || ! near (instrument->p.elevation, saved.elevation) || ! near (instrument->p.cutoff, saved.cutoff)
        || ! near (instrument->p.distance, saved.distance))
        return 151;
    const int instrumentId = instrument->p.id;
    // The reference for the undo check after the randomize, which compares it exactly.
    const float recalledCutoff = instrument->p.cutoff;

    s.engine.playing = true; // no device: the suite renders itself
    measures.renderBlock();
    const int note = lastNote (instrumentId);
    if (note < 12)
        return 152;
    // Going from octave -1 to 0 must raise the note by 12 semitones in the very next block, for
    // example from 48 to 60.
    s.map.globalOctave = 0;
    s.commit ({});
    measures.renderBlock();
    if (lastNote (instrumentId) != note + 12)
        return 153;
    line ("Live octave " + juce::String (note) + " to " + juce::String (note + 12) + " / recall OK");
    // Goes back to the octave the session was saved with before the WAV is rendered.
    s.map.globalOctave = -1;
    s.commit ({});

    if (const int failed = stereoToBinaural (instrumentId))
        return failed;

    // A copy from before the run, to compare every node with afterwards.
    const auto nodesBefore = s.map.nodes;
    const auto linkCount = s.map.links.size();
    // Locking one node is meant to keep its whole cluster out of the run, so the job has to count
    // 4 of the 5 clusters.
    s.map.nodes.front().p.locked = true;
    const int lockedCluster = s.map.nodes.front().p.group;
    Palette timbre = palette;
    timbre.scope = 4; // Timbre only
    timbre.amount = 100;
    timbre.colour = 1.0f;
    job->start (timbre, generateRandomize);
    if (! stepGenerationToEnd (*job) || job->count != 4 || s.map.nodes.size() != nodesBefore.size()
        || s.map.links.size() != linkCount)
        return 158;
    // Nodes are paired by position, and comparing the ids makes sure that the order has not
    // changed. All these values must be identical, with no tolerance.
    for (size_t i = 0; i < nodesBefore.size(); ++i)
    {
        const auto& was = nodesBefore[i];
        const auto& is = s.map.nodes[i];
        if (is.sound != was.sound || is.p.id != was.p.id || is.p.gain != was.p.gain || is.p.pan != was.p.pan
            || is.p.azimuth != was.p.azimuth || is.p.length != was.p.length)
            return 159;
    }
    for (size_t i = 0; i < nodesBefore.size(); ++i)
    {
        const auto& was = nodesBefore[i].p;
        const auto& is = s.map.nodes[i].p;
        const bool brightened = isInstrument (is.kind) && is.group != lockedCluster;
        // Unlocked instruments must get strictly brighter: 0.50 to 0.62 passes, staying at 0.50
        // fails. Other nodes and the locked cluster may stay or fall but not rise, so 0.50 to 0.51
        // fails there.
        if (brightened ? ! (is.cutoff > was.cutoff) : is.cutoff > was.cutoff)
            return 160;
    }
    // Undo must bring back the exact cutoff. The instrument is looked up again because the map has
    // changed since the pointer was taken.
    s.undoRedo (false);
    instrument = instrumentOf (cluster);
    if (instrument == nullptr || instrument->p.cutoff != recalledCutoff)
        return 161;
    line ("Timbre only preserved locked cluster, notes, instruments, pan, gain and routing.");

    // Comes last because it adds a cable and changes the instrument's parameter settings, which
    // nothing after it depends on.
    if (const int failed = automateNamedPluginTarget (s, instrument->p.id, report))
        return failed;
    line ("PASS");
    return 0;
}

// Seconds 0 to 31 into a WAV, stereo for the first half and binaural for the second, faded in
// and out, with the instrument's modulated low-pass followed on the way.
int SculptRun::stereoToBinaural (int instrumentId)
{
    auto& s = *studio;
    auto writer = createWavWriter (folder.getChildFile ("Stereo to Binaural.wav"), wavRate);
    if (writer == nullptr)
        return 154;

    // The product of a fade-in over 0.85 s and a fade-out over the last 3 s. At 0.425 s the first
    // factor is fed 0.5 and the second is clamped to 1; at 30.5 s it is the other way round.
    auto gainAt = [] (double t)
    {
        return smoothstep (clamp01 ((float) (t / 0.85))) * smoothstep (clamp01 ((float) ((wavSeconds - t) / 3.0)));
    };
    float lowest = std::numeric_limits<float>::max(), highest = std::numeric_limits<float>::lowest(), loudest = 0.0f;
    const Node* instrument = s.map.findNode (instrumentId);
    // The sound is fetched once, before the commits below. Without one the cutoff reads as 0,
    // which the check on the lowest value turns into a failure.
    const auto sound = instrument != nullptr ? instrument->sound : nullptr;
    constexpr int block = 512;
    for (int second = 0; second < wavSeconds; ++second)
    {
        // The mode is committed at two points, second 0 and second 16, and the map is left
        // binaural at the end.
        if (second == 0 || second == 16)
        {
            s.map.binaural = second == 16;
            s.commit ({});
        }
        for (int offset = 0; offset < (int) wavRate; offset += block)
        {
            // 48000 frames make 93 blocks of 512 and a last one of 384, so each second, and with
            // it the switch to binaural, starts on a block border.
            const int frames = std::min (block, (int) wavRate - offset);
            const float peak = measures.renderBlock (frames); // infinite for a non-finite sample
            if (peak > Measures::loudest)
                return 155;
            auto& buffer = measures.block;
            loudest = std::max (loudest, peak);
            // The end time of one block is the start time of the next, so the gain ramps join
            // without a step. The peak was measured before the fade.
            const double t0 = second + offset / wavRate, t1 = second + (offset + frames) / wavRate;
            buffer.applyGainRamp (0, frames, gainAt (t0), gainAt (t1));
            if (! writer->writeFromAudioSampleBuffer (buffer, 0, frames))
                return 156;
            const float cutoff = sound != nullptr ? sound->publishedCutoff.load() : 0.0f;
            lowest = std::min (lowest, cutoff);
            highest = std::max (highest, cutoff);
        }
    }
    // Destroying the writer finishes the WAV file, so it is complete before the results are
    // judged.
    writer.reset();
    line ("Peak " + juce::String (loudest, 4) + " / modulated LP range " + juce::String (lowest, 1) + " to "
          + juce::String (highest, 1) + " Hz");
    // Asks for an audible signal, with a peak of at least 0.0005 or about -66 dB, and for a cutoff
    // that really moves: 480 to 495 Hz is a span of 15 and fails.
    if (loudest < 0.0005f || highest - lowest < 20.0f || lowest <= 0.0f)
        return 157;
    return 0;
}

}

// A parameter LFO on the instrument's first continuous named plug-in parameter, driven and read
// back through a render. An instrument that offers none fails: nothing would have been checked.
int automateNamedPluginTarget (Studio& s, int instrumentId, const juce::File& report)
{
    Node* instrument = s.map.findNode (instrumentId);
    if (instrument == nullptr)
        return 162;
    juce::AudioPluginInstance* plugin = instrument->sound != nullptr ? instrument->sound->plugin.get() : nullptr;
    std::vector<int> targets; // indexes into the plug-in's parameters, as `param` counts them
    if (plugin != nullptr)
        for (int i = 0; i < plugin->getParameters().size(); ++i)
        {
            const auto* parameter = plugin->getParameters()[i];
            if (parameter->isAutomatable() && ! parameter->isDiscrete() && parameter->getName (64).isNotEmpty())
                targets.push_back (i);
        }
    if (targets.empty())
        return 162;

    const auto* first = plugin->getParameters()[targets.front()];
    const int cluster = instrument->p.group;
    // A sine LFO is preferred and a random one is the fallback; 0 means that the cluster has none,
    // and then no cable is tried.
    int lfo = firstOfKind (s.map, cluster, kindSineLfo);
    if (lfo == 0)
        lfo = firstOfKind (s.map, cluster, kindRandomLfo);
    if (lfo == 0 || ! s.map.connect (lfo, instrumentId, portVst3, 0.025f))
        return 162;
    // Looked up again, since connect() has changed the map in the meantime.
    instrument = s.map.findNode (instrumentId);
    instrument->p.param = targets.front();
    // The LFO swings around the value the parameter has now, with a depth of just 0.01, so the
    // instrument's sound is hardly disturbed.
    instrument->p.centre = first->getValue();
    instrument->p.depth = 0.01f;
    s.commit ({});
    // One block after the commit is enough for the voice to publish the value it sent to the
    // plug-in.
    Measures (s, report).renderBlock();
    const auto& voice = instrument->sound->voice;
    const float value = voice.pluginValue.load();
    // Tests that a finite, non-negative value came back from a voice that has rendered, not how
    // far it lies from the centre.
    if (! std::isfinite (value) || value < 0.0f || ! voice.rendered.load())
        return 163;
    reportLine (report, "VST / " + first->getName (64) + " / readback " + juce::String (value, 4));
    reportLine (report, "Continuous named VST targets " + juce::String ((int) targets.size()));
    return 0;
}

int runSculptTest (const juce::File& folder)
{
    const auto report = folder.getChildFile ("test.txt");
    // Replaces the report before any check runs, so a "PASS" from an earlier run cannot be left
    // standing.
    startReport (report, "Sculpt / Korvel 0.9");
    SculptRun run (folder, report);
    return run.run();
}
}
