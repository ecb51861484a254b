/*
 * Renders one node's sound, an instrument or an effect, a piece of at most 256 frames at a time.
 * prepare sets up buffers and states for a rate and a kind, and render stays silent until that
 * matches the node it is given. Within a piece, the source (notes, sampler bank or plug-in) or the
 * effect works in place on output; then one pass filters, shapes, levels and pans it, and binaural
 * placement follows. Smoothed levels and filter states carry over from piece to piece, while
 * atomics hand meter values to the views.
 */
#include "engine/Sound.h"
#include "engine/Binaural.h"
#include "engine/EnergyArc.h"
#include "engine/Hash.h"
#include "engine/RandomRun.h"
#include "engine/Sampler.h"
#include "engine/TapeDrive.h"
#include "engine/VectorMath.h"
#include "map/document/LiveMap.h"
#include "map/document/Units.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace korvel
{
namespace
{
// Sizes output, dry and the stack arrays of render, which refuses longer pieces.
constexpr int pieceCapacity = 256;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
// Published values are read by the views on their timers: no ordering is needed.
constexpr auto relaxed = std::memory_order_relaxed;

// The buffer's own flag spares the scan. Otherwise a single nonzero sample in any channel makes
// the input count as present.
bool isClear (const juce::AudioBuffer<float>& buffer, int n)
{
    return buffer.hasBeenCleared() || buffer.getMagnitude (0, n) == 0.0f;
}

// The stages of an instrument's or effect's chain after its source, run in one pass over the
// frames so that their recursions overlap: low-pass, resonance tamer, width, drive, tone
// low-pass, gain and pan smoothing, pan law and peak, and the binaural input filters. Each
// stage does to a frame exactly what it would do in a pass of its own.
struct Chain
{
    LowPass::Run lowPass;
    ResonanceTamer::Run tamer;
    BinauralState::Run binaural;
    // These defaults are neutral: with width 0.5 the mid and side sums give back the input, and
    // driveK and driveNorm of 1 go with a chain that has no drive stage.
    float width = 0.5f, driveK = 1.0f, driveNorm = 1.0f;
    float toneKeep = 0.0f, toneCoefficient = 1.0f, toneLeft = 0.0f, toneRight = 0.0f;
    float gainTarget = 0.0f, gainCoefficient = 0.0f, gain = 0.0f;
    float panTarget = 0.5f, pan = 0.5f;
    float peak = 0.0f;
};

// The flags are compile-time, so a stage that is off leaves no branch in the frame loop. The
// states live in locals during the loop and are written back to chain at the end; a new state
// needs both copies or it would restart with each piece.
template <bool filtering, bool taming, bool driving, bool placing>
KORVEL_VECTOR_INLINE void runStages (Chain& chain, float* __restrict L, float* __restrict R, float* __restrict yLeft,
                float* __restrict yRight, int n)
{
    using vmath::Pair;
    LowPass::Run lowPass = chain.lowPass;
    ResonanceTamer::Run tamer = chain.tamer;
    BinauralState::Run binaural = chain.binaural;
    const float driveK = chain.driveK, driveNorm = chain.driveNorm;
    const float toneKeep = chain.toneKeep, toneCoefficient = chain.toneCoefficient;
    const float gainTarget = chain.gainTarget, gainCoefficient = chain.gainCoefficient, panTarget = chain.panTarget;
    // The right channel's side is the left's negated: mid - side = mid + (-side), exactly.
    const Pair width { chain.width, -chain.width, 0.0f, 0.0f };
    Pair tone = vmath::pair (chain.toneLeft, chain.toneRight);
    float gain = chain.gain, pan = chain.pan;
    // Gain and pan at rest stay where they are for the whole piece, and so does the pan law.
    const bool gliding = ! (gain + (gainTarget - gain) * gainCoefficient == gain && pan + (panTarget - pan) * 0.001f == pan);
    // A balance law: the centre leaves both sides at 1, and moving away lowers the far side only.
    // Pan 0.25 gives 1.5 and 0.5, limited to 1 and 0.5.
    const auto panLaw = [] (float at)
    {
        const float toRight = 2.0f * at;
        const Pair law { 2.0f - toRight, toRight, 0.0f, 0.0f };
        return law < 1.0f ? law : vmath::splat<Pair> (1.0f);
    };
    Pair law = panLaw (pan);
    Pair peak {};
    for (int i = 0; i < n; ++i)
    {
        Pair x = vmath::pair (L[i], R[i]);
        if constexpr (filtering)
            lowPass.step (x);
        if constexpr (taming)
            tamer.step (x);
        // Each side is spread over all lanes, so that one expression yields both outputs: lane 0
        // adds the scaled side signal and lane 1 subtracts it.
        const Pair left = __builtin_shufflevector (x, x, 0, 0, 0, 0);
        const Pair right = __builtin_shufflevector (x, x, 1, 1, 1, 1);
        x = (left + right) * 0.5f + (left - right) * width;
        if constexpr (driving)
            x = vmath::tanh (x * driveK) * driveNorm;
        tone = toneKeep * tone + toneCoefficient * x;
        // When one more smoothing step would round back to the same gain and pan, the law computed
        // before the loop holds for the whole piece.
        if (gliding)
        {
            gain += (gainTarget - gain) * gainCoefficient;
            pan += (panTarget - pan) * 0.001f;
            law = panLaw (pan);
        }
        x = law * tone * gain;
        // The peak is taken after gain and pan but before binaural placement, so the meter does
        // not depend on the head filters.
        const Pair magnitude = vmath::magnitude (x);
        peak = peak < magnitude ? magnitude : peak;
        if constexpr (placing)
        {
            // The filtered input goes to separate arrays, because L and R must still hold the
            // panned signal when the placement is finished after the pass.
            const Pair y = binaural.filter (x);
            yLeft[i] = y[0];
            yRight[i] = y[1];
        }
        L[i] = x[0];
        R[i] = x[1];
    }
    chain.lowPass = lowPass;
    chain.tamer = tamer;
    chain.binaural = binaural;
    chain.toneLeft = tone[0];
    chain.toneRight = tone[1];
    chain.gain = gain;
    chain.pan = pan;
    chain.peak = peak[0] < peak[1] ? peak[1] : peak[0];
}

// The stages side by side need more registers than SSE has: the wider instruction sets keep
// every state out of memory. Both versions do the same operations. (No clones under
// ThreadSanitizer, whose runtime is not up yet when their resolvers run.)
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && ! defined (__SANITIZE_THREAD__)
__attribute__ ((target_clones ("arch=x86-64-v4", "default")))
#endif
void runChain (Chain& chain, bool filtering, bool taming, bool driving, bool placing, float* L, float* R,
               float* yLeft, float* yRight, int n)
{
    // Each flag is one bit, in the order of the template arguments: filtering and driving give 8 +
    // 2 = 10, and all four give 15, the default case.
    switch ((filtering ? 8 : 0) | (taming ? 4 : 0) | (driving ? 2 : 0) | (placing ? 1 : 0))
    {
        case 0: runStages<false, false, false, false> (chain, L, R, yLeft, yRight, n); break;
        case 1: runStages<false, false, false, true> (chain, L, R, yLeft, yRight, n); break;
        case 2: runStages<false, false, true, false> (chain, L, R, yLeft, yRight, n); break;
        case 3: runStages<false, false, true, true> (chain, L, R, yLeft, yRight, n); break;
        case 4: runStages<false, true, false, false> (chain, L, R, yLeft, yRight, n); break;
        case 5: runStages<false, true, false, true> (chain, L, R, yLeft, yRight, n); break;
        case 6: runStages<false, true, true, false> (chain, L, R, yLeft, yRight, n); break;
        case 7: runStages<false, true, true, true> (chain, L, R, yLeft, yRight, n); break;
        case 8: runStages<true, false, false, false> (chain, L, R, yLeft, yRight, n); break;
        case 9: runStages<true, false, false, true> (chain, L, R, yLeft, yRight, n); break;
        case 10: runStages<true, false, true, false> (chain, L, R, yLeft, yRight, n); break;
        case 11: runStages<true, false, true, true> (chain, L, R, yLeft, yRight, n); break;
        case 12: runStages<true, true, false, false> (chain, L, R, yLeft, yRight, n); break;
        case 13: runStages<true, true, false, true> (chain, L, R, yLeft, yRight, n); break;
        case 14: runStages<true, true, true, false> (chain, L, R, yLeft, yRight, n); break;
        default: runStages<true, true, true, true> (chain, L, R, yLeft, yRight, n); break;
    }
}
}

// A generator's sustain mode wins over the name stored in the sound, which wins over the kind's
// name. An unknown kind gives an empty string.
juce::String displayName (const Node& node)
{
    static const char* sustainNames[] = { "", "Sustained Chords", "Drone", "Held Bass" };
    const auto& p = node.p;
    if (isGenerator (p.kind) && p.sustainMode >= 1 && p.sustainMode <= 3)
        return sustainNames[p.sustainMode];
    if (node.sound != nullptr && node.sound->displayName.isNotEmpty())
        return node.sound->displayName;
    return juce::isPositiveAndBelow (p.kind, kindNames.size()) ? kindNames[p.kind] : juce::String();
}

Sound::Sound() = default;

Sound::~Sound()
{
    // Resources are released only if a prepare has set the rate. The play head pointer is cleared
    // in either case, before this sound's members are destroyed.
    if (plugin != nullptr && preparedRate > 0.0)
        plugin->releaseResources();
    if (plugin != nullptr)
        plugin->setPlayHead (nullptr);
}

void Sound::prepare (double rate, int kind)
{
    // Calling again with the same rate and kind keeps voices, tails and smoothed levels as they
    // are.
    if (preparedRate == rate && preparedKind == kind)
        return;
    // These kinds take no audio buffers here, so noting the rate and kind is enough.
    if (isNoteKind (kind) || isModulator (kind))
    {
        preparedRate = rate;
        preparedKind = kind;
        return;
    }
    if (plugin != nullptr && preparedRate > 0.0)
        plugin->releaseResources();
    // The kind is published last: a sound whose kind is not yet prepared is not rendered.
    preparedKind = -1;
    preparedRate = rate;
    // Makes the next renderInstrument reset the bank even when its play mode is unchanged, and
    // tells the hosted plug-in of the restart.
    resetPending = 1;
    for (auto& v : voices)
        v = SynthVoice {};
    gainLevel = 0.0f;
    lowPass.clear();
    tamer.prepare ((float) rate);
    panDrift = 0.0f;

    // What belongs to one kind only goes when the kind changes, so no other kind renders with it.
    binaural = isInstrument (kind) ? std::make_unique<BinauralState>() : nullptr;
    if (kind == kindSampler)
    {
        bank = std::make_unique<Sampler>();
        outgoingBank = std::make_unique<Sampler>();
    }
    else
    {
        bank.reset();
        outgoingBank.reset();
    }
    // Both banks are new or gone at this point, so there is nothing left to fade from.
    bankCrossfade = 0;

    int channels = 2;
    hosted.prepare (plugin.get(), rate);
    // The plug-in works in place on output, which therefore needs the larger of its input and
    // output counts: 4 in and 2 out take 4 channels. The rest of the chain uses the first two.
    if (plugin != nullptr)
        channels = std::max ({ 2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels() });
    if (output.getNumChannels() != channels || output.getNumSamples() != pieceCapacity)
        output.setSize (channels, pieceCapacity);
    dry.setSize (2, pieceCapacity);

    if (kind == kindStereoDelay)
        delay.prepare (rate);
    else
        delay.release();
    if (kind == kindReverb)
    {
        reverb.setSampleRate (rate);
        reverb.reset();
    }
    // The release store makes everything written above visible to a thread that reads this kind in
    // render.
    preparedKind.store (kind, std::memory_order_release);
}

// Fills output with the instrument's source signal, before any filter or gain. Notes for a plug-in
// are only handed to hosted here; render runs the plug-in afterwards. Filtered noise returns
// early, since it plays no notes.
void Sound::renderInstrument (const NodeParams& P, const LiveMap& map, const EnergyArc& arc, int n,
                              GrainShare* share)
{
    const double rate = preparedRate;
    float* left = output.getWritePointer (0);
    float* right = output.getWritePointer (1);

    if (P.kind == kindFilteredNoise)
    {
        // The weight of a one-pole low-pass over white noise: 0.013 at tone 0 for a dark rumble,
        // 0.173 at tone 1. Left and right take separate draws, so the two channels differ.
        const float w = toneLevel * toneLevel * 0.16f + 0.013f;
        const float c = 0.7f + 0.27f * (float) std::sin (P.seed + 0.35 * arc.seconds);
        const float amount = (P.activity * 0.4f + 0.22f) * c;
        RandomRun noise (random);
        float walkLeft = workState[0], walkRight = workState[1];
        for (int i = 0; i < n; ++i)
        {
            walkLeft += (noise.nextFloat() - 0.5f - walkLeft) * w;
            walkRight += (noise.nextFloat() - 0.5f - walkRight) * w;
            left[i] += amount * walkLeft;
            right[i] += amount * walkRight;
        }
        workState[0] = walkLeft;
        workState[1] = walkRight;
        return;
    }

    // This must come before the notes below, or the reset would act on voices they have just been
    // given.
    if (bank != nullptr && (resetPending || bank->playMode != P.playback))
        bank->reset (P);

    if (plugin != nullptr)
        hosted.startPiece (resetPending, voice.activation.load (relaxed) > 0.01f, arc.seconds);

    if (voice.activation.load (relaxed) > 0.01f)
    {
        const bool exemptFromOctave = map.bassLock && P.rhythmVoice;
        const int shift = exemptFromOctave ? 0 : map.globalOctave;
        for (int k = 0; k < voice.incoming.count; ++k)
        {
            const auto& event = voice.incoming.events[k];
            // The counter moves on for skipped events too, so a changed chance does not shift the
            // hashes of later events. A hash of 0.6 against a chance of 0.5 drops the event.
            const auto c = voice.eventCounter++;
            if (hash01 (P.seed, c) > P.chance)
                continue;
            // The node's octave is clamped, but the global shift is folded back by whole octaves
            // and so keeps the pitch class: note 100 shifted up by one octave becomes 112, then
            // 100 again.
            int note = juce::jlimit (12, 104, event.note + 12 * P.octave) + 12 * shift;
            while (note < 12)
                note += 12;
            while (note > 104)
                note -= 12;
            const float length = event.length * lengthFactor (P.length);
            // The third argument gives variation a hash apart from the one for chance. With
            // variation 0, accent 0.5, activity 0.6 and an event velocity of 1, the factors are 1
            // * 1 * 1 * 1 = 1.
            const float velocity = clamp01 (((hash01 (P.seed, c + 1, 724476855u) - 0.5f) * P.variation + 1.0f)
                                            * (P.accent * 0.8f + 0.6f) * event.velocity * (P.activity * 0.75f + 0.55f));
            voice.lastNote.store (note, relaxed);
            // Zero means that the event names no variant: a drum kit then takes 1 and percussion
            // 3. Other kinds keep 0.
            int variant = 0;
            if (P.kind == kindDrumKit || P.kind == kindPercussion)
                variant = event.variant != 0 ? event.variant : (P.kind == kindDrumKit ? 1 : 3);

            if (bank != nullptr)
            {
                if (P.playback == 0)
                    continue; // a Granular Drone plays on by itself
                bank->allocateVoice ({ note, velocity, length, variant, event.depth, event.mono }, P);
            }
            else if (plugin != nullptr)
                hosted.play (note, velocity * 0.79f, arc.seconds + length, event.mono);
            else
            {
                // The first idle voice is taken. If all are busy, the one with the lowest envelope
                // is cut off, the earliest on a tie, as that is the least audible loss.
                SynthVoice* chosen = nullptr;
                for (auto& candidate : voices)
                    if (! candidate.active)
                    {
                        chosen = &candidate;
                        break;
                    }
                if (chosen == nullptr)
                {
                    chosen = &voices[0];
                    for (auto& candidate : voices)
                        if (candidate.envelope < chosen->envelope)
                            chosen = &candidate;
                }
                *chosen = SynthVoice {};
                chosen->active = 1;
                chosen->variant = variant;
                chosen->velocity = velocity;
                chosen->gate = length;
                // Equal temperament around note 69 at 440 Hz, so note 81 gives 880 Hz. The
                // increment is this in radians per output sample.
                const double frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);
                chosen->increment = (float) (juce::MathConstants<double>::twoPi * frequency / rate);
            }
            // The notes it played, for the node's flash.
            voice.outgoing.add ({ note, velocity, length, variant, event.depth, event.mono });
        }
    }
    // Cleared only now, after the bank and the plug-in have both been given the flag.
    resetPending = 0;

    if (bank != nullptr)
    {
        if (sample != nullptr)
            bank->render (output, n, rate, *sample, P, map, share);
        // After a hand-over the outgoing bank plays on with its own sample and parameters into
        // dry, for no more frames than the fade has left.
        if (bankCrossfade > 0)
        {
            dry.clear();
            const int m = std::min (bankCrossfade, n);
            if (outgoingBank != nullptr && outgoingSample != nullptr)
                outgoingBank->render (dry, m, rate, *outgoingSample, outgoingParams, map);
            for (int i = 0; i < m; ++i)
            {
                // The count runs down once per frame, outside the channel loop, so both channels
                // share a weight. v falls from 1 to 0 over 1.6 s and w smooths it: v = 0.25 gives
                // w = 0.156 for the old bank and 0.844 for the new one.
                const float v = clamp01 ((float) (bankCrossfade / (1.6 * rate)));
                --bankCrossfade;
                const float w = (3.0f - 2.0f * v) * v * v;
                for (int ch = 0; ch < 2; ++ch)
                {
                    float* out = output.getWritePointer (ch);
                    out[i] = w * dry.getSample (ch, i) + (1.0f - w) * out[i];
                }
            }
        }
        return;
    }

    // One slow drift value is shared by all voices of the piece, so they move together.
    const float drift = (float) std::sin (P.seed + 0.31 * arc.seconds);
    const float dt = (float) (1.0 / rate);
    for (auto& v : voices)
        if (v.active)
            v.render (output, n, P.kind, toneLevel, dt, drift, random, P);
}

