#pragma once
#include "engine/Binaural.h"
#include "engine/EnergyArc.h"
#include "engine/GraphSchedule.h"
#include "engine/RecentMaster.h"
#include "engine/RenderWorkers.h"
#include "engine/Room.h"
#include "engine/RoutePlan.h"
#include "engine/Sampler.h"
#include "engine/SampleData.h"
#include "map/document/LiveMap.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>
#include <memory>

namespace korvel
{
// What a commit prepares outside the engine lock. After the swap it holds the engine's
// old map and plan and every node moved out of the crossfade, so that they are destroyed
// by its owner after the lock is left, never under it.
struct CommitHandover
{
    LiveMap map;
    RoutePlan plan;
    GraphSchedule schedule;
    std::vector<NodeParams> pieceParams; // per node of map: its block, for the engine's pieces
    std::vector<int> previous; // per node of map: index of the same id in the engine's map, or -1
    std::vector<uint8_t> startedFresh; // per node: its new sound was already reset before the lock
    NodeIds ids;               // of map
    Node outgoing[2];          // a cancelled crossfade and a replaced one can leave in one commit
    int outgoingCount = 0;
    // Sounds the audio thread may be rendering whose node changed kind: unpublished under the
    // lock, prepared for the new kind after it.
    std::vector<std::pair<Sound*, int>> changedKind;
    // Samples an earlier sampler hand-over still held, released after the lock (reserved up front).
    std::vector<std::shared_ptr<SampleData>> releasedSamples;
};

// The audio device callback and owner of everything the audio thread touches.
struct Engine : juce::AudioIODeviceCallback
{
    juce::CriticalSection lock;                 // the one engine lock
    LiveMap map;                                // the engine's working copy, replaced whole by commit
    EnergyArc arc;
    juce::AudioBuffer<float> masterBus { 2, 256 };
    HrtfSet hrtf;
    Room room;
    RecentMaster recent;
    float sideLowPass = 0.0f;
    float bassLockLevel = 0.0f;                 // smoothed 0..1
    float widthLevel = 1.0f;
    float toneCoefficient = 0.0f;               // 0 = not set yet
    int64_t lastStep = -1;
    float fade = 0.0f;
    float dcStates[2] {}, toneStates[2] {};
    juce::TimeSliceThread writerThread { "Korvel WAV" };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer; // present while recording
    RoutePlan plan;
    GraphSchedule schedule;                     // how the plan's pieces are shared out
    // Per node of map: the block its pieces render with. Each piece writes only the fields that
    // modulation changes (Sound::modulate); the others stay as committed.
    std::vector<NodeParams> pieceParams;
    int ringIndex = 0;                          // write position of the 256-frame effect rings
    float declickOffsets[2] {}, lastOutputs[2] {};
    bool commitPending = false;
    Node crossfadeNode;                         // the outgoing Omnisphere node of a patch crossfade
    int crossfadeLeft = 0, crossfadeTotal = 0;  // frames
    std::shared_ptr<SampleData> audition;       // the sample browser's preview
    double auditionPosition = 0.0, auditionStart = 0.0, auditionEnd = 0.0;

    // Published for the views, which read them without the lock: the transport, the song clock,
    // the energy arc and the meters (each node's own are in its Sound).
    std::atomic<bool> playing { false };
    std::atomic<bool> writeFailed { false };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<double> publishedSeconds { 0.0 };
    std::atomic<double> publishedBeats { 0.0 };
    std::atomic<float> publishedEnergy { 0.38f };
    std::atomic<int> publishedSection { 0 };
    std::atomic<float> peaks[2] { { 0.0f }, { 0.0f } };
    std::atomic<float> auditionProgress { -1.0f };

