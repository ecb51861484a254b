#pragma once
#include <juce_core/juce_core.h>
#include <string>
#include <vector>

// Files that once went wrong, shared by the session tests and the session fuzzer (no test
// framework here).
namespace korvel::test
{
// A state block as juce::AudioProcessor::copyXmlToBinary writes it ("VC2!", the text's
// length, the text, a NUL), around any bytes.
inline juce::MemoryBlock wrappedState (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The smallest files that once hung the reader, read past a buffer, escaped a check or
// silently changed a map: seeds for the mutation loops. Paths are filled in by the caller.
inline std::vector<std::string> hostileSessions (const juce::File& omnisphere)
{
    const std::string plugin = omnisphere.getFullPathName().toStdString();
    const std::string parked = "<Node id='1' kind='9' parked='1' file='" + plugin + "'";
    const auto badState = wrappedState ("<a>\xc3");
    return {
        "<Korvel schema=\"9\"><?p?>x</Korvel>",
        "<Korvel schema='9'><Node a=\"&#x41\"b=\"1\" c=\"<?p\" d='\"?>x'/></Korvel>",
        "<?xml version=\"1.0\"?><Korvel schema='9'><Node id='1' kind='0'/><?p?> <Node id='2' kind='0'/></Korvel>",
        "<Korvel schema='9'><!-- \xff --><Palette bank='Spectrum \xc2\xb7 \xce\xa9'/></Korvel>",
        "\xef\xbb\xbf<Korvel schema='9'><Palette bank='\xc3'/><Node id='1' kind='0'/></Korvel>",
        "<Korvel schema='9'>" + parked + "><Omnisphere bank=''/></Node></Korvel>",
        "<Korvel schema='9'>" + parked + " vst='" + badState.toBase64Encoding().toStdString()
            + "'><Omnisphere bank='F' name='Glass'/></Node></Korvel>",
    };
}
}
