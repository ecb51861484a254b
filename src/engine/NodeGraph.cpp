// One piece of the node graph: Engine::renderNodes and the per-node parameter stage.
#include "engine/Engine.h"
#include "engine/Modulator.h"
#include "engine/NoteStage.h"
#include "engine/Sound.h"
#include <algorithm>
#include <chrono>
#include <cmath>

namespace korvel
{
namespace
{
constexpr int ringMask = 255; // the effect rings hold 256 frames
// Published values are read by the views on their timers: no ordering is needed.
constexpr auto relaxed = std::memory_order_relaxed;

// After a note node or instrument ran: flash on new notes, decay otherwise.
void publishFlash (VoiceState& voice, float decay)
{
    if (voice.outgoing.count > 0)
    {
        voice.lastNote.store (voice.outgoing.events[0].note, relaxed);
        voice.flash.store (1.0f, relaxed);
    }
    else
        voice.flash.store (voice.flash.load (relaxed) * decay, relaxed);
}

// What a node's piece reads first, asked for ahead of it: a large map's nodes and sounds do not
// stay in the caches from one piece to the next, and each node waiting for its own would add up.
void prefetchLines (const void* from, const void* to)
{
    for (const char* p = static_cast<const char*> (from); p < static_cast<const char*> (to); p += 64)
        __builtin_prefetch (p);
}

void prefetchNode (const Node& node)
{
    prefetchLines (&node.p, &node.p + 1);
    __builtin_prefetch (&node.sound);
}

void prefetchSound (const Sound* sound)
{
    if (sound == nullptr)
        return;
    prefetchLines (sound, &sound->voice);
    const VoiceState& voice = sound->voice;
    __builtin_prefetch (&voice.incoming.count);
    __builtin_prefetch (&voice.outgoing.count);
    prefetchLines (&voice.asleep, &voice + 1);
    prefetchLines (&sound->output, &sound->output + 1); // its channels and whether it is clear
    prefetchLines (&sound->fadeInHold, sound + 1);
}

// out = in x gain (the first sum into a cleared bus) or out + in x gain, frame by frame.
KORVEL_VECTOR_CLONES
void sumInto (float* __restrict out, const float* __restrict in, float gain, int n, bool first)
{
    if (first)
        for (int i = 0; i < n; ++i)
            out[i] = in[i] * gain;
    else
        for (int i = 0; i < n; ++i)
            out[i] = out[i] + in[i] * gain;
}

// Adds the first n frames of both channels of source, times gain, to target.
void mixInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source, int n, float gain)
{
    target.addFrom (0, 0, source, 0, 0, n, gain);
    target.addFrom (1, 0, source, 1, 0, n, gain);
}
}

float activation (const VoiceState& state, const NodeParams& params, const EnergyArc& arc)
{
    if (params.mute)
        return 0.0f;
    const float wake = state.portSums[portWake];
    float s = 1.0f;
    switch (params.sleep)
    {
        case activityAsleep:
            return 0.0f;
        case activityHighEnergy:
            s = smoothstep ((arc.energy - params.threshold + 0.06f) / 0.12f);
            break;
        case activityLowEnergy:
            s = smoothstep ((params.threshold - arc.energy + 0.06f) / 0.12f);
            break;
        case activityPeriodic:
        {
            const double phase = arc.beats / (16.0 + 112.0 * params.cycle) + params.cyclePhase;
            s = smoothstep ((0.5f + 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * phase)
                             - params.threshold) * 6.0f);
            break;
        }
        case activityExternalTrigger:
            return smoothstep ((wake - params.threshold + 0.1f) * 5.0f);
        case activityVoiceRotation:
            return params.rotationAwake ? 1.0f : 0.0f;
        default:
            break;
    }
    const float v = 2.0f * wake + s;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

NodeParams Sound::modulatedParams (VoiceState& V, const NodeParams& node, const EnergyArc& arc, float dt)
{
    NodeParams P = node;
    modulate (P, V, node, arc, dt);
    return P;
}

