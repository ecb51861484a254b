/*
 * Auditions samples in previewNode, a scratch node outside the map, and writes a copy of it to the
 * map on request. Selecting a row runs selectedRowsChanged, loadFile and showNode, which copies
 * the node's settings into the controls; a dropped file enters at loadFile. useSample goes the
 * other way, reading the controls back before it replaces the target or adds a node. rows holds
 * indexes into library->entries and has to be rebuilt by applyFilters whenever the entries or the
 * filter change. The engine's preview is stopped whenever the scratch node is exchanged, and a
 * timer polls its progress.
 */
#include "interface/SampleBrowser.h"
#include "engine/Scale.h"
#include "engine/Sound.h"
#include "interface/BrowserParts.h"
#include "interface/look/ConsoleStyle.h"
#include "map/Studio.h"
#include <cmath>
#include <optional>

namespace korvel
{
namespace
{
const juce::String audioExtensions = "wav;aiff;aif;flac;ogg;mp3";

void styleToggle (juce::ToggleButton& toggle)
{
    toggle.setColour (juce::ToggleButton::tickColourId, paletteAccentMint);
    toggle.setColour (juce::ToggleButton::textColourId, paletteTextInk);
}

void styleSlider (juce::Slider& slider, double maximum, double start)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 53, 24);
    // The range comes before the value, since a slider clamps to the range it has: a start of 60
    // would not survive the default one.
    slider.setRange (0.0, maximum, 1.0);
    slider.setValue (start, juce::dontSendNotification);
    slider.setColour (juce::Slider::trackColourId, paletteAccentMint);
    slider.setColour (juce::Slider::thumbColourId, paletteAccentMint);
    slider.setColour (juce::Slider::textBoxOutlineColourId, paletteOutline);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, paletteBaseDeep);
    slider.setColour (juce::Slider::textBoxTextColourId, paletteTextInk);
}

// The filter asks for favourites and nothing else.
bool onlyFavourites (const SampleFilter& filter)
{
    // Comparing with a default filter keeps the neutral values in one place. The active flag is
    // left out because currentFilter always sets it.
    const SampleFilter plain;
    return filter.favorites && filter.pack.isEmpty() && filter.category.isEmpty() && filter.text.isEmpty()
        && filter.type == plain.type && filter.key == plain.key && filter.bright == plain.bright
        && filter.harm == plain.harm && filter.noise == plain.noise;
}

void stopPreview (Engine& engine)
{
    engine.setPreview (nullptr, 0.0f, 1.0f);
}
}

// Stores the absolute peak over all channels for each slice. Silent or empty audio leaves the
// overview at zero.
void sampleOverview (const juce::AudioBuffer<float>& audio, SampleOverview& overview)
{
    overview.fill (0.0f);
    const juce::int64 frames = audio.getNumSamples();
    if (frames == 0 || audio.hasBeenCleared())
        return;
    for (int i = 0; i < overviewSlices; ++i)
    {
        // Each slice starts where the one before ended, so no frame is skipped: 10 frames in 4
        // slices would start at 0, 2, 5 and 7. The 64-bit product keeps long files from
        // overflowing.
        const juce::int64 start = frames * i / overviewSlices;
        // With fewer frames than slices some lengths come out as 0, so at least one frame is read
        // and neighbouring slices repeat it. The start is always below the frame count, so that
        // frame exists.
        const juce::int64 length = std::max<juce::int64> (1, frames * (i + 1) / overviewSlices - start);
        float peak = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            peak = std::max (peak, audio.getMagnitude (c, (int) start, (int) length));
        overview[(size_t) i] = peak;
    }
}

// Accepts a note name in any case, or else a leading number clamped to 0..127. Text that is
// neither gives 0, and digits stop at the first other character, so "60x" gives 60.
int parseRootNote (const juce::String& text)
{
    const auto typed = text.trim();
    for (int note = 0; note < 128; ++note)
        if (typed.equalsIgnoreCase (noteName (note)))
            return note;

    auto p = typed.getCharPointer();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    int value = 0;
    // For "200" the value runs 2, 20, then 128 in place of 200, and the return brings it down to
    // 127.
    for (; p.isDigit(); ++p)
        value = std::min (128, value * 10 + (int) (*p - '0')); // held before it can overflow
    return negative ? 0 : std::min (value, 127);
}

