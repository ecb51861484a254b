// The Generate & randomize dialog over the main view, its cluster index with procedural
// thumbnails, and the overlay of a running generation.
#include "interface/Live.h"
#include "interface/LiveValues.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "interface/look/Icons.h"
#include "engine/Sound.h"

namespace korvel
{
namespace
{
const juce::Colour transparent = juce::Colours::transparentBlack;

// Value noise on a lattice hashed in 32-bit unsigned arithmetic (wrap-around is meant).
float latticeValue (uint32_t n)
{
    // The shifts feed high bits back into low ones between the multiplications, so neighbouring
    // inputs give unrelated results. The same input gives the same value, which keeps the pictures
    // repeatable.
    n ^= n >> 16;
    n *= 0x7feb352du;
    n ^= n >> 15;
    n *= 0x846ca68bu;
    // The low 16 bits, 0..65535, are scaled to the range from -1 to just below 1.
    return (float) ((n ^ (n >> 16)) & 0xffffu) * (1.0f / 32768.0f) - 1.0f;
}

float valueNoise (uint32_t seed, float px, float py)
{
    const float fx0 = std::floor (px), fy0 = std::floor (py);
    // The cast goes through int32_t because converting a negative float straight to unsigned is
    // undefined. A floor of -1 becomes 0xffffffff and X + 1 wraps to 0, so cells on both sides of
    // the origin share their corners.
    const auto X = (uint32_t) (int32_t) fx0, Y = (uint32_t) (int32_t) fy0;
    auto corner = [seed] (uint32_t cx, uint32_t cy) { return latticeValue (seed - cx * 1640531527u - cy * 2048144789u); };
    const float tx = px - fx0, ty = py - fy0;
    // The smooth weights have zero slope at both ends, which hides creases along the lattice
    // lines. An offset of 0.25 gives (3 - 0.5) * 0.0625 = 0.156.
    const float fx = (3.0f - 2.0f * tx) * tx * tx, fy = (3.0f - 2.0f * ty) * ty * ty;
    return (corner (X, Y) * (1.0f - fx) + corner (X + 1, Y) * fx) * (1.0f - fy)
         + (corner (X, Y + 1) * (1.0f - fx) + corner (X + 1, Y + 1) * fx) * fy;
}

// Remakes the slot when it holds no picture or one of another hash or size.
void ensureThumbnail (ThumbnailSlot& slot, int hash, int width, int height, juce::Colour colour)
{
    // The colour is not compared, so two uses of one slot need a different size or hash if they
    // differ in colour. The detail slot does so with 320 x 146 in amber and 526 x 259 in mint.
    if (slot.image.isNull() || slot.hash != hash || slot.image.getWidth() != width || slot.image.getHeight() != height)
        makeClusterThumbnail (slot, hash, width, height, colour);
}

juce::String twoDigits (int number)
{
    // Pads to two characters at least: 7 becomes 07, while 123 stays as it is.
    return juce::String (number).paddedLeft ('0', 2);
}

juce::String plural (int n, const char* one, const char* many)
{
    // Both words bring their own leading space. Zero takes the plural.
    return juce::String (n) + (n == 1 ? one : many);
}

// The nodes a cluster card and the footer describe.
struct ClusterFacts
{
    // Points into the map's own nodes, so it must not be kept beyond a change to them. It is null
    // only when the cluster has no node.
    const Node* representative = nullptr; // the first instrument, else the first node
    int nodes = 0;
    // One locked node is enough to mark the cluster as locked.
    bool locked = false;
};

// Gathers everything in one pass over the map. The card loop dereferences the representative
// without a test, so the ids it passes in must each have at least one node.
ClusterFacts factsOf (const LiveMap& map, int cluster)
{
    ClusterFacts facts;
    const Node* first = nullptr;
    for (const auto& node : map.nodes)
    {
        if (node.p.group != cluster)
            continue;
        ++facts.nodes;
        facts.locked = facts.locked || node.p.locked;
        if (first == nullptr)
            first = &node;
        if (facts.representative == nullptr && isInstrument (node.p.kind))
            facts.representative = &node;
    }
    // Reached by clusters without an instrument: their first node in map order stands in.
    if (facts.representative == nullptr)
        facts.representative = first;
    return facts;
}

int thumbnailHash (const Node& node)
{
    // Nodes with the same bank and name share one picture. The bar keeps the two parts apart, so
    // "A" with "BC" does not give the same text as "AB" with "C".
    return (node.bank + "|" + displayName (node)).hashCode();
}
}

// Paints glowing bands from noise, with everything derived from the seed, so a hash gives the same
// picture again at the same size and colour. Each pixel takes seven noise lookups, about 138000
// for a card of 176 x 112, which is why callers go through ensureThumbnail.
void makeClusterThumbnail (ThumbnailSlot& slot, int seed, int width, int height, juce::Colour colour)
{
    const auto a = (uint32_t) seed;
    slot.hash = seed;
    // Drops the layer that draw made from the previous image, so that it is built again from the
    // new one.
    slot.drawn = {};
    // The image is at least 1 x 1 even for an empty size; the loops below use the sizes as given
    // and then do nothing. Its memory is not cleared, since the loops write each pixel.
    slot.image = juce::Image (juce::Image::RGB, std::max (1, width), std::max (1, height), false);
    // The grain takes one number per pixel in row order, so changing the loop order or adding a
    // draw changes every picture. The seed is widened to 64 bits before the addition.
    juce::Random random ((juce::int64) a + 77);
    // Sets how far the bands tilt, between 0.35 and about 1.25, with even seeds leaning the other
    // way. Seed 100 leaves 17, which gives 0.187 + 0.35 = 0.537 and, being even, -0.537.
    const float shear = ((float) (a % 83u) * 0.011f + 0.35f) * (a % 2u == 0 ? -1.0f : 1.0f);
    const float weights[6] = { 0.48f, 0.23f, 0.16f, 0.1f, 0.06f, 0.045f };
    const float Wt = (float) width, Ht = (float) height;

    // Gives direct access to the pixels for the loops. It is released when the function returns,
    // before anyone draws the image.
    juce::Image::BitmapData pixels (slot.image, juce::Image::BitmapData::writeOnly);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
        {
            // Both coordinates run from -0.5 to 0.5 around the middle of the picture, so the
            // shapes don't depend on its pixel size.
            const float e = (float) i / Ht - 0.5f, u = (float) j / Wt - 0.5f;
            // b measures across the tilted bands and l along them.
            const float b = u * shear + e, l = 2.0f * u + 0.45f * e;
            const float base = valueNoise (a, 2.0f * l, 1.6f * b);
            // The coarse noise shifts the coordinates of the fine noise, which bends its pattern
            // instead of laying it out evenly.
            const float lw = l + 0.19f * base, o = 0.72f * base;
            float sum = 0.0f, f = 3.0f;
            // Adds six layers of noise, each finer and weaker than the one before. The factor of
            // 2.09 instead of 2 keeps their lattices from lining up. The weights add up to 1.075,
            // which bounds the sum.
            for (const float w : weights)
            {
                sum += w * valueNoise (a + 7u, f * lw, f * b + o);
                f *= 2.09f;
            }
            const float ridge = b + 0.24f * base + 0.3f * sum;
            // Distance to the nearer of two curves: ridge = 0 and a second one offset by about
            // 0.25. The factor of 1.5 makes the second fall off faster, so its band is thinner.
            const float d = std::min (std::abs (ridge - 0.25f - 0.17f * base) * 1.5f, std::abs (ridge));
            const float r = random.nextFloat();
            // A narrow and a wide glow around the curves, roughened by noise and grain, plus
            // bright specks on roughly 1 pixel in 125. The first factor darkens the edges, from
            // 1.08 in the middle to about 0.62 in the corners.
            const float G = (1.08f - (u * u + e * e) * 0.93f)
                          * ((0.92f / (210.0f * d * d + 1.0f) + 0.06f + 0.38f / (13.0f * d * d + 1.0f)) * (sum + 0.48f)
                                 * (1.35f * r + 0.45f)
                             + (r > 0.992f ? 0.45f : 0.055f * r));
            // Two ramps in a row: 0..1 goes from the background to the colour, and 1..2 from the
            // colour to the ink. A G of 1.3 gives the full colour mixed 30 % towards ink; negative
            // values stay background.
            const auto pixel = paletteBaseDeep.interpolatedWith (colour, juce::jlimit (0.0f, 1.0f, G))
                                   .interpolatedWith (paletteTextInk, juce::jlimit (0.0f, 1.0f, G - 1.0f));
            pixels.setPixelColour (j, i, pixel);
        }
}

// Stretches the picture to the area, so a slot can keep one pixel size while the dialog's layout
// changes. The hash goes along with the layer, so a new picture is told from the old one.
void ThumbnailSlot::draw (juce::Graphics& g, juce::Rectangle<float> area, float scale)
{
    drawCachedLayer (g, drawn, area, scale, hash, true, [this, area] (juce::Graphics& picture)
    {
        // drawImage uses the opacity of the current context, so it is set to full first.
        picture.setOpacity (1.0f);
        picture.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
    });
}

// The main view is always painted first and the rest goes over it. A running generation takes
// precedence over the dialog when both are active.
void Composer::paint (juce::Graphics& g)
{
    {
        // Undoes any transform or clip that View::paint leaves behind, so the scale added below is
        // applied to the original context.
        juce::Graphics::ScopedSaveState saved (g);
        View::paint (g);
    }
    // Leaving here keeps the areas the view has just registered, so the main view stays usable.
    if (! dialogOpen && ! job.busy)
        return;
    // From here on coordinates are logical units, the same ones that logicalSize and the layout
    // constants use.
    g.addTransform (juce::AffineTransform::scale (uiScale));
    areas.clear(); // nothing below the dialog stays clickable
    g.setColour (paletteBaseDeep.withAlpha (0.82f));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, logicalSize.x, logicalSize.y));
    if (job.busy)
        paintPreparing (g);
    else
        paintGeneratePanel (g);
}

