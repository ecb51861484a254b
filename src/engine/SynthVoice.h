#pragma once

namespace korvel
{
// One voice of the built-in instruments (completed with the built-in voices).
struct SynthVoice
{
    // The engine's musical reset zeroes it so the voice falls into its release.
    float gate = 0.0f; // seconds the note is held
};
}