SampleBrowser::SampleBrowser (Studio& owner) : studio (owner), library (&owner.samples)
{
    buildControls();
    // The controls are built with empty pack and category lists before this; resetFilters fills
    // them once the library is loaded.
    library->load();
    setSize (992, 666);
    setOpaque (true);

    std::optional<Node> selected;
    if (const Node* node = studio.selectedNode())
        selected = *node;
    // Only an unlocked node of a suitable kind becomes the target. useSample checks again, because
    // the node can change while the browser is open.
    if (selected.has_value() && selected->p.kind < kindVst3Instrument && selected->p.kind != kindFilteredNoise
        && ! selected->p.locked)
        replaceTarget = selected->p.id;
    // This has to precede putFilter, which looks its pack and category up in the lists filled
    // here.
    resetFilters();
    if (selected.has_value() && selected->p.kind == kindSampler)
    {
        if (selected->filter.active)
        {
            putFilter (selected->filter);
            applyFilters();
        }
        // The rows must already match the filter here, so that showNode can find and select the
        // sample's row.
        showNode (*selected);
    }
    else if (rows.empty())
        status = "Drop an audio file here or refresh the Sononym index.";
    else
        randomRow();
    updateButtons();
    startTimerHz (20);
}

SampleBrowser::~SampleBrowser()
{
    stopTimer();
    list.setModel (nullptr);
    // Without this an audition could play on after the browser has closed.
    stopPreview (studio.engine);
}

void SampleBrowser::buildControls()
{
    placeAll (*this, {
        { clearButton, 716, 12, 106, 29 },   { refreshButton, 831, 12, 140, 29 }, { search, 20, 55, 216, 29 },
        { packBox, 245, 55, 208, 29 },       { categoryBox, 462, 55, 167, 29 },   { typeBox, 638, 55, 117, 29 },
        { keyBox, 764, 55, 94, 29 },         { favorites, 868, 56, 107, 26 },     { brightness, 127, 93, 195, 26 },
        { harmonicity, 438, 93, 195, 26 },   { noisiness, 755, 93, 216, 26 },     { list, 20, 159, 951, 208 },
        { randomMatch, 20, 383, 132, 29 },   { previewButton, 161, 383, 102, 29 }, { fullRangeButton, 871, 383, 100, 29 },
        { playMode, 20, 560, 158, 29 },      { rootNote, 188, 560, 160, 26 },     { sourceBpm, 360, 560, 155, 26 },
        { keyTracking, 532, 560, 120, 26 },  { tempoSync, 656, 560, 115, 26 },    { reverse, 772, 560, 94, 26 },
        { autoSwap, 866, 560, 111, 26 },     { replaceButton, 711, 618, 123, 29 }, { addSampler, 843, 618, 128, 29 },
    });

    for (auto* button : { &clearButton, &refreshButton, &randomMatch, &previewButton, &fullRangeButton, &replaceButton })
        styleButton (*button, paletteSurfaceRaised, paletteTextInk);
    styleButton (addSampler, paletteAccentMint, paletteBaseDeep);
    styleSearch (search, "Search files or folders");
    for (auto* box : { &packBox, &categoryBox, &typeBox, &keyBox, &playMode })
        styleCombo (*box);
    for (auto* toggle : { &favorites, &keyTracking, &tempoSync, &reverse, &autoSwap })
        styleToggle (*toggle);
    styleList (list, 26);
    list.setModel (this);

    fillChoices (packBox, "All packs", {}, {});
    fillChoices (categoryBox, "All categories", {}, {});
    // currentFilter and putFilter convert between item ids and filter values with an offset of 2,
    // so the order of the types and keys is part of the stored filter's meaning.
    fillChoices (typeBox, "All types", { "One-Shot", "Loop" }, {});
    fillChoices (keyBox, "All keys", pitchClassNames, {});
    juce::StringArray modes { "Granular Drone", "Granular Keys", "One-Shot", "Loop" };
    // The id is the node's playback value plus 1. updateButtons relies on One-Shot being 3 and
    // Loop being 4, so the order must not change.
    for (int i = 0; i < modes.size(); ++i)
        playMode.addItem (modes[i], i + 1);
    playMode.setSelectedId (1, juce::dontSendNotification);

    // clearFilters resets these three sliders to the same values; change them together.
    styleSlider (brightness, 100.0, 100.0);
    styleSlider (harmonicity, 100.0, 0.0);
    styleSlider (noisiness, 100.0, 100.0);
    for (auto* slider : { &brightness, &harmonicity, &noisiness })
        slider->setTextValueSuffix ("%");
    // Both conversions are installed before the value is set, so the box shows and accepts note
    // names instead of plain numbers.
    rootNote.textFromValueFunction = [] (double value) { return noteName ((int) value); };
    rootNote.valueFromTextFunction = [] (const juce::String& text) { return (double) parseRootNote (text); };
    styleSlider (rootNote, 127.0, 60.0);
    rootNote.updateText();
    styleSlider (sourceBpm, 300.0, 0.0);

    // The handlers are attached after the start values are set, so building the controls triggers
    // no filtering.
    for (auto* slider : { &brightness, &harmonicity, &noisiness })
        slider->onValueChange = [this] { applyFilters(); };
    search.onTextChange = [this] { applyFilters(); };
    favorites.onClick = [this] { applyFilters(); };
    for (auto* box : { &packBox, &categoryBox, &typeBox, &keyBox })
        box->onChange = [this] { applyFilters(); };
    playMode.onChange = [this] { updateButtons(); };
    sourceBpm.onValueChange = [this] { updateButtons(); };
    tempoSync.onClick = [this] { updateButtons(); };
    randomMatch.onClick = [this] { randomRow(); };
    previewButton.onClick = [this] { togglePreview(); };
    replaceButton.onClick = [this] { useSample (true); };
    addSampler.onClick = [this] { useSample (false); };
    clearButton.onClick = [this] { clearFilters(); };
    refreshButton.onClick = [this] { refreshSononym(); };
    fullRangeButton.onClick = [this] { fullRange(); };
}

