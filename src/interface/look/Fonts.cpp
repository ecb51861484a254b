/*
 * Picks one of three typefaces built from font data compiled into the program and sizes a font
 * from it; the faces are function statics set up together, so the first request creates all three,
 * whichever family it names.
 */
#include "interface/look/Fonts.h"
#include "KorvelFonts.h"

namespace korvel
{
namespace
{
juce::Typeface::Ptr embedded (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}
}

juce::Typeface::Ptr consoleTypeface (const juce::String& family)
{
    // Loaded once each and kept for the life of the process.
    static const juce::Typeface::Ptr sans = embedded (KorvelFonts::DejaVuSansCondensed_ttf,
                                                      KorvelFonts::DejaVuSansCondensed_ttfSize);
    static const juce::Typeface::Ptr bold = embedded (KorvelFonts::DejaVuSansCondensedBold_ttf,
                                                      KorvelFonts::DejaVuSansCondensedBold_ttfSize);
    static const juce::Typeface::Ptr mono = embedded (KorvelFonts::DejaVuSansMono_ttf,
                                                      KorvelFonts::DejaVuSansMono_ttfSize);
    if (family == "Segoe UI Semibold")
        return bold;
    if (family == "Consolas")
        return mono;
    return sans;
}

juce::Font consoleFont (const juce::String& family, float height)
{
    // Built from the typeface itself, not from a name, so installed fonts are not searched; the
    // height then replaces the default one.
    juce::Font font (consoleTypeface (family));
    font.setHeight (height);
    return font;
}
}
