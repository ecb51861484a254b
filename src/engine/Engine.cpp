/*
 * Renders the song in short pieces and takes in new maps while it plays. The device callback calls
 * render, which for each piece brings the arc up to date, runs the node graph into the master bus,
 * applies the master chain, records the result and moves the clock on. A commit runs on another
 * thread: prepareCommit allocates and pairs nodes without the lock, swapIn exchanges the map and
 * all that is indexed by it under the lock, and finishCommit prepares sounds that had to leave
 * rendering first. The lock is taken anew for each piece, so a commit lands between two pieces.
 */
#include "engine/Engine.h"
#include "engine/Sampler.h"
#include "engine/Sound.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
namespace
{
constexpr int groupBass = 2, groupDrums = 10;

// Bass and drum voices keep their octave and their place in the centre.
bool isRhythmVoice (const Node& node)
{
    // The kind settles these two even without a category; any other node with an empty category is
    // no rhythm voice.
    if (node.p.kind == kindSubBass || node.p.kind == kindDrumKit)
        return true;
    if (node.category.isEmpty())
        return false;
    const int group = categoryGroupOf (node.category);
    return group == groupBass || group == groupDrums;
}

// A sound new to its node starts fresh and fades in.
void startFresh (Sound& sound)
{
    sound.resetPending = 1;
    sound.gainLevel = 0.0f;
    sound.voice.asleep = 1;
    sound.voice.delayedCount = 0;
    // The two channels of 256 frames lie one after the other, so one fill covers both.
    std::fill (&sound.effectRing[0][0], &sound.effectRing[0][0] + 2 * 256, 0.0f);
    sound.bankCrossfade = 0;
    sound.hosted.heldNotes.clear();
}

void clearOutputs (float* const* outputs, int numOutputs, int from, int to)
{
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c] + from, to - from);
}
}

Engine::Engine() : grainShare (std::make_unique<GrainShare> (workers))
{
    // Matches the initial value of sampleRate, so that a render without a device finds both
    // prepared.
    hrtf.prepare (48000.0);
    room.prepare (48000.0);
    writerThread.startThread();
}

Engine::~Engine()
{
    // The recording ends while the writer's thread still runs; only then is the thread given up to
    // three seconds to stop.
    stopRecording();
    writerThread.stopThread (3000);
    // The members go in reverse order: audition, crossfade node, plan, writer, ..., map, lock.
}

//==============================================================================
// Device callbacks

void Engine::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // The master chain writes the first two outputs at most, so any further ones would otherwise
    // keep what the device left in them.
    clearOutputs (outputs, numOutputs, 0, numSamples);
    if (numOutputs < 1)
        return;
    render (outputs, numOutputs, numSamples);
    mixAudition (outputs, numOutputs, numSamples);
}

void Engine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const juce::ScopedLock sl (lock);
    // The remaining count is in frames of the old rate, and the crossfade node is not among the
    // nodes prepared below. With zero left, the next swapIn moves it out.
    crossfadeLeft = 0;
    // Without a device, or with one that reports no rate, the stored rate stays in force.
    const double rate = device != nullptr && device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate()
                                                                                 : sampleRate.load();
    sampleRate.store (rate);
    hrtf.prepare (rate);
    // Zero makes the master chain take its target at once instead of gliding from a value computed
    // for the old rate.
    toneCoefficient = 0.0f;
    room.prepare (rate);
    recent.prepare (rate);
    sideLowPass = 0.0f;
    bassLockLevel = 0.0f;
    for (auto& node : map.nodes)
        node.sound->prepare (rate, node.p.kind);
}

void Engine::audioDeviceStopped()
{
    playing.store (false);
    stopRecording();
}

//==============================================================================
// Rendering

int Engine::pieceLength (EnergyArc& clock, int bpm, double rate, int framesLeft)
{
    // The position in sixteenths. The small term below keeps a clock that has summed up to just
    // short of a sixteenth from being put in the one before.
    const double b4 = 4.0 * clock.beats;
    clock.step = (int64_t) std::floor (b4 + 1.0e-8);
    const double tempo = (double) std::max (1, bpm);
    // A sixteenth lasts rate * 15 / tempo frames: 6000 at 48000 Hz and 120 bpm. From b4 = 0.99
    // that leaves 60 frames. Taking off 1.0e-8 before rounding up keeps a rounding error from
    // adding a frame.
    const int toSixteenth = (int) std::ceil (((double) clock.step + 1.0 - b4) * rate * 15.0 / tempo - 1.0e-8);
    // At least one frame, or the loop in render would not end.
    return std::min (std::max (1, toSixteenth), std::min (256, framesLeft));
}

