/*
 * Narrows the library's patches to a list and hands the chosen one to the studio. A change in an
 * upper control refills those below it: the library leads to fillCategories, then
 * fillSubcategories, then applyFilters, which rebuilds the rows, the button states and the status.
 * The rows are pointers into library.patches, so that container must not change without a new
 * applyFilters. loadSelected reads the list's selection back, calls the studio, and on success
 * makes the studio's selected node the target of the next load.
 */
#include "interface/OmniBrowser.h"
#include "engine/Sound.h"
#include "interface/BrowserParts.h"
#include "interface/look/ConsoleStyle.h"
#include "interface/look/Drawing.h"
#include "map/Studio.h"

namespace korvel
{
namespace
{
// The node plays this patch.
bool plays (const Node& node, const OmniPatch& patch)
{
    // The category is not compared, so two patches of one library that share a name both count as
    // played.
    return node.bank == patch.library && displayName (node) == patch.name;
}
}

OmniBrowser::OmniBrowser (Studio& owner, std::optional<juce::Point<float>> position, int sourceId)
    : studio (owner), library (owner.omni), sourceNodeId (sourceId), addPosition (position)
{
    // The scan has to come before the boxes are filled, because they are built from
    // library.libraries and library.patches.
    library.scan();

    PatchQuery preset;
    bool presetFromNode = false;
    // With an add position the selected node is ignored: targetId stays 0 and the filters start
    // empty.
    if (! addPosition.has_value())
        if (const Node* selected = studio.selectedNode())
        {
            if (studio.canTakePatch (*selected))
                targetId = selected->p.id;
            if (selected->isOmnisphere())
            {
                // The node's filters are taken over even when it cannot take a patch; only
                // targetId depends on that.
                preset = selected->query;
                presetFromNode = true;
            }
        }

    setSize (954, 612);
    setOpaque (true);

    placeAll (*this, {
        { clearButton, 821, 15, 111, 31 },  { libraryBox, 22, 82, 222, 31 },     { categoryBox, 254, 82, 200, 31 },
        { subcategoryBox, 464, 82, 214, 31 }, { search, 688, 82, 244, 31 },      { list, 22, 155, 910, 377 },
        { randomButton, 514, 556, 136, 31 }, { replaceButton, 661, 556, 115, 31 }, { addButton, 787, 556, 145, 31 },
    });
    styleButton (clearButton, paletteSurfaceRaised, paletteTextInk);
    styleButton (randomButton, paletteAccentMint, paletteBaseDeep);
    styleButton (replaceButton, paletteSurfaceRaised, paletteTextInk);
    styleButton (addButton, paletteSurfaceRaised, paletteTextInk);
    for (auto* box : { &libraryBox, &categoryBox, &subcategoryBox })
        styleCombo (*box);
    styleSearch (search, "Search patch names");
    styleList (list, 29);
    list.setModel (this);

    fillChoices (libraryBox, "All libraries", library.libraries, preset.bankFilter);
    // The library box and the search text must be in place before fillCategories runs below, since
    // that chain reads both back through currentFilter.
    search.setText (preset.search, false);

    // The old category and subcategory travel in the query as the wanted choices for the refilled
    // boxes.
    libraryBox.onChange = [this] { fillCategories (currentFilter()); };
    categoryBox.onChange = [this] { fillSubcategories (currentFilter()); };
    subcategoryBox.onChange = [this] { applyFilters(); };
    search.onTextChange = [this] { applyFilters(); };
    clearButton.onClick = [this]
    {
        // The search and library are reset silently, so the fillCategories call does the only
        // refill and filter pass.
        search.setText ({}, false);
        libraryBox.setSelectedId (1, juce::dontSendNotification);
        fillCategories ({});
    };
    randomButton.onClick = [this] { loadSelected (false, true); };
    replaceButton.onClick = [this] { loadSelected (false, false); };
    addButton.onClick = [this] { loadSelected (true, false); };

    fillCategories (preset);
    // applyFilters has just selected row 0. For an Omnisphere node the selection moves on to its
    // own patch, if that is listed.
    if (presetFromNode)
        selectCurrent();
}

OmniBrowser::~OmniBrowser()
{
    // rows is declared after list and so is destroyed before it; detaching the model keeps the
    // list from asking for rows that are gone.
    list.setModel (nullptr);
}

PatchQuery OmniBrowser::currentFilter() const
{
    // The values are positional and must follow the order of PatchQuery's fields.
    return { chosenText (libraryBox), chosenText (categoryBox), chosenText (subcategoryBox),
             search.getText().trim() };
}

// Offers only categories that occur in the query's library, or in all libraries when that is
// empty. The query supplies the library here, while fillSubcategories reads it from the box, so
// the two must agree.
void OmniBrowser::fillCategories (const PatchQuery& query)
{
    juce::StringArray categories;
    for (const auto& patch : library.patches)
        if (query.bankFilter.isEmpty() || patch.library == query.bankFilter)
            categories.addIfNotAlreadyThere (patch.category);
    fillChoices (categoryBox, "All categories", sortedIgnoringCase (categories), query.categoryFilter);
    fillSubcategories (query);
}

void OmniBrowser::fillSubcategories (const PatchQuery& query)
{
    // The library and category come from the controls, and the query only names the subcategory to
    // choose. The old subcategory is dropped because it would narrow the choices to itself, and
    // the search because typing does not refill this box.
    PatchQuery above = currentFilter();
    above.detailFilter = {};
    above.search = {};
    juce::StringArray subcategories;
    // Without a chosen category nothing is collected, which leaves the box with its "All" entry
    // and disabled.
    if (above.categoryFilter.isNotEmpty())
        for (const auto& patch : library.patches)
            if (patch.subcategory.isNotEmpty() && matchesQuery (patch, above))
                subcategories.addIfNotAlreadyThere (patch.subcategory);
    fillChoices (subcategoryBox, "All subcategories", sortedIgnoringCase (subcategories), query.detailFilter);
    subcategoryBox.setEnabled (! subcategories.isEmpty());
    applyFilters();
}

bool OmniBrowser::targetValid() const
{
    const Node* target = studio.map.findNode (targetId);
    return targetId != 0 && target != nullptr && studio.canTakePatch (*target);
}

// Ends every filter change. It moves the selection to the first match, so a caller that wants
// another row must select it afterwards, as selectCurrent does.
void OmniBrowser::applyFilters()
{
    const PatchQuery filter = currentFilter();
    // The old row number would point at a different patch once the rows are rebuilt.
    list.deselectAllRows();
    rows.clear();
    for (const auto& patch : library.patches)
        if (matchesQuery (patch, filter))
            rows.push_back (&patch);
    list.updateContent();
    if (! rows.empty())
        list.selectRow (0);

    const bool any = ! rows.empty();
    const bool valid = targetValid();
    addButton.setEnabled (any);
    replaceButton.setEnabled (any && valid);
    // Random works without a target by adding a node, but not with a target that became invalid.
    // If node 7 is locked while the browser is open, Replace and Random go off and Add stays on.
    randomButton.setEnabled (any && (targetId == 0 || valid));
    randomButton.setButtonText (targetId != 0 ? "Random patch" : "Add random");

    status = any ? "Double-click to load. Random patch uses these filters." : "No matches. Try wider filters.";
    // This message wins over the match count, since it explains why buttons are off although rows
    // are listed.
    if (targetId != 0 && ! valid)
        status = "The target has been locked or removed.";
    repaint();
}

void OmniBrowser::selectCurrent()
{
    const Node* target = studio.map.findNode (targetId);
    if (target == nullptr)
        return;
    // The first match in library order is taken. Without a match the selection stays where
    // applyFilters put it.
    for (size_t i = 0; i < rows.size(); ++i)
        if (plays (*target, *rows[i]))
        {
            list.selectRow ((int) i);
            return;
        }
}

void OmniBrowser::loadSelected (bool add, bool random)
{
    const int row = list.getSelectedRow();
    // Only a random load can do without a selected row, because the studio then draws the patch
    // itself.
    if (! random && ! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    // The source may have been deleted while the browser was open, and the new node could not join
    // its cluster.
    if (addPosition.has_value() && sourceNodeId != 0 && studio.map.findNode (sourceNodeId) == nullptr)
    {
        status = "The source was removed. Reopen the browser.";
        repaint();
        return;
    }

    // A null patch asks the studio to draw one under the current filter, and a target of 0 asks
    // for a new node.
    const OmniPatch* patch = random ? nullptr : rows[(size_t) row];
    if (studio.loadPatch (add ? 0 : targetId, currentFilter(), patch, false, addPosition, sourceNodeId))
    {
        // The position and source are used up by the first success. Later loads go to the node
        // just made instead of placing another at the same spot.
        addPosition.reset();
        sourceNodeId = 0;
        targetId = studio.selectedId;
        selectCurrent();
        // The buttons are set by hand because applyFilters would move the selection back to row 0
        // and overwrite the status.
        replaceButton.setEnabled (true);
        randomButton.setButtonText ("Random patch");
    }
    status = studio.status;
    repaint();
}

int OmniBrowser::getNumRows()
{
    return (int) rows.size();
}

void OmniBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may ask for rows past the end to fill its empty space.
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    const OmniPatch& patch = *rows[(size_t) row];
    const float h = (float) height;

    // A selected row is tinted over the list's own background.
    g.fillAll (selected ? paletteAccentMint.withAlpha (0.15f) : row % 2 == 0 ? paletteBaseDeep : palettePanel);
    if (selected)
        drawStroke (g, 1.0f, 1.0f, 1.0f, h - 1.0f, paletteAccentAmber, 3.0f);
    // The target is looked up at each paint, so the dot follows the patch it plays now,
    // independently of the selected row.
    if (const Node* target = studio.map.findNode (targetId); target != nullptr && plays (*target, patch))
        fillDot (g, 10.0f, h / 2.0f, 3.4f, paletteAccentMint);

    struct Cell { const juce::String& text; float x, w; juce::Colour colour; };
    const Cell cells[] = {
        { patch.name, 23.0f, 307.0f, selected ? paletteAccentMint : paletteTextInk },
        { patch.library, 342.0f, 184.0f, paletteTextDim },
        { patch.category, 538.0f, 165.0f, paletteAccentAmber },
        { patch.subcategory, 715.0f, 182.0f, paletteTextDim },
    };
    for (const auto& cell : cells)
        drawText (g, cell.text, { cell.x, 0.0f, cell.w, h }, 13.8f, cell.colour, selected,
                  juce::Justification::centredLeft);
    juce::ignoreUnused (width);
}

void OmniBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // loadSelected takes its patch from the selection, so the clicked row must be selected first.
    // Without a target the double-click adds; otherwise it replaces.
    list.selectRow (row);
    loadSelected (targetId == 0, false);
}

