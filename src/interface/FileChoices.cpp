// Placeholder file choosers and recent-master capture: nothing opens yet.
#include "interface/Live.h"

namespace korvel
{
void Live::browse (int) {}

void Live::fileChosen (int, const juce::File&) {}

void Live::captureRecent() {}
}
