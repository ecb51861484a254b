// Pointer and keys of the main view. A press remembers the Area under the pointer, a drag edits
// what it stands for, a release without movement activates it through perform.
#include "interface/Live.h"
#include "engine/Sound.h"

namespace korvel
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Events carry component pixels, while the areas and mapRect are laid out in unscaled units. At a
// scale of 1.5 an event at x = 300 becomes 200. A position must pass through here before it is
// compared with a rectangle.
juce::Point<float> logicalPoint (const juce::MouseEvent& event, float scale)
{
    return event.position / scale;
}

// The 2 x 2 rectangle a menu opened at the pointer hangs from.
juce::Rectangle<float> pointerRect (juce::Point<float> p)
{
    return { p.x - 1.0f, p.y - 1.0f, 2.0f, 2.0f };
}

// Relies on the action numbers from actionDensity to actionMasterWidth forming one unbroken run.
// Whatever is numbered inside it is dragged vertically, resets to 0.5 on a double click and
// ignores a plain click.
bool isMacro (int action)
{
    return action >= actionDensity && action <= actionMasterWidth;
}

// The actions that mouseDrag still follows while the dialog is open or a job runs. A slider
// missing here would not move there.
bool isDialogSlider (int action)
{
    return action == actionDialogColour || action == actionDialogAmbience || action == actionDialogComplexity
        || action == actionDialogCountSlider || action == actionDialogAmountSlider;
}

// Takes the first match in map order. A result of 0 means that no node is left in the cluster, but
// 0 also stands for the Master in pressedArea, so a caller that goes on to drag must test for it.
int firstNodeOfCluster (const LiveMap& map, int cluster)
{
    for (const auto& node : map.nodes)
        if (node.p.group == cluster)
            return node.p.id;
    return 0;
}
}

void Live::mouseMove (const juce::MouseEvent& event)
{
    hoverPoint = logicalPoint (event, uiScale);
    const auto area = areaAt (areas, hoverPoint);
    hoverHint = hint (area);
    setMouseCursor (cursorFor (area));
}

void Live::mouseExit (const juce::MouseEvent&)
{
    // A point outside the view, so that the next paint finds nothing hovered.
    hoverPoint = { -1.0f, -1.0f };
    hoverHint.clear();
}