float Engine::masterToneHz (float t)
{
    // Four octaves lie below the middle: 0 gives 781.25 Hz and 0.5 gives 12500 Hz. The upper half
    // is linear up to 18750 Hz, and the two branches meet at 0.5.
    return t < 0.5f ? 12500.0f * std::exp2 (8.0f * t - 4.0f) : 12500.0f + 12500.0f * (t - 0.5f);
}

void Engine::render (float* const* outputs, int numOutputs, int numSamples)
{
    const juce::ScopedNoDenormals noDenormals;
    int done = 0;
    while (done < numSamples)
    {
        // Held for one piece only, so that a commit can get in between pieces and no piece sees
        // the map change halfway.
        const juce::ScopedLock sl (lock);
        const double rate = sampleRate.load();

        // After a stop, pieces go on until the fade has run out, so the sound is not cut off. From
        // a fade of 1 that takes about 7,670 frames.
        if (! playing.load() && fade < 1.0e-5f)
        {
            // Paused: nothing advances, no clock, no node, no recording.
            clearOutputs (outputs, numOutputs, done, numSamples);
            peaks[0].store (0.0f);
            peaks[1].store (0.0f);
            return;
        }

        // Must come first: it sets arc.step, which the step comparison below relies on.
        const int n = pieceLength (arc, map.bpm, rate, numSamples - done);
        arc.update (map);
        publishedEnergy.store (arc.energy);
        publishedSection.store (arc.section);

        // lastStep starts at -1, so the very first piece at step 0 counts as a new step.
        renderNodes (n, arc.step != lastStep);
        masterChain (outputs, numOutputs, done, n);

        recent.write (masterBus, n);
        // The threaded writer returns false when its buffer has no room. The audio thread notes
        // the failure and carries on rather than wait for the disk.
        if (writer != nullptr && ! writer->write (masterBus.getArrayOfReadPointers(), n))
            writeFailed.store (true);

        // The clock moves only after the piece is rendered and recorded, so the nodes see the time
        // at which the piece starts.
        const double seconds = n / rate;
        lastStep = arc.step;
        arc.seconds += seconds;
        arc.beats += map.bpm * seconds / 60.0;
        // With motion at 0.5 the phase gains 0.925 units a second, so a cycle of 360 takes about
        // 389 seconds.
        arc.phase += (map.motion * 0.81 + 0.52) * seconds;
        publishedSeconds.store (arc.seconds);
        publishedBeats.store (arc.beats);
        done += n;
    }
}

