/*
 * Loads a patch into a running plug-in by replacing one XML element inside the plug-in's own saved
 * state. The patch's SynthEngine element is read from its container, the instance's state is
 * fetched and decoded, the element is swapped in with the stored length adjusted, and the result
 * is written back and read again to compare names. The component state holds a little-endian
 * 64-bit length at byte 16, then from byte 24 the XML text with a closing NUL, then bytes that are
 * carried over unchanged. Elements are passed around as views, so the blocks behind them must
 * outlive them.
 */
#include "libraries/PatchSplice.h"
#include "libraries/Markup.h"
#include "map/document/PluginState.h"
#include "platform/RegularFile.h"
#include <cstring>
#include <limits>

namespace korvel
{
namespace
{
// The view is valid only while the block is neither resized nor destroyed.
ByteSpan spanOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

bool beginsWith (ByteSpan bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && std::memcmp (bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Exactly the patch's bytes from its container, which must lie directly in the library
// folder: a bank name from a session file must not reach other files.
bool readPatchBytes (const juce::File& root, const OmniPatch& patch, juce::MemoryBlock& bytes)
{
    if (patch.library.isEmpty() || patch.library.containsAnyOf ("/\\") || patch.offset < 0 || patch.size < 1
        || patch.size > OmniLibrary::maxPatchSize)
        return false;
    const auto file = root.getChildFile (patch.library + ".db");
    if (file.getParentDirectory() != root || ! files::isRegular (file))
        return false;
    juce::FileInputStream stream (file);
    if (! stream.openedOk() || ! stream.setPosition (patch.offset))
        return false;
    bytes.setSize ((size_t) patch.size);
    // A short read fails, so a truncated container never yields part of a patch.
    return stream.read (bytes.getData(), patch.size) == patch.size;
}
}

// Returns a view that includes both tags, or an empty one. The tag without attributes is looked
// for first; the other form ends in a blank so that a longer element name does not match.
ByteSpan findSynthEngine (ByteSpan bytes)
{
    if (bytes.size() < 13)
        return {};
    auto start = findBytes (bytes, "<SynthEngine>");
    if (start < 0)
        start = findBytes (bytes, "<SynthEngine ");
    // The closing tag alone takes 14 bytes, the same 14 that are added to the length below.
    if (start < 0 || bytes.size() - (size_t) start < 14)
        return {};
    const auto close = findBytes (bytes, "</SynthEngine>", (size_t) start);
    if (close < 0)
        return {};
    return bytes.subspan ((size_t) start, (size_t) (close - start) + 14);
}

juce::String patchEntryName (ByteSpan bytes)
{
    if (bytes.size() < 12)
        return {};
    const auto open = findBytes (bytes, "<ENTRYDESCR ");
    if (open < 0)
        return {};
    const auto close = findBytes (bytes, ">", (size_t) open + 12);
    if (close < 0)
        return {};
    // Only the start tag is searched, so a name attribute on a later element is not picked up.
    const auto tag = juce::String::fromUTF8 (bytes.data() + open, (int) (close - open + 1));
    const int at = tag.indexOf ("name=\"");
    if (at < 0)
        return {};
    auto name = tag.substring (at + 6);
    const int quote = name.indexOfChar ('"');
    if (quote >= 0)
        name = name.substring (0, quote);
    // In this order, each over the whole text: "&amp;lt;" ends as "<".
    return name.replace ("&amp;", "&").replace ("&quot;", "\"").replace ("&apos;", "'")
               .replace ("&gt;", ">").replace ("&lt;", "<");
}

// Returns the whole document as well as the decoded component, so the caller can replace one text
// and write the rest back as it was. The component bytes are meant for use only when the result is
// not null.
std::unique_ptr<juce::XmlElement> readVst3State (juce::AudioPluginInstance& instance,
                                                 juce::MemoryBlock& componentState)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    // Both tests must precede the parse: the size is cast to int there, and the parser needs text
    // that has already been checked.
    if (block.getSize() > (size_t) std::numeric_limits<int>::max()
        || ! markup::isSafeStateBlock (block.getData(), block.getSize()))
        return nullptr;
    auto document = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (document == nullptr || ! document->hasTagName ("VST3PluginState"))
        return nullptr;
    auto* component = document->getChildByName ("IComponent");
    if (component == nullptr || ! decodePluginState (component->getAllSubText().trim(), componentState)
        || componentState.getSize() < 64)
        return nullptr;
    return document;
}

// The text and engine in the result are views into componentState.
std::optional<SynthChunk> readSynthChunk (const juce::MemoryBlock& componentState)
{
    const auto state = spanOf (componentState);
    if (state.size() < 64)
        return std::nullopt;
    SynthChunk chunk;
    chunk.length = juce::ByteOrder::littleEndianInt64 (state.data() + 16);
    // The length includes the closing NUL. The range is tested before the index is used, and the
    // minimum of 64 bytes keeps the subtraction from wrapping. A length of 500 means text in bytes
    // 24 to 522, the NUL at 523 and the tail from 524.
    if (chunk.length < 32 || chunk.length > state.size() - 24 || state[24 + chunk.length - 1] != 0)
        return std::nullopt;
    // Searched only inside the chunk: the opaque tail may hold anything.
    chunk.text = state.subspan (24, chunk.length - 1);
    if (! beginsWith (chunk.text, "<SynthMaster vers=\"3.") || findBytes (chunk.text, "</SynthMaster>") < 0)
        return std::nullopt;
    chunk.engine = findSynthEngine (chunk.text);
    if (chunk.engine.empty())
        return std::nullopt;
    return chunk;
}

juce::String statePatchName (const juce::MemoryBlock& componentState)
{
    const auto chunk = readSynthChunk (componentState);
    return chunk ? patchEntryName (chunk->engine) : juce::String();
}

// Builds the new state in a separate block, so the result is left untouched on failure.
bool spliceSynthEngine (const juce::MemoryBlock& componentState, ByteSpan engine, juce::MemoryBlock& result)
{
    const auto chunk = readSynthChunk (componentState);
    if (! chunk)
        return false;
    const auto state = spanOf (componentState);
    // The engine is a view into this same state, so the pointer difference is its offset.
    const auto start = (size_t) (chunk->engine.data() - state.data());
    const auto end = start + chunk->engine.size();
    // Covers the text after the engine, the NUL and the opaque bytes.
    const auto tail = state.size() - end;

    juce::MemoryBlock spliced (start + engine.size() + tail);
    auto* out = static_cast<char*> (spliced.getData());
    std::memcpy (out, state.data(), start);
    std::memcpy (out + start, engine.data(), engine.size());
    std::memcpy (out + start + engine.size(), state.data() + end, tail);

    // Without this the next reader would look for the NUL in the wrong place. Replacing an engine
    // of 300 bytes with one of 350 turns a length of 500 into 550, stored low byte first as 0x26,
    // 0x02 and six zeros.
    const uint64_t length = chunk->length - chunk->engine.size() + engine.size();
    for (int i = 0; i < 8; ++i)
        out[16 + i] = (char) (uint8_t) (length >> (8 * i));
    result = std::move (spliced);
    return true;
}

bool OmniLibrary::loadOmnispherePatch (juce::AudioPluginInstance& instance, const OmniPatch& patch,
                                       juce::String& status) const
{
    // The status is set ahead of each stage, so an early return leaves the text that fits it.
    status = "Cannot read Omnisphere patch";
    juce::MemoryBlock patchBytes;
    if (! readPatchBytes (root, patch, patchBytes) || ! beginsWith (spanOf (patchBytes), "<AmberPart"))
        return false;
    const auto engine = findSynthEngine (spanOf (patchBytes));
    const auto wanted = patchEntryName (engine);
    // A patch without a name is refused here because statePatchName also returns an empty string
    // when it finds nothing, and the final comparison could not tell the two apart.
    if (engine.empty() || wanted.isEmpty())
        return false;

    status = "Unsupported Omnisphere state format";
    juce::MemoryBlock componentState, spliced;
    auto document = readVst3State (instance, componentState);
    if (document == nullptr || ! spliceSynthEngine (componentState, engine, spliced))
        return false;
    auto* component = document->getChildByName ("IComponent");
    // The old text must go first, since readVst3State joins all the text under this element. The
    // document's other elements stay as they were.
    component->deleteAllChildElements();
    component->addTextElement (spliced.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*document, block);
    if (block.getSize() > (size_t) std::numeric_limits<int>::max())
        return false;
    // No failure before this call has written to the instance. A failed confirmation after it does
    // not put the former state back.
    instance.setStateInformation (block.getData(), (int) block.getSize());

    // Read where the splice wrote: a name in the opaque tail proves nothing.
    status = "Omnisphere did not confirm the requested patch";
    juce::MemoryBlock confirmed;
    if (readVst3State (instance, confirmed) == nullptr || statePatchName (confirmed) != wanted)
        return false;
    status.clear();
    return true;
}
}
