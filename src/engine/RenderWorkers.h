#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <pthread.h>

namespace korvel
{
// One step of a spin wait: tells the core that this thread is waiting.
inline void cpuRelax()
{
#if defined (__x86_64__) || defined (__i386__)
    __builtin_ia32_pause();
#endif
}

// A small pool of threads that help the audio thread through one batch of jobs. The audio
// thread publishes the batch and works on it itself; a worker claims a job only when it is
// about to run it, so the audio thread never waits for a worker to start: at worst it waits
// for a job already running to end, and does every job no worker took. Workers never
// allocate, lock or wait on anything but the next batch.
struct RenderWorkers
{
    static constexpr int maxWorkers = 8;
    using Job = void (*) (void* context, int index);

    RenderWorkers();
    ~RenderWorkers();
    RenderWorkers (const RenderWorkers&) = delete;
    RenderWorkers& operator= (const RenderWorkers&) = delete;

    // Cores - 1, at most maxWorkers.
    static int defaultCount();

    // Message thread: starts threads as needed (they are kept until destruction) and lets
    // count of them take part from the next batch. 0 leaves every job to the caller.
    void setCount (int count);
    int count() const { return active.load (std::memory_order_relaxed); }

    // Who runs which jobs of a batch first: an order of the jobs in which each comes after
    // those it waits for, and every job once in groups, the caller's group first and then one
    // per worker, each group in that order. A thread runs its own group and then takes what is
    // left of the others, so a job mostly runs where its data is cached.
    // The plan is read where it lies, only while its batch runs: it must stay unchanged until
    // run returns.
    struct Plan
    {
        const int* jobs = nullptr;
        const int* groupStart = nullptr; // per group its first place in jobs, then the job count
        const int* groupOf = nullptr;    // per job its group
        const int* position = nullptr;   // per job its place in the order
        int groups = 0;
        // Whether job (context, job) could start now, without waiting: a thread takes a job
        // of another group only then. Null: any job may be taken.
        bool (*ready) (void* context, int job) = nullptr;
    };

    // audio thread: runs job (context, i) for every i below jobCount exactly once, here and, for
    // a real-time caller, on at most helpers of the workers; returns when every job has
    // finished. Jobs are claimed in index order, or group by group with a plan of jobCount jobs.
    // Jobs wait for each other only on jobs of lower index (earlier in a plan's order); a job
    // waiting for another calls helpWith, so that a job nobody has taken yet never holds it up.
    void run (int jobCount, Job job, void* context, int helpers = maxWorkers, const Plan* plan = nullptr);
    // Inside a job of a planned batch: runs here the next job of job's group (of any group, with
    // everyGroup) if nobody has taken it and it comes no later than job in the plan's order.
    // True if it ran one.
    bool helpWith (int job, bool everyGroup = false);

    // Inside a job of a shared batch: a second, smaller set of tasks, which every thread of the
    // batch takes on while it waits (for a job, a batch or the end of one), in one of a few
    // rooms. openSide gives a room that is free, or -1 when all are held or outside a batch
    // shared out, where nobody would help. Side tasks never wait for anything.
    static constexpr int sideRooms = 4;
    int openSide();
    // After openSide: task (context, i) is to run for each task added to the room, i counting from 0.
    void beginSide (int room, Job task, void* context);
    // Hands out one more task, once everything it reads is written; a waiting thread may take
    // it at once.
    void addSide (int room);
    // Runs here the tasks nobody took; returns when every task added has finished.
    void finishSide (int room);
    // After finishSide, once the job is done with what the tasks made: another job may open it.
    void closeSide (int room);
    // One step of a wait inside a batch: a side task if one is left, else a pause. True if it
    // ran a task.
    bool helpOrRelax();

    // True on a worker thread of any pool (for the allocation checks of the tests).
    static bool onWorkerThread();

    // Share batches out whatever the caller's scheduling: for a render without a deadline
    // (offline, tests, benchmarks), where a worker waiting for a core costs time, not a dropout.
    bool anyCaller = false;

private:
    struct Worker;
    friend struct Worker;

    void work (Worker& self); // a worker's loop
    void claimAndRun (int group); // claims and runs jobs of the current batch until none is left
    bool claimInGroup (int group, int& job);
    template <typename Can> bool claimIf (int group, Can&& can);
    bool claimReady (int group, bool& left);
    void takeSide();
    void runClaimed (int job);
    struct SideRoom;
    bool claimSide (SideRoom& room, int& index);
    void runSideTask (SideRoom& room, int index);
    void followCaller();     // the calling thread's scheduling, read now and then

    // cursor: job count (high 32 bits) and next job index (low 32 bits), so that a claim sees
    // whether a job is left in one atomic step.
    alignas (64) std::atomic<uint64_t> cursor { 0 };
    alignas (64) std::atomic<int> finished { 0 };
    alignas (64) std::atomic<uint32_t> batch { 0 };   // futex word: bumped for every batch
    std::atomic<int> sleepers { 0 };
    std::atomic<int> active { 0 };
    std::atomic<int> taking { 0 };     // the workers that take part in the current batch
    alignas (64) std::atomic<uint32_t> roster { 0 }; // futex word: bumped when more take part
    std::atomic<bool> exiting { false };
    // The scheduling of the thread that hands out batches: the workers take the same policy,
    // one step below it, so that none of them ever preempts it.
    std::atomic<int> callerPolicy { -1 }, callerPriority { 0 };
    int batchesSinceLook = 0;
    bool callerRealtime = false;       // the caller's policy is SCHED_FIFO or SCHED_RR
    pthread_t lastCaller {};
    // A room of side tasks: task count (high 32 bits) and next index; a claim takes an index
    // only below the count, so a task added later is never skipped. Job and context are read
    // after a claim.
    struct alignas (64) SideRoom
    {
        std::atomic<uint64_t> cursor { 0 };
        std::atomic<int> finished { 0 };
        std::atomic<bool> held { false };
        std::atomic<Job> job { nullptr };
        std::atomic<void*> context { nullptr };
    };
    SideRoom side[sideRooms];
    std::atomic<bool> sharedBatch { false }; // a batch shared out with workers is running
    // The plan of the current batch: a group's cursor holds its job count and next place, as
    // the batch's cursor does. Written only between batches, when every cursor is used up.
    struct alignas (64) GroupCursor
    {
        std::atomic<uint64_t> cursor { 0 };
    };
    GroupCursor groupCursors[maxWorkers + 1];
    std::atomic<int> groupCount { 0 }; // 0: the batch is claimed in index order
    Plan currentPlan;                  // written before a batch is published
    // The batch whose jobs a thread may look at before claiming one (0 between batches), and
    // the threads looking.
    alignas (64) std::atomic<uint32_t> liveBatch { 0 };
    std::atomic<int> lookers { 0 };
    uint32_t liveNumber = 0;
    Job currentJob = nullptr;          // written before a batch is published
    void* currentContext = nullptr;
    std::unique_ptr<Worker> threads[maxWorkers];
    int started = 0;
};
}
