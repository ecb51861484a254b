#pragma once

namespace korvel
{
// x = tanh (k x) x makeup over n samples in place, a vector at a time: the drive of every sound
// and the Tape Drive node.
void saturate (float* x, int n, float k, float makeup);

// The Tape Drive node: saturation that grows with its activity, the makeup falling with it.
struct TapeDrive
{
    // audio thread: both channels in place.
    static void process (float* left, float* right, int n, float activity);
};
}