    // What the node jobs of the current piece share (written before the jobs start).
    struct Piece
    {
        int frames = 0;
        bool stepChanged = false;
        float dt = 0.0f;
        float flashDecay = 0.0f;
        uint32_t number = 0;        // counts pieces; a job flag holding it is done
        int helpers = 0;            // shared out with this many workers at most; then each job
                                    // measures what it takes, for the plan
    };
    Piece piece;
    // A bus takes its sums in processing order, each as soon as the node is done and every
    // earlier sum is in, from whichever thread gets there first.
    struct alignas (64) MixLane
    {
        std::atomic<bool> busy { false };
        std::atomic<int> next { 0 };   // the next of the schedule's sums for the bus
        bool clear = true;             // the bus has had no sum yet this piece
        float* channels[2] {};
    };
    MixLane lanes[2];                  // by GraphSchedule::Bus
    alignas (64) std::atomic<int> snapshotsDone { 0 };
    std::atomic<bool> soloSeen { false };
    int workerSetting = RenderWorkers::defaultCount();
    // The fewest nodes for which all the workers take part (the tests of small maps lower it).
    // A smaller map takes a few of them, and only in a render without a deadline.
    int minSharedNodes = 256;
    static constexpr int smallMapHelpers = 3;
    std::unique_ptr<GrainShare> grainShare; // a sampler's grain passes, shared out
    RenderWorkers workers;          // last member: its threads stop first

    Engine();
    ~Engine() override;

    // Message thread (or the offline renderer's): hands a copy of the map to the engine.
    void commit (const LiveMap& next);
    // The two halves of commit: everything that allocates, then the swap under the lock.
    CommitHandover prepareCommit (const LiveMap& next);
    void swapIn (CommitHandover& handover); // caller holds the engine lock
    void finishCommit (CommitHandover& handover); // after the lock

    // Recording and audition (message thread). A recording streams the master into a
    // 24-bit WAV at the device rate; false when the file cannot be opened.
    bool startRecording (const juce::File& file);
    // Ends a recording: the writer leaves under the lock and is deleted after it.
    void stopRecording();
    // The sample browser's preview between two fractions of the sample; empty data stops it.
    void setPreview (std::shared_ptr<SampleData> data, float startFraction, float endFraction);

    // audio thread
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // audio thread (or the offline renderer's): numSamples frames into the first two outputs.
    void render (float* const* outputs, int numOutputs, int numSamples);
    // audio thread: the sample browser's preview, after render.
    void mixAudition (float* const* outputs, int numOutputs, int n);

    // Message thread: how many threads help the audio thread render (0 to 8; 0 = it renders
    // alone); the offline render uses them too.
    void setWorkerCount (int count);
    int workerCount() const { return workerSetting; }

    // audio thread: one piece of the node graph; leaves the mix in the master bus.
    void renderNodes (int n, bool stepChanged);
    // audio thread (or a render worker), parts of renderNodes. beginPiece: the piece's common
    // values. takeSnapshot: what nodes from..to show the others of their last piece.
    // gatherInputs: a node's lists and buffers emptied, then its modulation, feedback audio,
    // notes and audio of this piece, taken from its sources. renderNode: its own piece.
    // feedNotesBack: its events on note feedback cables, after every node has run.
    // advanceMix: the sums of a bus that are ready.
    void beginPiece (int n, bool stepChanged);
    void takeSnapshot (int from, int to);
    void gatherInputs (int index, int n);
    void renderNode (int index);
    void feedNotesBack (int index);
    void advanceMix (int bus);
    void runJob (int job);
    // How many workers at most take part in the pieces of a map of nodeCount nodes with schedule
    // s; 0 = none.
    int helpersFor (const GraphSchedule& s, int nodeCount) const;
    bool jobDone (int job) const;
    // Whether piece job pieceJob could start without waiting for another.
    bool jobReady (int pieceJob) const;

    // audio thread: the master chain over the n frames of the master bus, written to the
    // outputs from frame offset on; publishes the peaks.
    void masterChain (float* const* outputs, int numOutputs, int offset, int n);

    // Frames of the next piece: up to the next sixteenth, at most 256 and framesLeft, never 0.
    // Sets arc.step to the sixteenth the piece starts in.
    static int pieceLength (EnergyArc& arc, int bpm, double rate, int framesLeft);
    // The master tone's low-pass frequency for masterTone t (0..1).
    static float masterToneHz (float t);
};
}