SampleFilter SampleBrowser::currentFilter() const
{
    SampleFilter filter;
    filter.active = true;
    filter.favorites = favorites.getToggleState();
    // The "All" entry has id 1 and gives -1; One-Shot with id 2 gives 0 and Loop with id 3 gives
    // 1.
    filter.type = typeBox.getSelectedId() - 2;
    filter.key = keyBox.getSelectedId() - 2;
    filter.bright = (float) brightness.getValue();
    filter.harm = (float) harmonicity.getValue();
    filter.noise = (float) noisiness.getValue();
    filter.pack = chosenText (packBox);
    filter.category = chosenText (categoryBox);
    filter.text = search.getText().trim();
    return filter;
}

// Changes the controls without notifying, so the caller must run applyFilters afterwards to bring
// the rows in line.
void SampleBrowser::putFilter (const SampleFilter& filter)
{
    search.setText (filter.text, false);
    chooseItem (packBox, packs, filter.pack);
    chooseItem (categoryBox, categories, filter.category);
    typeBox.setSelectedId (filter.type + 2, juce::dontSendNotification);
    keyBox.setSelectedId (filter.key + 2, juce::dontSendNotification);
    favorites.setToggleState (filter.favorites, juce::dontSendNotification);
    brightness.setValue (filter.bright, juce::dontSendNotification);
    harmonicity.setValue (filter.harm, juce::dontSendNotification);
    noisiness.setValue (filter.noise, juce::dontSendNotification);
}

// Rebuilds the rows but selects none, so the sample being shown stays loaded even when the new
// filter hides it.
void SampleBrowser::applyFilters()
{
    // This reports row -1 to selectedRowsChanged, which ignores it.
    list.deselectAllRows();
    rows.clear();
    const SampleFilter filter = currentFilter();
    for (size_t i = 0; i < library->entries.size(); ++i)
        if (accepts (filter, library->entries[i]))
            rows.push_back ((int) i);
    list.updateContent();
    list.setVerticalPosition (0.0);
    randomMatch.setEnabled (! rows.empty());
    repaint();
}