void Sound::modulate (NodeParams& P, VoiceState& V, const NodeParams& Q, const EnergyArc& arc, float dt)
{
    const float* sums = V.portSums;
    P.tone = clamp01 (Q.tone + sums[portTimbre]);
    if (isGenerator (Q.kind))
        P.accent = clamp01 (Q.accent + sums[portTimbre]);
    P.cutoff = clamp01 (Q.cutoff + sums[portCutoff]);
    P.chance = clamp01 (Q.chance + sums[portProbability]);
    P.grain = clamp01 (Q.grain + sums[portGrainSize]);
    P.spray = clamp01 (Q.spray + sums[portSpray]);
    P.stretch = clamp01 (Q.stretch + sums[portStretch]);
    P.offset = clamp01 (Q.offset + (Q.kind == kindSampler ? sums[portScanPosition] : sums[portScaleDegrees]));
    P.length = clamp01 (Q.length + sums[portDuration]);
    P.pan = clamp01 (Q.pan + sums[portPan]);
    // A delay or reverb set fully dry stays dry whatever modulates it.
    const bool dryEffect = (Q.kind == kindStereoDelay || Q.kind == kindReverb) && Q.activity == 0.0f;
    P.activity = dryEffect ? 0.0f : clamp01 (Q.activity + sums[portActivity]);
    P.gain = clamp01 (Q.gain + sums[portLevel]);
    P.centre = clamp01 (Q.centre + sums[portVst3]);
    P.period = clamp01 (Q.period - sums[portSpeed]);
    P.division = clamp01 (Q.division - sums[portSpeed]);
    P.pluginModulated = V.pluginPort != 0;

    float awake = activation (V, Q, arc);
    if (! V.asleep)
    {
        const float previous = V.activation.load (relaxed);
        const float seconds = awake > previous ? Q.attack * 1.6f + 0.05f : Q.release * 2.0f + 0.09f;
        awake = previous + std::min (dt / seconds, 1.0f) * (awake - previous);
    }
    V.activation.store (awake, relaxed);
    P.gain *= awake;
}

void Engine::beginPiece (int n, bool stepChanged)
{
    const double rate = sampleRate.load();
    piece.frames = n;
    piece.stepChanged = stepChanged;
    piece.dt = (float) (n / rate);
    piece.flashDecay = 1.0f - std::min (3.3f * piece.dt, 1.0f);
    if (++piece.number == 0)
        ++piece.number; // 0 is what a job flag holds before its first piece

    masterBus.clear();
    room.bus.clear();
    juce::AudioBuffer<float>* buses[2] { &masterBus, &room.bus };
    for (int bus = 0; bus < 2; ++bus)
    {
        MixLane& lane = lanes[bus];
        lane.next.store (0, relaxed);
        lane.clear = true;
        for (int c = 0; c < 2; ++c) // written by whichever thread sums; marked after the piece
            lane.channels[c] = const_cast<float*> (buses[bus]->getReadPointer (c));
    }
    snapshotsDone.store (0, relaxed);
    soloSeen.store (false, relaxed);
}

void Engine::takeSnapshot (int from, int to)
{
    // Modulation is what the sources sent last piece, so it always acts one piece late,
    // whatever the order: taken before any node runs.
    bool anySolo = false;
    for (int b = from; b < to; ++b)
    {
        if (b + 4 < to)
            prefetchNode (map.nodes[(size_t) b + 4]);
        const Node& node = map.nodes[(size_t) b];
        VoiceState& voice = node.sound->voice;
        if (isInstrument (node.p.kind) && node.p.solo)
            anySolo = true;
        const float output = voice.output.load (relaxed);
        voice.previousOutput.store (output, relaxed);
        const bool lfo = node.p.kind == kindSineLfo || node.p.kind == kindRandomLfo;
        schedule.sentOutput[(size_t) b] = output;
        schedule.sentCentred[(size_t) b] = lfo && node.p.bipolar
                                               ? output - node.p.gain * 0.5f * voice.activation.load (relaxed)
                                               : output;
    }
    if (anySolo)
        soloSeen.store (true, relaxed);
}

