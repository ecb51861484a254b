/*
 * Builds a whole map from a table row and swaps it in as one edit. startScene saves the current
 * state, resets the map, then asks buildCluster for one cluster per recipe at the place layoutSlot
 * gives; shapeSceneInstrument tunes the instrument while its node is still outside the map. Once
 * the clusters exist, chainClusters joins them in a ring, since it looks up nodes at both ends. A
 * cluster that fails returns 0, and startScene then restores map, undo history, selection and
 * status.
 */
#include "map/ClusterGenerator.h"
#include "map/Studio.h"
#include "engine/Hash.h"
#include "engine/Sound.h"
#include "libraries/OmniLibrary.h"
#include "libraries/Omnisphere.h"
#include "libraries/PluginFile.h"
#include <algorithm>
#include <cmath>

// Starting scenes: fixed arrangements of clusters built from ten recipes, the chaining of two
// clusters, and the map slot of each cluster of a new map.
namespace korvel
{
namespace
{
constexpr double pi = 3.14159265358979323846;

struct Scene
{
    // Position i becomes cluster i + 1, and the length of the list picks the arrangement in
    // layoutSlot.
    std::vector<int> recipes; // of clusters 1, 2, ...
    int bpm, root, mode;
    float density, motion, space;
};

// The row number is the scene number kept in map.scene, and the code below tests for scenes 0, 1,
// 2, 4 and 5 by number, so reordering rows changes their behaviour.
const Scene scenes[] = {
    { { 0, 1, 3, 5, 4, 2 }, 88, 2, 0, 0.59f, 0.62f, 0.62f },
    { { 0, 6, 7, 2, 8 }, 72, 4, 1, 0.32f, 0.62f, 0.86f },
    { { 0, 1, 6, 7, 2 }, 78, 0, 0, 0.43f, 0.62f, 0.62f },
    { { 3, 1, 5, 7, 4, 2 }, 102, 1, 3, 0.68f, 0.76f, 0.62f },
    { { 0, 1, 3, 5, 4, 2, 6, 7, 8, 9 }, 88, 2, 0, 0.59f, 0.62f, 0.62f },
    { { 0, 1, 6, 3, 4, 2 }, 80, 2, 0, 0.45f, 0.54f, 0.73f },
};

// Slots 0, 1, 3, 4 and 5 of each recipe: generator, note effect, instrument, effect, modulator.
// Slot 2 is always a Random Rest, slot 6 a Note Delay, slot 7 an Envelope Follower.
struct Recipe
{
    int generator, noteEffect, instrument, effect, modulator;
};
// The row number matters too: it indexes omnisphereGains, and buildCluster and
// shapeSceneInstrument choose settings and cables by it.
constexpr Recipe recipes[] = {
    { kindChordProgression, kindNoteLength, kindSynthPad, kindReverb, kindSineLfo },
    { kindCall, kindTranspose, kindFmPluck, kindStereoDelay, kindRandomLfo },
    { kindResponse, kindNoteLength, kindSoftBell, kindStereoDelay, kindSineLfo },
    { kindOstinato, kindNoteLength, kindFmPulse, kindStereoDelay, kindEnergy },
    { kindBassPattern, kindNoteLength, kindSubBass, kindTapeDrive, kindRandomLfo },
    { kindDrumPattern, kindNoteLength, kindDrumKit, kindTapeDrive, kindSineLfo },
    { kindRandomWalk, kindNoteRepeat, kindSoftBell, kindReverb, kindEnergy },
    { kindEuclideanRhythm, kindClockDivider, kindPercussion, kindStereoDelay, kindRandomLfo },
    { kindChordProgression, kindArpeggiator, kindFmPluck, kindReverb, kindSineLfo },
    { kindRandomWalk, kindInversion, kindFmPulse, kindTapeDrive, kindRandomLfo },
};

// Radians, added to the direction in which the cluster lies from the origin. Slot 0 therefore
// points outwards and slot 4, half a turn on, back towards the origin.
constexpr float slotAngles[] = { 0.0f, 0.86f, 1.8f, 0.0f, 3.14159f, -0.89f, -1.79f, -2.61f };
// Slot 3 has radius 0, so the instrument sits exactly on the cluster's centre, whatever the angle
// or jitter.
constexpr float slotRadii[] = { 132.0f, 132.0f, 132.0f, 0.0f, 107.0f, 132.0f, 132.0f, 151.0f };
// One gain per recipe, in the order of the recipes table; a new recipe needs an entry here as
// well.
constexpr float omnisphereGains[] = { 0.38f, 0.37f, 0.26f, 0.24f, 0.43f, 0.22f, 0.26f, 0.19f, 0.32f, 0.25f };

int slotKind (const Recipe& recipe, int slot)
{
    switch (slot)
    {
        case 0: return recipe.generator;
        // Slot 2 already holds a Random Rest, so a recipe naming one as its note effect gets a
        // Note Length instead of a second.
        case 1: return recipe.noteEffect == kindRandomRest ? kindNoteLength : recipe.noteEffect;
        case 2: return kindRandomRest;
        case 3: return recipe.instrument;
        case 4: return recipe.effect;
        case 5: return recipe.modulator;
        case 6: return kindNoteDelay;
        default: return kindEnvelopeFollower;
    }
}

juce::Point<float> onEllipse (double angle, double rx, double ry)
{
    return { (float) (std::cos (angle) * rx), (float) (std::sin (angle) * ry) };
}

// The instrument slot: a patch in the Omnisphere scene, else a library sample or the built-in voice.
// False when the Omnisphere scene finds no patch for it.
bool shapeSceneInstrument (Studio& studio, Node& node, int recipe, int cluster, bool lateEntry)
{
    auto& p = node.p;
    const LiveMap& map = studio.map;
    if (map.scene == 5)
    {
        PatchQuery query = defaultOmniCategory (recipe);
        bool loaded = studio.setOmnispherePatch (node, query, nullptr);
        if (! loaded)
        {
            // The second try drops the detail filter and keeps the rest of the query, so a narrow
            // description alone doesn't fail the cluster.
            query.detailFilter = {};
            loaded = studio.setOmnispherePatch (node, query, nullptr);
        }
        if (! loaded)
            return false;
        p.gain = omnisphereGains[recipe];
        p.tone = 0.73f;
        if (recipe == 6)
            p.length = 0.83f;
    }
    else
    {
        // Stays false for recipes 3, 4, 5, 7 and 8, which ask for no sample here. A failed load is
        // no error either: the function goes on and still returns true.
        bool loaded = false;
        if (recipe == 0 || recipe == 6)
            loaded = studio.loadRandomSample (node, true);
        else if (recipe == 1 || recipe == 2 || recipe == 9)
            loaded = studio.loadRandomSample (node, false);
        if (loaded && recipe == 0)
        {
            // buildCluster counts a sampler with playback 0 or 1 as granular and gives it scan
            // position and grain size cables.
            p.playback = 1;
            p.attack = 0.56f;
            p.release = 0.91f;
            p.length = 0.42f;
            p.gain = 0.61f;
            p.tone = 0.41f;
        }
        else if (loaded)
        {
            p.gain = recipe == 6 ? 0.66f : 0.55f;
            p.tone = 0.5f;
        }

        // The percussion cluster plays a kit of favourite one-shots when the library has samples.
        if (recipe == 7 && ! studio.samples.entries.empty())
        {
            // A scratch node that never joins the map: it carries the filter for the search and
            // the playback settings, which convertToSampler then applies to the real node. If no
            // sample matches, the node is left as it was.
            Node kit = studio.newNode (kindSampler);
            kit.filter.active = true;
            kit.filter.favorites = true;
            kit.filter.type = 0;
            kit.filter.bright = 63.0f;
            kit.filter.category = studio.random.nextBool() ? "Wood Hits" : "Hats & Shakers";
            if (studio.loadRandomSample (kit, false))
            {
                kit.p.tracking = false;
                kit.p.autoPick = true;
                kit.p.playback = 2;
                kit.p.attack = 0.0f;
                studio.convertToSampler (node, kit);
                p.gain = 0.34f;
            }
        }
    }

    // The ten-cluster scene turns two voices down. The test is on the node's kind after any sample
    // was loaded, not on the recipe.
    if (map.scene == 4)
    {
        if (p.kind == kindSubBass)
            p.gain *= 0.79f;
        else if (p.kind == kindFmPulse)
            p.gain *= 0.64f;
    }
    if (lateEntry)
    {
        p.gain *= 0.46f;
        p.sleep = cluster % 2 != 0 ? activityLowEnergy : activityPeriodic;
        p.threshold = 0.46f;
        // Keeps only the fraction, so the phase stays in 0 to 1: cluster 7 gives 1.19 and so 0.19,
        // cluster 10 gives 1.7 and so 0.7.
        p.cyclePhase = 0.17f * (float) cluster - std::floor (0.17f * (float) cluster);
    }
    // Runs after the late entry settings and overrides their sleep and threshold. In scene 4,
    // cluster 7 has recipe 6: it ends periodic with threshold 0.36, but keeps the reduced gain and
    // its cycle phase.
    if (recipe == 3 || recipe == 5)
    {
        p.sleep = activityHighEnergy;
        p.threshold = recipe == 3 ? 0.32f : 0.38f;
    }
    else if (recipe == 6 || recipe == 7)
    {
        p.sleep = activityPeriodic;
        p.threshold = 0.36f;
    }
    else if (recipe == 9)
        p.octave = -1;
    return true;
}
}

// Returns the first match in map order, or 0 for none. As a cable's target 0 means the master, so
// check the result before connecting to it.
int firstOfKind (const LiveMap& map, int cluster, int kind)
{
    for (const auto& node : map.nodes)
        if (node.p.group == cluster && node.p.kind == kind)
            return node.p.id;
    return 0;
}

// Gives the centre of cluster index, counted from 0, out of n, relative to the origin. Up to ten
// clusters the first lies at the far left. Six and ten have hand-placed tables, where an index out
// of range takes the nearest end.
juce::Point<float> layoutSlot (int index, int n)
{
    static const juce::Point<float> six[] = { { -612, 0 }, { -244, -260 }, { 222, -287 },
                                              { 612, -9 }, { 236, 258 }, { -224, 272 } };
    static const juce::Point<float> ten[] = { { -877, 0 }, { -584, -329 }, { -180, -412 }, { 234, -397 },
                                              { 637, -302 }, { 894, 30 }, { 565, 341 }, { 144, 418 },
                                              { -268, 401 }, { -628, 309 } };
    // A map of no clusters has no slots; its one caller-side slot is the first of one.
    n = std::max (1, n);
    if (n == 6)
        return six[std::clamp (index, 0, 5)];
    if (n == 10)
        return ten[std::clamp (index, 0, 9)];

    if (n <= 10)
    {
        // Above six clusters the ellipse grows with n to keep the spacing: eight give s = 1.33, so
        // radii of about 693 and 408.
        const double s = n > 6 ? n / 6.0 : 1.0;
        return onEllipse (2.0 * pi * index / n + pi, 520.0 * s, 306.0 * s);
    }

    if (n <= 24)
    {
        // About a third go on the inner ring: 11 clusters split into 4 and 7, 24 into 8 and 16.
        const int inner = (n + 1) / 3;
        if (index < inner)
        {
            const double s = std::max (inner / 6.0, 1.0);
            return onEllipse (2.0 * pi * index / inner, 590.0 * s, 403.0 * s);
        }
        const int outer = n - inner;
        const double s = std::max (outer / 6.0, 1.0);
        // The half step turns the outer ring, so its first cluster isn't on the same angle as the
        // inner ring's first.
        return onEllipse (2.0 * pi * (index - inner + 0.5) / outer, 630.0 * s, 415.0 * s);
    }

    int rings = 3;
    // With r rings there is room for 4r(r + 1) clusters: three rings hold 48, and the 49th adds a
    // fourth.
    while (4 * rings * (rings + 1) < n)
        ++rings;
    int ringStart = 0;
    for (int k = 1; k <= rings; ++k)
    {
        // The running total up to ring k, which gives each ring a share in proportion to its
        // number. For n = 48 and three rings the ends are 8, 24 and 48, so the rings hold 8, 16
        // and 24.
        const int ringEnd = (int) std::lrint ((double) k * (k + 1) * n / (rings * (rings + 1)));
        // The last ring takes whatever is left, including an index past n, so the loop always
        // returns.
        if (index < ringEnd || k == rings)
        {
            const double along = (double) (index - ringStart) / std::max (1, ringEnd - ringStart);
            // The 0.073 turn per ring staggers where the rings start. Index 8 of 48 opens ring 2
            // at 0.146 of a turn, on radii 1570 and 1110.
            return onEllipse (2.0 * pi * (along + 0.073 * k), 785.0 * k, 555.0 * k);
        }
        ringStart = ringEnd;
    }
    return {};
}

void Studio::startScene (int scene, bool makerPluginsAllowed)
{
    if (scene < 0 || scene >= (int) std::size (scenes))
    {
        status = "Unknown scene";
        return;
    }
    if (scene == 5)
    {
        omni.scan();
        if (! omnisphere::available ((int) omni.patches.size()))
        {
            const juce::String text = omnisphere::unavailableText;
            // An empty map still becomes scene 5 and is committed; a map with nodes is left alone
            // and only the status changes.
            if (map.nodes.empty())
            {
                map.scene = 5;
                commit (text);
            }
            else
                status = text;
            return;
        }
    }
    else
        samples.load();

    // A scene that cannot be built leaves everything as it was.
    const LiveMap kept = map;
    // Both stacks are copied before pushUndo, so a rollback also removes the step pushed below and
    // brings back the redo history.
    const auto keptUndo = undoStack;
    const auto keptRedo = redoStack;
    const int keptSelection = selectedId;
    const juce::String keptStatus = status;
    if (! map.nodes.empty())
        pushUndo();

    const Scene& setting = scenes[scene];
    // The volume is the one setting carried over from the old map.
    const float volume = map.volume;
    map = LiveMap();
    map.volume = volume;
    map.scene = scene;
    map.bpm = setting.bpm;
    map.root = setting.root;
    map.mode = setting.mode;
    map.density = setting.density;
    map.motion = setting.motion;
    map.space = setting.space;
    map.autonomy = 2;

    const int n = (int) setting.recipes.size();
    for (int i = 0; i < n; ++i)
    {
        const int recipe = setting.recipes[(size_t) i];
        // The plug-in effect goes to recipe 2, and in scene 2 also to the first cluster, but never
        // in scenes 1 and 5. In scene 2 that means clusters 1 and 5.
        const bool maker = makerPluginsAllowed && scene != 1 && scene != 5 && (recipe == 2 || (scene == 2 && i == 0));
        const int instrument = buildCluster (recipe, layoutSlot (i, n), i + 1, maker, i > 5);
        // With recipe numbers from the table, only scene 5 can get here, when no patch is found
        // for an instrument.
        if (instrument == 0)
        {
            map = kept;
            undoStack = keptUndo;
            redoStack = keptRedo;
            selectedId = keptSelection;
            status = keptStatus;
            commit ({});
            return;
        }
        if (i == 0)
            selectedId = instrument;
    }

    for (int j = 1; j <= n; ++j)
        chainClusters (j, j % n + 1);

    // Clusters 2 and 6 trade notes through their delays; cluster 2 also feeds cluster 1's effect.
    if (scene == 0 || scene == 4)
    {
        auto join = [this] (int from, int to, int port, float amount)
        {
            // A missing target must be skipped, because connecting to 0 would wire the source to
            // the master.
            if (from != 0 && to != 0)
                map.connect (from, to, port, amount);
        };
        // Both scenes put recipe 1 in cluster 2 and recipe 2 in cluster 6, which these fixed
        // numbers rely on.
        const int delay2 = firstOfKind (map, 2, kindNoteDelay), delay6 = firstOfKind (map, 6, kindNoteDelay);
        join (delay6, delay2, portNotes, 0.54f);
        join (delay2, delay6, portNotes, 0.51f);
        join (findInCluster (6, 0), delay2, portNotes, 0.54f);
        join (findInCluster (2, 0), delay6, portNotes, 0.53f);
        join (findInCluster (2, 2), findInCluster (1, 3), portAudio, 0.18f);
    }

    nextAutonomy = engine.publishedSeconds.load() + 42.0;
    if (scene == 5)
    {
        const auto patches = std::count_if (map.nodes.begin(), map.nodes.end(), [] (const Node& node)
                                            { return node.isOmnisphere(); });
        commit (juce::String ((int) patches)
                + " / 6 Omnisphere patches   /   O to browse   /   P for another patch in the same category");
    }
    else
        commit ("Scroll to zoom   /   Drag to pan   /   F to fit   /   B for samples");
}

// Appends eight nodes in slot order, then their cables, and returns the instrument's id, or 0 with
// the map's nodes as they were. Cables wait until all the nodes are in, so a failure has only
// nodes to take back.
int Studio::buildCluster (int recipeIndex, juce::Point<float> centre, int cluster, bool makerEffect, bool lateEntry)
{
    if (recipeIndex < 0 || recipeIndex >= (int) std::size (recipes))
        return 0;
    const Recipe& recipe = recipes[recipeIndex];
    const size_t firstNew = map.nodes.size();
    // The direction of the cluster from the origin, swayed by up to 0.16 radians according to its
    // number so that the clusters aren't all turned alike.
    const float baseAngle = 0.16f * (float) std::sin (4.21 * cluster) + std::atan2 (centre.y, centre.x);
    int ids[8] {};

    for (int slot = 0; slot < 8; ++slot)
    {
        Node node = newNode (slotKind (recipe, slot));
        if (slot == 4 && makerEffect)
        {
            const juce::File file = makerPluginFile (recipeIndex == 2 ? "Tamsel" : "Vendril", false);
            if (file.exists())
            {
                Node maker = newNode (kindVst3Effect);
                // The replacement needs a file that loads and turns out to be an effect; otherwise
                // the recipe's own effect stays.
                if (loadFile (maker, file, true) && isEffect (maker.p.kind))
                    node = std::move (maker);
            }
        }

        auto& p = node.p;
        // Depends on cluster and slot alone, so a cluster's radii come out the same each time. The
        // products wrap as unsigned arithmetic.
        const float u = hash01 (0, 0, (uint32_t) cluster * 1788458156u - (uint32_t) slot * 1640531527u + 1109324859u);
        const float radius = (0.94f + 0.12f * u) * slotRadii[slot];
        const float angle = baseAngle + slotAngles[slot];
        p.x = centre.x + radius * std::cos (angle);
        p.y = centre.y + radius * std::sin (angle);
        p.group = cluster;

        switch (slot)
        {
            case 0:
                p.activity = 0.57f;
                // Differs for each cluster (58 for the first, 95 for the second), so two clusters
                // with the same generator don't share a seed.
                p.seed = 37 * cluster + 21;
                if (recipeIndex >= 6)
                    p.division = 0.145f;
                break;
            case 1:
                if (p.kind == kindNoteLength)
                    p.activity = 0.23f;
                else if (p.kind == kindTranspose)
                    p.activity = 0.5f;
                else
                {
                    p.activity = 0.29f;
                    if (p.kind == kindClockDivider)
                        p.division = 0.17f;
                    else if (p.kind == kindArpeggiator)
                        p.division = 0.3f;
                }
                break;
            case 2:
                p.activity = (recipeIndex == 0 || recipeIndex == 4) ? 0.0f : 0.12f;
                p.tone = 0.5f;
                break;
            case 3:
                if (! shapeSceneInstrument (*this, node, recipeIndex, cluster, lateEntry))
                {
                    // The instrument isn't in the map yet, so this removes the three nodes of
                    // slots 0 to 2.
                    map.nodes.erase (map.nodes.begin() + (std::ptrdiff_t) firstNew, map.nodes.end());
                    return 0;
                }
                break;
            case 4:
                p.activity = p.kind == kindTapeDrive ? 0.08f : 0.44f;
                p.gain = 0.75f;
                break;
            case 5:
            {
                // Spreads phase and period over ten steps: cluster 3 gets phase 0.3 and period
                // 0.426, and cluster 10 starts again at 0 and 0.27.
                const int k = cluster % 10;
                p.phase = 0.1f * (float) k;
                p.period = 0.052f * (float) k + 0.27f;
                p.activity = 0.68f;
                break;
            }
            case 6:
                if (cluster % 2 == 0)
                {
                    p.sleep = activityPeriodic;
                    p.cyclePhase = hash01 (0, cluster, 1385608493u);
                    p.threshold = 0.45f;
                }
                p.division = 0.3f;
                p.span = 0.38f;
                p.gain = 0.63f;
                p.chance = 0.5f;
                p.length = 0.12f;
                break;
            default:
                p.attack = 0.08f;
                p.release = 0.28f;
                p.activity = 0.7f;
                break;
        }
        // The id must be read before the next line moves the node away.
        ids[slot] = p.id;
        map.nodes.push_back (std::move (node));
    }

    const Node& instrument = *map.findNode (ids[3]);
    const bool granular = instrument.p.kind == kindSampler && (instrument.p.playback == 0 || instrument.p.playback == 1);
    const bool effectModulated = map.findNode (ids[4])->p.param >= 0;
    // Takes slot numbers, not ids. Slot 0 is a valid target, so the master is passed as -1 and
    // turned into the 0 that connect expects.
    auto link = [this, &ids] (int from, int to, int port, float amount)
    { map.connect (ids[from], to < 0 ? 0 : ids[to], port, amount); };
    const int master = -1;
    const int r = recipeIndex;

    // The main path: generator, note effect, rest, instrument, effect, master. The later cables
    // are modulation and the delay's side path.
    link (0, 1, portNotes, 1.0f);
    link (1, 2, portNotes, 1.0f);
    link (2, 3, portNotes, 1.0f);
    link (3, 4, portAudio, 1.0f);
    link (4, master, portAudio, 1.0f);
    if (effectModulated)
        link (5, 4, portVst3, 0.12f);
    link (5, 3, portTimbre, 0.2f);
    link (5, 0, portActivity, 0.23f);
    link (3, 7, portTimbre, 0.86f);
    // Closes a loop from modulator to instrument to follower and back; the negative amount makes
    // it work against itself.
    link (7, 5, portTimbre, -0.24f);
    if (r == 0 || r == 4 || r == 5)
        link (6, 2, portNotes, 0.12f);
    // chainClusters sends no delayed notes to a sub bass or drum kit, the instruments of these two
    // recipes, so their own generator feeds the delay.
    if (r == 4 || r == 5)
        link (0, 6, portNotes, 0.34f);
    // Together with the 0.12 case above, every recipe gets exactly one cable from the delay back
    // into slot 2.
    if (r == 1 || r == 2 || r == 3 || r >= 6)
        link (6, 2, portNotes, 0.42f);
    if (r >= 6)
        link (5, 1, portDuration, 0.29f);
    if (granular)
    {
        link (5, 3, portScanPosition, (r == 0 || r == 6) ? 0.19f : 0.025f);
        link (7, 3, portGrainSize, 0.13f);
    }
    if (r == 9)
        link (5, 1, portScaleDegrees, 0.22f);
    if (r == 1 || r == 2)
        link (5, 3, portPan, r == 1 ? -0.22f : 0.22f);
    link (7, 6, portLevel, -0.26f);
    return ids[3];
}

// Links one way, from a cluster to the next. A cluster paired with itself is ignored, which also
// covers a ring of one.
void Studio::chainClusters (int fromCluster, int toCluster)
{
    if (fromCluster == 0 || toCluster == 0 || fromCluster == toCluster)
        return;
    int instrumentId = 0, instrumentSleep = 0;
    bool takesNotes = false;
    // findInCluster takes a role number, not a slot: the instrument is 2 here but slot 3 in
    // buildCluster.
    if (const Node* instrument = map.findNode (findInCluster (toCluster, 2)))
    {
        instrumentId = instrument->p.id;
        instrumentSleep = instrument->p.sleep;
        // A bass keeps its own line: no delayed notes from the neighbour.
        takesNotes = instrument->p.kind != kindSubBass && instrument->p.kind != kindDrumKit && categoryGroupOf (instrument->category) != 2;
    }

    const int generator = findInCluster (fromCluster, 0);
    const int delay = firstOfKind (map, toCluster, kindNoteDelay);
    // The notes enter the target's delay rather than its instrument, and reach it through the
    // cable from delay to slot 2.
    if (takesNotes && generator != 0 && delay != 0)
        map.connect (generator, delay, portNotes, 0.61f);
    // The negative amount makes the target's generator less active as the source's follower rises.
    if (const int follower = firstOfKind (map, fromCluster, kindEnvelopeFollower))
        map.connect (follower, findInCluster (toCluster, 0), portActivity, -0.43f);
    // Compares by order, so the wake cable depends on how the activity values are numbered.
    // Recipes 3 and 5 set activityHighEnergy and so qualify.
    if (instrumentId != 0 && instrumentSleep >= activityHighEnergy)
        map.connect (findInCluster (fromCluster, 4), instrumentId, portWake, 0.17f);
}
}