// Starts on the index page that holds the selected cluster, or on the first page without a
// selection, and lets the dialog work on its own copy of the map's palette.
void Live::openGeneratePanel()
{
    clusterIndexPage = 0;
    if (const Node* selected = map->findNode (studio.selectedId))
    {
        auto all = studio.clusterIds();
        // Sorted as in paintClusterIndex, because only then does the position give the right page:
        // position 20 is on page 20 / 16 = 1, the second.
        std::sort (all.begin(), all.end());
        // If the group is not in the list, the position equals the list's size. The page may then
        // lie past the end, and paintClusterIndex brings it back into range.
        const auto at = std::find (all.begin(), all.end(), selected->p.group);
        clusterIndexPage = (int) (at - all.begin()) / 16;
    }
    // The sliders write to this copy, so moving them leaves the map's own palette alone.
    dialogPalette = map->palette;
    dialogOpen = true;
    countPaletteMatches();
    hoverHint.clear();
    // The main view's areas would otherwise accept clicks until the repaint, which happens later,
    // has put the dialog's in place.
    areas.clear();
    repaint();
}

// Paints three columns: sound settings at L, the cluster index in the middle and randomizing at R.
// Settings and counts are read again on each paint, so labels and enabled states follow from the
// current values.
void Composer::paintGeneratePanel (juce::Graphics& g)
{
    const float W = logicalSize.x, H = logicalSize.y;
    // Only the middle column stretches. At W = 1280, c is 406 and the panel 1230 wide, which
    // leaves 25 on each side; from W = 1480 on, c stays at 606. Below W = 1170 it stays at 296.
    const float c = juce::jlimit (296.0f, 606.0f, W - 874.0f);
    const juce::Rectangle<float> panel { (W - (c + 824.0f)) / 2.0f, (H - 644.0f) / 2.0f, c + 824.0f, 644.0f };
    const float L = panel.getX() + 26.0f, T = panel.getY() + 20.0f, R = L + 458.0f + c;
    const Palette& d = dialogPalette;

    // Holds the frame and the dividers, which depend on the layout alone. Text, tiles and sliders
    // change with the settings and are drawn afterwards.
    drawCachedLayer (g, dialogBackdrop, panel, uiScale, 0, true, [&] (juce::Graphics& layer)
    {
        drawPanel (layer, panel, paletteOutline);
        drawCornerMarks (layer, panel, paletteWarmHighlight, 12.0f, 1.3f);
        drawStroke (layer, panel.getX() + 14.0f, panel.getY() + 3.0f, panel.getX() + 183.0f, panel.getY() + 3.0f,
                    paletteAccentAmber, 2.0f);
        for (const auto& [x1, y1, x2, y2] : { std::tuple { L, T + 48.0f, L + 772.0f + c, T + 48.0f },
                                             std::tuple { L + 432.0f, T + 69.0f, L + 432.0f, T + 548.0f },
                                             std::tuple { R - 26.0f, T + 69.0f, R - 26.0f, T + 548.0f },
                                             std::tuple { L, T + 399.0f, L + 407.0f, T + 399.0f },
                                             std::tuple { L, T + 561.0f, L + 772.0f + c, T + 561.0f } })
            drawStroke (layer, x1, y1, x2, y2, paletteOutline, 1.0f);
    });

    // The list is cut down to the clusters the scope allows. The same list feeds the counts, the
    // buttons and the cluster index, so they agree on what is eligible.
    auto eligible = studio.clusterIds();
    studio.dropOutOfScope (eligible, d.scope);
    const int E = (int) eligible.size();
    const int e = d.percentOfCount (E); // the count a randomize run changes
    const bool patches = matchCount > 0;

    drawText (g, "Generate & randomize", { L, T, 310.0f, 32.0f }, 24.0f, paletteTextInk, true,
              juce::Justification::centredLeft);
    drawCaption (g, "OMNISPHERE ONLY", L + 295.0f, T + 8.0f, 202.0f, paletteAccentMint);
    drawButton (g, { L + 690.0f + c, T, 82.0f, 30.0f }, actionCloseDialog, "Close", paletteSurfaceRaised, paletteTextDim,
                false, false, 0);
    paintClusterIndex (g, { L + 451.0f, T + 66.0f, c - 38.0f, 494.0f }, eligible);

    // Mood, library and sound categories.
    drawCaption (g, "MOOD", L, T + 66.0f, 190.0f, paletteTextDim);
    drawCaption (g, "LIBRARY", L + 206.0f, T + 66.0f, 184.0f, paletteTextDim);
    drawButton (g, { L, T + 91.0f, 195.0f, 34.0f }, actionDialogMood, moodNames[d.mood], paletteSurfaceRaised,
                paletteTextInk, false, true, 0);
    drawButton (g, { L + 206.0f, T + 91.0f, 201.0f, 34.0f }, actionDialogLibrary,
                d.bank.isNotEmpty() ? d.bank : juce::String ("All libraries"), paletteSurfaceRaised, paletteTextInk,
                false, true, 0);
    drawCaption (g, "SOUND CATEGORIES", L, T + 144.0f, 190.0f, paletteTextDim);
    drawText (g, juce::String (matchCount) + " patches", { L + 202.0f, T + 142.0f, 205.0f, 21.0f }, 13.0f,
              patches ? paletteAccentMint : paletteAlertRed, true, juce::Justification::centredRight);

    // One icon for each category group. The position has to match categoryGroupNames and the bit
    // in mask and offeredGroups.
    static const int groupKinds[12] = { kindSynthPad,     kindFilteredNoise,  kindSubBass,          kindChordProgression,
                                        kindFmPluck,      kindNoteLength,     kindSoftBell,         kindVst3Instrument,
                                        kindSineLfo,      kindPercussion,     kindDrumKit,          kindArpeggiator };
    for (int i = 0; i < 12; ++i)
    {
        // Four columns and three rows: group 6 lands in column 2 of row 1, both counted from 0.
        const juce::Rectangle<float> tile { L + 104.0f * (float) (i % 4), T + 171.0f + 38.0f * (float) (i / 4), 95.0f,
                                            33.0f };
        // Groups 9 to 11 count as chosen only with rhythm on. Their bits stay in the mask while it
        // is off, so they show as chosen again when it returns.
        const bool chosen = (d.mask & (1 << i)) != 0 && (d.rhythm || i < 9);
        const bool offered = (offeredGroups & (1 << i)) != 0;
        const juce::Colour accent = chosen ? paletteAccentAmber : offered ? paletteAccentMint : paletteTextMuted;
        const juce::Colour face = chosen ? paletteAccentAmber.withAlpha (0.13f) : offered ? paletteSurfaceRaised
                                                                                         : paletteBaseDeep;
        drawButtonFace (g, tile, face, accent, offered && areaContains (tile, hoverPoint), false);
        drawKindIcon (g, { tile.getX() + 14.0f, tile.getY() + 16.5f }, 8.0f, groupKinds[i], accent);
        drawText (g, categoryGroupNames[i], { tile.getX() + 24.0f, tile.getY(), 71.0f, 33.0f }, 13.3f,
                  chosen ? paletteAccentAmber : offered ? paletteTextInk : paletteTextMuted, true,
                  juce::Justification::centredLeft);
        if (chosen)
            drawCornerMarks (g, tile, paletteAccentAmber, 5.0f, 1.3f);
        // A group that is not offered gets no area and can't be clicked, even though it may still
        // be drawn as chosen.
        if (offered)
            areas.push_back ({ actionDialogGroup, tile, i });
    }
    // The last number is the mask the button carries: 3 is groups 0 and 1, 7 adds group 2, and
    // 4095 sets all twelve bits.
    const std::tuple<const char*, float, float, int> sets[] = { { "Pads + textures", 0.0f, 139.0f, 3 },
                                                                { "+ Bass", 147.0f, 87.0f, 7 },
                                                                { "All", 242.0f, 79.0f, 4095 },
                                                                { "None", 329.0f, 78.0f, 0 } };
    for (const auto& [label, dx, width, mask] : sets)
        drawButton (g, { L + dx, T + 296.0f, width, 31.0f }, actionDialogCategorySet, label, paletteSurfaceRaised,
                    paletteTextInk, false, false, mask);

    // Rhythm, timbre, ambience, complexity.
    drawCaption (g, "RHYTHM", L, T + 344.0f, 122.0f, paletteTextDim);
    drawDialogButton (g, L + 183.0f, T + 338.0f, 105.0f, actionDialogRhythm, "Off", ! d.rhythm, 0, true);
    drawDialogButton (g, L + 296.0f, T + 338.0f, 111.0f, actionDialogRhythm, "On", d.rhythm, 1, true);
    drawText (g, d.rhythm ? "Patterns and note effects adapt to each instrument."
                          : "Held notes only. Presets can still have internal motion.",
              { L, T + 372.0f, 415.0f, 22.0f }, 14.0f, paletteTextDim, false, juce::Justification::centredLeft);

    const juce::Colour timbre (0xffffd09a);
    drawCaption (g, "TIMBRE", L, T + 405.0f, 95.0f, paletteTextDim);
    drawText (g, "Dark", { L + 119.0f, T + 405.0f, 43.0f, 18.0f }, 13.0f, paletteTextDim, false,
              juce::Justification::centredLeft);
    drawSlider (g, actionDialogColour, { L + 166.0f, T + 412.0f, 144.0f, 4.0f }, d.colour, timbre, 0);
    drawText (g, "Bright   " + percentText (d.colour), { L + 314.0f, T + 405.0f, 93.0f, 18.0f }, 14.0f, timbre, true,
              juce::Justification::centredRight);
    drawCaption (g, "AMBIENCE", L, T + 430.0f, 140.0f, paletteTextDim);
    drawText (g, "Dry", { L + 134.0f, T + 430.0f, 44.0f, 18.0f }, 13.0f, paletteTextDim, false,
              juce::Justification::centredLeft);
    drawSlider (g, actionDialogAmbience, { L + 167.0f, T + 437.0f, 143.0f, 4.0f }, d.ambience, paletteAccentMint, 0);
    drawText (g, "Wet   " + percentText (d.ambience), { L + 321.0f, T + 430.0f, 86.0f, 18.0f }, 14.0f,
              paletteAccentMint, true, juce::Justification::centredRight);
    const float k = d.complexity;
    // Complexity widens and raises the range: 0 gives 6 to 8 nodes per cluster and 1 gives 10 to
    // 15. The lower end uses the square, so it rises late.
    const int fewest = 6 + juce::roundToInt (4.0f * k * k), most = 8 + juce::roundToInt (7.0f * k);
    drawCaption (g, "COMPLEXITY", L, T + 455.0f, 145.0f, paletteTextDim);
    drawSlider (g, actionDialogComplexity, { L + 135.0f, T + 462.0f, 155.0f, 4.0f }, k, paletteAccentMint, 0);
    drawText (g, juce::String (fewest) + " - " + juce::String (most) + " nodes", { L + 296.0f, T + 455.0f, 111.0f, 18.0f },
              14.0f, paletteAccentMint, true, juce::Justification::centredRight);

    // New map size.
    const int n = d.count;
    drawCaption (g, "NEW MAP", L, T + 483.0f, 150.0f, paletteAccentMint);
    // The estimate is the middle of the range times the clusters. It multiplies before halving, so
    // only the final half is lost: 3 clusters of 10 to 15 nodes give 75 / 2 = 37.
    drawText (g, plural (n, " cluster", " clusters") + "   /   ~" + juce::String ((fewest + most) * n / 2) + " nodes",
              { L + 156.0f, T + 476.0f, 251.0f, 22.0f }, 15.0f, paletteTextInk, true, juce::Justification::centredRight);
    // Counts of 1..96 are spread over the slider, so 20 sits at 19 / 95 = 0.2. setDialogSlider
    // does the reverse, and both must change together.
    drawSlider (g, actionDialogCountSlider, { L + 4.0f, T + 519.0f, 207.0f, 4.0f }, (float) (n - 1) / 95.0f,
                paletteAccentMint, 0);
    const int counts[] = { 8, 20, 32, 64, 96 };
    // A preset lights up only on an exact match; a count of 21 set with the slider lights none.
    for (int j = 0; j < 5; ++j)
        drawDialogButton (g, L + 221.0f + 38.0f * (float) j, T + 505.0f, 34.0f, actionDialogCount,
                          juce::String (counts[j]), counts[j] == n, counts[j], true);

    // The live map's clusters: randomize.
    drawCaption (g, "LIVE MAP", R, T + 66.0f, 160.0f, paletteAccentMint);
    drawText (g, juce::String (E) + " eligible", { R + 158.0f, T + 64.0f, 156.0f, 22.0f }, 14.0f, paletteTextDim, false,
              juce::Justification::centredRight);
    drawText (g, juce::String (d.amount) + "%", { R, T + 93.0f, 120.0f, 42.0f }, 34.0f, paletteTextInk, true,
              juce::Justification::centredLeft);
    drawText (g, juce::String (e) + " of " + juce::String (E) + " clusters", { R + 111.0f, T + 98.0f, 203.0f, 36.0f }, 16.0f,
              paletteAccentMint, true, juce::Justification::centredRight);
    // Amounts of 1..100 map to 0..1, the reverse of the sum in setDialogSlider.
    drawSlider (g, actionDialogAmountSlider, { R + 4.0f, T + 151.0f, 306.0f, 4.0f }, (float) (d.amount - 1) / 99.0f,
                paletteAccentAmber, 0);
    const int amounts[] = { 10, 25, 50, 75, 100 };
    for (int j = 0; j < 5; ++j)
        drawDialogButton (g, R + 64.0f * (float) j, T + 174.0f, 58.0f, actionDialogAmount,
                          juce::String (amounts[j]) + "%", amounts[j] == d.amount, amounts[j], true);
    drawCaption (g, "RANDOMIZE", R, T + 225.0f, 220.0f, paletteTextDim);
    for (int j = 0; j < 5; ++j)
    {
        // The first four scopes form a grid of two by two. The fifth takes a row of its own at the
        // full width of 314, which is 153 + 8 + 153.
        const float x = j < 4 ? R + 161.0f * (float) (j % 2) : R;
        const float y = j < 4 ? T + 251.0f + 39.0f * (float) (j / 2) : T + 329.0f;
        drawDialogButton (g, x, y, j < 4 ? 153.0f : 314.0f, actionDialogScope, scopeNames[j], d.scope == j, j, true);
    }
    static const char* scopeTexts[] = { "Rebuild sounds, notes, FX and routing.", "Keep notes, mix and cables.",
                                        "Keep presets, mix and cables.", "Change levels, tone, pan, modulation and FX.",
                                        "Change brightness, LP cutoff and resonance." };
    // The texts follow the order of scopeNames, and the limit keeps the index inside the array.
    drawText (g, scopeTexts[juce::jlimit (0, 4, d.scope)], { R, T + 365.0f, 315.0f, 20.0f }, 13.8f, paletteTextDim, false,
              juce::Justification::centredLeft);
    drawText (g, "Locked clusters stay unchanged.", { R, T + 385.0f, 315.0f, 20.0f }, 13.8f, paletteTextDim, false,
              juce::Justification::centredLeft);

    // Run buttons: a run needs patches to choose from unless it keeps them (scopes from Notes + rhythm on).
    const bool canRandomize = patches || d.scope > 1;
    const Node* selected = map->findNode (studio.selectedId);
    // Searching the reduced list makes the button obey the scope as well: a selected cluster that
    // the scope drops leaves it disabled.
    const bool selectedEligible = selected != nullptr
                               && std::find (eligible.begin(), eligible.end(), selected->p.group) != eligible.end();
    drawDialogButton (g, R, T + 414.0f, 314.0f, actionRandomizeSelected,
                      selected != nullptr ? "Randomize " + clusterName (selected->p.group) + " only"
                                          : juce::String ("No selected cluster"),
                      false, 0, selectedEligible && canRandomize);
    // Two things can block the run, and the disabled label names the one to solve. Missing
    // clusters come first; with clusters present, the cause is that no patch matches.
    if (E > 0 && canRandomize)
        drawButton (g, { R, T + 455.0f, 314.0f, 49.0f }, actionRandomizeClusters,
                    "Randomize " + plural (e, " cluster", " clusters"), paletteAccentAmber, paletteBaseDeep, true, false, 0);
    else
        drawDialogButton (g, R, T + 463.0f, 314.0f, actionRandomizeClusters,
                          E > 0 ? "Choose categories" : "No eligible clusters", false, 0, false);
    drawText (g, n > 24 ? "Large maps rotate six live voices at a time." : "Changes can be undone with Ctrl + Z.",
              { R, T + 514.0f, 315.0f, 30.0f }, 14.0f, paletteTextDim, false, juce::Justification::centredLeft);

    // Unlike randomizing, making a new map or adding a cluster needs matching patches whatever the
    // scope is.
    if (patches)
        drawButton (g, { L, T + 576.0f, 238.0f, 38.0f }, actionNewMap, "Generate new map", paletteAccentMint,
                    paletteBaseDeep, false, false, 0);
    else
        drawDialogButton (g, L, T + 578.0f, 238.0f, actionNewMap, "Choose categories", false, 0, false);
    drawDialogButton (g, L + 249.0f, T + 579.0f, 158.0f, actionAddCluster, "Add 1 cluster", false, 0, patches);
    drawText (g, "Global randomization picks targets on apply.", { L + 439.0f, T + 576.0f, c - 14.0f, 38.0f }, 13.2f,
              paletteTextDim, false);
    if (patches)
        drawButton (g, { R, T + 576.0f, 314.0f, 38.0f }, actionApplySurprise, "Apply to Surprise me", paletteSurfaceRaised,
                    paletteAccentMint, false, false, 0);
}

