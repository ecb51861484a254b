#pragma once

namespace korvel
{
// One sampler bank with its voices (completed with the sampler).
struct Sampler
{
};
}
