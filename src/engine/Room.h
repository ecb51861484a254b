#pragma once

namespace korvel
{
// The shared send reverb (completed with the spatial stage).
struct Room
{
};
}
