/*
 * Creates or alters the nodes of one cluster in workingMap per buildCluster call, for the target
 * that nextIndex points at. A full build chooses a patch, adds six core nodes and a number of
 * extras, and cables them; a narrower randomize keeps the nodes and redraws only what
 * palette.scope selects. New nodes go through addDraftNode, which hands note kinds to shapeNode
 * and the others to shapeVoice, so values a recipe sets afterwards override the random shaping.
 * The random generator and usedNames carry over from one cluster to the next, so the order of
 * targets and of draws affects the result.
 */
#include "map/ClusterGenerator.h"
#include "engine/NotePresets.h"
#include "engine/Sound.h"
#include "libraries/OmniLibrary.h"
#include "map/Studio.h"
#include <algorithm>
#include <cmath>

// How the generation job fills one target cluster of its working map, and the random shaping
// of every node it makes. All draws come from the Studio's random generator, in this order.
namespace korvel
{
namespace
{
// Roles whose clusters play patterns when the palette's rhythm is on: plucks, keys, bells,
// synths, percussion and drums.
bool isRhythmicRole (int role)
{
    // Bass (2) is left out although shapeNode gives it a bass pattern when rhythm is on. A bass
    // cluster therefore gets a plain note length effect and no random rest.
    return (role >= 4 && role <= 7) || role == 9 || role == 10;
}

float fraction (float x)
{
    // Rounding down keeps the result from 0 up to 1 for negative input too: 1.426 gives 0.426 and
    // -0.25 gives 0.75.
    return x - std::floor (x);
}
}

bool ClusterGenerator::buildCluster (int cluster, juce::Point<float> position, int mapSize)
{
    // The position matters only to a full build; nodes changed in place stay where they are.
    return fullBuild() ? buildFull (cluster, position, mapSize) : changeInPlace (cluster, mapSize);
}

// Shapes the node before storing it and returns its id, by which the recipes address it from then
// on. Shaping can change the kind, so a caller that needs the final kind has to read it from the
// stored node.
int ClusterGenerator::addDraftNode (Node node, int cluster, juce::Point<float> position, int role, int mapSize)
{
    // Every node starts at the cluster's point; the reflow at commit spreads them.
    node.p.x = position.x;
    node.p.y = position.y;
    node.p.group = cluster;
    if (isNoteKind (node.p.kind))
        shapeNode (node, role);
    else
        shapeVoice (node, role, mapSize);
    // Read before the move, which may leave the node's contents unspecified.
    const int id = node.p.id;
    workingMap.nodes.push_back (std::move (node));
    return id;
}

bool ClusterGenerator::buildFull (int cluster, juce::Point<float> position, int mapSize)
{
    auto& random = studio.random;
    // Groups and budgets are indexed by target, not by cluster number, so nextIndex must still
    // point at this cluster while it is built.
    const int role = groups[(size_t) nextIndex];
    Node instrument = studio.newNode (kindVst3Instrument);
    // Large maps load only the voices that sound first; the rotation loads the rest.
    const bool wholeRun = mode == generateNewMap || (mode == generateRandomize && everyClusterTargeted());
    // From 25 clusters on, the nodes below get activityVoiceRotation, so a voice is deferred only
    // in maps whose clusters rotate. A run over the whole map goes by the cluster number; a
    // partial run asks the Studio for the cluster's slot.
    const bool deferred = mapSize >= 25 && (wholeRun ? cluster > 8 : studio.rotationSlot (cluster) > 7);
    // This comes before the first add, so a failed choice leaves no half-built cluster in the
    // working map.
    if (! pickAlternativePatch (instrument, role, deferred))
        return false;

    // A preset number outside the table counts as no preset, and the cluster is built as usual.
    const bool forced = forcedNotePreset >= 0 && forcedNotePreset < notePresetCount;
    const bool rhythmic = palette.rhythm && isRhythmicRole (role);
    auto add = [&] (Node node) { return addDraftNode (std::move (node), cluster, position, role, mapSize); };
    // Looks the node up by id on each use, so no reference is kept across an add, which appends to
    // the same node list.
    auto params = [this] (int id) -> NodeParams& { return workingMap.findNode (id)->p; };

    // The chord progression is only a starting kind: shapeNode replaces it with a pattern when
    // rhythm is on and the role is not a sustained one.
    const int generator = add (studio.newNode (kindChordProgression));
    int noteKind = kindNoteLength;
    if (rhythmic && ! forced)
    {
        static constexpr int choices[] = { kindTranspose, kindNoteLength, kindNoteRepeat, kindArpeggiator };
        noteKind = choices[random.nextInt (4)];
    }
    const int noteEffect = add (studio.newNode (noteKind));
    // These three can be set before the add because shapeVoice does not write them. The
    // modulator's period further down is different: shapeVoice draws one, so the recipe sets its
    // own after the add.
    instrument.p.octave = 0;
    instrument.p.length = 0.375f;
    instrument.p.activity = uniform (0.53f, 0.78f);
    const int voice = add (std::move (instrument));

    // Without ambience the only effect is a drive, and no random number is drawn for the choice.
    // Otherwise a delay comes up in 38 of 100 cases with rhythm and 18 without, and a reverb in
    // the rest.
    int effectKind = kindTapeDrive;
    if (palette.ambience != 0.0f)
        effectKind = random.nextFloat() < (palette.rhythm ? 0.38f : 0.18f) ? kindStereoDelay : kindReverb;
    const int effect = add (studio.newNode (effectKind));
    const int modulator = add (studio.newNode (kindSineLfo + random.nextInt (2))); // a Sine or Random LFO
    params (modulator).period = uniform (0.48f, 0.94f);
    const int follower = add (studio.newNode (kindEnvelopeFollower));
    // Only the first voice built in the run is kept; later clusters find the id already set.
    if (nodeToSelect == 0)
        nodeToSelect = voice;

    if (forced)
    {
        // The preset goes on after the add because shapeNode resets notePreset to -1 and draws the
        // pattern values anew. The note effect's activity and length are fixed here for the same
        // reason.
        applyNotePreset (*workingMap.findNode (generator), forcedNotePreset);
        params (noteEffect).activity = 0.222f;
        params (noteEffect).length = 0.375f;
    }

    // Maps of more than eight clusters let their clusters take turns.
    if (mapSize > 8)
    {
        for (int id : { generator, voice })
        {
            auto& p = params (id);
            p.sleep = mapSize <= 24 ? activityPeriodic : activityVoiceRotation;
            p.rotationAwake = cluster < 7;
            // Steps of the golden ratio's fraction spread the phases without clustering, whatever
            // the map size: clusters 1, 2 and 3 start at 0.19, 0.808 and 0.426.
            p.cyclePhase = fraction ((float) (cluster - 1) * 0.618034f + 0.19f);
            p.cycle = 0.78f;
        }
        // The threshold rises with the map size: 9 clusters give 0.556, 16 give 0.75, and from 23
        // on the upper limit of 0.82 holds.
        const float threshold = std::clamp (1.0f - 4.0f / (float) mapSize, 0.29f, 0.82f);
        params (voice).threshold = threshold;
        params (generator).threshold = threshold + 0.025f;
        params (voice).attack = 0.5f;
        params (voice).release = 0.35f;
    }

    auto link = [this] (int from, int to, int port, float amount) { workingMap.connect (from, to, port, amount); };
    // The cables from the note effect to the voice and from the effect to the output are left
    // until after the extras, which may lengthen either chain. Modulator, voice and follower form
    // a loop, with a negative amount on the way back to the modulator.
    link (generator, noteEffect, portNotes, 1.0f);
    link (voice, effect, portAudio, 1.0f);
    link (modulator, voice, portCutoff, uniform (0.115f, 0.192f));
    {
        // The pan sway is drawn also for a bass, which keeps a fixed small one.
        float pan = uniform (-0.21f, 0.21f);
        // Other roles keep a sway of at least 0.09 to either side: a draw of 0.05 becomes 0.09,
        // and -0.03 becomes -0.09.
        if (role == 2)
            pan = 0.024f;
        else if (std::abs (pan) < 0.09f)
            pan = pan < 0.0f ? -0.09f : 0.09f;
        link (modulator, voice, portPan, pan);
    }
    link (modulator, voice, portTimbre, uniform (0.02f, 0.078f));
    link (modulator, generator, portDuration, uniform (-0.09f, 0.08f));
    link (voice, follower, portTimbre, 0.88f);
    link (follower, modulator, portTimbre, -0.24f);
    link (follower, generator, portActivity, -0.17f);

    // Extras up to the budget, in a shuffled order.
    std::vector<int> menu { 0, 1, 2, 3, 4, 5, 6, 7, 8 };
    shuffle (menu);
    // Six nodes exist already and every menu entry adds exactly one, so a budget of 9 gives three
    // extras. Budgets below 6 still give the six core nodes, and those above 15 stop at the nine
    // entries. The menu holds each number once, so no extra repeats.
    const int extras = std::clamp (budgets[(size_t) nextIndex] - 6, 0, (int) menu.size());
    const int firstEffectKind = params (effect).kind;
    // These two ids mark the current ends of the note and audio chains. Only entries 2 and 4 move
    // them; the other entries attach to the first effect or note effect, so their cables do not
    // depend on the shuffled order.
    int lastNoteEffect = noteEffect;
    int lastEffect = effect;
    for (int e = 0; e < extras; ++e)
    {
        switch (menu[(size_t) e])
        {
            case 0:
            {
                const int n = add (studio.newNode (kindSineLfo));
                link (n, voice, portPan, role == 2 ? 0.016f : uniform (0.08f, 0.18f));
                link (n, effect, portPan, -0.045f);
                break;
            }
            case 1:
            {
                const int n = add (studio.newNode (kindRandomLfo));
                link (n, generator, portDuration, 0.075f);
                link (n, modulator, portActivity, 0.16f);
                break;
            }
            case 2:
            {
                // The second effect is the counterpart of the first, a reverb after a delay or a
                // delay after a reverb. Without ambience it is another drive.
                const int kind = palette.ambience == 0.0f ? kindTapeDrive
                                                          : (firstEffectKind == kindStereoDelay ? kindReverb : kindStereoDelay);
                const int n = add (studio.newNode (kind));
                link (effect, n, portAudio, 1.0f);
                link (modulator, n, portTimbre, 0.13f);
                lastEffect = n;
                break;
            }
            case 3:
            {
                const int n = add (studio.newNode (kindEnergy));
                link (n, voice, portActivity, 0.1f);
                link (n, effect, portActivity, palette.ambience * 0.14f);
                break;
            }
            case 4:
                // When a rest does not suit the cluster, an LFO takes its place, so the node count
                // still meets the budget.
                if (rhythmic && ! forced)
                {
                    const int n = add (studio.newNode (kindRandomRest));
                    link (noteEffect, n, portNotes, 1.0f);
                    link (modulator, n, portActivity, 0.05f);
                    lastNoteEffect = n;
                }
                else
                {
                    const int n = add (studio.newNode (kindRandomLfo));
                    link (n, generator, portTimbre, 0.14f);
                    link (n, noteEffect, portDuration, 0.052f);
                }
                break;
            case 5:
            {
                const int n = add (studio.newNode (kindEnvelopeFollower));
                link (effect, n, portTimbre, 0.88f);
                link (n, voice, portLevel, -0.07f);
                link (n, noteEffect, portTimbre, -0.11f);
                break;
            }
            case 6:
                // The delay's notes come from a neighbouring cluster's generator through chaining.
                if (palette.rhythm && role != 2 && ! forced)
                {
                    const int n = add (studio.newNode (kindNoteDelay));
                    link (n, noteEffect, portNotes, 0.38f);
                    link (follower, n, portLevel, -0.22f);
                }
                else
                {
                    const int n = add (studio.newNode (kindRandomLfo));
                    link (n, voice, portDuration, 0.065f);
                    link (n, voice, portActivity, 0.09f);
                }
                break;
            case 7:
            {
                const int n = add (studio.newNode (kindRandomLfo));
                link (n, effect, portTimbre, 0.16f);
                link (n, modulator, portSpeed, 0.14f);
                break;
            }
            default:
            {
                const int n = add (studio.newNode (kindThreshold));
                link (follower, n, portTimbre, 0.92f);
                link (n, effect, portTimbre, -0.08f);
                link (n, modulator, portSpeed, 0.05f);
                break;
            }
        }
    }

    // Closes both chains at their final ends. With entries 2 and 4 chosen in a rhythmic cluster,
    // notes run generator, note effect, rest, voice, and audio runs voice, effect, second effect,
    // then target 0, which is none of the cluster's nodes.
    link (lastNoteEffect, voice, portNotes, 1.0f);
    link (lastEffect, 0, portAudio, 1.0f);
    studio.measurePatch (*workingMap.findNode (voice), workingMap, false);
    return true;
}

// Redraws the cluster's nodes without adding, removing or recabling any, so ids and links stay
// valid. The role comes from the first Omnisphere node and is 0 when the cluster has none. A
// failed patch choice returns at once, with earlier nodes of the working copy already changed.
bool ClusterGenerator::changeInPlace (int cluster, int mapSize)
{
    int role = 0;
    for (const auto& node : workingMap.nodes)
        if (node.p.group == cluster && node.isOmnisphere())
        {
            role = std::max (0, categoryGroupOf (node.category)); // a category outside the groups shapes as pads
            break;
        }

    for (auto& node : workingMap.nodes)
    {
        if (node.p.group != cluster)
            continue;
        switch (palette.scope)
        {
            case 1:
            {
                if (! node.isOmnisphere())
                    break;
                // The node keeps its own category group while that group has accepted patches;
                // otherwise the group planned for this target is used.
                int group = categoryGroupOf (node.category);
                if (group < 0 || buckets[(size_t) group].empty())
                    group = groups[(size_t) nextIndex];
                // A voice without a loaded plugin only has its patch assigned, so a randomize does
                // not load instruments that were parked.
                const bool parked = node.sound == nullptr || node.sound->plugin == nullptr;
                if (! pickAlternativePatch (node, group, parked))
                    return false;
                studio.measurePatch (node, workingMap, false);
                break;
            }
            case 2:
                if (isNoteKind (node.p.kind))
                {
                    shapeNode (node, role);
                    // Replaced rather than cleared, since a node copied from the live map can
                    // share its Sound with the one still playing.
                    node.sound = std::make_shared<Sound>(); // its note state starts anew
                }
                break;
            case 3: shapeVoice (node, role, mapSize); break;
            case 4: voiceTone (node, role); break;
            default: break;
        }
    }
    return true;
}

// Draws the note values of a generator or note effect, and may change its kind while the id and
// cables stay. Resetting chance to 1 lets a delay that was silenced without rhythm sound again
// once rhythm is back on.
void ClusterGenerator::shapeNode (Node& node, int role)
{
    auto& p = node.p;
    auto& random = studio.random;
    // The shift by one gives seeds from 1 to 30000, so 0 does not occur.
    p.seed = random.nextInt (30000) + 1;
    p.variation = uniform (0.08f, 0.32f);
    p.accent = uniform (0.38f, 0.62f);
    p.chance = 1.0f;
    p.length = uniform (0.27f, 0.47f);

    if (isGenerator (p.kind))
    {
        p.activity = uniform (0.45f, 0.87f);
        p.phase = random.nextFloat();
        // Gives 0, 1/7 or 2/7.
        p.division = (float) random.nextInt (3) / 7.0f;
        p.steps = uniform (0.18f, 0.67f);
        p.fill = uniform (0.23f, 0.69f);
        p.span = uniform (0.19f, 0.80f);
        p.sustainMode = 0;
        p.notePreset = -1;
        p.mono = role == 2;
        p.octave = role == 2 ? 1 : 0;

        // Bass is not listed, so it holds chords only when rhythm is off; that is the one case in
        // which sustain mode 3 is chosen below.
        const bool sustained = role == 0 || role == 1 || role == 3 || role == 8 || role == 11;
        if (! palette.rhythm || sustained)
        {
            p.kind = kindChordProgression;
            p.sustainMode = (role == 1 || role == 8) ? 2 : (role == 2 ? 3 : 1);
            // The phase and division drawn above are dropped here, and the length is drawn a
            // second time from a narrower range.
            p.phase = 0.0f;
            p.division = 0.0f;
            p.length = uniform (0.33f, 0.42f);
        }
        else if (role == 2)
            p.kind = kindBassPattern;
        else if (role == 10)
            p.kind = kindDrumPattern;
        else if (role == 9)
            p.kind = kindEuclideanRhythm;
        else
        {
            // Only roles 4 to 7 arrive here, since the branches above take the sustained roles,
            // bass, percussion and drums.
            static constexpr int choices[] = { kindOstinato, kindRandomWalk, kindCall, kindResponse };
            p.kind = choices[random.nextInt (4)];
        }
        return;
    }

    if (! isNoteEffect (p.kind))
        return;
    // Without rhythm, rests and delays keep their kind but are made inactive, and every other note
    // effect becomes a plain note length.
    if (! palette.rhythm)
    {
        if (p.kind == kindRandomRest)
            p.activity = 0.0f;
        else if (p.kind == kindNoteDelay)
        {
            p.chance = 0.0f; // a silenced delay: nothing more to shape
            return;
        }
        else
            p.kind = kindNoteLength;
    }
    else if (p.kind == kindRandomRest)
        p.activity = uniform (0.02f, 0.18f);

    switch (p.kind)
    {
        case kindNoteLength: p.activity = uniform (0.19f, 0.27f); break;
        case kindNoteDelay:
            p.division = uniform (0.05f, 0.59f);
            p.span = uniform (0.10f, 0.47f);
            break;
        case kindArpeggiator:
        case kindNoteRepeat:
            p.division = uniform (0.06f, 0.37f);
            p.fill = uniform (0.08f, 0.48f);
            break;
        case kindTranspose: p.activity = random.nextBool() ? 0.5f : 0.67f; break;
        default: break;
    }
}

// The order of the tests matters: an Omnisphere node must be caught before the general instrument
// branch, which sets no gain. Kinds that match no branch pass unchanged, so a whole cluster can be
// run through this.
void ClusterGenerator::shapeVoice (Node& node, int role, int mapSize)
{
    auto& p = node.p;
    const float ambience = palette.ambience;
    if (node.isOmnisphere())
    {
        const float level = role == 2 ? 0.39f : (role == 0 ? 0.36f : (role >= 1 && role <= 8 ? 0.31f : 0.22f));
        // Many voices at once each play quieter, down to sqrt(7/12) from twelve clusters on.
        const float crowd = mapSize >= 1 ? std::sqrt (std::min (1.0f, 7.0f / (float) std::min (mapSize, 12))) : 1.0f;
        // A bass in a map of nine clusters has 0.39 times sqrt(7/9), about 0.344, and ends between
        // 0.285 and 0.392.
        p.gain = uniform (0.83f, 1.14f) * level * crowd;
        if (role == 2)
        {
            p.pan = 0.5f;
            voiceTone (node, role);
            p.width = 0.25f;
        }
        else
        {
            p.pan = uniform (0.17f, 0.83f);
            voiceTone (node, role);
            p.width = uniform (0.39f, 0.68f);
        }
    }
    else if (isInstrument (p.kind))
    {
        p.pan = uniform (0.25f, 0.75f);
        p.tone = uniform (0.33f, 0.79f);
    }
    else if (p.kind == kindLowPassFilter)
        voiceTone (node, role);
    else if (p.kind >= kindStereoDelay && p.kind <= kindVst3Effect)
    {
        // The drive is not scaled by ambience, because it is the effect chosen when ambience is 0;
        // scaling would bring it to zero there. The range test above relies on the effect kinds
        // being consecutive in the enum.
        if (p.kind == kindTapeDrive)
            p.activity = uniform (0.03f, 0.20f);
        else if (p.kind == kindReverb)
            p.activity = uniform (0.77f, 1.0f) * ambience;
        else
            p.activity = uniform (0.55f, 0.81f) * ambience;
        // Without ambience the span is 0.1; at ambience 1 it lies between 0.75 and 1.
        p.span = std::clamp (uniform (0.65f, 0.90f) * ambience + 0.1f, 0.0f, 1.0f);
        p.gain = uniform (0.67f, 0.81f);
        p.tone = uniform (0.20f, 0.44f);
    }
    else if (isModulator (p.kind))
    {
        p.period = uniform (0.20f, 0.95f);
        p.phase = studio.random.nextFloat();
        p.activity = uniform (0.32f, 0.83f);
        p.variation = uniform (0.10f, 0.44f);
    }
}

void ClusterGenerator::voiceTone (Node& node, int role)
{
    auto& p = node.p;
    const float c = palette.colour;
    // Set for any kind of node, also for those that neither branch below touches.
    p.probeColour = c;
    if (isInstrument (p.kind))
    {
        p.tone = std::clamp (0.29f * c + uniform (0.36f, 0.59f) - (palette.mood == 4 ? 0.12f : 0.0f), 0.0f, 1.0f);
        // Colour 0 gives 0.427 to 0.523 and colour 1 gives 0.892 to 0.988, each 0.09 lower for a
        // bass.
        p.cutoff = std::clamp (0.465f * c + 0.475f + uniform (-0.048f, 0.048f) - (role == 2 ? 0.09f : 0.0f), 0.0f, 1.0f);
        p.resonance = uniform (0.025f, 0.14f);
    }
    else if (p.kind == kindLowPassFilter)
    {
        p.cutoff = 0.48f * c + 0.43f;
        p.resonance = uniform (0.04f, 0.18f);
    }
}

bool ClusterGenerator::pickAlternativePatch (Node& node, int group, bool defer)
{
    const juce::String groupText = "No alternative patches in " + categoryGroupNames[group] + " / Widen the palette";
    if (group < 0 || group >= (int) buckets.size())
    {
        studio.status = groupText;
        return false;
    }
    const auto& bucket = buckets[(size_t) group];
    const juce::String moodBank = moodLibrary (palette.mood);
    // Empty for a node that holds no Omnisphere patch yet.
    const juce::String current = node.isOmnisphere() ? displayName (node) : juce::String();

    // A failed load leads to another draw, three at most. A deferred choice returns on its first
    // pass because nothing is loaded.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // Unused patches first, the mood's own library 64 times as likely; then any other patch.
        const OmniPatch* patch = drawPatch (bucket, studio.random, [&] (const OmniPatch& p) -> int64_t
        {
            if (p.name == current || usedNames.contains (p.name))
                return 0;
            const int64_t weight = patchWeight (palette.colour, p.timbre);
            return p.library == moodBank ? weight * 64 : weight;
        });
        // Repeats are allowed once no unused patch is left, but never the patch the node already
        // has. The mood's library has no advantage in this draw.
        if (patch == nullptr)
            patch = drawPatch (bucket, studio.random, [&] (const OmniPatch& p) -> int64_t
                               { return p.name == current ? 0 : patchWeight (palette.colour, p.timbre); });
        if (patch == nullptr)
        {
            studio.status = groupText;
            return false;
        }

        // Recorded before the load, so a patch that fails is passed over by the next attempt while
        // unused ones remain.
        usedNames.addIfNotAlreadyThere (patch->name);
        const PatchQuery query { palette.bank, patch->category, {}, {} };
        if (defer)
        {
            studio.makeOmnisphereNode (node, query, *patch);
            return true;
        }
        if (studio.setOmnispherePatch (node, query, patch))
            return true;
    }
    return false;
}
}
