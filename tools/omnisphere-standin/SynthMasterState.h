#pragma once
#include <juce_core/juce_core.h>
#include <cstring>

// The component state of the Omnisphere stand-in, in the byte form Korvel relies on:
//   0..15    header (the stand-in's own magic; Korvel copies it unchanged)
//   16..23   L, the chunk's length, unsigned 64-bit little-endian
//   24..     the chunk: "<SynthMaster vers=\"3.0\">", one synthesis element, "</SynthMaster>", a 0 byte
//   24 + L.. tail: "KSIT", then "Mix" (float32) and "Size" (int32), little-endian
// The synthesis element runs from "<SynthEngine>" (or "<SynthEngine ") through "</SynthEngine>".
// Its first "<ENTRYDESCR " tag names the patch. Inside the element, the first ' brightness="..."'
// and ' level="..."' attributes (0..1) set what the stand-in plays; without a brightness attribute
// the timbre tags of the descriptor block ("Timbre=Bright;", "Timbre=Dark;", ...) set it, and the
// level defaults to 0.5.
// Shared by the stand-in plug-in, the tests' fake plug-in and the fixture makers.
namespace korvel::standin
{
constexpr int headerBytes = 16;
constexpr int chunkStart = 24;
constexpr const char* header = "KorvelStandIn\0\0\1"; // 16 bytes
constexpr const char* tailTag = "KSIT";
constexpr int tailBytes = 12;

// What the stand-in takes from a synthesis element.
struct Voicing
{
    float brightness = 0.5f; // 0..1
    float level = 0.5f;      // 0..1
};

// A parsed component state.
struct ComponentState
{
    juce::MemoryBlock chunk;     // the L chunk bytes, 0 byte included
    size_t engineStart = 0, engineEnd = 0; // the synthesis element inside the chunk
    Voicing voicing;
    bool hasTail = false;
    float mix = 1.0f;
    int size = 1;
};

inline size_t find (const char* data, size_t size, const char* text, size_t from = 0)
{
    const auto length = std::strlen (text);
    for (size_t i = from; length <= size && i + length <= size; ++i)
        if (std::memcmp (data + i, text, length) == 0)
            return i;
    return std::string::npos;
}

inline juce::String escaped (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("\"", "&quot;").replace ("<", "&lt;").replace (">", "&gt;");
}

// The name="..." of the first "<ENTRYDESCR " tag in the bytes (entities left as they are).
inline juce::String entryName (const void* bytes, size_t size)
{
    auto* data = static_cast<const char*> (bytes);
    const auto open = find (data, size, "<ENTRYDESCR ");
    if (open == std::string::npos)
        return {};
    const auto close = find (data, size, ">", open);
    const auto end = close == std::string::npos ? size : close;
    const auto tag = juce::String::fromUTF8 (data + open, (int) (end - open));
    return tag.fromFirstOccurrenceOf ("name=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
}

// A synthesis element naming `name`, in the form of the library's patches; `tags` are timbre
// words ("Warm" becomes "Timbre=Warm;").
inline juce::String synthEngine (const juce::String& name, float brightness, float level,
                                 const juce::StringArray& tags = {})
{
    juce::String timbre;
    for (auto& tag : tags)
        timbre << "Timbre=" << tag << ";";
    return "<SynthEngine>\n<ENTRYDESCR name=\"" + escaped (name) + "\" ATTRIB_VALUE_DATA=\"" + timbre
           + "\">\n</ENTRYDESCR>\n<Voice brightness=\"" + juce::String (brightness, 3) + "\" level=\""
           + juce::String (level, 3) + "\"/>\n</SynthEngine>";
}

inline bool attribute (const juce::String& element, const char* name, float& value)
{
    const auto at = element.indexOf (juce::String (" ") + name + "=\"");
    if (at < 0)
        return false;
    value = juce::jlimit (0.0f, 1.0f, element.substring (at + (int) std::strlen (name) + 3).getFloatValue());
    return true;
}

inline Voicing voicingOf (const char* element, size_t size)
{
    Voicing v;
    const auto text = juce::String::fromUTF8 (element, (int) size);
    attribute (text, "level", v.level);
    if (attribute (text, "brightness", v.brightness))
        return v;
    const auto open = text.indexOf ("<ENTRYDESCR");
    if (open < 0)
        return v;
    const auto close = text.indexOf (open, "</ENTRYDESCR>");
    const auto block = text.substring (open, close < 0 ? text.length() : close);
    int score = 0;
    for (auto* tag : { "Timbre=Bright;", "Timbre=Chimey;", "Timbre=Metallic;", "Timbre=Edgy;", "Timbre=Aggressive;" })
        score += block.contains (tag) ? 1 : 0;
    for (auto* tag : { "Timbre=Dark;", "Timbre=Warm;", "Timbre=Deep;", "Timbre=Soft;", "Timbre=Mellow;" })
        score -= block.contains (tag) ? 1 : 0;
    v.brightness = juce::jlimit (0.05f, 0.95f, 0.5f + 0.22f * (float) score);
    return v;
}

// The whole component state around a chunk text (the 0 byte is added here).
inline juce::MemoryBlock componentState (const juce::String& chunkText, float mix, int size)
{
    juce::MemoryOutputStream out;
    out.write (header, headerBytes);
    const auto utf8 = chunkText.toRawUTF8();
    const auto length = (juce::uint64) std::strlen (utf8) + 1;
    out.writeInt64 ((juce::int64) length); // little-endian
    out.write (utf8, (size_t) length);
    out.write (tailTag, 4);
    out.writeFloat (mix);
    out.writeInt (size);
    return out.getMemoryBlock();
}

inline juce::String chunkFor (const juce::String& engine)
{
    return "<SynthMaster vers=\"3.0\" product=\"stand-in\">" + engine + "<FX/></SynthMaster>";
}

// The form Korvel requires of a usable state, plus the stand-in's own tail.
inline bool readComponentState (const void* bytes, size_t size, ComponentState& state)
{
    auto* data = static_cast<const char*> (bytes);
    if (data == nullptr || size < 64)
        return false;
    const auto length = juce::ByteOrder::littleEndianInt64 (data + 16);
    if (length < 32 || length > size - chunkStart)
        return false;
    const char* chunk = data + chunkStart;
    const auto n = (size_t) length;
    if (chunk[n - 1] != 0 || std::memcmp (chunk, "<SynthMaster vers=\"3.", 21) != 0
        || find (chunk, n, "</SynthMaster>") == std::string::npos)
        return false;
    auto start = find (chunk, n, "<SynthEngine>");
    if (start == std::string::npos)
        start = find (chunk, n, "<SynthEngine ");
    if (start == std::string::npos)
        return false;
    const auto end = find (chunk, n, "</SynthEngine>", start);
    if (end == std::string::npos)
        return false;
    state.chunk.replaceAll (chunk, n);
    state.engineStart = start;
    state.engineEnd = end + 14;
    state.voicing = voicingOf (chunk + start, state.engineEnd - start);
    const char* tail = chunk + n;
    state.hasTail = size - chunkStart - n >= (size_t) tailBytes && std::memcmp (tail, tailTag, 4) == 0;
    if (state.hasTail)
    {
        const auto bits = juce::ByteOrder::littleEndianInt (tail + 4);
        std::memcpy (&state.mix, &bits, 4);
        state.size = (int) juce::ByteOrder::littleEndianInt (tail + 8);
    }
    return true;
}
}