void Engine::masterChain (float* const* outputs, int numOutputs, int offset, int n)
{
    const double rate = sampleRate.load();
    const double twoPi = juce::MathConstants<double>::twoPi;
    // Volume is part of the fade's target, so starting, stopping and volume changes all glide
    // through the same smoothing.
    const float fadeTarget = playing.load() ? map.volume * 1.14f : 0.0f;
    const auto toneTarget = (float) (1.0 - std::exp (-twoPi * masterToneHz (map.masterTone) / rate));
    if (toneCoefficient == 0.0f)
        toneCoefficient = toneTarget;
    const auto dcCoefficient = (float) (1.0 - std::exp (-119.38052 / rate));     // 19 Hz
    const auto smoothing = (float) (1.0 - std::exp (-1.0 / (0.045 * rate)));     // 45 ms
    const auto sideCoefficient = (float) (1.0 - std::exp (-615.7522 / rate));   // 98 Hz
    const float widthTarget = 2.0f * map.stereoWidth;
    const float lockTarget = map.bassLock ? 1.0f : 0.0f;

    float* bus[2] { masterBus.getWritePointer (0), masterBus.getWritePointer (1) };
    for (int i = 0; i < n; ++i)
    {
        fade += (fadeTarget - fade) * 0.0015f;
        widthLevel += (widthTarget - widthLevel) * smoothing;
        toneCoefficient += (toneTarget - toneCoefficient) * smoothing;

        // A bad sample is dropped before the side low-pass, whose state would otherwise keep it.
        const float left = std::isfinite (bus[0][i]) ? bus[0][i] : 0.0f;
        const float right = std::isfinite (bus[1][i]) ? bus[1][i] : 0.0f;
        // Mid is the average and side half the difference of the channels, so mid + side gives
        // back the left and mid - side the right.
        const float mid = (left + right) * 0.5f;
        float side = left - mid;
        sideLowPass += (side - sideLowPass) * sideCoefficient;
        bassLockLevel += (lockTarget - bassLockLevel) * smoothing;
        // With the bass lock fully on, the side signal below about 98 Hz is taken away, which
        // leaves the low end in the centre. Width then scales only what remains.
        side = (side - bassLockLevel * sideLowPass) * widthLevel;

        for (int c = 0; c < 2; ++c)
        {
            float x = c == 0 ? mid + side : mid - side;
            if (! std::isfinite (x))
                x = 0.0f;
            // On the first frame after a commit the offset makes up the whole jump: with a last
            // output of 0.3 and a new sample of 0.1 it is 0.2, so y is 0.3 again. It then halves
            // about every 57 frames.
            if (commitPending && i == 0)
                declickOffsets[c] = lastOutputs[c] - x;
            float y = declickOffsets[c] + x;
            declickOffsets[c] *= 0.988f;
            lastOutputs[c] = y;
            dcStates[c] += (y - dcStates[c]) * dcCoefficient;
            y -= dcStates[c];
            toneStates[c] += (y - toneStates[c]) * toneCoefficient;
            y = toneStates[c];
            // Dividing by 0.89 here and multiplying after the tanh gives quiet samples a gain of
            // just the fade, while loud ones stay within 0.89.
            bus[c][i] = y * fade / 0.89f; // the soft clip's input
        }
    }
    // Cleared only after the loop, since both channels must have seen it on frame 0.
    commitPending = false;

    // The soft clip holds no state: in a piece shared out, its frames are shared out too (with
    // no helpers, the pool runs the parts here).
    constexpr int clipFrames = 64;
    struct Clip
    {
        float* bus[2];
        int frames;
    } frames { { bus[0], bus[1] }, n };
    const auto clip = [] (void* context, int part)
    {
        const auto& c = *static_cast<const Clip*> (context);
        // Even parts are left and odd ones right. For 100 frames there are four parts: 0 and 1
        // take frames 0 to 63, 2 and 3 take 64 to 99, so no two parts write the same sample.
        float* x = c.bus[part % 2];
        const int from = part / 2 * clipFrames, to = std::min (c.frames, from + clipFrames);
        for (int i = from; i < to; ++i)
            x[i] = 0.89f * std::tanh (x[i]);
    };
    workers.run (2 * ((n + clipFrames - 1) / clipFrames), clip, &frames, piece.helpers);

    for (int c = 0; c < 2; ++c)
    {
        // The clip's output is finite: its largest magnitude is that of its lowest or highest value.
        const auto range = juce::FloatVectorOperations::findMinAndMax (bus[c], n);
        const float piecePeak = std::max ({ 0.0f, -range.getStart(), range.getEnd() });
        // A louder piece raises the meter at once; otherwise it falls by 2.1 percent per piece,
        // whatever the piece's length.
        peaks[c].store (std::max (piecePeak, peaks[c].load() * 0.979f));
        if (c < numOutputs && outputs[c] != nullptr)
            juce::FloatVectorOperations::copy (outputs[c] + offset, bus[c], n);
    }
}

void Engine::setWorkerCount (int count)
{
    workerSetting = std::clamp (count, 0, RenderWorkers::maxWorkers);
    workers.setCount (workerSetting);
}

//==============================================================================
// Commit

void Engine::commit (const LiveMap& next)
{
    // The three steps must run in this order, with the lock held for the middle one alone.
    CommitHandover handover = prepareCommit (next);
    {
        const juce::ScopedLock sl (lock);
        swapIn (handover);
    }
    finishCommit (handover);
    // handover now holds the old map and plan and the outgoing crossfade nodes: they go here.
}

