#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace korvel
{
struct LiveMap;
struct RoutePlan;
struct Sound;

// How one piece of the node graph is shared out between threads. Every node takes what it
// needs from other nodes itself, in the order in which the route plan's single pass would
// have handed it over, and waits only for the nodes it takes this piece's results from; the
// master and room sums run in the plan's order too. So any number of threads renders the
// same bits as one. Compiled with the route plan on the message thread; the per-piece state
// below is written on the audio thread and its helpers only.
struct GraphSchedule
{
    enum InputKind : uint8_t
    {
        modulationInput,   // last piece's output of a modulation source, into a port sum
        ringInput,         // an audio feedback cable: the source's effect ring
        notesInput,        // this piece's notes of a note node
        audioInput         // this piece's output of an instrument or effect
    };

    // What a node takes from another one in a piece; a node's inputs are listed in the order
    // of the sums: modulation, then feedback audio, then notes and audio, each by the
    // sources' place in the processing order and then by cable.
    struct Input
    {
        int source = 0;
        int port = 0;
        float amount = 0.0f;
        InputKind kind = modulationInput;
    };

    // A sum into the master bus (amount of the cable) or into the room's send bus (the gain
    // the node found for this piece); each bus takes its sums in processing order.
    struct Mix
    {
        int node = 0;
        int job = 0;
        float amount = 0.0f;
    };
    enum Bus { masterBus, roomBus };

    struct alignas (64) JobFlag
    {
        std::atomic<uint32_t> piece { 0 };   // the last piece whose job has finished
    };

    std::vector<int> nodes;          // node indexes in claim order: a node after all it waits for
    std::vector<int> jobStart;       // per job its first place in nodes, then nodes.size()
    std::vector<int> jobOf;          // per node index
    std::vector<int> inputStart;     // per node index into inputs, then inputs.size()
    std::vector<Input> inputs;
    std::vector<int> waitStart;      // per node index into waits, then waits.size()
    std::vector<int> waits;          // jobs a node waits for this piece
    std::vector<uint8_t> partnerFirst; // per node: its call-and-response partner renders before it
    std::vector<Mix> mixes[2];       // by Bus
    std::vector<int> feedbackSources; // note nodes with note feedback cables, in processing order
    std::vector<const Sound*> sounds; // every node's sound, sorted
    bool serialOnly = false;          // two nodes share a Sound or an id: one job in plan order

    // Per-piece state of the audio thread and its helpers.
    std::vector<float> sentOutput;    // per node: the output modulation cables carry this piece
    std::vector<float> sentCentred;   // the same, centred on zero for a bipolar LFO
    std::vector<float> roomGain;      // per node: its send into the room this piece, 0 = none
    std::unique_ptr<JobFlag[]> done;  // per node job

    // Which thread runs which jobs of a piece first (see RenderWorkers::Plan), planned from what
    // each job took in the last pieces: per piece job (the snapshot, the node jobs, the note
    // feedback) its time in microseconds, which the thread that ran it keeps up to date.
    std::vector<int> jobWaitStart;    // per node job into jobWaits, then jobWaits.size()
    std::vector<int> jobWaits;        // node jobs a node job waits for
    std::vector<float> cost;
    std::vector<float> plannedEnd, rank; // per piece job, for planning only
    std::vector<int> planJobs, planGroupStart, planGroupOf;
    std::vector<int> planOrder;       // the piece jobs in the plan's order
    std::vector<int> planPosition;    // per piece job its place in planOrder
    int plannedGroups = 0;            // 0: not planned yet

    int nodeJobs() const { return jobStart.empty() ? 0 : (int) jobStart.size() - 1; }
    // The snapshot, the node jobs, then the note feedback.
    int pieceJobs() const { return snapshotJobs() + nodeJobs() + 1; }
    // Plans the piece jobs for groups threads (at most RenderWorkers::maxWorkers + 1) as they
    // would run with these costs: the jobs with the longest chains behind them first, each on
    // the thread that could start it first, and each thread its own jobs in that order. Audio
    // thread, between pieces; never allocates.
    void plan (int groups);
    // Sizes what planning uses for the jobs of sentOutput, jobStart and jobWaitStart; every cost a first guess.
    void sizePlan();
    // Jobs that take the nodes' last piece before any node runs, snapshotNodes each: every node
    // job waits for all of them, so they are small enough for all the threads to share.
    static constexpr int snapshotNodes = 16;
    int snapshotJobs() const { return ((int) sentOutput.size() + snapshotNodes - 1) / snapshotNodes; }
    bool holds (const Sound* sound) const;

    // Fills an empty schedule from a map and its compiled plan.
    static void compile (GraphSchedule& schedule, const LiveMap& map, const RoutePlan& plan);
};
}
