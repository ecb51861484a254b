#pragma once

namespace korvel
{
// One voice of the built-in instruments (completed with the built-in voices).
struct SynthVoice
{
};
}