void Engine::gatherInputs (int index, int n)
{
    auto& nodes = map.nodes;
    Sound& sound = *nodes[(size_t) index].sound;
    VoiceState& voice = sound.voice;

    // The node's lists of this piece start empty: only the node itself fills them, and its
    // readers wait for it, so this is done on the thread that renders it, where they are cached.
    if (isSoundKind (nodes[(size_t) index].p.kind))
        sound.output.clear();
    voice.outgoing.count = 0;
    voice.incoming.count = 0;
    std::fill (std::begin (voice.portSums), std::end (voice.portSums), 0.0f);
    voice.pluginPort = 0;

    const auto* input = schedule.inputs.data() + schedule.inputStart[(size_t) index];
    const auto* end = schedule.inputs.data() + schedule.inputStart[(size_t) index + 1];
    for (; input != end; ++input)
    {
        const Sound& source = *nodes[(size_t) input->source].sound;
        switch (input->kind)
        {
            case GraphSchedule::modulationInput:
            {
                const bool centred = input->port == portPan || input->port == portCutoff;
                const float value = centred ? schedule.sentCentred[(size_t) input->source]
                                            : schedule.sentOutput[(size_t) input->source];
                voice.portSums[input->port] += value * input->amount;
                if (input->port == portVst3)
                    voice.pluginPort = 1;
                break;
            }
            case GraphSchedule::ringInput:
            {
                // Audio feedback comes out of the source's ring 256 frames late.
                const float gain = input->amount * 0.32f;
                const int first = std::min (n, 256 - ringIndex);
                for (int c = 0; c < 2; ++c)
                {
                    const float* ring = source.effectRing[c];
                    float* target = sound.output.getWritePointer (c);
                    juce::FloatVectorOperations::addWithMultiply (target, ring + ringIndex, gain, first);
                    if (first < n)
                        juce::FloatVectorOperations::addWithMultiply (target + first, ring, gain, n - first);
                }
                break;
            }
            case GraphSchedule::notesInput:
            {
                const VoiceSlots& emitted = source.voice.outgoing;
                for (int k = 0; k < emitted.count; ++k)
                {
                    NoteEvent event = emitted.events[k];
                    event.velocity *= input->amount;
                    if (event.velocity > 0.006f && event.depth <= 12)
                        voice.incoming.add (event); // drops what does not fit
                }
                break;
            }
            case GraphSchedule::audioInput:
                if (! source.output.hasBeenCleared())
                    mixInto (sound.output, source.output, n, input->amount);
                break;
        }
    }
}

void Engine::feedNotesBack (int index)
{
    // A note cable back into an earlier node comes round one sixteenth later, weaker, and
    // only a few times.
    const VoiceSlots& emitted = map.nodes[(size_t) index].sound->voice.outgoing;
    for (const auto& entry : plan.feedback[(size_t) index])
    {
        VoiceState& target = map.nodes[(size_t) entry.target].sound->voice;
        for (int k = 0; k < emitted.count; ++k)
        {
            NoteEvent event = emitted.events[k];
            event.velocity *= entry.amount * 0.56f;
            event.depth += 1;
            if (event.depth > 5 || target.delayedCount >= VoiceState::delayCapacity || event.velocity <= 0.006f)
                continue;
            target.delayed[target.delayedCount++] = { event, arc.step + 1, 1 };
        }
    }
}

