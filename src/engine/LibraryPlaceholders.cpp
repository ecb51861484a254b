// TEMPORARY stand-in for the Omnisphere library's category groups, which the engine's
// rhythm-voice flag needs. Delete this file when the library's categoryGroupOf arrives.
#include <juce_core/juce_core.h>

namespace korvel
{
int categoryGroupOf (const juce::String& category)
{
    static const char* const groups[] {
        "Pads|Pads + Strings", "Textures|Textures Playable|Textures Soundscape|Noisescapes",
        "Bass Sounds|Synth Bass", "Strings|String Machines|Bowed Colors", "Picked + Plucked|Guitars",
        "Keyboards|Organs", "Bell Tones|Bells and Vibes", "Synths|Synth Long|Synth Poly|Synth Short|Synth Mono",
        "Vox Humana|Human Voices", "Percussive Tonal|Percussive Organic|Electro Perc", "Drums + Perc", "ARP + BPM"
    };
    for (int g = 0; g < 12; ++g)
        if (juce::StringArray::fromTokens (groups[g], "|", "").contains (category, false))
            return g;
    return -1;
}
}