// Draws the page buttons, up to 16 cards and a detail section. The card loop also finds the
// hovered node, so it has to run before the detail section that describes it.
void Composer::paintClusterIndex (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<int>& eligible)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth();
    auto all = studio.clusterIds();
    std::sort (all.begin(), all.end());
    const int n = (int) all.size();
    // Subtracting 1 first keeps a full page from opening an empty one: 16 clusters give page 0 as
    // the last, 17 give page 1, and none gives 0 too.
    const int lastPage = std::max (0, (n - 1) / 16);
    // Clamped on each paint, because the number of clusters can shrink while a later page is
    // showing.
    clusterIndexPage = juce::jlimit (0, lastPage, clusterIndexPage);

    drawCaption (g, "CLUSTER INDEX", x, y, w - 110.0f, paletteWarmHighlight);
    drawMonoText (g, juce::String (clusterIndexPage + 1) + " / " + juce::String (lastPage + 1),
                  { x + w - 109.0f, y, 46.0f, 18.0f }, 12.5f, paletteTextDim, juce::Justification::centred, 0.035f);
    for (const auto& [sign, dx, page] : { std::tuple { "<", 57.0f, clusterIndexPage - 1 },
                                          std::tuple { ">", 26.0f, clusterIndexPage + 1 } })
    {
        const juce::Rectangle<float> button { x + w - dx, y - 3.0f, 26.0f, 24.0f };
        const bool exists = page >= 0 && page <= lastPage;
        if (exists)
        {
            // The area carries the target page as its index, so a click needs no sum of its own.
            // No area is made for a page that doesn't exist.
            const Area turn { actionClusterPage, button, page };
            // Areas are built anew on each paint, so the pressed one is recognised by its action,
            // bounds and index.
            const bool pressed = pressedArea.action == turn.action && pressedArea.bounds == button
                              && pressedArea.index == page;
            drawButtonFace (g, button, paletteSurfaceRaised, paletteAccentMint, areaContains (button, hoverPoint), pressed);
            areas.push_back (turn);
        }
        drawText (g, sign, button, 14.0f, exists ? paletteAccentMint : paletteTextMuted, true);
    }

    const Node* selected = map->findNode (studio.selectedId);
    const Node* inspected = nullptr;
    if (selected != nullptr)
    {
        // Prefers the node that findInCluster picks for the selected cluster and falls back to the
        // selected node itself.
        inspected = map->findNode (studio.findInCluster (selected->p.group, 2));
        if (inspected == nullptr)
            inspected = selected;
    }
    const bool playing = engine->playing.load();
    auto isEligible = [&] (int cluster) { return std::find (eligible.begin(), eligible.end(), cluster) != eligible.end(); };

    const Node* hovered = nullptr;
    if (n > 0)
    {
        // The last page may be part full: of 37 clusters, page 2 shows 37 - 32 = 5.
        const int m = std::min (16, n - 16 * clusterIndexPage);
        int k = 2;
        float slotH = 286.0f / (float) ((m + 1) / 2);
        if (m > 4)
        {
            // Up to 4 cards use two columns, 5 to 9 use three and more use four, while the rows
            // share a height of 286. Seven cards make three rows of about 95; sixteen make four of
            // 71.5.
            k = m < 10 ? 3 : 4;
            slotH = 286.0f / std::ceil ((float) m / (float) k);
        }
        // Adding one gap to the width lets the gap after the last column fall outside the area, so
        // the last card ends exactly at its right edge.
        const float slotW = (w + 6.0f) / (float) k;
        for (int j = 0; j < m; ++j)
        {
            const int cluster = all[(size_t) (16 * clusterIndexPage + j)];
            const ClusterFacts facts = factsOf (*map, cluster);
            const Node& node = *facts.representative;
            const bool inspect = selected != nullptr && selected->p.group == cluster;
            const bool isIn = isEligible (cluster);
            const juce::Rectangle<float> card { x + (float) (j % k) * slotW, y + 31.0f + (float) (j / k) * slotH,
                                                slotW - 6.0f, slotH - 6.0f };
            const bool hover = areaContains (card, hoverPoint);
            if (hover)
                hovered = &node;
            const juce::Rectangle<float> picture = card.withTrimmedTop (17.0f);
            // Slots belong to positions on the page, not to clusters. Turning the page changes the
            // hashes, and the pictures are then made again.
            ThumbnailSlot& slot = cardThumbnails[(size_t) j];
            ensureThumbnail (slot, thumbnailHash (node), 176, 112, paletteAccentMint);
            slot.draw (g, picture, uiScale);
            if (! isIn)
            {
                g.setColour (paletteBaseDeep.withAlpha (0.69f));
                g.fillRect (picture);
            }
            // The order decides when several apply: the selected cluster stays amber even under
            // the pointer, and an excluded one is muted only when neither selected nor hovered.
            const juce::Colour accent = inspect ? paletteAccentAmber : hover ? paletteWarmHighlight
                                      : ! isIn  ? paletteTextMuted
                                                : paletteAccentMint;
            const juce::Rectangle<float> strip = card.withHeight (17.0f);
            g.setColour (paletteBaseDeep);
            g.fillRect (strip);
            juce::String label = twoDigits (cluster);
            // Narrow cards show the number alone. Wider ones add the first word of the cluster's
            // name in capitals.
            if (card.getWidth() > 105.0f)
                label += " / " + clusterName (cluster).upToFirstOccurrenceOf (" ", false, false).toUpperCase();
            drawMonoText (g, label, { card.getX() + 5.0f, card.getY(), std::max (0.0f, card.getWidth() - 21.0f), 17.0f },
                          11.2f, accent, juce::Justification::centredLeft, 0.035f);
            // A lock takes the place of the dot. A cluster that is neither locked nor eligible
            // shows no mark.
            if (facts.locked)
                drawIcon (g, actionLock, card.getRight() - 11.0f, card.getY() + 8.0f, paletteWarmHighlight, 12.0f);
            else if (isIn)
                fillDot (g, card.getRight() - 10.0f, card.getY() + 8.0f, 2.2f, accent);
            g.setColour (accent.withAlpha (0.46f));
            g.drawRect (card, 1.0f);
            if (hover || inspect)
                drawCornerMarks (g, card, accent, 10.0f, 2.0f);
            // The area carries the id of the representative node, so a click on a card refers to
            // that node.
            areas.push_back ({ actionNode, card, node.p.id });
        }
    }

    // The card under the pointer wins over the selection. With neither, the detail section is left
    // out.
    const Node* J = hovered != nullptr ? hovered : inspected;
    if (J != nullptr)
    {
        const float K = y + 327.0f;
        const ClusterFacts facts = factsOf (*map, J->p.group);
        drawStroke (g, x, K, x + w, K, paletteOutline, 1.0f);
        drawCaption (g, juce::String (hovered != nullptr ? "INSPECT" : "SELECTED") + " / " + twoDigits (J->p.group), x,
                     K + 8.0f, w - 88.0f, paletteAccentAmber);
        const bool isIn = isEligible (J->p.group);
        // Locked is tested before eligible, so a locked cluster reads LOCKED even if the scope's
        // list still holds it. Only EXCLUDED is dimmed.
        drawMonoText (g, facts.locked ? "LOCKED" : isIn ? "ELIGIBLE" : "EXCLUDED", { x + w - 88.0f, K + 8.0f, 88.0f, 18.0f },
                      12.3f, ! facts.locked && ! isIn ? paletteTextDim : paletteAccentMint,
                      juce::Justification::centredRight, 0.035f);
        drawText (g, displayName (*J), { x, K + 27.0f, w, 22.0f }, 16.0f, paletteTextInk, true,
                  juce::Justification::centredLeft);
        ensureThumbnail (detailThumbnail, thumbnailHash (*J), 320, 146, paletteAccentAmber);
        detailThumbnail.draw (g, { x, K + 56.0f, 0.53f * w, 78.0f }, uiScale);
        drawCornerMarks (g, { x + 3.0f, K + 59.0f, 0.53f * w - 6.0f, 72.0f }, paletteWarmHighlight, 7.0f, 1.3f);
        const juce::Point<float> centre { x + 0.265f * w, K + 95.0f };
        drawCross (g, centre, 26.0f, paletteWarmHighlight.withAlpha (0.86f));
        g.setColour (paletteWarmHighlight.withAlpha (0.65f));
        g.drawEllipse (centre.x - 12.0f, centre.y - 12.0f, 24.0f, 24.0f, 1.0f);

        const float Lx = x + 0.53f * w + 10.0f, Lw = x + w - Lx;
        drawText (g, clusterName (J->p.group), { Lx, K + 54.0f, Lw, 20.0f }, 14.0f, paletteAccentAmber, true,
                  juce::Justification::centredLeft);
        // Omnisphere nodes carry a category of their own; for the others it is looked up from the
        // kind.
        const juce::String category = J->isOmnisphere() ? J->category : categoryNames[nodeCategory (J->p.kind)];
        drawText (g, category, { Lx, K + 75.0f, Lw, 20.0f }, 13.4f, paletteTextInk, false,
                  juce::Justification::centredLeft);
        drawMonoText (g, juce::String (facts.nodes) + " NODES", { Lx, K + 97.0f, Lw, 18.0f }, 12.0f, paletteTextDim,
                      juce::Justification::centredLeft, 0.035f);
        // While the engine is stopped the meter stays empty, whatever level the node last
        // published.
        const float level = playing ? clamp01 (published (*J).level) : 0.0f;
        for (int i = 0; i < 24; ++i)
        {
            // A segment lights once the level is a fifth of the way into it. A level of 0.5 passes
            // 11.2 / 24 but not 12.2 / 24, so 12 segments light.
            g.setColour (level > ((float) i + 0.2f) / 24.0f ? paletteAccentMint : paletteOutline);
            g.fillRect (juce::Rectangle<float> (Lx + Lw * (float) i / 24.0f, K + 120.0f, Lw / 24.0f - 1.0f, 12.0f));
        }
        drawText (g, "Click a frame to select one cluster.", { x, K + 139.0f, w, 22.0f }, 13.5f, paletteTextDim, false,
                  juce::Justification::centredLeft);
    }
    if (n == 0)
    {
        // The mood takes the place of a node's hash: moods 0 and 2 give the seeds 1249 and 3747.
        // Changing the mood thus changes the preview even though the map is empty.
        ensureThumbnail (detailThumbnail, 1249 * (dialogPalette.mood + 1), 526, 259, paletteAccentMint);
        detailThumbnail.draw (g, { x, y + 34.0f, w, 271.0f }, uiScale);
        drawCornerMarks (g, { x + 4.0f, y + 38.0f, w - 8.0f, 263.0f }, paletteAccentMint, 7.0f, 1.3f);
        drawText (g, "No clusters in the live map", { x, y + 324.0f, w, 32.0f }, 18.0f, paletteTextInk, true);
        drawText (g, "Select a mood and generate a new map.", { x, y + 359.0f, w, 24.0f }, 14.0f, paletteTextDim, false);
    }
}