CommitHandover Engine::prepareCommit (const LiveMap& next)
{
    CommitHandover handover;
    handover.map = next;
    for (auto& node : handover.map.nodes)
    {
        // Has to be set before the parameters are copied into pieceParams below, because the
        // pieces render with that copy.
        if (isInstrument (node.p.kind))
            node.p.rhythmVoice = isRhythmVoice (node);
        if (node.sound == nullptr)
            node.sound = std::make_shared<Sound>(); // the graph renders every node through a Sound
    }

    handover.pieceParams.reserve (handover.map.nodes.size());
    for (const auto& node : handover.map.nodes)
        handover.pieceParams.push_back (node.p);
    RoutePlan::compile (handover.plan, handover.map);
    GraphSchedule::compile (handover.schedule, handover.map, handover.plan);
    // The helpers start with the first map worth sharing out.
    if (helpersFor (handover.schedule, (int) handover.map.nodes.size()) > 0 && workers.count() != workerSetting)
        workers.setCount (workerSetting);

    // Pair old and new nodes by id here: the lock must not wait for a search. Only this
    // thread changes the engine's map, so reading it without the lock is safe.
    handover.ids = NodeIds (handover.map);
    const NodeIds current (map);
    // Sounds the audio thread may be rendering; any other sound can be reset right here,
    // which keeps the lock short when a whole new map arrives.
    std::vector<const Sound*> rendered;
    rendered.reserve (map.nodes.size() + 1);
    for (const auto& node : map.nodes)
        rendered.push_back (node.sound.get());
    rendered.push_back (crossfadeNode.sound.get());
    // Sorted for the binary searches below.
    std::sort (rendered.begin(), rendered.end());

    const double rate = sampleRate.load();
    for (auto& node : handover.map.nodes)
    {
        Sound& sound = *node.sound;
        if (sound.preparedRate != rate)
            sound.prepare (rate, node.p.kind);
        else if (sound.preparedKind != node.p.kind)
        {
            // A kind change must never meet buffers prepared for another kind; a sound in use
            // is prepared only once the audio thread has stopped rendering it.
            if (std::binary_search (rendered.begin(), rendered.end(), &sound))
                handover.changedKind.emplace_back (&sound, node.p.kind);
            else
                sound.prepare (rate, node.p.kind);
        }
    }

    // swapIn adds at most one entry per node, so this reserve keeps it from allocating under the
    // lock.
    handover.releasedSamples.reserve (handover.map.nodes.size());
    handover.previous.resize (handover.map.nodes.size());
    handover.startedFresh.assign (handover.map.nodes.size(), 0);
    for (size_t i = 0; i < handover.map.nodes.size(); ++i)
    {
        Node& node = handover.map.nodes[i];
        const int previous = current.indexOf (node.p.id);
        handover.previous[i] = previous;
        // A sound that stays with its node keeps playing and is not reset. One that is being
        // rendered elsewhere, say after moving between nodes, is left to swapIn, which resets it
        // under the lock.
        const bool sameSound = previous >= 0 && map.nodes[(size_t) previous].sound == node.sound;
        if (sameSound || std::binary_search (rendered.begin(), rendered.end(), node.sound.get()))
            continue;
        startFresh (*node.sound);
        handover.startedFresh[i] = 1;
        // A sampler hand-over copies the old bank into the new sound's outgoing bank,
        // which the swap must find ready.
        if (previous >= 0 && node.p.kind == kindSampler && map.nodes[(size_t) previous].p.kind == kindSampler
            && node.sound->outgoingBank == nullptr)
            node.sound->outgoingBank = std::make_unique<Sampler>();
    }
    return handover;
}

