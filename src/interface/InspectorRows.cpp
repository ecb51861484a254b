// Placeholder inspector rows: none yet.
#include "interface/View.h"

namespace korvel
{
void View::buildInspectorRows (const Node&)
{
    inspectorRows.clear();
}
}
