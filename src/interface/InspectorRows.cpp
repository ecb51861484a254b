// The inspector's parameter rows: which fields a node shows, in which unit, and what the engine
// is applying to them right now.
#include "interface/InspectorRow.h"
#include "interface/LiveValues.h"
#include "interface/View.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "engine/Sound.h"

namespace korvel
{
namespace
{
using Format = juce::String (*) (const NodeParams&, float);

juce::String roundedText (float v, const char* unit)
{
    return juce::String (juce::roundToInt (v)) + unit;
}

juce::String decimalText (float v, int decimals, const char* unit)
{
    return juce::String (v, decimals) + unit;
}

// The value texts, each in the unit in which the engine plays the field.
juce::String percent (const NodeParams&, float v) { return percentText (v); }
juce::String cutoffText (const NodeParams& p, float v)
{
    return v == 1.0f && p.kind != 35 ? juce::String ("Bypass") : frequencyText (cutoffHz (v));
}
juce::String parameterLfoPeriod (const NodeParams&, float v) { return decimalText (5.0f + 175.0f * v * v, 1, " s"); }
juce::String panSide (float v)
{
    return juce::String (std::abs (juce::roundToInt (v * 200.0f - 100.0f))) + (v < 0.5f ? " L" : " R");
}
juce::String panText (const NodeParams&, float v) { return v == 0.5f ? juce::String ("C") : panSide (v); }
juce::String azimuthText (const NodeParams&, float v) { return roundedText ((v - 0.5f) * 360.0f, " deg"); }
juce::String elevationText (const NodeParams&, float v) { return roundedText ((v - 0.5f) * 60.0f, " deg"); }
juce::String widthText (const NodeParams&, float v) { return roundedText (v * 200.0f, "%"); }
juce::String grainText (const NodeParams&, float v) { return roundedText ((0.82f * v * v + 0.028f) * 1000.0f, " ms"); }
juce::String densityText (const NodeParams&, float v) { return decimalText (5.4f * v + 1.6f, 1, " x"); }
juce::String stretchText (const NodeParams& p, float v)
{
    if (v >= 0.999f)
        return "Freeze";
    NodeParams played = p;
    played.stretch = v;
    return decimalText ((float) (1.0 / Node::stretchRate (played)), 2, " x");
}
juce::String jitterText (const NodeParams&, float v) { return roundedText (v * 30.0f, " ct"); }
juce::String fineText (const NodeParams&, float v) { return roundedText (v * 200.0f - 100.0f, " ct"); }
juce::String lengthText (const NodeParams&, float v) { return decimalText (2.0f * v + 0.25f, 2, " x"); }
juce::String samplerAttack (const NodeParams&, float v) { return roundedText ((3.0f * v * v + 0.002f) * 1000.0f, " ms"); }
juce::String samplerRelease (const NodeParams&, float v) { return roundedText ((5.0f * v * v + 0.012f) * 1000.0f, " ms"); }
int sixteenths (float division) { return juce::roundToInt (division * 7.0f) + 1; }
juce::String barsText (const NodeParams&, float v) { return sixteenths (v) > 2 ? "8 bars" : "4 bars"; }
juce::String stepText (const NodeParams&, float v) { return juce::String (sixteenths (v)) + " / 16"; }
juce::String rotationText (const NodeParams&, float v) { return juce::String (juce::roundToInt (v * 16.0f)); }
juce::String cycleStepsText (const NodeParams&, float v) { return juce::String (juce::roundToInt (v * 29.0f) + 3); }
juce::String transposeText (const NodeParams&, float v) { return roundedText ((v - 0.5f) * 14.0f, " deg"); }
juce::String modulatorPeriod (const NodeParams&, float v) { return decimalText (179.75f * v * v + 0.25f, 1, " s"); }
juce::String cycleBeatsText (const NodeParams&, float v) { return roundedText (v * 112.0f + 16.0f, " beats"); }

// The port whose cables modulate a field of a node of this kind, -1 none.
int portOf (float NodeParams::* field, int kind)
{
    using P = NodeParams;
    if (field == &P::gain) return portLevel;
    if (field == &P::activity) return portActivity;
    if (field == &P::pan) return portPan;
    if (field == &P::tone) return portTimbre;
    if (field == &P::accent) return isGenerator (kind) ? portTimbre : -1;
    if (field == &P::cutoff) return portCutoff;
    if (field == &P::centre) return portVst3;
    if (field == &P::chance) return portProbability;
    if (field == &P::length) return portDuration;
    if (field == &P::period || field == &P::division) return portSpeed;
    if (field == &P::offset) return kind == 8 ? portScanPosition : portScaleDegrees;
    if (field == &P::grain) return portGrainSize;
    if (field == &P::spray) return portSpray;
    if (field == &P::stretch) return portStretch;
    return -1;
}

struct RowList
{
    const Node& node;
    std::vector<InspectorRow>& rows;