void View::paintPreparing (juce::Graphics& g)
{
    // The run belongs to the Composer layer; a bare View has none to show.
    const auto* composer = dynamic_cast<const Composer*> (this);
    const float W = logicalSize.x, H = logicalSize.y;
    const juce::Rectangle<float> panel { W / 2.0f - 216.0f, H / 2.0f - 93.0f, 432.0f, 186.0f };
    drawPanel (g, panel, paletteOutline);
    drawCornerMarks (g, panel, paletteAccentAmber, 11.0f, 1.3f);
    const float b = panel.getX() + 26.0f, t = panel.getY() + 20.0f;
    // Without a Composer both numbers are 0, which the bar below has to cope with.
    const int next = composer != nullptr ? composer->job.nextIndex : 0;
    const int count = composer != nullptr ? composer->job.count : 0;
    drawCaption (g, "OMNISPHERE", b, t, 220.0f, paletteAccentMint);
    drawText (g, "Preparing clusters", { b, t + 25.0f, 286.0f, 30.0f }, 22.0f, paletteTextInk, true,
              juce::Justification::centredLeft);
    drawText (g, juce::String (next) + " / " + juce::String (count), { b + 270.0f, t + 25.0f, 110.0f, 30.0f }, 18.0f,
              paletteAccentMint, true, juce::Justification::centredRight);
    fillBox (g, { b, t + 70.0f, 380.0f, 5.0f }, paletteOutline, 2.0f, transparent, 0.0f);
    // Guards the division while nothing is counted. With 3 of 8 clusters reached, the bar is 3 *
    // 380 / 8 = 142.5 long.
    if (count > 0)
        fillBox (g, { b, t + 70.0f, (float) next * 380.0f / (float) count, 5.0f }, paletteAccentMint, 2.0f, transparent,
                 0.0f);
    drawText (g, "The live map stays active until ready.", { b, t + 101.0f, 270.0f, 30.0f }, 14.0f, paletteTextDim, false,
              juce::Justification::centredLeft);
    drawButton (g, { b + 280.0f, t + 99.0f, 100.0f, 32.0f }, actionCancelGeneration, "Cancel", paletteSurfaceRaised,
                paletteTextInk, false, false, 0);
}

