#include "engine/Sound.h"

namespace korvel
{
Sound::~Sound()
{
    if (plugin != nullptr)
    {
        plugin->releaseResources();
        plugin->setPlayHead (nullptr);
    }
}
}