void Engine::renderNode (int index)
{
    const int n = piece.frames;
    const float dt = piece.dt;
    const double twoPi = juce::MathConstants<double>::twoPi;
    auto& nodes = map.nodes;
    Node& node = nodes[(size_t) index];
    Sound& sound = *node.sound;
    VoiceState& voice = sound.voice;
    const int kind = node.p.kind;

    NodeParams& P = pieceParams[(size_t) index];
    Sound::modulate (P, voice, node.p, arc, dt);
    for (int k = portTimbre; k < portCount; ++k)
        voice.portSumsShown[k - portTimbre].store (voice.portSums[k], relaxed);

    if (isNoteKind (kind))
    {
        NoteStage::step (voice, P, map, arc, piece.stepChanged);
        publishFlash (voice, piece.flashDecay);
        voice.output.store (std::max (0.0f, voice.flash.load (relaxed)), relaxed);
        return;
    }
    if (isModulator (kind))
    {
        Modulator::step (voice, P, arc, dt);
        return;
    }
    if (! isSoundKind (kind))
        return;

    voice.asleep = 0;
    const bool audible = sound.fadeInHold == 0 && ! node.p.mute && (! soloSeen.load (relaxed) || node.p.solo || isEffect (kind));

    if (isInstrument (kind))
    {
        // Bright measured patches are darkened a little while auditioning trims them.
        if (map.audition && P.cutoff < 1.0f && P.reading().valid())
        {
            const float t = juce::jlimit (0.0f, 1.0f, (P.centroid - 1150.0f) / 3000.0f);
            const float w = juce::jlimit (0.0f, 1.0f, 1.35f - 1.6f * P.probeColour);
            P.cutoff = juce::jlimit (0.0f, 1.0f, P.cutoff - 0.15f * t * w);
        }

        // Call and response: partners drift apart, away from each other's side. A partner
        // that has not rendered yet shows last piece's output.
        float target = 0.0f;
        const int partner = plan.partners[(size_t) index];
        if (partner >= 0)
        {
            const Node& other = nodes[(size_t) partner];
            const auto& otherVoice = other.sound->voice;
            const float otherOutput = schedule.partnerFirst[(size_t) index] ? otherVoice.output.load (relaxed)
                                                                            : otherVoice.previousOutput.load (relaxed);
            const auto o = (float) std::sin (std::min (index, partner) * 1.277 + arc.seconds * 0.094);
            const float u = map.binaural ? (float) std::sin ((other.p.azimuth - 0.5) * twoPi)
                                         : other.p.pan * 2.0f - 1.0f;
            const float s = index < partner ? 1.0f : -1.0f;
            target = (s * 0.21f * o - u * 0.23f * otherOutput) * map.dialogue;
        }
        sound.panDrift += (1.0f - std::exp (-dt / 3.5f)) * (target - sound.panDrift);
        P.pan = juce::jlimit (0.0f, 1.0f, P.pan + sound.panDrift);
    }

    sound.render (P, map, arc, n, audible, hrtf, grainShare.get());

    // Patch crossfade: the outgoing instance fades out over the new one.
    if (node.p.id == crossfadeNode.p.id && crossfadeLeft > 0 && crossfadeNode.sound != nullptr
        && crossfadeNode.sound.get() != &sound)
    {
        Sound& outgoing = *crossfadeNode.sound;
        outgoing.voice.incoming.count = 0;
        outgoing.output.clear();
        outgoing.render (crossfadeNode.p, map, arc, n, audible, hrtf);
        const int frames = std::min (crossfadeLeft, n);
        const auto total = (float) std::max (1, crossfadeTotal);
        float* mixed[2] { sound.output.getWritePointer (0), sound.output.getWritePointer (1) };
        const float* old[2] { outgoing.output.getReadPointer (0), outgoing.output.getReadPointer (1) };
        for (int i = 0; i < frames; ++i)
        {
            const float v = juce::jlimit (0.0f, 1.0f, (float) crossfadeLeft / total);
            --crossfadeLeft;
            const float w = (3.0f - 2.0f * v) * v * v;
            for (int c = 0; c < 2; ++c)
                mixed[c][i] = w * old[c][i] + (1.0f - w) * mixed[c][i];
        }
    }

    publishFlash (voice, piece.flashDecay);
    voice.output.store (std::max (juce::jlimit (0.0f, 1.0f, sound.level.load (relaxed) * 3.5f), voice.flash.load (relaxed)), relaxed);

    // The room send is summed with the master's cables after every node has run.
    const bool silent = sound.output.hasBeenCleared();
    schedule.roomGain[(size_t) index] = isInstrument (kind) && (map.room > 0.0f || room.level > 0.0f) && ! silent
                                            ? Room::sendGain (P.distance, P.roomSend)
                                            : 0.0f;

    if (isEffect (kind))
    {
        const int first = std::min (n, 256 - ringIndex);
        for (int c = 0; c < 2; ++c)
        {
            float* ring = sound.effectRing[c];
            const float* out = sound.output.getReadPointer (c);
            if (silent)
            {
                juce::FloatVectorOperations::clear (ring + ringIndex, first);
                juce::FloatVectorOperations::clear (ring, n - first);
            }
            else
            {
                juce::FloatVectorOperations::clip (ring + ringIndex, out, -1.0f, 1.0f, first);
                juce::FloatVectorOperations::clip (ring, out + first, -1.0f, 1.0f, n - first);
            }
        }
    }
}