// Refills the pack and category boxes with nothing chosen and turns favourites on if the library
// has any. The search, type, key and sliders keep their state.
void SampleBrowser::resetFilters()
{
    packs = sortedIgnoringCase (library->packs);
    categories = sortedIgnoringCase (library->categories);
    fillChoices (packBox, "All packs", packs, {});
    fillChoices (categoryBox, "All categories", categories, {});
    favorites.setToggleState (library->favoriteCount > 0, juce::dontSendNotification);
    applyFilters();
}

void SampleBrowser::clearFilters()
{
    search.setText ({}, false);
    for (auto* box : { &packBox, &categoryBox, &typeBox, &keyBox })
        box->setSelectedId (1, juce::dontSendNotification);
    // Silent changes leave a single filter pass at the end instead of one for each control.
    brightness.setValue (100.0, juce::dontSendNotification);
    harmonicity.setValue (0.0, juce::dontSendNotification);
    noisiness.setValue (100.0, juce::dontSendNotification);
    // Unlike resetFilters, clearing turns favourites off even when the library has some.
    favorites.setToggleState (false, juce::dontSendNotification);
    applyFilters();
}

void SampleBrowser::refreshSononym()
{
    list.deselectAllRows();
    rows.clear();
    list.updateContent(); // the rows' indexes die with the old entries
    // New entries can bring other packs and categories, so the boxes are refilled. After a failure
    // the choices stay, but the rows emptied above still have to be rebuilt.
    if (library->refreshFromSononym())
        resetFilters();
    else
        applyFilters();
    status = library->status;
    repaint();
}

void SampleBrowser::fullRange()
{
    // Only the scratch node is changed; a node on the map gets the new trim through useSample.
    previewNode.p.start = 0.0f;
    previewNode.p.end = 1.0f;
    repaint();
}

// Guards each use of the sound and its sample in this class, as a node may lack either.
bool SampleBrowser::hasSample() const
{
    return previewNode.sound != nullptr && previewNode.sound->sample != nullptr;
}

void SampleBrowser::updateButtons()
{
    const int mode = playMode.getSelectedId();
    // One-Shot (3) has no tempo sync, and neither has a sample whose tempo is 0. This is set first
    // because the next line reads the enabled state.
    tempoSync.setEnabled (mode != 3 && sourceBpm.getValue() > 0.0);
    // A synced loop cannot track keys. With Loop, 120 BPM and sync ticked, tracking is disabled;
    // lowering the tempo to 0 disables sync and frees it again. The ticks themselves are kept.
    keyTracking.setEnabled (! (tempoSync.isEnabled() && tempoSync.getToggleState() && mode == 4));
    replaceButton.setEnabled (hasSample() && replaceTarget != 0);
    addSampler.setEnabled (hasSample());
    previewButton.setEnabled (hasSample());
}

void SampleBrowser::randomRow()
{
    const int count = (int) rows.size();
    if (count == 0)
        return;
    int r = studio.random.nextInt (count);
    // Avoids drawing the current row again: with 5 rows and row 4 both selected and drawn, row 0
    // is taken.
    if (r == list.getSelectedRow() && count >= 2)
        r = (r + 1) % count;
    if (r == list.getSelectedRow())
        selectedRowsChanged (r); // the list would not tell: load it again
    else
        list.selectRow (r);
}

void SampleBrowser::selectedRowsChanged (int row)
{
    // Skips the selection that showNode makes itself, which would otherwise load the same file
    // again, and the -1 of an empty selection.
    if (quietSelection || ! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    loadFile (library->root.getChildFile (library->entries[(size_t) rows[(size_t) row]].path));
}

void SampleBrowser::selectQuietly (int row)
{
    // The list calls selectedRowsChanged from within selectRow, so the flag needs to be set only
    // for this scope and is restored on return.
    const juce::ScopedValueSetter<bool> quiet (quietSelection, true);
    list.selectRow (row);
}

void SampleBrowser::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    // The row needs no handling here, as the first click has already selected and loaded it.
    togglePreview();
}