// Writes the pointer's position into the dialog's palette as the value of the slider whose area is
// given. The palette changes at once, but no repaint is asked for here.
void Composer::setDialogSlider (const Area& area)
{
    const auto& a = area.bounds;
    // The track is taken to start 4 units inside each end of the area, so the end values can be
    // reached before the pointer leaves it. Further out, the limit holds 0 or 1.
    const float v = juce::jlimit (0.0f, 1.0f, (hoverPoint.x - a.getX() - 4.0f) / (a.getWidth() - 8.0f));
    Palette& d = dialogPalette;
    switch (area.action)
    {
        case actionDialogColour: d.colour = v; break;
        case actionDialogAmbience: d.ambience = v; break;
        case actionDialogComplexity: d.complexity = v; break;
        // The ends give 1 and 96, and 0.2 gives 19 + 1 = 20, so the count never reaches zero.
        case actionDialogCountSlider: d.count = juce::roundToInt (95.0f * v) + 1; break;
        case actionDialogAmountSlider: d.amount = juce::roundToInt (99.0f * v) + 1; break;
        default: break;
    }
}

// An enabled button goes through drawButton with its action and index. A disabled one is only
// painted and registers no area, so clicks on it do nothing.
void Composer::drawDialogButton (juce::Graphics& g, float x, float y, float width, int action, const juce::String& label,
                                 bool chosen, int index, bool enabled)
{
    const juce::Rectangle<float> box { x, y, width, 31.0f };
    if (enabled)
    {
        drawButton (g, box, action, label, chosen ? paletteAccentMint.withAlpha (0.16f) : paletteSurfaceRaised,
                    chosen ? paletteAccentMint : paletteTextInk, false, false, index);
        return;
    }
    if (width > 0.0f)
        fillBox (g, box, paletteBaseDeep, 3.5f, transparent, 0.0f);
    drawText (g, label, box, 14.0f, paletteTextMuted, true);
}
}