void OmniBrowser::paint (juce::Graphics& g)
{
    paintBrowserFrame (g, getLocalBounds().toFloat());
    const auto left = juce::Justification::centredLeft;
    drawText (g, "Omnisphere", { 22.0f, 9.0f, 147.0f, 40.0f }, 23.0f, paletteTextInk, true, left);
    drawText (g, juce::String ((int) rows.size()) + " matches   /   " + juce::String ((int) library.patches.size())
                     + " patches   /   " + juce::String (library.libraries.size()) + " libraries",
              { 181.0f, 12.0f, 584.0f, 36.0f }, 14.0f, paletteAccentMint, false, left);

    drawCaption (g, "LIBRARY", 22.0f, 59.0f, 160.0f, paletteTextDim);
    drawCaption (g, "CATEGORY", 254.0f, 59.0f, 172.0f, paletteTextDim);
    drawCaption (g, "SUBCATEGORY", 464.0f, 59.0f, 184.0f, paletteTextDim);
    drawCaption (g, "SEARCH", 688.0f, 59.0f, 189.0f, paletteTextDim);

    drawStroke (g, 22.0f, 124.0f, 932.0f, 124.0f, paletteOutline, 1.0f);
    // The captions line up with the row cells, whose x counts from the list's left edge at 22: 23
    // + 22 = 45 for the patch, 342 + 22 = 364 for the library. Move both together.
    drawCaption (g, "PATCH", 45.0f, 131.0f, 229.0f, paletteTextDim);
    drawCaption (g, "LIBRARY", 364.0f, 131.0f, 160.0f, paletteTextDim);
    drawCaption (g, "CATEGORY", 560.0f, 131.0f, 160.0f, paletteTextDim);
    drawCaption (g, "SUBCATEGORY", 737.0f, 131.0f, 181.0f, paletteTextDim);
    drawStroke (g, 22.0f, 539.0f, 932.0f, 539.0f, paletteOutline, 1.0f);

    juce::String target;
    if (const Node* node = studio.map.findNode (targetId))
        target = clusterName (node->p.group) + "   /   " + displayName (*node);
    else
        target = addPosition.has_value() ? "New instrument at cursor" : "New instrument in selected cluster";
    drawText (g, target, { 22.0f, 549.0f, 477.0f, 22.0f }, 15.0f, paletteTextInk, true, left);
    drawText (g, status, { 22.0f, 573.0f, 479.0f, 21.0f }, 13.0f, paletteTextDim, false, left);
}
}
