// The inspector's parameter rows: which fields a node shows, in which unit, and what the engine
// is applying to them right now.
#include "interface/InspectorRow.h"
#include "interface/LiveValues.h"
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "engine/Sound.h"
#include "map/document/Units.h"
#include "libraries/PluginFile.h"

namespace korvel
{
namespace
{
using Format = juce::String (*) (const NodeParams&, float);
using NodeField = const Field<NodeParams>*;

// A node field of the document's table by its attribute name; a name the table lacks does not compile.
consteval NodeField field (std::string_view name)
{
    // The address returned is that of the table entry itself, so two lookups of one name give the
    // same pointer; portOf relies on this when it compares fields with ==.
    for (const auto& f : nodeFields)
        if (name == f.name)
            return &f;
    // A constant evaluation cannot pass a throw, which turns a misspelt name into a build error
    // instead of a null field that RowList::add would dereference.
    throw "not a node field";
}

juce::String wholeText (int v, const char* unit)
{
    return juce::String (v) + unit;
}

juce::String decimalText (double v, int decimals, const char* unit)
{
    return juce::String (v, decimals) + unit;
}

// Takes seconds and rounds after scaling, so 0.25 gives "250 ms" and anything well under half a
// millisecond reads "0 ms".
juce::String millisecondsText (double seconds)
{
    return wholeText (nearest ((float) (seconds * 1000.0)), " ms");
}

// The value texts, each in the unit in which the engine plays the field (Units.h).
juce::String percent (const NodeParams&, float v) { return percentText (v); }
juce::String cutoffText (const NodeParams& p, float v)
{
    // Only the exact end of the slider reads as bypass; a value just below 1 still shows a
    // frequency. A low-pass filter node shows a frequency at 1 too.
    return v == 1.0f && p.kind != kindLowPassFilter ? juce::String ("Bypass") : frequencyText (cutoffHz (v));
}
juce::String parameterLfoPeriod (const NodeParams&, float v) { return decimalText (pluginLfoPeriodSeconds (v), 1, " s"); }
juce::String panSide (float v)
{
    // Maps 0..1 to -100..100 and puts the sign into the letter: 0.25 gives -50 and reads "50 L",
    // 0.75 reads "50 R". Exactly 0.5 would read "0 R", so panText catches it first for the stored
    // value.
    return juce::String (std::abs (nearest (v * 200.0f - 100.0f))) + (v < 0.5f ? " L" : " R");
}
juce::String panText (const NodeParams&, float v) { return v == 0.5f ? juce::String ("C") : panSide (v); }
juce::String azimuthText (const NodeParams&, float v) { return wholeText (nearest (azimuthDegrees (v)), " deg"); }
juce::String elevationText (const NodeParams&, float v) { return wholeText (nearest (elevationDegrees (v)), " deg"); }
juce::String widthText (const NodeParams&, float v) { return wholeText (nearest (v * 200.0f), "%"); }
juce::String grainText (const NodeParams&, float v) { return millisecondsText (grainSeconds (v)); }
juce::String densityText (const NodeParams&, float v) { return decimalText (grainsPerSecond (v), 1, " x"); }
juce::String stretchText (const NodeParams& p, float v)
{
    // From 0.999 up the row shows a word instead of a factor, so the division below is not reached
    // for those values.
    if (v >= 0.999f)
        return "Freeze";
    // stretchRate takes the whole parameter set, so v is put into a copy. The node stays
    // untouched, and v may be a value other than the stored one.
    NodeParams played = p;
    played.stretch = v;
    // The text is the reciprocal of the rate: a rate of 0.5 reads "2.00 x".
    return decimalText (1.0 / Node::stretchRate (played), 2, " x");
}
// Pitch jitter and fine tune in cents, a Periodic node's cycle in beats: as the sampler and the
// activity rule use them.
juce::String jitterText (const NodeParams&, float v) { return wholeText (nearest (v * 30.0f), " ct"); }
// The middle of the slider is no detuning: 0 gives -100 ct, 0.5 gives 0 ct and 1 gives 100 ct.
juce::String fineText (const NodeParams&, float v) { return wholeText (nearest (v * 200.0f - 100.0f), " ct"); }
// Runs from 16 beats at 0 to 128 beats at 1, with 72 beats in the middle.
juce::String cycleBeatsText (const NodeParams&, float v) { return wholeText (nearest (v * 112.0f + 16.0f), " beats"); }
juce::String lengthText (const NodeParams&, float v) { return decimalText (lengthFactor (v), 2, " x"); }
juce::String samplerAttack (const NodeParams&, float v) { return millisecondsText (samplerAttackSeconds (v)); }
juce::String samplerRelease (const NodeParams&, float v) { return millisecondsText (samplerReleaseSeconds (v)); }
// Reads the same field as stepText but knows two outcomes: a step of one or two sixteenths means 4
// bars, a longer one 8 bars.
juce::String barsText (const NodeParams&, float v) { return stepSixteenths (v) > 2 ? "8 bars" : "4 bars"; }
juce::String stepText (const NodeParams&, float v) { return juce::String (stepSixteenths (v)) + " / 16"; }
juce::String rotationText (const NodeParams&, float v) { return juce::String (rotationSteps (v)); }
juce::String cycleStepsText (const NodeParams&, float v) { return juce::String (cycleSteps (v)); }
juce::String transposeText (const NodeParams&, float v) { return wholeText (transposeDegrees (v), " deg"); }
juce::String modulatorPeriod (const NodeParams&, float v) { return decimalText (lfoPeriodSeconds (v), 1, " s"); }

// The port whose cables modulate a field of a node of this kind, -1 none.
int portOf (NodeField f, int kind)
{
    // Fields are told apart by table address. The kind matters only where one field does different
    // work on different nodes, as accent and offset do below.
    if (f == field ("gain")) return portLevel;
    if (f == field ("activity")) return portActivity;
    if (f == field ("pan")) return portPan;
    if (f == field ("tone")) return portTimbre;
    if (f == field ("accent")) return isGenerator (kind) ? portTimbre : -1;
    if (f == field ("cutoff")) return portCutoff;
    if (f == field ("centre")) return portVst3;
    if (f == field ("chance")) return portProbability;
    if (f == field ("length")) return portDuration;
    // Both fields share one port, and liveValue subtracts that port's sum instead of adding it.
    if (f == field ("period") || f == field ("division")) return portSpeed;
    // The offset field is the scan position on a sampler and the transposition on note nodes, so
    // its port follows the kind.
    if (f == field ("offset")) return kind == kindSampler ? portScanPosition : portScaleDegrees;
    if (f == field ("grain")) return portGrainSize;
    if (f == field ("spray")) return portSpray;
    if (f == field ("stretch")) return portStretch;
    // With -1 a row is never treated as modulated, and hovering over it leaves the traced port
    // alone.
    return -1;
}

// Collects the rows of one node in the order of the add calls, which is also their order on
// screen. It holds only references, so the node and the vector must outlive it.
struct RowList
{
    const Node& node;
    std::vector<InspectorRow>& rows;

