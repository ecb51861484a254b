// The sample browser's painting: the frame, the list rows and the waveform with its handles.
#include "engine/Scale.h"
#include "engine/Sound.h"
#include "interface/BrowserParts.h"
#include "interface/SampleBrowser.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/TickStrip.h"
#include "map/Studio.h"
#include <cmath>

namespace korvel
{
namespace
{
// Draws what the browser's state holds and changes none of it. One path paints the whole
// component: title, headings, the loaded sample's waveform and the footer. The other serves the
// list box, which asks for the row count and then has rows painted one at a time. Both read
// `rows`, whose values index the library's entries, so that vector has to be rebuilt whenever the
// entries change. Positions are fixed pixels in the component or in a row, so headings and cells
// have to be moved together.
const auto left = juce::Justification::centredLeft;

// An entry with several classes names both, and the loop flag decides which comes first; otherwise
// the flag alone picks the word.
juce::String typeText (const SampleEntry& entry)
{
    if (entry.severalClasses)
        return entry.loop ? "Loop + Shot" : "Shot + Loop";
    return entry.loop ? "Loop" : "One-Shot";
}
}

void SampleBrowser::paint (juce::Graphics& g)
{
    paintBrowserFrame (g, getLocalBounds().toFloat());
    drawText (g, "Sample Library", { 20.0f, 9.0f, 175.0f, 35.0f }, 21.0f, paletteTextInk, true, left);
    drawText (g, library->label + "    /    " + juce::String ((int) rows.size()) + " matches    /    "
                     + juce::String (library->favoriteCount) + " favorites",
              { 204.0f, 11.0f, 490.0f, 30.0f }, 14.0f, paletteAccentMint, false, left);

    const std::pair<const char*, float> sliderCaptions[] = {
        { "Max brightness", 20.0f }, { "Min harmonicity", 334.0f }, { "Max noisiness", 648.0f } };
    for (const auto& [caption, x] : sliderCaptions)
        drawText (g, caption, { x, 92.0f, 112.0f, 28.0f }, 13.0f, paletteTextDim, false, left);

    drawStroke (g, 20.0f, 128.0f, 971.0f, 128.0f, paletteOutline, 1.0f);
    // Headings use the component's coordinates and cells the row's own, so each heading sits 20 px
    // right of its cell's x: FILE at 42 against 22, NOISE at 882 against 862.
    const std::pair<const char*, float> heads[] = { { "FILE", 42.0f },   { "CATEGORY", 295.0f }, { "TYPE", 470.0f },
                                                    { "KEY", 555.0f },   { "BPM", 602.0f },      { "LENGTH", 654.0f },
                                                    { "BRIGHT", 728.0f }, { "HARM", 805.0f },     { "NOISE", 882.0f } };
    for (const auto& [head, x] : heads)
        drawCaption (g, head, x, 134.0f, 99.0f, paletteTextDim);

    if (rows.empty())
        drawText (g, "No matches. Clear filters or drop a file here.", { 20.0f, 366.0f, 950.0f, 17.0f }, 12.0f,
                  paletteAlertRed, false, left);
    if (hasSample())
    {
        drawText (g, previewNode.sound->displayName, { 281.0f, 375.0f, 578.0f, 24.0f }, 17.0f, paletteTextInk, true,
                  left);
        drawText (g, info, { 281.0f, 398.0f, 580.0f, 19.0f }, 12.5f, paletteTextDim, false, left);
    }

    drawTickStrip (g, waveformArea, paletteAccentMint);
    // This test guards the block below, which dereferences both the node's sound and the sample
    // inside it.
    if (hasSample())
    {
        const float x0 = waveformArea.getX(), span = waveformArea.getWidth();
        const float top = waveformArea.getY(), bottom = waveformArea.getBottom(), middle = waveformArea.getCentreY();
        // Start and end are fractions of the sample, not seconds: a start of 0.25 puts the left
        // handle at 21 + 950 x 0.25 = 258.5.
        const float s = x0 + span * previewNode.p.start, e = x0 + span * previewNode.p.end;
        g.setColour (paletteAccentMint.withAlpha (0.065f));
        g.fillRect (juce::Rectangle<float> (s, top, e - s, waveformArea.getHeight()));

        const auto inside = paletteAccentMint.withAlpha (0.78f);
        // The waveform area is 950 px wide and the overview has 950 slices, so slice i fills pixel
        // column i without scaling. Changing one of the two sizes means changing the other.
        for (int i = 0; i < overviewSlices; ++i)
        {
            const float x = (float) i + x0;
            const float h = juce::jlimit (0.55f, 43.0f, 44.0f * std::sqrt (overview[(size_t) i]));
            g.setColour (s <= x && x <= e ? inside : paletteOutline);
            g.fillRect (juce::Rectangle<float> (x, middle - h, 1.0f, 2.0f * h)); // the pixel column x, crisp
        }
        for (float x : { s, e })
        {
            drawStroke (g, x, top, x, bottom, paletteTextInk, 1.4f);
            fillBox (g, { x - 3.0f, top, 6.0f, 12.0f }, paletteTextInk, 2.0f, juce::Colours::transparentBlack, 0.0f);
        }
        // The progress is loaded once, so the value tested is also the one drawn even if it
        // changes meanwhile. A negative value draws no play head.
        if (const float progress = studio.engine.auditionProgress.load(); progress >= 0.0f)
        {
            const float x = x0 + span * progress;
            drawStroke (g, x, top, x, bottom, paletteAccentAmber, 2.0f);
        }
        const auto& sample = *previewNode.sound->sample;
        // Length at the file's own rate turns the trim fractions into times: 96000 samples at
        // 48000 Hz last 2 s, so a start of 0.25 reads 0.500 s.
        const double seconds = sample.audio.getNumSamples() / sample.sourceRate;
        drawText (g, juce::String (previewNode.p.start * seconds, 3) + " s   -   "
                         + juce::String (previewNode.p.end * seconds, 3) + " s",
                  { 60.0f, 416.0f, 910.0f, 20.0f }, 12.0f, paletteTextDim, false, juce::Justification::centredRight);
    }

    drawCaption (g, "PLAYBACK", 20.0f, 539.0f, 150.0f, paletteTextDim);
    drawCaption (g, "ROOT NOTE", 190.0f, 539.0f, 150.0f, paletteTextDim);
    drawCaption (g, "SOURCE BPM", 363.0f, 539.0f, 150.0f, paletteTextDim);

    drawStroke (g, 20.0f, 603.0f, 971.0f, 603.0f, paletteOutline, 1.0f);
    drawText (g, status, { 21.0f, 612.0f, 670.0f, 23.0f }, 13.0f, paletteTextInk, false, left);
    juce::String target = "Add a new instrument to the selected cluster";
    // The target is looked up by id at each paint rather than kept as a pointer, so a node that
    // has left the map falls back to the text above.
    if (const Node* node = studio.map.findNode (replaceTarget))
        target = "Target   /   " + clusterName (node->p.group) + "   /   " + displayName (*node);
    drawText (g, target, { 21.0f, 635.0f, 668.0f, 19.0f }, 12.5f, paletteTextDim, false, left);
}

int SampleBrowser::getNumRows()
{
    return (int) rows.size();
}

void SampleBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A JUCE list box may ask for rows past the end of the list, and those must not reach the
    // lookup below.
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    // Two steps: the visible row picks an index from `rows`, and that index picks the entry. The
    // second index is not checked here.
    const SampleEntry& entry = library->entries[(size_t) rows[(size_t) row]];
    const float h = (float) height;