// Stores the starting values that mouseDrag measures from: the view centre, the camera, the node
// position or the control value. No undo point is made for a drag yet; that waits for real
// movement, so a plain click leaves the undo history alone.
void Live::mouseDown (const juce::MouseEvent& event)
{
    grabKeyboardFocus();
    gesture.reset(); // a gesture whose release never came ends here
    hoverPoint = logicalPoint (event, uiScale);
    pressedArea = areaAt (areas, hoverPoint);
    dragMoved = false;
    hoverHint.clear();
    // pressedArea is already set at this point, so dialog sliders can still be dragged and dialog
    // buttons still reach perform on release. Selection, menus and map gestures are skipped.
    if (dialogOpen || job.busy)
        return;

    const auto& mods = event.mods;
    const bool doubleClick = event.getNumberOfClicks() >= 2;
    const bool onMap = ! soundPanelOpen && mapRect.contains (hoverPoint);
    const int action = pressedArea.action;

    if (view3d && onMap)
    {
        const bool node3d = action == action3dNode;
        if (node3d)
        {
            const int id = pressedArea.index;
            selectNode (id);
            if (mods.isRightButtonDown())
            {
                // Emptied before the menu opens, so the release that follows finds no area to
                // activate.
                pressedArea = {};
                context (pointerRect (hoverPoint), id, false);
                return;
            }
            if (doubleClick)
                if (const Node* selected = studio.selectedNode())
                    frame3d (selected->p.group);
        }
        if (action == action3dBackground || mods.isMiddleButtonDown())
            if (doubleClick)
            {
                // Yaw, pitch and target return to their defaults first, so the framing does not
                // depend on how the view was turned before.
                camera = Camera3d();
                frame3d (0);
            }
        if (node3d || action == action3dBackground || mods.isMiddleButtonDown())
        {
            // Each drag event works from this copy and the whole offset since the press. Rounding
            // cannot pile up, and moving the pointer back to where it started restores the camera.
            cameraAtDragStart = camera;
            moveWholeCluster = mods.isShiftDown() || mods.isMiddleButtonDown(); // pan instead of orbit
            repaint();
            return;
        }
    }
    else if (! view3d && onMap && mods.isRightButtonDown())
    {
        const auto rect = pointerRect (hoverPoint);
        // Copied out because the cases below empty pressedArea before they use the index.
        const int index = pressedArea.index;
        switch (action)
        {
            case actionNode:
            case actionPortDrag:
                if (index > 0)
                    selectNode (index);
                pressedArea = {};
                context (rect, index, false);
                return;
            case actionClusterTag:
                // A tag carries a cluster number, not a node id, so it has to be turned into one
                // of the cluster's nodes before anything can be selected.
                selectNode (firstNodeOfCluster (*map, index));
                pressedArea = {};
                openMenu ({ actionClusterInspector, rect, 0 });
                return;
            case actionMap:
                pressedArea = {};
                context (rect, 0, false);
                return;
            case actionMaster:
                pressedArea = {};
                // -1 tells the Master's menu from that of the empty map, which passes 0.
                context (rect, -1, false);
                return;
            default: break;
        }
    }

    // Needs no starting value: the drag reads azimuth and distance straight from the pointer's
    // place on the stage.
    if (action == actionStageVoice)
    {
        selectNode (pressedArea.index);
        repaint();
        return;
    }
    // The middle button pans from anywhere on the flat map, so whatever lies under the pointer is
    // replaced by the map background. A stage voice has already returned above.
    if (! view3d && onMap && mods.isMiddleButtonDown())
        pressedArea = { actionMap, mapRect, 0 };

    const int pressed = pressedArea.action;
    dragViewCentre = viewCentre;
    // A fine drag moves relative to the starting value instead of jumping to the pointer; see
    // dragValue.
    fineDrag = mods.isShiftDown() && pressed == actionBaseValue;
    // Shift widens a node drag to its whole cluster, and a tag moves the cluster with or without
    // Shift.
    moveWholeCluster = mods.isShiftDown() || pressed == actionClusterTag;

    float* value = controlValue (pressedArea);
    // The undo point comes before the write, so that undo brings back the old value. Emptying
    // pressedArea afterwards keeps the rest of this press from dragging the macro away from 0.5.
    if (doubleClick && isMacro (pressed) && value != nullptr)
    {
        studio.pushUndo();
        *value = 0.5f;
        studio.commit ("Macro reset");
        pressedArea = {};
        repaint();
        return;
    }
    // The tempo is kept in the map as bpm and not reached through controlValue, so it is read
    // separately. An area without a value starts from 0, which dragValue does not use.
    dragStartValue = pressed == actionTempo ? (float) map->bpm : (value != nullptr ? *value : 0.0f);

    if (pressed == actionMinimap)
    {
        moveByMinimap (hoverPoint);
        repaint();
        return;
    }
    if (pressed == actionClusterTag)
    {
        // From here on the tag stands for its first node, so the selection below and dragNode can
        // treat its index as a node id.
        pressedArea.index = firstNodeOfCluster (*map, pressedArea.index);
        // A tag left over from a cluster that is gone moves nothing (index 0 would be the master).
        if (pressedArea.index == 0)
        {
            pressedArea = {};
            return;
        }
    }
    if (pressed == actionNode || pressed == actionClusterTag || pressed == actionMaster)
    {
        const int index = pressedArea.index;
        if (index != 0)
            selectNode (index);
        // The position at the press, to which dragNode adds the total offset. When no node is
        // found, as the Master is not among the nodes, mx and my are used.
        const Node* node = map->findNode (index);
        dragNodePoint = node != nullptr ? juce::Point<float> (node->p.x, node->p.y) : juce::Point<float> (map->mx, map->my);
        const Node* selected = studio.selectedNode();
        if (doubleClick && index != 0 && selected != nullptr)
        {
            // A double click opens the plugin editor for Omnisphere or a hosted plugin, and the
            // sample browser for a sampler. Otherwise it frames the cluster. Shift or a cluster
            // tag sets moveWholeCluster, which makes a sampler frame its cluster too.
            const bool hosted = selected->sound != nullptr && selected->sound->plugin != nullptr;
            if (selected->isOmnisphere() || hosted)
                openPluginEditor();
            else if (selected->p.kind != kindSampler || moveWholeCluster)
                fitView (selected->p.group);
            else
                openSampleBrowser();
        }
        else if (index != 0 && mods.isCommandDown())
            pressedArea.action = actionPortDrag; // drag a cable out of this node
    }
    if (pressed == actionMap && doubleClick)
        fitView (0);
    repaint();
}