    void add (bool shown, const juce::String& label, float NodeParams::* field, Format format)
    {
        if (! shown)
            return;
        const float v = node.p.*field;
        rows.push_back ({ label, node.p.id, field, format (node.p, v), portOf (field, node.p.kind), format });
    }
};

void addSoundRows (RowList& list, const Published& values, bool binaural)
{
    using P = NodeParams;
    const auto& p = list.node.p;
    const int k = p.kind;
    const bool instrument = isInstrument (k);
    const bool filtering = instrument || k == 35;
    const bool vst = hasParameterTarget (list.node, values);
    list.add (vst, list.node.vstParameterName(), &P::centre, percent);
    list.add (vst, "VST LFO depth", &P::depth, percent);
    list.add (vst, "VST LFO period", &P::period, parameterLfoPeriod);
    list.add (true, "Volume", &P::gain, percent);
    list.add (k != 35, "Brightness", &P::tone, percent);
    list.add (filtering, "LP cutoff", &P::cutoff, cutoffText);
    list.add (filtering, "Resonance", &P::resonance, percent);
    list.add (! (k == 8 && p.playback == 0), isEffect (k) ? "Dry / Wet" : k == 5 ? "Intensity" : "Expression",
              &P::activity, percent);
    list.add (true, "Pan", &P::pan, panText);
    list.add (instrument && binaural, "Azimuth", &P::azimuth, azimuthText);
    list.add (instrument && binaural, "Elevation", &P::elevation, elevationText);
    list.add (instrument && binaural, "Distance", &P::distance, percent);
    list.add (instrument, "Room send", &P::roomSend, percent);
    list.add (true, "Stereo width", &P::width, widthText);
    list.add (true, "Saturation", &P::drive, percent);
    list.add (k == 10 || k == 11, k == 10 ? "Delay time" : "Room size", &P::span, percent);

    if (k == 8)
    {
        const int mode = p.playback; // 0 Granular Drone, 1 Granular Keys, 2 One-Shot, 3 Loop
        const bool granular = mode == 0 || mode == 1;
        const bool gated = mode == 1 || mode == 3;
        list.add (granular, "Grain size", &P::grain, grainText);
        list.add (granular, "Grain density", &P::density, densityText);
        list.add (granular, "Scan position", &P::offset, percent);
        list.add (granular, "Spray", &P::spray, percent);
        list.add (granular && ! (p.sync && p.sourceBpm != 0), "Stretch", &P::stretch, stretchText);
        list.add (granular, "Grain pan spread", &P::spread, percent);
        list.add (granular, "Reverse chance", &P::scatter, percent);
        list.add (granular, "Pitch jitter", &P::drift, jitterText);
        list.add (! (mode == 3 && p.sync), "Fine tune", &P::fine, fineText);
        list.add (mode != 0, "Probability", &P::chance, percent);
        list.add (mode != 0, "Accent", &P::accent, percent);
        list.add (mode != 0, "Velocity variation", &P::variation, percent);
        list.add (gated, "Gate length", &P::length, lengthText);
        list.add (true, "Attack", &P::attack, samplerAttack);
        list.add (gated, "Release", &P::release, samplerRelease);
        return;
    }
    const bool played = instrument && k != 5;
    list.add (played, "Probability", &P::chance, percent);
    list.add (played, "Duration", &P::length, lengthText);
    list.add (played, "Accent", &P::accent, percent);
    list.add (played && k != 4 && k != 6 && k != 9, "Detune", &P::drift, percent);
    list.add (true, "Attack", &P::attack, percent);
    list.add (true, "Release", &P::release, percent);
}

void addNoteRows (RowList& list)
{
    using P = NodeParams;
    const auto& p = list.node.p;
    const int k = p.kind;
    const bool generator = isGenerator (k);
    const int sustain = p.sustainMode;
    list.add (true, "Probability", &P::chance, percent);
    list.add (true, "Intensity", &P::gain, percent);
    list.add (generator && (sustain == 0 || sustain == 1), "Activity", &P::activity, percent);
    list.add (k >= 22 && k <= 25, k == 25 ? "Scale degrees" : k == 23 ? "Rest chance" : "Articulation", &P::activity,
              percent);
    list.add (k >= 22 && k <= 29, "Dynamics", &P::tone, percent);
    list.add (sustain != 0, sustain == 1 ? "Chord length" : "Note interval", &P::division, barsText);
    list.add (sustain == 0 && ((k >= 14 && k <= 22) || (k >= 26 && k <= 28)), "Step", &P::division, stepText);
    list.add ((generator && sustain == 0) || k == 28, "Rotation", &P::phase, rotationText);
    list.add (k == 16 || k == 17, "Cycle length", &P::steps, cycleStepsText);
    list.add (k == 16 || k == 17 || k == 22 || k == 26, k == 22 || k == 26 ? "Repeats" : "Fill", &P::fill, percent);
    list.add (k == 17 || k == 22 || k == 26 || k == 27, k == 27 ? "Delay" : "Range", &P::span, percent);
    list.add (true, "Transpose", &P::offset, transposeText);
    list.add (true, "Duration", &P::length, lengthText);
    list.add (true, "Accent", &P::accent, percent);
    list.add (true, "Random delay", &P::scatter, percent);
    list.add (true, "Attack", &P::attack, percent);
    list.add (true, "Release", &P::release, percent);
}

void addModulatorRows (RowList& list)
{
    using P = NodeParams;
    const int k = list.node.p.kind;
    list.add (true, "Amplitude", &P::gain, percent);
    list.add (true, "Offset", &P::tone, percent);
    list.add (true, "Contrast", &P::activity, percent);
    list.add (true, "Curve", &P::curve, percent);
    list.add (k == 30 || k == 31, "Period", &P::period, modulatorPeriod);
    list.add (k == 30 || k == 31, "Phase", &P::phase, percent);
    list.add (true, "Attack", &P::attack, percent);
    list.add (true, "Release", &P::release, percent);
}

// What the engine applies to a modulated row's field, from the values the node's Sound published.
float liveValue (const InspectorRow& row, const Node& node, const Published& values)
{
    const int port = row.port;
    const float base = node.p.*row.field;
    float v = clamp01 (base + (port == portSpeed ? -1.0f : 1.0f) * values.portSums[(size_t) port]);
    if (port == portVst3 && values.pluginValue >= 0.0f)
        v = values.pluginValue;
    if (port == portPan)
        v = values.pan;
    if (port == portCutoff && values.cutoffHz > 0.0f)
        v = cutoffFromHz (values.cutoffHz);
    if (port == portTimbre && isSoundKind (node.p.kind))
        v = values.brightness;
    if (port == portLevel)
        v *= values.activation;
    if (port == portActivity && (node.p.kind == 10 || node.p.kind == 11) && base == 0.0f)
        v = 0.0f;
    return v;
}

// The live text keeps the row's own unit; LP cutoff reads the frequency itself, Pan has no centre form.
juce::String liveText (const InspectorRow& row, const Node& node, const Published& values, float v)
{
    if (row.port == portCutoff)
        return values.cutoffHz <= 0.0f ? juce::String ("Bypass") : frequencyText (values.cutoffHz);
    if (row.port == portPan)
        return panSide (v);
    return row.format (node.p, v);
}

bool isModulated (const InspectorRow& row, const Node& node, const LiveMap& map, bool live)
{
    if (! live || row.port < 0)
        return false;
    for (const auto& link : map.links)
        if (link.to == node.p.id && link.port == row.port)
            return true;
    if (row.port == portVst3 && node.p.param >= 0)
        return true;
    const bool sound = isSoundKind (node.p.kind);
    return sound && map.motion > 0.0f
        && (row.port == portTimbre || (row.port == portPan && ! isEffect (node.p.kind)));
}
}

juce::String percentText (float v)
{
    return juce::String (juce::roundToInt (v * 100.0f)) + "%";
}

float* rowValue (LiveMap& map, const InspectorRow& row)
{
    Node* node = map.findNode (row.nodeId);
    return node != nullptr && row.field != nullptr ? &(node->p.*row.field) : nullptr;
}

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

