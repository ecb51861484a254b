// TEMPORARY stand-in for the Omnisphere library's category groups, which the engine's
// rhythm-voice flag needs. Delete this file when the library's categoryGroupOf arrives.
#include <juce_core/juce_core.h>
#include <map>

namespace korvel
{
int categoryGroupOf (const juce::String& category)
{
    static const std::map<juce::String, int> groups = []
    {
        const char* const names[] {
            "Pads|Pads + Strings", "Textures|Textures Playable|Textures Soundscape|Noisescapes",
            "Bass Sounds|Synth Bass", "Strings|String Machines|Bowed Colors", "Picked + Plucked|Guitars",
            "Keyboards|Organs", "Bell Tones|Bells and Vibes", "Synths|Synth Long|Synth Poly|Synth Short|Synth Mono",
            "Vox Humana|Human Voices", "Percussive Tonal|Percussive Organic|Electro Perc", "Drums + Perc", "ARP + BPM"
        };
        std::map<juce::String, int> table;
        for (int g = 0; g < 12; ++g)
            for (const auto& name : juce::StringArray::fromTokens (names[g], "|", ""))
                table[name] = g;
        return table;
    }();
    const auto it = groups.find (category);
    return it != groups.end() ? it->second : -1;
}
}