void Live::moveByMinimap (juce::Point<float> pointer)
{
    // The smaller ratio lets the whole of fitBounds fit the minimap. With a minimap of 200 x 100
    // and bounds of 4000 x 1000 the ratios are 0.05 and 0.1, so s is 0.05, and a pointer 10 units
    // right of the centre moves the view 200 map units right.
    const float s = std::min (minimapRect.getHeight() / fitBounds.getHeight(), minimapRect.getWidth() / fitBounds.getWidth());
    // Bounds without size divide by zero and a minimap without size gives 0. In either case the
    // view stays where it is.
    if (! std::isfinite (s) || s <= 0.0f)
        return;
    viewCentre = (pointer - minimapRect.getCentre()) / s + fitBounds.getCentre();
}

void Live::mouseDrag (const juce::MouseEvent& event)
{
    hoverPoint = logicalPoint (event, uiScale);
    // The total movement since the press, not since the last event; the cases below add it to the
    // stored starting values.
    const auto offset = (event.position - event.mouseDownPosition) / uiScale;
    const float dx = offset.x, dy = offset.y;
    const int action = pressedArea.action;

    if (dialogOpen || job.busy)
    {
        if (isDialogSlider (action))
        {
            setDialogSlider (pressedArea);
            repaint();
        }
        return;
    }

    switch (action)
    {
        case actionStageVoice:
        {
            Node* node = map->findNode (pressedArea.index);
            if (node == nullptr || node->p.locked)
                return;
            if (! dragMoved)
            {
                // Movement under 3 units still counts as a click and makes no undo point. Once
                // dragMoved is set the threshold no longer applies, so the voice can be brought
                // back close to where it began.
                if (std::hypot (dx, dy) < 3.0f)
                    return;
                beginGesture();
            }
            // d and e are the pointer's offsets from the stage centre. Straight above gives
            // azimuth 0.5, right 0.75 and left 0.25. Distance is 0 up to a radius of 15 and 1 from
            // 80 on, so a radius of 47.5 gives 0.5.
            const float d = hoverPoint.y - (mapRect.getBottom() - 166.0f);
            const float e = hoverPoint.x - 119.0f;
            node->p.azimuth = std::atan2 (e, -d) / (2.0f * pi) + 0.5f;
            node->p.distance = juce::jlimit (0.0f, 1.0f, (std::sqrt (e * e + d * d) - 15.0f) / 65.0f);
            studio.commit ("Headphone stage   /   " + displayName (*node));
            break;
        }
        case actionPortDrag: break; // the map paints the cable line to the pointer
        case action3dBackground:
        case action3dNode:
        {
            // Set directly and not through beginGesture: turning the camera edits nothing in the
            // map and gets no undo point, but the release must not count as a click.
            dragMoved = true;
            const auto& anchor = cameraAtDragStart;
            if (moveWholeCluster)
            {
                // The pan step grows with the camera distance, so a far view moves faster. The
                // lines below turn the pointer's offset into the camera's own directions: at yaw 0
                // and pitch 0, dx moves only targetX and dy only targetY.
                const float m = anchor.distance / (mapRect.getHeight() * 0.97f);
                const float a = anchor.yaw, b = anchor.pitch;
                camera.targetX = anchor.targetX + m * (dy * std::sin (b) * std::sin (a) - dx * std::cos (a));
                camera.targetY = anchor.targetY + m * dy * std::cos (b);
                camera.targetZ = anchor.targetZ + m * (dy * std::sin (b) * std::cos (a) + dx * std::sin (a));
            }
            else
            {
                // A drag of 100 units turns by 0.6 radians. Pitch stops at 1.54, just short of a
                // right angle, so the camera cannot tip over the top.
                camera.yaw = anchor.yaw - dx * 0.006f;
                camera.pitch = juce::jlimit (-1.54f, 1.54f, anchor.pitch + dy * 0.006f);
            }
            break;
        }
        case actionMap: viewCentre = dragViewCentre - offset / zoom; break;
        case actionMinimap: moveByMinimap (hoverPoint); break;
        case actionNode:
        case actionClusterTag:
        case actionMaster:
            dragNode (offset);
            break;
        case actionTempo:
        {
            if (! dragMoved)
            {
                if (std::abs (dy) < 2.0f)
                    return;
                beginGesture();
            }
            // Dragging up raises the tempo: from 120, a drag of 40 units upwards gives 120 + 18 =
            // 138. The result stays within 45 and 165.
            map->bpm = juce::jlimit (45, 165, (int) std::nearbyint (dragStartValue - dy * 0.45f));
            studio.commit ({});
            break;
        }
        default: dragValue (dx, dy); break;
    }
    repaint();
}