void Engine::advanceMix (int bus)
{
    // One thread at a time sums, in order; a thread that finds the lane busy leaves its node's
    // sum to the one inside, which looks again after it has let go.
    MixLane& lane = lanes[bus];
    const auto& mixes = schedule.mixes[bus];
    const int count = (int) mixes.size();
    const int n = piece.frames;
    for (;;)
    {
        const int first = lane.next.load();
        if (first >= count || ! jobDone (mixes[(size_t) first].job) || lane.busy.exchange (true))
            return;
        int next = lane.next.load (relaxed);
        for (; next < count && jobDone (mixes[(size_t) next].job); ++next)
        {
            const auto& mix = mixes[(size_t) next];
            const Sound& sound = *map.nodes[(size_t) mix.node].sound;
            const float gain = bus == GraphSchedule::roomBus ? schedule.roomGain[(size_t) mix.node] : mix.amount;
            if (gain == 0.0f || sound.output.hasBeenCleared())
                continue;
            // As AudioBuffer::addFrom: a cleared bus takes its first sum as a copy on the left
            // channel and an add on the right.
            for (int c = 0; c < 2; ++c)
                sumInto (lane.channels[c], sound.output.getReadPointer (c), gain, n, lane.clear && c == 0);
            lane.clear = false;
        }
        lane.next.store (next);
        lane.busy.store (false);
    }
}

int Engine::helpersFor (const GraphSchedule& s, int nodeCount) const
{
    // Few jobs are not worth waking the workers for; two nodes sharing state are never split.
    if (s.nodeJobs() < 3 || s.serialOnly)
        return 0;
    if (nodeCount >= minSharedNodes)
        return RenderWorkers::maxWorkers;
    // In a smaller map one heavy node holds up the sums the others wait for, and handing its
    // nodes out to many threads costs more than it saves: a device thread renders it alone.
    // Without a deadline a few helpers pay, mostly through a sampler's voices.
    return workers.anyCaller ? smallMapHelpers : 0;
}

bool Engine::jobDone (int job) const
{
    return schedule.done[(size_t) job].piece.load() == piece.number;
}

bool Engine::jobReady (int pieceJob) const
{
    // The note feedback is light: it may wait wherever it lands.
    const int snapshots = schedule.snapshotJobs(), nodeJob = pieceJob - snapshots;
    if (pieceJob < snapshots || nodeJob >= schedule.nodeJobs())
        return true;
    if (snapshotsDone.load (std::memory_order_acquire) < snapshots)
        return false;
    for (int w = schedule.jobWaitStart[(size_t) nodeJob]; w < schedule.jobWaitStart[(size_t) nodeJob + 1]; ++w)
        if (! jobDone (schedule.jobWaits[(size_t) w]))
            return false;
    return true;
}