    // A selected row is tinted over the list's own background.
    g.fillAll (selected ? paletteAccentMint.withAlpha (0.14f) : row % 2 == 1 ? palettePanel : paletteBaseDeep);
    if (selected)
        drawStroke (g, 1.0f, 1.0f, 1.0f, h - 1.0f, paletteAccentAmber, 3.0f);
    if (entry.favorite)
        fillDot (g, 10.0f, h / 2.0f, 2.4f, paletteAccentAmber);

    struct Cell { juce::String text; float x, w; juce::Colour colour; };
    // A path without a slash is shown whole. A negative key and a BPM of 0 stand for unknown and
    // show a dash.
    const Cell cells[] = {
        { entry.path.fromLastOccurrenceOf ("/", false, false), 22.0f, 246.0f,
          selected ? paletteAccentMint : paletteTextInk },
        { entry.categories.replace ("|", " / "), 275.0f, 168.0f, paletteTextDim },
        { typeText (entry), 450.0f, 82.0f, paletteTextDim },
        { entry.key < 0 ? juce::String ("-") : noteName (entry.key), 535.0f, 45.0f, paletteAccentMint },
        { entry.bpm == 0 ? juce::String ("-") : juce::String (entry.bpm), 582.0f, 48.0f, paletteTextDim },
        { juce::String (entry.length, 2) + " s", 634.0f, 63.0f, paletteTextDim },
    };
    for (const auto& cell : cells)
        drawText (g, cell.text, { cell.x, 0.0f, cell.w, h }, 13.0f, cell.colour, selected, left);

    const std::pair<float, juce::Colour> bars[] = { { entry.brightness, paletteAccentAmber },
                                                    { entry.harmonicity, paletteAccentMint },
                                                    { entry.noisiness, paletteAlertRed } };
    // The meters start at 708, 785 and 862, in the order of the last three headings. A value of
    // 0.5 fills 25.5 of the track's 51 px, and zero leaves the bare track.
    float x = 708.0f;
    for (const auto& [value, colour] : bars)
    {
        fillBox (g, { x, 11.0f, 51.0f, 4.0f }, paletteOutline, 2.0f, juce::Colours::transparentBlack, 0.0f);
        if (value > 0.0f)
            fillBox (g, { x, 11.0f, 51.0f * value, 4.0f }, colour, 2.0f, juce::Colours::transparentBlack, 0.0f);
        x += 77.0f;
    }
    // The columns have fixed positions, so the row's width has no effect on them.
    juce::ignoreUnused (width);
}
}