void Live::dragNode (juce::Point<float> offset)
{
    if (! dragMoved)
    {
        if (std::hypot (offset.x, offset.y) < 3.0f)
            return;
        beginGesture();
    }
    const auto to = dragNodePoint + offset / zoom;
    const int index = pressedArea.index;
    // The Master lives in mx and my and not in the node list, so it is moved separately and takes
    // no cluster along.
    if (index == 0)
    {
        map->mx = to.x;
        map->my = to.y;
        return;
    }
    Node* node = map->findNode (index);
    if (node == nullptr)
        return;
    // Measured before the loop, because the loop moves the grabbed node as well. As all moved
    // nodes get the same delta, a cluster keeps its shape.
    const auto delta = to - juce::Point<float> (node->p.x, node->p.y);
    const int cluster = node->p.group;
    for (auto& each : map->nodes)
        if (each.p.id == index || (moveWholeCluster && each.p.group == cluster))
        {
            each.p.x += delta.x;
            each.p.y += delta.y;
        }
    // Positions do not sound: the gesture's commit at the release hands them to the engine.
}

// Called on every drag event, but only the first call acts, since dragMoved guards it. The
// EditScope then lives until the release or the next press resets gesture.
void Live::beginGesture()
{
    if (dragMoved)
        return;
    dragMoved = true;
    gesture = std::make_unique<EditScope> (studio);
    gesture->change(); // the gesture's one undo point
}

void Live::dragValue (float dx, float dy)
{
    const Area area = pressedArea;
    // Tested before the gesture begins: dragging slightly on a plain button must leave dragMoved
    // false, or its release would no longer reach perform.
    if (controlValue (area) == nullptr)
        return;
    beginGesture();
    // Looked up after the undo point: the inspector rows are rebuilt for every lookup.
    float* value = controlValue (area);
    if (value == nullptr)
        return;

    // Macros and fine drags move relative to the starting value, over 133 units vertically or 800
    // horizontally for the full range. Other controls take the pointer's place directly.
    float v;
    if (isMacro (area.action))
        v = dragStartValue - dy / 133.0f;
    else if (fineDrag)
        v = dragStartValue + dx / 800.0f;
    else
    {
        // A control too narrow for its 4-unit margins reads as off or on either side of its centre.
        const float span = area.bounds.getWidth() - 8.0f;
        // The margins are those drawSlider adds to its hit area. For a bar from 100 to 300 the
        // area starts at 96 and span is 200, so a pointer at 150 gives 0.25.
        v = span > 0.0f ? (hoverPoint.x - area.bounds.getX() - 4.0f) / span
                        : (hoverPoint.x >= area.bounds.getCentreX() ? 1.0f : 0.0f);
    }
    v = juce::jlimit (0.0f, 1.0f, v);

    // Amounts at these ports run from -1 to 1, so a slider place of 0.25 is stored as -0.5. The
    // index is checked before the link is read.
    const bool bipolar = area.action == actionCableAmount && juce::isPositiveAndBelow (area.index, (int) map->links.size())
                      && map->links[(size_t) area.index].port >= portTimbre;
    *value = bipolar ? 2.0f * v - 1.0f : v;

    Node* selected = studio.selectedNode();
    if (selected != nullptr && value == &selected->p.centre && selected->p.param >= 0 && selected->p.depth == 0.0f
        && selected->sound != nullptr && selected->sound->plugin != nullptr)
    {
        // Without modulation depth the slider sets the hosted parameter itself, at once.
        const auto& parameters = selected->sound->plugin->getParameters();
        if (juce::isPositiveAndBelow (selected->p.param, parameters.size()))
            parameters[selected->p.param]->setValue (*value);
    }
    studio.commit ({});
}