void Engine::runJob (int job)
{
    using Clock = std::chrono::steady_clock;
    const bool timed = piece.helpers > 0; // only a piece shared out is planned
    const auto started = timed ? Clock::now() : Clock::time_point();
    Clock::duration waited {};
    // What the job itself takes, without its waits, for the next plan.
    const auto measure = [&] (int pieceJob)
    {
        if (! timed)
            return;
        const float took = std::chrono::duration<float, std::micro> (Clock::now() - started - waited).count();
        float& cost = schedule.cost[(size_t) pieceJob];
        cost += 0.125f * (took - cost);
    };
    // Waits until done() holds, running meanwhile the earliest job of the plan up to last that
    // nobody has taken (of any group with everyGroup), or else a side task.
    const auto wait = [&] (auto&& done, int last, bool everyGroup)
    {
        if (done())
            return;
        const auto from = timed ? Clock::now() : Clock::time_point();
        while (! done())
            if (! workers.helpWith (last, everyGroup))
                workers.helpOrRelax();
        if (timed)
            waited += Clock::now() - from;
    };

    const int snapshots = schedule.snapshotJobs();
    const int nodeJobs = schedule.nodeJobs();
    const int pieceJob = job;
    if (job < snapshots)
    {
        const int from = job * GraphSchedule::snapshotNodes;
        takeSnapshot (from, std::min ((int) map.nodes.size(), from + GraphSchedule::snapshotNodes));
        snapshotsDone.fetch_add (1, std::memory_order_release);
        measure (pieceJob);
        return;
    }
    job -= snapshots;
    if (job < nodeJobs)
    {
        wait ([&] { return snapshotsDone.load (std::memory_order_acquire) >= snapshots; }, snapshots - 1, true);
        const int first = schedule.jobStart[(size_t) job], end = schedule.jobStart[(size_t) job + 1];
        for (int k = first; k < end; ++k)
        {
            const int index = schedule.nodes[(size_t) k];
            if (k + 2 < end)
            {
                const int ahead = schedule.nodes[(size_t) k + 2];
                prefetchNode (map.nodes[(size_t) ahead]);
                prefetchLines (&pieceParams[(size_t) ahead], &pieceParams[(size_t) ahead] + 1);
            }
            if (k + 1 < end)
                prefetchSound (map.nodes[(size_t) schedule.nodes[(size_t) k + 1]].sound.get());
            for (int w = schedule.waitStart[(size_t) index]; w < schedule.waitStart[(size_t) index + 1]; ++w)
            {
                const int other = schedule.waits[(size_t) w];
                wait ([&] { return jobDone (other); }, snapshots + other, false);
            }
            gatherInputs (index, piece.frames);
            renderNode (index);
        }
        schedule.done[(size_t) job].piece.store (piece.number);
        measure (pieceJob);
        advanceMix (GraphSchedule::masterBus);
        advanceMix (GraphSchedule::roomBus);
        return;
    }
    for (int j = 0; j < nodeJobs; ++j)
        wait ([&] { return jobDone (j); }, snapshots + j, false);
    for (const int index : schedule.feedbackSources)
        feedNotesBack (index);
    measure (pieceJob);
}

void Engine::renderNodes (int n, bool stepChanged)
{
    if (schedule.sentOutput.size() != map.nodes.size() || pieceParams.size() != map.nodes.size())
    {
        // Only a commit changes the map's nodes; a map changed past it has no schedule.
        jassertfalse;
        masterBus.clear();
        return;
    }
    beginPiece (n, stepChanged);
    // A crossfade's outgoing instance that is also a node of the map (an undo) would render in two jobs.
    const int helpers = schedule.holds (crossfadeNode.sound.get()) ? 0 : helpersFor (schedule, (int) map.nodes.size());
    const int jobs = schedule.pieceJobs();
    piece.helpers = helpers;
    if (helpers > 0)
    {
        // Planned again now and then from the measured costs, so that each job stays on one thread.
        const int groups = 1 + std::min (helpers, workers.count());
        if (groups != schedule.plannedGroups || piece.number % 64 == 0)
            schedule.plan (groups);
        const RenderWorkers::Plan plan { schedule.planJobs.data(), schedule.planGroupStart.data(),
                                         schedule.planGroupOf.data(), schedule.planPosition.data(), schedule.plannedGroups,
                                         [] (void* engine, int job) { return static_cast<Engine*> (engine)->jobReady (job); } };
        workers.run (jobs, [] (void* engine, int job) { static_cast<Engine*> (engine)->runJob (job); }, this, helpers,
                     &plan);
    }
    else
        for (int job = 0; job < jobs; ++job)
            runJob (job);
    if (! lanes[GraphSchedule::masterBus].clear)
        masterBus.setNotClear();
    if (! lanes[GraphSchedule::roomBus].clear)
        room.bus.setNotClear();

    room.process (masterBus, n, map.room);
    ringIndex = (ringIndex + n) & ringMask;
}
}
