/*
 * Gives Composer its default constructor and destructor, defined out of line.
 */
#include "interface/Composer.h"

namespace korvel
{
Composer::Composer() = default;
Composer::~Composer() = default;
}
