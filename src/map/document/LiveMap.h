#pragma once
#include "map/document/Link.h"
#include "map/document/Node.h"
#include "map/document/Palette.h"
#include "map/document/Vocabulary.h"
#include <vector>

namespace korvel
{
// The document: global settings, palette, nodes, cables and the master's position.
// A plain value; whole copies serve as undo points, stored maps and the engine's copy.
struct LiveMap
{
    bool audition = true;
    bool bassLock = false;
    float adaptive = 0.8f;
    float room = 0.0f;
    float dialogue = 0.0f;
    int globalOctave = 0;   // -2..2
    bool binaural = false;
    float masterTone = 0.5f;
    float stereoWidth = 0.5f;
    int scene = 0;          // 0..5
    int root = 2;           // pitch class 0..11
    int mode = 0;           // scale mode 0..3
    int bpm = 88;           // 45..165
    int seed = 8345;        // 0..30000
    int autonomy = 2;       // 0..2
    float density = 0.59f;
    float motion = 0.62f;
    float space = 0.62f;
    float volume = 0.72f;
    Palette palette;
    std::vector<Node> nodes;
    std::vector<Link> links;
    float mx = 0.0f, my = 0.0f;

    bool connect (int from, int to, int port, float amount);
    int findLink (int from, int to, int port) const;

    // Lookups used everywhere; null / -1 when absent.
    Node* findNode (int id);
    const Node* findNode (int id) const;
    int indexOf (int id) const;
};
}
