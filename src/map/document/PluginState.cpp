#include "map/document/PluginState.h"
#include <array>
#include <cstring>
#include <string>

namespace korvel
{
// The framework's alphabet: '.' is 0, 'A'..'Z' 1..26, 'a'..'z' 27..52, '0'..'9' 53..62, '+' 63;
// -1 for every other byte.
static const char* const stateAlphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

static const std::array<int8_t, 256> stateValues = []
{
    std::array<int8_t, 256> values {};
    values.fill (-1);
    for (int i = 0; i < 64; ++i)
        values[(uint8_t) stateAlphabet[i]] = (int8_t) i;
    return values;
}();

// The same text as juce::MemoryBlock::toBase64Encoding, without its bit-by-bit reads.
juce::String encodePluginState (const juce::MemoryBlock& state)
{
    const auto* in = static_cast<const uint8_t*> (state.getData());
    const size_t size = state.getSize();
    std::string text = std::to_string (size) + ".";
    text.reserve (text.size() + (size * 8 + 5) / 6);
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i < size; ++i)
    {
        bits |= (uint32_t) in[i] << held;
        held += 8;
        while (held >= 6)
        {
            text.push_back (stateAlphabet[bits & 63]);
            bits >>= 6;
            held -= 6;
        }
    }
    if (held > 0)
        text.push_back (stateAlphabet[bits & 63]);
    return juce::String (text);
}

bool decodePluginState (const juce::String& text, juce::MemoryBlock& state)
{
    // Every character that counts is ASCII, so the UTF-8 bytes can be read directly.
    const char* raw = text.toRawUTF8();
    const char* dot = std::strchr (raw, '.');
    if (dot == nullptr || dot == raw || dot - raw > 10)
        return false;

    int64_t count = 0;
    for (const char* c = raw; c < dot; ++c)
    {
        if (*c < '0' || *c > '9')
            return false;
        count = count * 10 + (*c - '0');
    }
    const char* digits = dot + 1;
    const auto characters = (int64_t) std::strlen (digits);
    if (count > std::numeric_limits<int>::max() || count * 4 > characters * 3 + 8)
        return false;

    // Six bits per character from the lowest bit of the first byte upwards, as the
    // framework's decoder places them; bytes the text does not reach stay zero.
    juce::MemoryBlock decoded ((size_t) count, true);
    auto* out = static_cast<uint8_t*> (decoded.getData());
    uint32_t bits = 0;
    int held = 0;
    size_t written = 0;
    for (const char* c = digits; *c != 0; ++c)
    {
        const int value = stateValues[(uint8_t) *c];
        if (value < 0)
            return false;
        bits |= (uint32_t) value << held;
        held += 6;
        if (held >= 8)
        {
            if (written < (size_t) count)
                out[written++] = (uint8_t) bits;
            bits >>= 8;
            held -= 8;
        }
    }
    if (held > 0 && written < (size_t) count)
        out[written] = (uint8_t) bits;
    state = std::move (decoded);
    return true;
}
}