void Live::mouseUp (const juce::MouseEvent& event)
{
    hoverPoint = logicalPoint (event, uiScale);
    // Later branches still need pressedArea itself: mouseDrag and releaseCable read it, so it is
    // emptied only at the end.
    const Area pressed = pressedArea;
    const bool inside = areaContains (pressed.bounds, hoverPoint);
    const int action = pressed.action;
    // While a run builds or the dialog is open, a release acts only through perform: a recall or
    // a cable made now would be overwritten by the run's commit.
    const bool direct = ! dialogOpen && ! job.busy;

    // Handled here and not through perform because Shift has to be passed on, and an Area does not
    // carry it.
    if (direct && action == actionSnapshot)
    {
        if (inside)
            studio.snapshot (pressed.index, event.mods.isShiftDown());
    }
    else if (direct && action == actionPortDrag)
        releaseCable (event);
    else if (! dragMoved && inside && (action != actionNode || dialogOpen) && action != actionClusterTag && action != actionMap
             && action != actionMaster && action != actionMinimap)
    {
        if (direct && controlValue (pressed) != nullptr)
        {
            // A macro moves relative to its start, so a click without movement has nothing to set.
            if (! isMacro (action))
                mouseDrag (event); // a click sets the value at the pointer
        }
        else
            perform (pressed);
    }
    pressedArea = {};
    gesture.reset(); // commits what the gesture changed, once
    repaint();
}

void Live::releaseCable (const juce::MouseEvent& event)
{
    const int from = pressedArea.index;
    // Under 4 units this is a click on the port: the node is selected and the connect action runs
    // instead of a cable being dropped.
    if (((event.position - event.mouseDownPosition) / uiScale).getDistanceFromOrigin() < 4.0f)
    {
        selectNode (from);
        perform ({ actionConnect, pressedArea.bounds, 0 });
        return;
    }
    // The first rectangle that holds the pointer wins, with 6 units of tolerance around it. The
    // Master takes audio directly; for another node Shift connects with port -1, and without Shift
    // a menu asks for the port.
    for (const auto& [id, rect] : nodeRects)
    {
        if (! rect.expanded (6.0f).contains (hoverPoint))
            continue;
        if (id == 0)
            studio.connect (from, 0, portAudio);
        else if (event.mods.isShiftDown())
            studio.connect (from, id, -1);
        else
            openMenu ({ actionPortChoice, pointerRect (hoverPoint), id });
        return;
    }
    // Released over no node: nothing.
}

void Live::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    hoverPoint = logicalPoint (event, uiScale);
    if (job.busy || dialogOpen)
        return;
    const float dy = wheel.deltaY;
    const bool onMap = ! soundPanelOpen && mapRect.contains (hoverPoint);
    // The exponential makes equal wheel steps multiply by equal factors, so a step in and a step
    // out cancel. The limit of 0.65 keeps one event between about 0.52 and 1.92 times. The signs
    // differ because a smaller distance in 3D and a larger zoom in 2D both bring the map closer.
    if (view3d && onMap)
        camera.distance = juce::jlimit (0.042f, 7.0f, camera.distance * std::exp (juce::jlimit (-0.65f, 0.65f, -1.35f * dy)));
    else if (onMap)
        zoomAt (hoverPoint, std::exp (juce::jlimit (-0.65f, 0.65f, 1.35f * dy)));
    else if (hoverPoint.x >= logicalSize.x - inspectorWidth)
        inspectorScroll = juce::jlimit (0.0f, std::max (0.0f, inspectorScrollMax), inspectorScroll - 205.0f * dy);
    repaint();
}

