#!/usr/bin/env python3
"""What the end-to-end tests need to know about session files.

  sessions.py pick SESSION WIDTH HEIGHT
      The node to drag in a view of WIDTH x HEIGHT pixels (UI scale 1) that has just fitted the
      whole map: prints its place in the file's node order, its point in view pixels and the
      zoom. It lies well inside the map and far from every other node, so that nothing else is
      under the pointer.
  sessions.py moved BEFORE AFTER INDEX DX DY
      Succeeds when AFTER is BEFORE with only the node at INDEX moved, by DX, DY map units.
  sessions.py same BEFORE AFTER
      Succeeds when the two sessions hold the same map.

Opening a session gives its nodes fresh ids, so maps are compared with each id replaced by the
node's place in the file (0 stays the master).
"""
import math
import sys
import xml.etree.ElementTree as ET


def nodes(root):
    return list(root.iter("Node"))


def canonical(root):
    """Nodes as attribute dictionaries and links as tuples, ids replaced by node places."""
    listed = nodes(root)
    place = {int(n.get("id")): i + 1 for i, n in enumerate(listed)}
    place[0] = 0
    attributes = []
    for n in listed:
        a = dict(n.attrib)
        a.pop("id")
        attributes.append((a, [(c.tag, c.attrib) for c in n]))
    links = [(place.get(int(l.get("from")), -1), place.get(int(l.get("to")), -1), l.get("port"), l.get("amount"))
             for l in root.iter("Link")]
    return attributes, links


def pick(path, width, height):
    root = ET.parse(path).getroot()
    points = {i: (float(n.get("x")), float(n.get("y"))) for i, n in enumerate(nodes(root))}
    # The view's fit: all node squares of 2 x 2 and the master's.
    squares = list(points.values()) + [(float(root.get("mx", 0)), float(root.get("my", 0)))]
    left = min(x for x, _ in squares) - 1
    top = min(y for _, y in squares) - 1
    right = max(x for x, _ in squares) + 1
    bottom = max(y for _, y in squares) + 1
    inspector = min(370, max(288, math.floor(width * 0.217 + 0.5)))
    map_w, map_h = width - inspector, height - 229
    h, w = bottom - top + 160, right - left + 152
    centre = (left - 76 + w / 2, top - 80 + h / 2)
    zoom = min(max(min((map_h - 98) / h, (map_w - 58) / w), 0.035), 2.4)
    mid = (map_w / 2, 109 + map_h / 2)

    def screen(p):
        return ((p[0] - centre[0]) * zoom + mid[0], (p[1] - centre[1]) * zoom + mid[1])

    best = None
    for i, p in points.items():
        s = screen(p)
        if not (120 < s[0] < map_w - 120 and 109 + 120 < s[1] < 109 + map_h - 120):
            continue
        room = min(math.dist(s, screen(q)) for j, q in points.items() if j != i)
        room = min(room, math.dist(s, screen(squares[-1])))
        if best is None or room > best[0]:
            best = (room, i, s)
    if best is None:
        sys.exit("no node well inside the map")
    print(best[1], round(best[2][0]), round(best[2][1]), zoom)


def differences(a, b, skip=None):
    """Differences between the maps of two sessions, ignoring the x and y of the node at skip."""
    found = []
    ra, rb = ET.parse(a).getroot(), ET.parse(b).getroot()
    if ra.attrib != rb.attrib:
        keys = sorted(k for k in set(ra.attrib) | set(rb.attrib) if ra.get(k) != rb.get(k))
        found.append("map settings differ in " + ", ".join(keys))
    if [p.attrib for p in ra.iter("Palette")] != [p.attrib for p in rb.iter("Palette")]:
        found.append("palettes differ")
    (na, la), (nb, lb) = canonical(ra), canonical(rb)
    if la != lb:
        found.append("cables differ")
    if len(na) != len(nb):
        found.append("%d nodes, then %d" % (len(na), len(nb)))
        return found
    for i, ((x, cx), (y, cy)) in enumerate(zip(na, nb)):
        x, y = dict(x), dict(y)
        if i == skip:
            for key in ("x", "y"):
                x.pop(key)
                y.pop(key)
        if x != y:
            keys = sorted(k for k in set(x) | set(y) if x.get(k) != y.get(k))
            found.append("node %d differs in %s" % (i, ", ".join(keys)))
        if cx != cy:
            found.append("node %d children differ" % i)
    return found


def main():
    command = sys.argv[1]
    if command == "pick":
        pick(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif command == "moved":
        before, after, node, dx, dy = sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
        found = differences(before, after, node)
        a = nodes(ET.parse(before).getroot())[node]
        b = nodes(ET.parse(after).getroot())[node] if node < len(nodes(ET.parse(after).getroot())) else a
        moved = (float(b.get("x")) - float(a.get("x")), float(b.get("y")) - float(a.get("y")))
        print("node %d moved by %.3f, %.3f (expected %.3f, %.3f)" % (node, moved[0], moved[1], dx, dy))
        if abs(moved[0] - dx) > 0.01 or abs(moved[1] - dy) > 0.01:
            found.append("node %d moved by %.3f, %.3f" % (node, moved[0], moved[1]))
        for f in found:
            print("difference:", f)
        sys.exit(1 if found else 0)
    elif command == "same":
        found = differences(sys.argv[2], sys.argv[3])
        for f in found:
            print("difference:", f)
        sys.exit(1 if found else 0)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