void SampleBrowser::loadFile (const juce::File& file)
{
    Node node = studio.newNode (kindSampler);
    if (studio.loadFile (node, file, false))
    {
        showNode (node);
        return;
    }
    // After a failed load the scratch node is emptied, so hasSample turns false and the old sample
    // can be neither previewed nor used by mistake.
    stopPreview (studio.engine);
    previewNode = Node();
    overview.fill (0.0f);
    status = studio.status;
    updateButtons();
    repaint();
}

// Makes the node the one being auditioned and brings the controls, info line and list selection in
// line with it. It works on a copy, so a node taken from the map stays untouched.
void SampleBrowser::showNode (const Node& node)
{
    stopPreview (studio.engine);
    previewNode = node;
    overview.fill (0.0f);
    info = {};
    if (hasSample())
        sampleOverview (previewNode.sound->sample->audio, overview);

    const auto& p = previewNode.p;
    // The controls are set silently because updateButtons should see them only when all are
    // filled; it runs once at the end.
    playMode.setSelectedId (p.playback + 1, juce::dontSendNotification);
    rootNote.setValue (p.rootNote, juce::dontSendNotification);
    sourceBpm.setValue (p.sourceBpm, juce::dontSendNotification);
    keyTracking.setToggleState (p.tracking, juce::dontSendNotification);
    tempoSync.setToggleState (p.sync, juce::dontSendNotification);
    reverse.setToggleState (p.reverse, juce::dontSendNotification);
    autoSwap.setToggleState (p.autoPick, juce::dontSendNotification);

    if (hasSample())
    {
        const juce::File file (previewNode.sound->filePath);
        // This short text, such as "Kicks   /   44.1 kHz", remains for files the library does not
        // know.
        info = file.getParentDirectory().getFileName() + "   /   "
             + juce::String (previewNode.sound->sample->sourceRate / 1000.0, 1) + " kHz";
        if (const SampleEntry* entry = library->find (file))
        {
            info = entry->pack + "   /   " + entry->categories.replace ("|", " / ") + "   /   Pitch "
                 + juce::String ((int) std::lrint (entry->confidence * 100.0f)) + "% confidence";
            // The entry points into library->entries, so the difference is its index, which is
            // what rows stores.
            const int index = (int) (entry - library->entries.data());
            const auto row = std::find (rows.begin(), rows.end(), index);
            // A file hidden by the filter has no row, and the selection is then left as it is.
            if (row != rows.end() && (int) (row - rows.begin()) != list.getSelectedRow())
                selectQuietly ((int) (row - rows.begin()));
        }
    }
    status = "Drag waveform edges to trim. Auto swap uses these filters during full autonomy.";
    updateButtons();
    repaint();
}

void SampleBrowser::togglePreview()
{
    // A progress of 0 or more is taken as playing, a negative one as stopped; timerCallback labels
    // the button by the same test.
    if (studio.engine.auditionProgress.load() >= 0.0f)
        stopPreview (studio.engine);
    else if (hasSample())
        studio.engine.setPreview (previewNode.sound->sample, previewNode.p.start, previewNode.p.end);
}

void SampleBrowser::mouseDown (const juce::MouseEvent& event)
{
    if (! hasSample() || ! waveformArea.contains (event.position))
        return;
    const float at = (event.position.x - waveformArea.getX()) / waveformArea.getWidth();
    // The press picks the handle on its side of the midpoint. With a trim of 0.2 to 0.6 the
    // midpoint is 0.4, so a press at 0.35 takes the start.
    draggingStart = at < (previewNode.p.start + previewNode.p.end) / 2.0f;
    // The chosen handle jumps to the pointer at once, without waiting for a movement.
    mouseDrag (event);
}

void SampleBrowser::mouseDrag (const juce::MouseEvent& event)
{
    // A drag belongs to the handles only when it began in the waveform.
    if (! hasSample() || ! waveformArea.contains (event.mouseDownPosition))
        return;
    auto& p = previewNode.p;
    const float f = juce::jlimit (0.0f, 1.0f, (event.position.x - waveformArea.getX()) / waveformArea.getWidth());
    // The handles stay 0.001 apart and cannot cross: with the end at 0.5, dragging the start to
    // 0.8 leaves it at 0.499.
    if (draggingStart)
        p.start = std::min (f, p.end - 0.001f);
    else
        p.end = std::max (f, p.start + 0.001f);
    repaint();
}

