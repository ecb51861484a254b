/*
 * Copies what the audio thread publishes in a node's Sound into a plain struct and derives display
 * values from it. Callers take one Published per node and pass it to the helpers, so their answers
 * rest on the same reading.
 */
#include "interface/LiveValues.h"
#include "engine/Sound.h"
#include <cmath>

namespace korvel
{
Published published (const Node& node)
{
    Published values;
    const Sound* sound = node.sound.get();
    if (sound == nullptr)
        return values;
    const auto relaxed = std::memory_order_relaxed;
    const VoiceState& voice = sound->voice;
    // Written by the audio thread after every piece; a view may read a value one piece old.
    values.hostsPlugin = sound->plugin != nullptr;
    values.parameterCount = values.hostsPlugin ? sound->plugin->getParameters().size() : 0;
    values.rendered = voice.rendered;
    values.level = sound->level;
    values.activation = voice.activation.load (relaxed);
    values.previousOutput = voice.previousOutput;
    values.cutoffHz = sound->publishedCutoff.load (relaxed);
    values.pluginValue = voice.pluginValue;
    values.pan = voice.pan;
    values.brightness = voice.brightness;
    values.tamerDb = sound->tamer.reduction.load (relaxed);
    values.tamerHz = sound->tamer.centre.load (relaxed);
    // The Sound's array starts at portTimbre while portSums is indexed by the port itself; entries
    // below portTimbre stay 0.
    for (int port = portTimbre; port < portCount; ++port)
        values.portSums[(size_t) port] = voice.portSumsShown[port - portTimbre].load (relaxed);
    return values;
}

bool hasParameterTarget (const Node& node, const Published& values)
{
    return node.p.param >= 0 && node.p.param < values.parameterCount;
}

bool isLive (const Node& node, const Published& values, bool playing)
{
    return playing && (! isSoundKind (node.p.kind) || values.rendered) && values.activation > 0.01f;
}

float cableValue (const Node& source, const Published& sourceValues, int port, float amount)
{
    const int kind = source.p.kind;
    const bool centred = source.p.bipolar && (kind == kindSineLfo || kind == kindRandomLfo) && (port == portPan || port == portCutoff);
    // With gain 0.8 and activation 1 the centre is 0.4, so an output of 0.6 at amount 0.5 adds 0.1
    // instead of 0.3.
    const float centre = centred ? source.p.gain * 0.5f * sourceValues.activation : 0.0f;
    return (sourceValues.previousOutput - centre) * amount;
}

float cutoffFromHz (float hz)
{
    // 85 Hz gives 0, and 680 Hz, three octaves higher, gives about 0.39.
    return clamp01 (std::log2 (hz / 85.0f) / 7.7f);
}
}