    using P = NodeParams;
    const int sleep = node.p.sleep;
    list.add (k != 5 && k != 8 && ! isEffect (k), "Variation", &P::variation, percent);
    list.add (k == 34 || sleep >= 2, "Threshold", &P::threshold, percent);
    list.add (sleep == activityPeriodic, "Cycle length", &P::cycle, cycleBeatsText);
    list.add (sleep == activityPeriodic, "Cycle phase", &P::cyclePhase, percent);
}

float paintInspectorRows (View& view, juce::Graphics& g, const Node& node, float y, juce::Rectangle<float> clip,
                          int& tracePort)
{
    view.buildInspectorRows (node);
    const float x0 = view.logicalSize.x - view.inspectorWidth + 17.0f;
    const float innerW = view.inspectorWidth - 34.0f;
    const Published values = published (node);
    const bool live = isLive (node, values, view.engine->playing.load());

    for (size_t i = 0; i < view.inspectorRows.size(); ++i)
    {
        const InspectorRow& row = view.inspectorRows[i];
        const bool compact = row.label.length() < 15;
        const float rowH = compact ? 26.0f : 36.0f, boxH = compact ? 26.0f : 20.0f;
        const float lw = compact ? juce::jlimit (94.0f, 113.0f, innerW * 0.36f) : 160.0f;
        const juce::Rectangle<float> slider = compact ? juce::Rectangle<float> (x0 + lw, y + 12.0f, innerW - lw - 77.0f, 2.4f)
                                                      : juce::Rectangle<float> (x0, y + 25.0f, innerW, 2.4f);
        const juce::Rectangle<float> band { x0 - 5.0f, y, innerW + 10.0f, rowH };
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
        const float base = node.p.*row.field;
        view.drawSlider (g, actionBaseValue, slider, base, paletteAccentAmber, (int) i);

        juce::String text = row.text;
        if (modulated)
        {
            const float v = liveValue (row, node, values);
            text = liveText (row, node, values, v);
            const float cy = slider.getY() + 1.2f;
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
