/*
 * Runs the stereo send bus through the reverb in place, low-passes the result and adds it to the
 * master at a level that glides towards the room setting. prepare has to run first: it allocates
 * the reverb's lines and derives both smoothing coefficients from the sample rate.
 */
#include "engine/Room.h"
#include <cmath>

namespace korvel
{
void Room::prepare (double rate)
{
    reverb.setSampleRate (rate);
    Reverb::Parameters parameters;
    parameters.roomSize = 0.84f;
    parameters.damping = 0.79f;
    parameters.wetLevel = 0.42f;
    // No dry signal: the bus is overwritten with the reverb's output, so only wet sound reaches
    // the master.
    parameters.dryLevel = 0.0f;
    parameters.width = 0.94f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);
    reverb.reset();
    wetLeft = wetRight = 0.0f;
    level = 0.0f;
    lowPassCoefficient = (float) (1.0 - std::exp (-24190.26 / rate));
    levelCoefficient = (float) (1.0 - std::exp (-1.0 / (0.12 * rate)));
}

void Room::process (juce::AudioBuffer<float>& masterBus, int n, float room)
{
    // Idle while the level is 0; a room that has faded out starts its next fade-in without an old tail.
    if (room == 0.0f && level < 1.0e-5f)
    {
        // True only on the first idle call after a fade, so the reset runs once and not on every
        // silent block.
        if (level > 0.0f)
        {
            level = 0.0f;
            reverb.reset();
            wetLeft = wetRight = 0.0f;
        }
        return;
    }

    float* sendLeft = bus.getWritePointer (0);
    float* sendRight = bus.getWritePointer (1);
    reverb.processStereo (sendLeft, sendRight, n);
    float* outLeft = masterBus.getWritePointer (0);
    float* outRight = masterBus.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        level += (room - level) * levelCoefficient;
        wetLeft += (sendLeft[i] - wetLeft) * lowPassCoefficient;
        wetRight += (sendRight[i] - wetRight) * lowPassCoefficient;
        outLeft[i] += wetLeft * level;
        outRight[i] += wetRight * level;
    }
}
}
