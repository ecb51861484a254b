// The preview series: the main view without audio walked through its states, one screenshot of
// each below "build/", with a few results checked on the way; with "dense", a 96-cluster map too.
#include "selftest/Suites.h"
#include "engine/Sound.h"
#include "interface/Live.h"
#include "interface/OmniBrowser.h"
#include "interface/SampleBrowser.h"
#include "selftest/Measures.h"
#include "selftest/Report.h"

namespace korvel
{
namespace
{
// Members are built in the order they are declared, so live and report must stay above measures,
// whose constructor takes live.studio and the report file.
struct Preview
{
    Live live { false };
    juce::File build, report;
    Measures measures;
    int exitCode = 0;

    explicit Preview (const juce::File& folder)
        : build (folder), report (folder.getChildFile ("preview-log.txt")), measures (live.studio, report, folder)
    {
    }

    // The component at its size as "<name>.png".
    void snapshot (juce::Component& component, const juce::String& name)
    {
        measures.saveImagePng (component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f), name);
    }
    // The view at the size, logged and saved as "<name>.png".
    void capture (const juce::String& name, int width, int height)
    {
        // The name is logged before the view is resized and drawn, so if the run stops in either
        // step, the last line of the log tells which state it was.
        reportLine (report, name);
        // snapshot() draws the component's local bounds at scale 1.0, so the size has to be set
        // first and is also the size of the image in pixels.
        live.setSize (width, height);
        snapshot (live, name);
    }
    void perform (int action, int index = 0) { live.perform ({ action, {}, index }); }
    // With meters on, blocks 0, 10, 20 and so on are each followed by a refresh, so 850 blocks
    // give 85 of them.
    void render (int blocks, bool meters)
    {
        for (int b = 0; b < blocks; ++b)
        {
            measures.renderBlock();
            if (meters && b % 10 == 0)
                live.refreshMeters();
        }
    }
    // The view's timer by hand while the generation run it started goes on.
    bool timerUntilIdle()
    {
        return stepUntilIdle (live.job, [this] { live.timerCallback(); });
    }
    // Records the code and returns, so the walk goes on after a failure and a later one overwrites
    // it. A check that makes the following steps pointless has to return by itself.
    void fail (int code) { exitCode = code; }