    // Takes the visibility test as an argument so that the callers read as tables. The other
    // arguments are evaluated even when `shown` is false, so label functions must cope with nodes
    // that do not show the row.
    void add (bool shown, const juce::String& label, NodeField f, Format format)
    {
        if (! shown)
            return;
        // The text is fixed from the value stored now; a later edit appears in it only after the
        // rows are built again.
        const float v = node.p.*(f->real);
        rows.push_back ({ label, node.p.id, f, format (node.p, v), portOf (f, node.p.kind), format });
    }
};

// Adds the rows of a sound node. Samplers share the upper part and then take a branch of their own
// with an early return.
void addSoundRows (RowList& list, const Published& values, bool binaural)
{
    const auto& p = list.node.p;
    const int k = p.kind;
    const bool instrument = isInstrument (k);
    const bool filtering = instrument || k == kindLowPassFilter;
    // One test governs all three VST rows. Their period uses a different seconds scale from a
    // modulator's, although both are stored in the same field.
    const bool vst = hasParameterTarget (list.node, values);
    list.add (vst, vstParameterName (list.node), field ("centre"), percent);
    list.add (vst, "VST LFO depth", field ("depth"), percent);
    list.add (vst, "VST LFO period", field ("period"), parameterLfoPeriod);
    list.add (true, "Volume", field ("gain"), percent);
    list.add (k != kindLowPassFilter, "Brightness", field ("tone"), percent);
    list.add (filtering, "LP cutoff", field ("cutoff"), cutoffText);
    list.add (filtering, "Resonance", field ("resonance"), percent);
    // One field under three labels, depending on the kind. A sampler in playback mode 0 has no
    // such row.
    list.add (! (k == kindSampler && p.playback == 0),
              isEffect (k) ? "Dry / Wet" : k == kindFilteredNoise ? "Intensity" : "Expression",
              field ("activity"), percent);
    list.add (true, "Pan", field ("pan"), panText);
    // The position rows need both an instrument and a binaural map; Pan stays visible in either
    // case.
    list.add (instrument && binaural, "Azimuth", field ("azimuth"), azimuthText);
    list.add (instrument && binaural, "Elevation", field ("elevation"), elevationText);
    list.add (instrument && binaural, "Distance", field ("distance"), percent);
    list.add (instrument, "Room send", field ("roomSend"), percent);
    list.add (true, "Stereo width", field ("width"), widthText);
    list.add (true, "Saturation", field ("drive"), percent);
    list.add (k == kindStereoDelay || k == kindReverb, k == kindStereoDelay ? "Delay time" : "Room size", field ("span"), percent);

    if (k == kindSampler)
    {
        const int mode = p.playback; // 0 Granular Drone, 1 Granular Keys, 2 One-Shot, 3 Loop
        const bool granular = mode == 0 || mode == 1;
        // Modes 1 and 3 alone get a gate length and a release; the drone and the one-shot have
        // neither row.
        const bool gated = mode == 1 || mode == 3;
        list.add (granular, "Grain size", field ("grain"), grainText);
        list.add (granular, "Grain density", field ("density"), densityText);
        list.add (granular, "Scan position", field ("offset"), percent);
        list.add (granular, "Spray", field ("spray"), percent);
        // Sync alone does not hide Stretch: with a sourceBpm of 0 the row stays.
        list.add (granular && ! (p.sync && p.sourceBpm != 0), "Stretch", field ("stretch"), stretchText);
        list.add (granular, "Grain pan spread", field ("spread"), percent);
        list.add (granular, "Reverse chance", field ("scatter"), percent);
        list.add (granular, "Pitch jitter", field ("drift"), jitterText);
        // Fine tune disappears only for a synced loop; a synced granular sampler keeps it.
        list.add (! (mode == 3 && p.sync), "Fine tune", field ("fine"), fineText);
        list.add (mode != 0, "Probability", field ("chance"), percent);
        list.add (mode != 0, "Accent", field ("accent"), percent);
        list.add (mode != 0, "Velocity variation", field ("variation"), percent);
        list.add (gated, "Gate length", field ("length"), lengthText);
        list.add (true, "Attack", field ("attack"), samplerAttack);
        list.add (gated, "Release", field ("release"), samplerRelease);
        // Without this return a sampler would get Probability, Accent, Attack and Release a second
        // time, the last two in percent instead of milliseconds.
        return;
    }
    const bool played = instrument && k != kindFilteredNoise;
    list.add (played, "Probability", field ("chance"), percent);
    list.add (played, "Duration", field ("length"), lengthText);
    list.add (played, "Accent", field ("accent"), percent);
    list.add (played && k != kindDrumKit && k != kindPercussion && k != kindVst3Instrument, "Detune", field ("drift"), percent);
    list.add (true, "Attack", field ("attack"), percent);
    list.add (true, "Release", field ("release"), percent);
}

// Adds the rows of a note node. Several fields change label and unit with the kind and
// sustainMode, and the conditions keep the two uses of `division` apart.
void addNoteRows (RowList& list)
{
    const auto& p = list.node.p;
    const int k = p.kind;
    const bool generator = isGenerator (k);
    const int sustain = p.sustainMode;
    list.add (true, "Probability", field ("chance"), percent);
    list.add (true, "Intensity", field ("gain"), percent);
    list.add (generator && (sustain == 0 || sustain == 1), "Activity", field ("activity"), percent);
    // The test is a range over the kind constants, so their order matters: a kind inserted between
    // the two ends would gain this row.
    list.add (k >= kindArpeggiator && k <= kindTranspose,
              k == kindTranspose ? "Scale degrees" : k == kindRandomRest ? "Rest chance" : "Articulation", field ("activity"),
              percent);
    list.add (isNoteEffect (k), "Dynamics", field ("tone"), percent);
    // Any sustain mode other than 0 shows `division` in bars; the Step row below needs mode 0, so
    // the field never gets two sliders.
    list.add (sustain != 0, sustain == 1 ? "Chord length" : "Note interval", field ("division"), barsText);
    // These ranges also depend on the order of the kind constants.
    const bool stepped = (k >= kindChordProgression && k <= kindArpeggiator) || (k >= kindNoteRepeat && k <= kindClockDivider);
    list.add (sustain == 0 && stepped, "Step", field ("division"), stepText);
    list.add ((generator && sustain == 0) || k == kindClockDivider, "Rotation", field ("phase"), rotationText);
    const bool cyclic = k == kindEuclideanRhythm || k == kindRandomWalk;
    const bool repeating = k == kindArpeggiator || k == kindNoteRepeat;
    list.add (cyclic, "Cycle length", field ("steps"), cycleStepsText);
    // The cyclic and the repeating kinds are disjoint, so one row can serve both and choose its
    // label by `repeating`.
    list.add (cyclic || repeating, repeating ? "Repeats" : "Fill", field ("fill"), percent);
    list.add (k == kindRandomWalk || repeating || k == kindNoteDelay, k == kindNoteDelay ? "Delay" : "Range", field ("span"), percent);
    list.add (true, "Transpose", field ("offset"), transposeText);
    list.add (true, "Duration", field ("length"), lengthText);
    list.add (true, "Accent", field ("accent"), percent);
    list.add (true, "Random delay", field ("scatter"), percent);
    list.add (true, "Attack", field ("attack"), percent);
    list.add (true, "Release", field ("release"), percent);
}

// Reuses general fields under modulator names: gain is the amplitude, tone the offset and activity
// the contrast. Period and phase appear for the two LFO kinds alone.
void addModulatorRows (RowList& list)
{
    const int k = list.node.p.kind;
    list.add (true, "Amplitude", field ("gain"), percent);
    list.add (true, "Offset", field ("tone"), percent);
    list.add (true, "Contrast", field ("activity"), percent);
    list.add (true, "Curve", field ("curve"), percent);
    const bool lfo = k == kindSineLfo || k == kindRandomLfo;
    list.add (lfo, "Period", field ("period"), modulatorPeriod);
    list.add (lfo, "Phase", field ("phase"), percent);
    list.add (true, "Attack", field ("attack"), percent);
    list.add (true, "Release", field ("release"), percent);
}

// What the engine applies to a modulated row's field, from the values the node's Sound published.
float liveValue (const InspectorRow& row, const Node& node, const Published& values)
{
    // The port must not be negative, because it indexes portSums; the caller ensures this by
    // asking isModulated first.
    const int port = row.port;
    const float base = node.p.*(row.field->real);
    // Starts from the stored value plus the cable sum: 0.4 with a sum of 0.25 gives 0.65, or 0.15
    // on the speed port, where the sum lowers the period or division. The port cases below may
    // then replace or scale this.
    float v = clamp01 (base + (port == portSpeed ? -1.0f : 1.0f) * values.portSums[(size_t) port]);
    // A negative pluginValue leaves the estimate from the cables in place.
    if (port == portVst3 && values.pluginValue >= 0.0f)
        v = values.pluginValue;
    if (port == portPan)
        v = values.pan;
    // The published cutoff is in hertz and is turned back into a slider position; at 0 or below
    // the sum stands.
    if (port == portCutoff && values.cutoffHz > 0.0f)
        v = cutoffFromHz (values.cutoffHz);
    if (port == portTimbre && isSoundKind (node.p.kind))
        v = values.brightness;
    // The level is scaled rather than replaced: 0.8 with an activation of 0.5 shows 0.4.
    if (port == portLevel)
        v *= values.activation;
    // A delay or reverb stored fully dry stays at 0, whatever its cables add.
    if (port == portActivity && (node.p.kind == kindStereoDelay || node.p.kind == kindReverb) && base == 0.0f)
        v = 0.0f;
    return v;
}

// The live text keeps the row's own unit; LP cutoff reads the frequency itself, Pan has no centre form.
juce::String liveText (const InspectorRow& row, const Node& node, const Published& values, float v)
{
    // Uses the published frequency directly and ignores v, avoiding a round trip through the
    // slider scale.
    if (row.port == portCutoff)
        return values.cutoffHz <= 0.0f ? juce::String ("Bypass") : frequencyText (values.cutoffHz);
    if (row.port == portPan)
        return panSide (v);
    return row.format (node.p, v);
}

// Decides whether a row gets the red live display. A cable is one reason; a chosen plugin
// parameter and the map's motion count without one.
bool isModulated (const InspectorRow& row, const Node& node, const LiveMap& map, bool live)
{
    // Rejecting negative ports here also protects the array access in liveValue.
    if (! live || row.port < 0)
        return false;
    for (const auto& link : map.links)
        if (link.to == node.p.id && link.port == row.port)
            return true;
    if (row.port == portVst3 && node.p.param >= 0)
        return true;
    const bool sound = isSoundKind (node.p.kind);
    // Motion moves the brightness of sound nodes and the pan of those that are not effects, so
    // these rows are live without a cable.
    return sound && map.motion > 0.0f
        && (row.port == portTimbre || (row.port == portPan && ! isEffect (node.p.kind)));
}
}

juce::String percentText (float v)
{
    return juce::String (nearest (v * 100.0f)) + "%";
}

float* rowValue (LiveMap& map, const InspectorRow& row)
{
    Node* node = map.findNode (row.nodeId);
    // The result points into the node's own parameters and lives no longer than that node.
    return node != nullptr && row.field != nullptr ? &(node->p.*(row.field->real)) : nullptr;
}

// Rebuilds the whole list: first the rows of the node's family, then those that depend on its kind
// or sleep mode. Row indices from an earlier build may name other rows afterwards.
void View::buildInspectorRows (const Node& node)
{
    inspectorRows.clear();
    RowList list { node, inspectorRows };
    const int k = node.p.kind;
    if (isSoundKind (k))
        addSoundRows (list, published (node), map->binaural);
    else if (isNoteKind (k))
        addNoteRows (list);
    else if (isModulator (k))
        addModulatorRows (list);

    const int sleep = node.p.sleep;
    // Samplers are left out because a played sampler already has this field as "Velocity
    // variation".
    list.add (k != kindFilteredNoise && k != kindSampler && ! isEffect (k), "Variation", field ("variation"), percent);
    // The sleep test relies on the order of the activity constants; a threshold node shows the row
    // in any sleep mode.
    list.add (k == kindThreshold || sleep >= activityHighEnergy, "Threshold", field ("threshold"), percent);
    list.add (sleep == activityPeriodic, "Cycle length", field ("cycle"), cycleBeatsText);
    list.add (sleep == activityPeriodic, "Cycle phase", field ("cyclePhase"), percent);
}

float paintInspectorRows (View& view, juce::Graphics& g, const Node& node, float y, juce::Rectangle<float> clip,
                          int& tracePort)
{
    // Building on every paint keeps the texts and the conditions in step with the node.
    view.buildInspectorRows (node);
    // Leaves a margin of 17 on both sides, hence the 34 taken off the width below.
    const float x0 = view.logicalSize.x - view.inspectorWidth + 17.0f;
    const float innerW = view.inspectorWidth - 34.0f;
    // One copy of the published values serves all rows, so they agree with each other within a
    // frame.
    const Published values = published (node);
    const bool live = isLive (node, values, view.engine->playing.load());

    for (size_t i = 0; i < view.inspectorRows.size(); ++i)
    {
        const InspectorRow& row = view.inspectorRows[i];
        // Labels under 15 characters share a line with slider and value; longer ones, such as
        // "Grain pan spread", get a taller row with the slider beneath.
        const bool compact = row.label.length() < 15;
        const float rowH = compact ? 26.0f : 36.0f, boxH = compact ? 26.0f : 20.0f;
        // With an inner width of 300 the label takes 108, and 77 are kept for the value, which
        // leaves 115 for the slider.
        const float lw = compact ? juce::jlimit (94.0f, 113.0f, innerW * 0.36f) : 160.0f;
        const juce::Rectangle<float> slider = compact ? juce::Rectangle<float> (x0 + lw, y + 12.0f, innerW - lw - 77.0f, 2.4f)
                                                      : juce::Rectangle<float> (x0, y + 25.0f, innerW, 2.4f);
        const juce::Rectangle<float> band { x0 - 5.0f, y, innerW + 10.0f, rowH };
        // The clip is tested as well, so a row scrolled out of view neither lights up nor sets the
        // trace.
        if (areaContains (band, view.hoverPoint) && areaContains (clip, view.hoverPoint))
        {
            fillBox (g, band, paletteSurfaceRaised, 1.0f, juce::Colours::transparentBlack, 0.0f);
            if (row.port >= 0)
                tracePort = row.port;
        }
        drawStroke (g, x0, y + rowH - 0.5f, x0 + innerW, y + rowH - 0.5f, paletteOutline.withAlpha (0.47f), 1.0f);

        const bool modulated = isModulated (row, node, *view.map, live);
        drawText (g, row.label, { x0, y, lw - 4.0f, boxH }, 13.5f, modulated ? paletteTextInk : paletteTextDim, true,
                  juce::Justification::centredLeft);
        const float base = node.p.*(row.field->real);
        // The slider shows the stored value even on a modulated row, since that is what a drag
        // edits. The row index identifies it.
        view.drawSlider (g, actionBaseValue, slider, base, paletteAccentAmber, (int) i);

        juce::String text = row.text;
        if (modulated)
        {
            const float v = liveValue (row, node, values);
            text = liveText (row, node, values, v);
            const float cy = slider.getY() + 1.2f;
            // With a stored 0.4 and a live 0.65 on a slider 200 wide, the red line runs from 80 to
            // 130; a live value below the stored one runs leftwards.
            const float from = slider.getX() + slider.getWidth() * base, to = slider.getX() + slider.getWidth() * v;
            drawStroke (g, from, cy, to, cy, paletteAlertRed, 2.4f);
            fillBox (g, { to - 1.6f, cy - 6.0f, 3.2f, 12.0f }, paletteAlertRed, 1.0f, juce::Colours::transparentBlack,
                     0.0f);
        }
        drawMonoText (g, text, { x0 + innerW - 77.0f, y, 77.0f, boxH }, 13.2f,
                      modulated ? paletteAlertRed : paletteTextInk, juce::Justification::centredRight);
        y += rowH;
    }
    return y;
}
}
