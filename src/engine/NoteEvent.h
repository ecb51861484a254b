#pragma once
#include <atomic>
#include <cstdint>

namespace korvel
{
// The note record passed from note nodes to instruments.
struct NoteEvent
{
    int note = 0;           // MIDI 12..104
    float velocity = 0.0f;  // 0..1
    float length = 0.0f;    // seconds
    int variant = 0;        // drum variant: 0 by kind, 1 kick, 2 snare, 3 tick
    int depth = 0;          // cable hops travelled, at most 12
    uint8_t mono = 0;       // play monophonically
};

// A fixed list of 24 events; what does not fit is dropped.
struct VoiceSlots
{
    static constexpr int capacity = 24;
    NoteEvent events[capacity] {};
    int count = 0;

    // audio thread
    bool add (const NoteEvent& e)
    {
        if (count >= capacity)
            return false;
        events[count++] = e;
        return true;
    }
    void clear() { count = 0; }
};

struct DelayedEvent
{
    NoteEvent event;
    int64_t due = -1;   // step at which it is released
    uint8_t fedBack = 0;
};

// The note and modulation part of every Sound.
struct VoiceState
{
    static constexpr int delayCapacity = 96;

    VoiceSlots incoming;
    VoiceSlots outgoing;
    DelayedEvent delayed[delayCapacity];
    int delayedCount = 0;
    int walkDegree = 3;
    int64_t eventCounter = 0;
    double modPhase = 0.0;
    float modLevel = 0.0f;
    uint8_t asleep = 1;
    uint8_t pluginPort = 0;
    float portSums[17] {};

    // Published after every piece, read by the views without the engine lock.
    std::atomic<float> output { 0.0f };
    std::atomic<float> previousOutput { 0.0f };
    std::atomic<float> activation { 1.0f };
    std::atomic<float> flash { 0.0f };
    std::atomic<int> lastNote { -1 };
    std::atomic<float> portSumsShown[15] {};      // ports 2 to 16
    std::atomic<float> pluginValue { -1.0f };     // the driven plug-in parameter, < 0 none
    std::atomic<float> pan { 0.5f };
    std::atomic<float> brightness { 0.5f };
    std::atomic<bool> rendered { false };
};
}