    void walk();
    void walkDense();
    bool nodesInsideTheMap() const;
    void checkClusterIndex();
};

// Each step starts from the state the one before it left behind, so moving, adding or dropping one
// can change later images and checks.
void Preview::walk()
{
    auto& studio = live.studio;
    auto& map = *live.map;
    capture ("Korvel", 1600, 970);
    live.reflow();
    capture ("Reflow", 1600, 970);

    // Takes the reflow back, so the following images show the map as it was before.
    studio.undoRedo (false);
    live.fitView (0);
    live.openGeneratePanel();
    auto& dialog = live.dialogPalette;
    dialog.count = 96;
    dialog.mood = 1;
    dialog.mask = 3;
    dialog.amount = 10;
    dialog.scope = 4;
    dialog.rhythm = false;
    // The dialog's fields were written directly and not through actions, so the match count is
    // brought up to date by hand before the captures.
    live.countPaletteMatches();
    capture ("Generate", 1240, 760);
    capture ("GenerateWide", 1720, 940);
    capture ("GenerateMinimum", 940, 620);

    live.dialogOpen = false;
    live.clearMap();
    capture ("Empty", 1240, 760);
    // Brings the cleared map back, because the browsers, the rendering and the node search below
    // need its content.
    studio.undoRedo (false);

    {
        OmniBrowser omni (studio, std::nullopt, 0);
        snapshot (omni, "Omnisphere");
        SampleBrowser samples (studio);
        snapshot (samples, "Samples");
    }

    {
        // The buffer is prepared while the engine's lock is held, and the scope gives the lock
        // back before rendering starts.
        const juce::ScopedLock sl (live.engine->lock);
        live.engine->recent.prepare (live.engine->sampleRate.load());
    }
    live.engine->playing = true;
    render (850, true);

    // There is no break, so the last node with a hosted plug-in ends up selected; without such a
    // node the selection stays as it is.
    for (const auto& node : map.nodes)
        if (node.sound != nullptr && node.sound->plugin != nullptr)
            studio.selectedId = node.p.id;

    capture ("Compact", 1090, 680);
    live.fitPending = true;
    capture ("Full", 1600, 970);

    // The index is checked against the inspector rows before it is used to read one. The next
    // capture keeps the size of the last one, so the centre found here still lies over the row.
    for (const auto& area : live.areas)
        if (area.action == actionBaseValue && ! area.bounds.isEmpty()
            && juce::isPositiveAndBelow (area.index, (int) live.inspectorRows.size())
            && live.inspectorRows[(size_t) area.index].label == "LP cutoff")
            live.hoverPoint = area.bounds.getCentre();
    capture ("CutoffHistory", 1600, 970);
    // A point outside the view ends the hover, so the later images are drawn without it.
    live.hoverPoint = { -1.0f, -1.0f };

    capture ("Minimum", 940, 620);
    capture ("Wide", 1920, 1080);
    perform (actionView3d);
    capture ("Graph3D", 1600, 970);
    perform (actionView2d);

    map.binaural = true;
    map.globalOctave = -1;
    map.masterTone = 0.39f;
    studio.commit ({});
    render (220, false);
    capture ("Stage", 1600, 970);

    perform (actionSoundPanel);
    live.refreshMeters();
    perform (actionStoreMix, 0);
    capture ("LiveTools", 1600, 970);
    capture ("LiveSmall", 1090, 680);

    perform (actionSoundPanel);
    live.sideTab = 1;
    live.fitView (6);
    capture ("Cluster", 1600, 970);
    live.sideTab = 0;
    live.fitPending = true;

    // Sets the dialog up through actions: category set 7, amount 25 and 4 clusters. The check
    // after the run looks for the amount and the cluster count in the new map.
    perform (actionGenerateDialog);
    perform (actionDialogCategorySet, 7);
    perform (actionDialogAmount, 25);
    perform (actionDialogCount, 4);
    perform (actionNewMap);
    timerUntilIdle();
    if (studio.clusterIds().size() != 4 || map.palette.rhythm || map.palette.amount != 25)
        fail (previewNewMapExitCode);

    perform (actionSurprise);
    if (! timerUntilIdle() || live.job.count != 1)
        fail (previewSurpriseExitCode);

    perform (actionRebuildAll);
    // The amount of 25 was set for the new map, so it must have outlived both the surprise run and
    // this one.
    if (! timerUntilIdle() || live.job.count != 4 || map.palette.amount != 25)
        fail (previewRebuildExitCode);
}

// Builds on what walk() left: the palette is a copy of the map's, and fields not overwritten here,
// such as the amount, carry over. The job is stepped directly instead of through the view's timer.
void Preview::walkDense()
{
    auto& map = *live.map;
    live.engine->playing = false;
    Palette palette = map.palette;
    palette.count = 96;
    palette.mood = 1;
    palette.mask = 3;
    palette.complexity = 1.0f;
    palette.rhythm = false;
    live.job.start (palette, generateNewMap);
    if (! stepGenerationToEnd (live.job))
    {
        fail (previewDenseExitCode);
        return;
    }

    live.fitPending = true;
    map.binaural = false;
    live.deviceText.clear();
    capture ("Nightbloom96", 1840, 1020);
    capture ("DenseMinimum", 940, 620);
    if (! nodesInsideTheMap())
        fail (previewNodesOutsideExitCode);

    live.openGeneratePanel();
    // Pages count from 0, and 96 clusters at 16 cards a page fill pages 0 to 5, so this is the
    // last one.
    live.clusterIndexPage = 5;
    capture ("Index96", 1720, 920);
    checkClusterIndex();
    perform (actionCloseDialog);
}

bool Preview::nodesInsideTheMap() const
{
    // A node counts as inside when its centre is, so its rectangle may reach over the edge of the
    // map.
    for (const auto& [id, rect] : live.nodeRects)
        if (! live.mapRect.contains (rect.getCentre()))
            return false;
    return true;
}

// The last page of the index holds 16 cards, each clickable where it is drawn; a card selects its
// node and the page can be turned back.
void Preview::checkClusterIndex()
{
    const auto areas = live.areas;
    if (areas.empty())
    {
        fail (previewCardsExitCode);
        return;
    }
    std::vector<Area> cards;
    for (const auto& area : areas)
        if (area.action == actionNode)
        {
            // The hit test at the card's centre has to find the card's own index; any other index
            // means that a click there would go to something else.
            if (areaAt (areas, area.bounds.getCentre()).index != area.index)
                fail (previewCardHiddenExitCode);
            cards.push_back (area);
        }
    // The size is compared first, so back() is not called on an empty list.
    if (cards.size() != 16 || cards.back().index == 0)
    {
        fail (previewCardsExitCode);
        return;
    }

    // Both results are read after both actions, so the selection also has to survive the page
    // turn.
    perform (actionNode, cards.back().index);
    perform (actionClusterPage, 4);
    if (live.studio.selectedId != cards.back().index || live.clusterIndexPage != 4)
        fail (previewCardSelectExitCode);
}
}

int runPreviewSeries (const juce::StringArray& arguments)
{
    // Without "build/" nothing would be written and an empty run would pass.
    const auto build = juce::File::getCurrentWorkingDirectory().getChildFile ("build");
    // Creates "build/" as the report's parent folder, so it must come before the first image is
    // saved.
    startReport (build.getChildFile ("preview-log.txt"), "Initialising");
    Preview preview (build);
    reportLine (preview.report, "Started");
    preview.walk();
    // Reading index 0 of an empty StringArray gives an empty string, so a call without arguments
    // skips the dense part.
    if (arguments[0] == "dense")
        preview.walkDense();
    return preview.exitCode;
}
}
