// TEMPORARY: the voice probe's measurePatch until the probe lands.
#include "map/Studio.h"

namespace korvel
{
bool Studio::measurePatch (Node&, LiveMap&, bool)
{
    return false;
}
}