void Sound::render (const NodeParams& P, const LiveMap& map, const EnergyArc& arc, int n, bool audible,
                    const HrtfSet& hrtf, GrainShare* share)
{
    // As in the engine's callback, wherever a sound is rendered.
    const juce::ScopedNoDenormals noDenormals;
    const int kind = P.kind;
    const bool instrument = isInstrument (kind);
    const bool effect = isEffect (kind);
    // Never render with buffers prepared for another kind (or none): stay silent until prepared.
    if (preparedRate <= 0.0 || preparedKind != kind || ! (instrument || effect) || n <= 0 || n > pieceCapacity
        || output.getNumSamples() < n)
    {
        output.clear();
        voice.rendered.store (false, relaxed);
        level.store (0.0f, relaxed);
        return;
    }
    const float rate = (float) preparedRate;
    // Must be read before anything writes to output, which still holds the effect's input here.
    const bool inputClear = effect && isClear (output, n);

    // 1. Early exits.
    if (kind == kindVst3Instrument && plugin == nullptr)
    {
        voice.rendered.store (false, relaxed);
        level.store (0.0f, relaxed);
        return;
    }
    if (effect && plugin == nullptr)
    {
        // A built-in effect runs on for 2 s after input and level have died down, so that delay
        // and reverb tails can ring out. At 48000 Hz that is 96000 frames. Clear input with a
        // level still above the bound leaves the count as it is.
        if (inputClear && level.load (relaxed) < 1.0e-5f)
        {
            if ((float) silentFrames > 2.0f * rate)
            {
                voice.rendered.store (false, relaxed);
                return;
            }
            silentFrames += n;
        }
        else if (! inputClear)
            silentFrames = 0;
    }

    // 2. Drift of tone, gain and pan.
    const float b = (float) (0.5 * std::sin (0.7 * P.seed + 0.128 * arc.phase) + std::sin (0.053 * arc.phase + P.seed));
    // The step grows with the piece length, so the glide takes about a quarter second whatever n
    // is: 256 frames at 48000 Hz move 2.1 % of the way. The limit of 1 prevents overshoot.
    toneLevel += (clamp01 (map.motion * 0.16f * b + P.tone) - toneLevel) * std::min (4.0f * (float) n / rate, 1.0f);

    // 3. Notes.
    hosted.midi.clear();
    if (instrument)
        renderInstrument (P, map, arc, n, share);
    float* L = output.getWritePointer (0);
    float* R = output.getWritePointer (1);

    // 4. A hosted plug-in; an instrument's plug-in sleeps after 2 s of quiet.
    if (plugin != nullptr)
    {
        if (instrument)
        {
            // This follows the notes, so that a note queued in this piece keeps the plug-in awake.
            // The gain must have faded too, or the sleep would cut off an audible sound.
            const bool quiet = voice.activation.load (relaxed) < 0.002f && gainLevel < 0.001f
                               && hosted.midi.isEmpty() && ! hosted.anyNoteSounding();
            if (quiet)
            {
                if ((float) silentFrames > 2.0f * rate)
                {
                    voice.rendered.store (false, relaxed);
                    level.store (0.0f, relaxed);
                    return;
                }
                silentFrames += n;
            }
            else
                silentFrames = 0;
        }
        hosted.process (*plugin, output, dry, n, effect, inputClear, P, map, arc, preparedRate, voice);
    }
    // 5. The built-in effects.
    else if (kind == kindStereoDelay)
        delay.process (L, R, n, rate, toneLevel, P, map);
    else if (kind == kindReverb)
    {
        Reverb::Parameters parameters;
        // With space and span from 0 to 1, the room size runs from 0.42 to 1. Damping falls from
        // 0.96 to 0.52 as the tone gets brighter.
        parameters.roomSize = map.space * 0.32f + 0.42f + P.span * 0.26f;
        parameters.damping = 0.96f - toneLevel * 0.44f;
        parameters.wetLevel = (map.space * 0.49f + 0.26f) * P.activity;
        parameters.dryLevel = 0.5f - P.activity * 0.19f;
        parameters.width = 1.0f;
        parameters.freezeMode = 0.0f;
        reverb.setParameters (parameters);
        reverb.processStereo (L, R, n);
    }
    else if (kind == kindTapeDrive)
        TapeDrive::process (L, R, n, P.activity);
    // A VST3 Effect without its plug-in passes its input unchanged.

    // 6. Low-pass.
    Chain chain;
    if (instrument || kind == kindLowPassFilter)
    {
        // An instrument blends the filter in over the top of the cutoff range, without a jump: 1
        // gives mix 0, 0.99 gives 0.4, and 0.975 or less gives 1. The filter effect uses its
        // activity as the mix.
        const float mix = instrument ? clamp01 ((1.0f - P.cutoff) * 40.0f) : P.activity;
        const float frequency = cutoffHz (P.cutoff);
        chain.lowPass = lowPass.start (rate, frequency, P.resonance, mix);
        // Zero tells the views that no filter is at work. Otherwise the value is capped at 0.44 of
        // the rate, 21120 Hz at 48000.
        publishedCutoff.store (mix == 0.0f ? 0.0f : std::min (0.44f * rate, frequency), relaxed);
    }
    else
        publishedCutoff.store (0.0f, relaxed);

    // 7. Resonance tamer.
    if (instrument)
        chain.tamer = tamer.start (map.adaptive);

    // 8. Gain target by kind and energy.
    float v = P.gain * (effect ? 1.28f : 1.0f);
    const float e = arc.energy;
    // A smooth step over the energies 0.21 to 0.75: energy 0.48 gives x = 0.5 and s = 0.5, which
    // puts drums at 0.57 of their gain. Below 0.21 they stay at 0.08.
    const float x = clamp01 ((e - 0.21f) / 0.54f);
    const float s = (3.0f - 2.0f * x) * x * x;
    switch (kind)
    {
        case kindSubBass: v *= e * 0.53f + 0.52f; break;
        case kindFmPluck:
        case kindSoftBell: v *= e * 0.85f + 0.39f; break;
        case kindDrumKit:
        case kindPercussion: v *= s * 0.98f + 0.08f; break;
        case kindFmPulse: v *= s * 0.86f + 0.22f; break;
        case kindVst3Instrument:
            // Turns a measured plug-in down towards a peak of -4 and an RMS of -20, whichever asks
            // for more, by at most 9 dB and never up. Peak -2 and RMS -14 ask for -2 and -6 dB, so
            // the gain is halved.
            if (map.audition && P.reading().valid())
                v *= std::pow (10.0f, juce::jlimit (-9.0f, 0.0f, std::min (-4.0f - P.peak, -20.0f - P.rms)) / 20.0f);
            break;
        default: break;
    }
    if (instrument)
        v *= 1.0f + b * 0.105f * map.motion;

    // 9. Tone low-pass.
    float toneCoefficient = 1.0f;
    // The low-pass effect keeps the coefficient 1, which makes the tone stage pass its input
    // unchanged.
    if (kind != kindLowPassFilter)
    {
        const float base = instrument ? 470.0f : 2800.0f;
        // The square gives finer control at the dark end: tone 0.5 puts an instrument at 470 +
        // 3625 = 4095 Hz. The cap matters for effects, which would reach 17300 Hz.
        const float fc = std::min (base + 14500.0f * toneLevel * toneLevel, 17000.0f);
        toneCoefficient = 1.0f - std::exp (-twoPi * fc / rate);
    }

    // 10. Gain smoothing and pan.
    const float gainCoefficient = 1.0f - std::exp (-1.0f / ((audible ? 0.23f : 0.022f) * rate));
    const float drift = instrument && ! P.rhythmVoice ? b * 0.1f * map.motion : 0.0f;
    const float p = clamp01 (P.pan + drift);
    const bool placedBinaurally = binaural != nullptr && map.binaural && hrtf.taps > 0;
    // The binaural stage sets the direction, so the pan law stays centred and both sides keep full
    // level. The real position p still goes to that stage and to the views.
    chain.panTarget = placedBinaurally ? 0.5f : p;
    chain.gainTarget = audible ? v : 0.0f;
    // Fading in takes a time constant of 0.23 s, muting only 0.022 s. Neither jumps, so switching
    // does not click.
    chain.gainCoefficient = gainCoefficient;
    chain.width = P.width;
    if (P.drive > 0.0f)
    {
        // Full drive gives a factor of 3.25 before the tanh and 0.555 after it, which makes up for
        // part of the added loudness.
        chain.driveK = 2.25f * P.drive + 1.0f;
        chain.driveNorm = 1.0f / std::sqrt (chain.driveK);
    }
    // The tone state += (x - state) c written as (1 - c) state + c x: one multiply and add.
    chain.toneKeep = 1.0f - toneCoefficient;
    chain.toneCoefficient = toneCoefficient;
    chain.toneLeft = toneState[0];
    chain.toneRight = toneState[1];
    chain.gain = gainLevel;
    chain.pan = panLevel;

    // 12. Binaural placement: its direction glides before the frames, its input filters run with them.
    const bool binauralOn = binaural != nullptr && (map.binaural || binaural->mix > 0.0f);
    // start fills chain.binaural, so it must run before the pass. A placement just switched off
    // still takes part while its mix is above 0.
    const bool placing = binauralOn && binaural->start (hrtf, n, P, map.binaural, p, chain.binaural);

    // 11. Width, drive, tone, gain and pan, with the low-pass, the tamer and the binaural input
    // filters, in one pass over the frames.
    alignas (32) float yLeft[pieceCapacity], yRight[pieceCapacity];
    // yLeft and yRight are written only when placing is true, so nothing may read them otherwise.
    runChain (chain, chain.lowPass.active, chain.tamer.active, P.drive > 0.0f, placing, L, R, yLeft, yRight, n);
    lowPass.finish (chain.lowPass);
    tamer.finish (chain.tamer, n, map.adaptive);
    toneState[0] = chain.toneLeft;
    toneState[1] = chain.toneRight;
    gainLevel = chain.gain;
    panLevel = chain.pan;
    const float peak = chain.peak;

    if (binauralOn)
    {
        if (placing)
            binaural->finish (hrtf, chain.binaural, L, R, yLeft, yRight, n, map.binaural);
        // Stored whenever the binaural state is in use, even if this piece was not placed.
        publishedAzimuth.store (binaural->azimuth, relaxed);
    }

    // 13. Publish.
    voice.pan.store (p, relaxed);
    voice.brightness.store (toneLevel, relaxed);
    voice.rendered.store (true, relaxed);
    // The meter jumps to a new peak and falls by 3.3 % per piece, to about half after 20 pieces.
    // The early exit for effects reads the same value, so the fall also delays their sleep.
    level.store (std::max (level.load (relaxed) * 0.967f, peak), relaxed);
}
}
