/*
 * Turns a node's stored probe reading into a level trim, and its stretch setting into a scan rate.
 */
#include "map/document/Node.h"
#include <algorithm>
#include <cmath>

namespace korvel
{
float Node::omniTrimDb() const
{
    if (! hasOmniAnalysis())
        return 0.0f;
    // Peak -2 and rms -14 give min (-2, -6), so a trim of -6 dB.
    return std::clamp (std::min (-4.0f - p.peak, -20.0f - p.rms), -9.0f, 0.0f);
}

bool Node::hasOmniAnalysis() const
{
    return p.reading().valid();
}

double Node::stretchRate (const NodeParams& p)
{
    // Stretch 0.5 gives 2^-1, a rate of 0.5.
    return p.stretch >= 0.999f ? 0.0 : std::exp2 (2.0 - 6.0 * p.stretch);
}
}