// Returns 0 to 3 for the digits 1 to 4, so '3' gives 2, and -1 for any other key.
int Live::storedMapSlot (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code >= '1' && code <= '4')
        return code - '1';
    // On X11 Shift with a digit arrives as the layout's symbol ("!" or "&"): ask which digit key
    // is held instead, so Shift + 1..4 works on every layout.
    if (key.getModifiers().isShiftDown() && code > ' ' && code < 0x10000
        && ! juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) code))
    {
        // isKeyDown, when set, answers in place of the real keyboard. Letters never get this far,
        // so Shift + G stays a shortcut even with a digit held.
        const auto down = isKeyDown ? isKeyDown : [] (int k) { return juce::KeyPress::isKeyCurrentlyDown (k); };
        for (int digit = '1'; digit <= '4'; ++digit)
            if (down (digit))
                return digit - '1';
    }
    return -1;
}

bool Live::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    const bool shift = mods.isShiftDown();
    auto send = [this] (int action)
    {
        perform ({ action, {}, 0 });
        return true;
    };

    // Comes before the general guard below, which would swallow the key. The areas are cleared so
    // that a click before the next paint cannot hit the closed dialog.
    if (code == juce::KeyPress::escapeKey && (job.busy || dialogOpen))
    {
        if (job.busy)
            job.cancel ("Cancelled / Live map unchanged");
        dialogOpen = false;
        areas.clear();
        repaint();
        return true;
    }
    if (code == juce::KeyPress::spaceKey)
    {
        togglePlay();
        return true;
    }
    // Only Escape and Space work in these states. A shortcut during a held press could change the
    // map under a running drag.
    if (dialogOpen || job.busy || pressedArea.action != actionNone || menuOpen)
        return false;

    const auto c = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);
    // Decided before the stored maps, so Command with a digit is left unhandled and recalls
    // nothing.
    if (mods.isCommandDown())
    {
        switch (c)
        {
            case 'z': return send (shift ? actionRedo : actionUndo);
            case 'y': return send (actionRedo);
            case 'k': captureRecent(); return true;
            case 'o': browse (actionOpenSession); return true;
            case 's': browse (actionSaveSession); return true;
            default: return false;
        }
    }
    const int slot = storedMapSlot (key);
    if (slot >= 0)
    {
        studio.snapshot (slot, shift);
        repaint();
        return true;
    }
    // With the sound panel closed this yields false, and the key stays free for others.
    if (code == juce::KeyPress::escapeKey)
        return soundPanelOpen && send (actionSoundPanel);
    const bool in3d = view3d && ! soundPanelOpen;
    switch (c)
    {
        case 't': return send (actionSoundPanel);
        case 'v': showVisuals(); return true;
        case 'd': return send (! view3d || soundPanelOpen ? actionView3d : actionView2d);
        case 'f':
            if (in3d)
                return send (action3dFit);
            fitView (0);
            break;
        case 'c':
            if (in3d)
                return send (action3dFocus);
            if (const Node* selected = studio.selectedNode())
                fitView (selected->p.group);
            else
                return false;
            break;
        case 'g': return send (shift ? actionGenerateDialog : actionSurprise);
        case 'l': return send (actionLock);
        case 'm': return send (actionMute);
        case 'o': openOmniBrowser(); break;
        case 'b': openSampleBrowser(); break; // the sample browser's hint names this key
        case 'p': anotherPatch(); break;
        case 'r': reflow(); break;
        default: return false;
    }
    repaint();
    return true;
}

// A best of 0 means nothing found yet, so the first eligible node is taken at whatever distance.
// On equal distances the earlier node stays, and 0 is returned when none is eligible.
int Live::nearestNode (juce::Point<float> mapPoint, bool soundOnly) const
{
    int best = 0;
    float bestDistance = 0.0f;
    for (const auto& node : map->nodes)
    {
        const int k = node.p.kind;
        const bool eligible = soundOnly ? isSoundKind (k) : (isInstrument (k) || isNoteKind (k));
        if (! eligible)
            continue;
        const float d = mapPoint.getDistanceFrom ({ node.p.x, node.p.y });
        if (best == 0 || d < bestDistance)
        {
            best = node.p.id;
            bestDistance = d;
        }
    }
    return best;
}
}