void Engine::swapIn (CommitHandover& handover)
{
    const double rate = sampleRate.load();
    const bool isPlaying = playing.load();
    LiveMap& next = handover.map;

    const auto moveOutCrossfade = [&]
    {
        // Moving a node out instead of overwriting it leaves its destruction to the handover's
        // owner, outside the lock.
        handover.outgoing[handover.outgoingCount++] = std::move (crossfadeNode);
        crossfadeNode.p = NodeParams();
    };

    // A running crossfade survives the commit only while the engine plays and the new map still
    // has the node's id.
    if (crossfadeNode.sound != nullptr
        && ! (crossfadeLeft != 0 && isPlaying && handover.ids.indexOf (crossfadeNode.p.id) >= 0))
    {
        moveOutCrossfade();
        crossfadeLeft = 0;
    }

    for (size_t i = 0; i < next.nodes.size(); ++i)
    {
        const Node& node = next.nodes[i];
        Sound& sound = *node.sound;
        const int previous = handover.previous[i];
        // Points into the outgoing map, which stays in place until the swaps at the end.
        const Node* old = previous >= 0 ? &map.nodes[(size_t) previous] : nullptr;

        if (old != nullptr && old->sound == node.sound)
        {
            const NodeParams& p = node.p;
            const NodeParams& o = old->p;
            // A change of root note or slice needs only the reset; the voices are not sent into
            // their release.
            if (p.kind == kindSampler && (p.rootNote != o.rootNote || p.start != o.start || p.end != o.end || p.reverse != o.reverse))
            {
                sound.resetPending = 1;
                continue;
            }
            // A change of bass lock counts only when the global octave is not 0.
            const bool unchanged = p.pattern == o.pattern && p.octave == o.octave && next.root == map.root
                                   && next.mode == map.mode && next.globalOctave == map.globalOctave
                                   && (next.bassLock == map.bassLock || next.globalOctave == 0);
            if (! unchanged)
            {
                sound.resetPending = 1;
                sound.voice.asleep = 1;
                sound.voice.delayedCount = 0;
                for (auto& voice : sound.voices)
                    voice.gate = 0.0f; // into their release
            }
            continue;
        }

        // Left over from prepareCommit: sounds that the audio thread could still have been
        // rendering there.
        if (! handover.startedFresh[i])
            startFresh (sound);
        if (old == nullptr)
            continue;

        Sound& oldSound = *old->sound;
        const bool patchSwap = node.isOmnisphere() && old->isOmnisphere()
                               && sound.plugin != nullptr && oldSound.plugin != nullptr && isPlaying;
        if (patchSwap)
        {
            // There is one crossfade node, so a swap on another node during a running crossfade
            // gets none, though its held notes still carry over. The count check keeps
            // moveOutCrossfade within its two slots.
            if ((crossfadeLeft == 0 || node.p.id == crossfadeNode.p.id) && handover.outgoingCount < 2)
            {
                // The old instance keeps sounding through the crossfade node.
                moveOutCrossfade();
                crossfadeNode = *old;
                // 64,800 frames at 48000 Hz.
                crossfadeTotal = crossfadeLeft = (int) (rate * 1.35);
            }
            for (int note = 0; note < 128; ++note)
            {
                // Note-off times are on the song clock: one due at 12.5 with the clock at 12.0 has
                // 0.5 seconds left. Notes with 0.12 seconds or less, or hardly any velocity, are
                // not handed over, nor are any beyond the slots' capacity.
                const double remaining = oldSound.hosted.noteOffTimes[note] - arc.seconds;
                const float velocity = oldSound.hosted.noteVelocities[note];
                if (remaining > 0.12 && sound.hosted.heldNotes.count < VoiceSlots::capacity && velocity > 0.006f)
                    sound.hosted.heldNotes.add ({ note, velocity, (float) remaining, 0, 0, 0 });
            }
        }

        if (node.p.kind == kindSampler && old->p.kind == kindSampler && isPlaying && oldSound.bank != nullptr
            && sound.outgoingBank != nullptr)
        {
            *sound.outgoingBank = *oldSound.bank;
            handover.releasedSamples.push_back (std::move (sound.outgoingSample)); // freed after the lock
            sound.outgoingSample = oldSound.sample;
            sound.outgoingParams = old->p;
            sound.bankCrossfade = (int) (rate * 1.6);
            // Replaces the zero from startFresh, so that the gain carries on from the old level
            // instead of fading in.
            sound.gainLevel = oldSound.gainLevel;
            sound.panLevel = oldSound.panLevel;
        }
    }

    for (auto& [sound, kind] : handover.changedKind)
        sound->preparedKind = -1; // rendered no more until finishCommit has prepared it

    // Tells the master chain to bridge the jump on the first frame of the next piece.
    commitPending = true;
    // Plan, schedule and pieceParams are built for the new map's nodes, so all four must change
    // under the same lock. Swapping frees nothing here: the old ones leave with the handover.
    std::swap (map, next);
    std::swap (plan, handover.plan);
    std::swap (schedule, handover.schedule);
    std::swap (pieceParams, handover.pieceParams);
}

void Engine::finishCommit (CommitHandover& handover)
{
    const double rate = sampleRate.load();
    // The plain pointers are still valid, because the map now in the engine shares ownership of
    // these sounds.
    for (auto& [sound, kind] : handover.changedKind)
        sound->prepare (rate, kind);
}
}
