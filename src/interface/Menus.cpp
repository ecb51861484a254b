// Placeholder area menus: none opens yet.
#include "interface/Live.h"
#include "interface/Menus.h"

namespace korvel
{
void Live::openMenu (Area) {}

void fillMenuItems (juce::PopupMenu& menu, const juce::StringArray& texts, int index)
{
    for (int i = 0; i < texts.size(); ++i)
        menu.addItem (i + 1, texts[i], true, i == index);
}
}