void SampleBrowser::useSample (bool replace)
{
    if (! hasSample())
        return;
    auto& p = previewNode.p;
    p.playback = playMode.getSelectedId() - 1;
    p.rootNote = (int) rootNote.getValue();
    p.sourceBpm = (int) sourceBpm.getValue();
    // A disabled toggle keeps its tick, so its state counts only while it is enabled.
    p.sync = tempoSync.isEnabled() && tempoSync.getToggleState();
    p.tracking = keyTracking.isEnabled() && keyTracking.getToggleState();
    p.reverse = reverse.getToggleState();
    p.autoPick = autoSwap.getToggleState();

    Node copy = previewNode;
    // The current filter goes with the node, since auto swap picks other samples by it.
    copy.filter = currentFilter();
    // Replacing a sampler's own sample while only the favourites default is on keeps it unfiltered.
    if (const Node* target = studio.map.findNode (replaceTarget);
        replace && target != nullptr && ! previewNode.filter.active && p.autoPick
        && target->sound == previewNode.sound && onlyFavourites (copy.filter))
        copy.filter = {};

    // The scratch node may share its Sound with the map node it was copied from. A new Sound gives
    // the used node its own object while the sample data stays shared. The comparison above needs
    // the old pointer, so this comes after it.
    auto sound = std::make_shared<Sound>();
    sound->displayName = previewNode.sound->displayName;
    sound->filePath = previewNode.sound->filePath;
    sound->sample = previewNode.sound->sample;
    copy.sound = std::move (sound);
    // The used node starts audible and editable whatever the state of the node it was copied from.
    copy.p.mute = copy.p.locked = copy.p.solo = false;

    bool used = false;
    if (replace)
    {
        // The target is looked up again because it may have been removed, locked or changed in
        // kind since the browser opened.
        const Node* target = studio.map.findNode (replaceTarget);
        if (target != nullptr && target->p.kind <= kindSampler && target->p.kind != kindFilteredNoise
            && ! target->p.locked)
        {
            EditScope edit (studio, "Sampler / " + displayName (copy));
            studio.convertToSampler (*edit.change().findNode (replaceTarget), copy);
            // Selecting the target here keeps replaceTarget on the same node when it is reread
            // from selectedId below.
            studio.selectedId = replaceTarget;
            used = true;
        }
        else
        {
            studio.status = "Choose an unlocked built-in instrument or sampler";
            status = studio.status;
        }
    }
    else if (studio.hasCapacity (2, 4))
    {
        // The id is assigned before the node is moved into the studio, as the copy must not be
        // read afterwards.
        copy.p.id = ++studio.nextId;
        studio.addNode (std::move (copy), false, std::nullopt, 0);
        used = true;
    }
    else
        status = studio.status;

    if (used)
    {
        // Later replacements go to the node the studio now has selected, so repeated tries after
        // an addition can change that node.
        replaceTarget = studio.selectedId;
        stopPreview (studio.engine);
        status = studio.status;
        updateButtons();
    }
    repaint();
}

void SampleBrowser::timerCallback()
{
    // The label is polled because a preview can also end in the engine without a click here.
    previewButton.setButtonText (studio.engine.auditionProgress.load() >= 0.0f ? "Stop preview" : "Preview");
    // The handles' caps reach 3 units past the area.
    repaint (waveformArea.getSmallestIntegerContainer().expanded (4, 0));
}

bool SampleBrowser::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only the first file counts, both for this test and for the drop.
    return ! files.isEmpty() && juce::File (files[0]).hasFileExtension (audioExtensions);
}

void SampleBrowser::filesDropped (const juce::StringArray& files, int, int)
{
    if (! isInterestedInFileDrag (files))
        return;
    // A dropped file need not belong to the list, so the old row is released; showNode selects a
    // row again if the library knows the file and the filter lists it.
    list.deselectAllRows();
    loadFile (juce::File (files[0]));
}
}
