#pragma once
#include "libraries/OmniLibrary.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <cstdint>
#include <memory>
#include <optional>

// Omnisphere offers no call that loads a patch: its synthesis element is put in place of
// the one inside the instance's saved component state, and the state is read back.
namespace korvel
{
// The synthesis element ("<SynthEngine>" or "<SynthEngine " through "</SynthEngine>"),
// or an empty span.
ByteSpan findSynthEngine (ByteSpan bytes);

// The name="..." of the first "<ENTRYDESCR " tag with its entities undone; empty when none.
juce::String patchEntryName (ByteSpan bytes);

// The instance's "VST3PluginState" document, with its decoded "IComponent" bytes (64 or
// more) in componentState; null when the state has any other form.
std::unique_ptr<juce::XmlElement> readVst3State (juce::AudioPluginInstance& instance,
                                                 juce::MemoryBlock& componentState);

// The SynthMaster chunk of a usable component state: 16 opaque bytes, the chunk length L
// (64-bit little-endian) at 16, the chunk at 24 ending in a 0, then an opaque tail.
struct SynthChunk
{
    uint64_t length = 0; // L
    ByteSpan text;       // the chunk less its terminating 0: bytes 24 .. 24 + L - 2
    ByteSpan engine;     // its synthesis element, inside `text`
};
std::optional<SynthChunk> readSynthChunk (const juce::MemoryBlock& componentState);

// The patch name that a component state reports; empty when it is not usable.
juce::String statePatchName (const juce::MemoryBlock& componentState);

// The component state with its synthesis element replaced by `engine` and L rewritten;
// false (result untouched) when the state is not usable.
bool spliceSynthEngine (const juce::MemoryBlock& componentState, ByteSpan engine, juce::MemoryBlock& result);
}
