#include "engine/RenderWorkers.h"
#include <algorithm>
#include <chrono>
#include <climits>
#include <pthread.h>
#include <sched.h>
#if defined (__linux__)
 #include <linux/futex.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace korvel
{
namespace
{
thread_local bool workerThread = false;

// A worker that has just finished a batch looks for the next one this long before it sleeps:
// the pieces of one device block and the parts of one piece follow each other closely.
constexpr auto spinBeforeSleep = std::chrono::microseconds (60);

static_assert (sizeof (std::atomic<uint32_t>) == sizeof (uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Sleeps while word still holds expected. Neither side takes a lock.
void sleepWhile (std::atomic<uint32_t>& word, uint32_t expected)
{
#if defined (__linux__)
    syscall (SYS_futex, reinterpret_cast<uint32_t*> (&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
#else
    word.wait (expected);
#endif
}

void wakeAll (std::atomic<uint32_t>& word)
{
#if defined (__linux__)
    syscall (SYS_futex, reinterpret_cast<uint32_t*> (&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#else
    word.notify_all();
#endif
}
}

struct RenderWorkers::Worker : juce::Thread
{
    RenderWorkers& pool;
    const int index;
    const uint32_t firstSeen; // the batch count when it was made: a batch published since is one to join

    Worker (RenderWorkers& owner, int i, uint32_t seen)
        : juce::Thread ("Korvel render " + juce::String (i + 1)), pool (owner), index (i), firstSeen (seen)
    {
    }
    void run() override { pool.work (*this); }
};

RenderWorkers::RenderWorkers() = default;

RenderWorkers::~RenderWorkers()
{
    exiting.store (true);
    batch.fetch_add (1);
    wakeAll (batch);
    roster.fetch_add (1);
    wakeAll (roster);
    for (auto& thread : threads)
        if (thread != nullptr)
            thread->stopThread (2000);
}

int RenderWorkers::defaultCount()
{
    return std::clamp (juce::SystemStats::getNumCpus() - 1, 0, maxWorkers);
}

bool RenderWorkers::onWorkerThread()
{
    return workerThread;
}

void RenderWorkers::setCount (int count)
{
    count = std::clamp (count, 0, maxWorkers);
    for (; started < count; ++started)
    {
        auto& thread = threads[started];
        thread = std::make_unique<Worker> (*this, started, batch.load (std::memory_order_acquire));
        thread->startThread(); // it takes the caller's scheduling with its first batch
    }
    active.store (count);
}

void RenderWorkers::run (int jobCount, Job job, void* context, int helpers, const Plan* plan)
{
    if (jobCount <= 0)
        return;
    const int joining = std::min (helpers, active.load (std::memory_order_relaxed));
    bool alone = joining <= 0 || jobCount == 1;
    if (! alone)
    {
        // A new caller (the device thread after the warm-up, another device) at once: a worker
        // below its priority can be preempted in the middle of a job the caller then waits for.
        if (batchesSinceLook-- <= 0 || ! pthread_equal (pthread_self(), lastCaller))
            followCaller();
        // Under time-sharing the system may leave a worker waiting for a core in the middle of a
        // job the caller needs: the callback then waits far longer than its own work takes. Only
        // a real-time caller, whose workers run the moment they are woken, shares its jobs out.
        alone = ! callerRealtime && ! anyCaller;
    }
    if (alone)
    {
        for (int i = 0; i < jobCount; ++i)
            job (context, i);
        return;
    }
    if (joining > taking.exchange (joining, std::memory_order_relaxed))
    {
        roster.fetch_add (1);
        wakeAll (roster);
    }
    sharedBatch.store (true, std::memory_order_relaxed);
    currentJob = job;
    currentContext = context;
    finished.store (0, std::memory_order_relaxed);
    const bool planned = plan != nullptr && plan->groups > 1 && plan->groups <= maxWorkers + 1
                         && plan->groupStart[plan->groups] == jobCount;
    if (planned)
    {
        currentPlan = *plan;
        for (int g = 0; g < plan->groups; ++g)
            groupCursors[g].cursor.store ((uint64_t) (plan->groupStart[g + 1] - plan->groupStart[g]) << 32,
                                          std::memory_order_release);
        groupCount.store (plan->groups, std::memory_order_relaxed);
        cursor.store (0, std::memory_order_release);
    }
    else
    {
        groupCount.store (0, std::memory_order_relaxed);
        cursor.store ((uint64_t) jobCount << 32, std::memory_order_release);
    }
    if (++liveNumber == 0)
        ++liveNumber;
    liveBatch.store (liveNumber);
    batch.fetch_add (1);
    if (sleepers.load() > 0)
        wakeAll (batch);

    claimAndRun (0);
    // Only jobs that are running are left: a worker claims a job just before it runs it.
    while (finished.load (std::memory_order_acquire) < jobCount)
        helpOrRelax();
    // A thread still looking at a job that is no longer there: it is done in a moment.
    liveBatch.store (0);
    while (lookers.load() > 0)
        cpuRelax();
    sharedBatch.store (false, std::memory_order_relaxed);
}

int RenderWorkers::openSide()
{
    if (! sharedBatch.load (std::memory_order_relaxed))
        return -1;
    for (int r = 0; r < sideRooms; ++r)
        if (! side[r].held.load (std::memory_order_relaxed) && ! side[r].held.exchange (true, std::memory_order_acquire))
            return r;
    return -1;
}

void RenderWorkers::beginSide (int room, Job task, void* context)
{
    auto& r = side[room];
    r.job.store (task, std::memory_order_relaxed);
    r.context.store (context, std::memory_order_relaxed);
    r.finished.store (0, std::memory_order_relaxed);
    r.cursor.store (0, std::memory_order_release);
}

void RenderWorkers::addSide (int room)
{
    side[room].cursor.fetch_add ((uint64_t) 1 << 32, std::memory_order_release);
}

bool RenderWorkers::claimSide (SideRoom& room, int& index)
{
    // A claim that comes too late for one set of tasks finds the cursor changed, or the same
    // value in the next set, where that index is just as free.
    uint64_t seen = room.cursor.load (std::memory_order_acquire);
    while ((uint32_t) seen < (uint32_t) (seen >> 32))
        if (room.cursor.compare_exchange_weak (seen, seen + 1, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            index = (int) (uint32_t) seen;
            return true;
        }
    return false;
}

void RenderWorkers::finishSide (int room)
{
    auto& r = side[room];
    const auto count = (int) (r.cursor.load (std::memory_order_relaxed) >> 32);
    for (int index = 0; claimSide (r, index);)
        runSideTask (r, index);
    while (r.finished.load (std::memory_order_acquire) < count)
        cpuRelax();
}

void RenderWorkers::closeSide (int room)
{
    side[room].held.store (false, std::memory_order_release);
}

void RenderWorkers::takeSide()
{
    // Every task waiting in any room, here and now.
    int index = 0;
    for (auto& room : side)
        while (claimSide (room, index))
            runSideTask (room, index);
}

bool RenderWorkers::helpOrRelax()
{
    int index = 0;
    for (auto& room : side)
        if (claimSide (room, index))
        {
            runSideTask (room, index);
            return true;
        }
    cpuRelax();
    return false;
}

void RenderWorkers::runSideTask (SideRoom& room, int index)
{
    room.job.load (std::memory_order_relaxed) (room.context.load (std::memory_order_relaxed), index);
    room.finished.fetch_add (1, std::memory_order_release);
}

void RenderWorkers::followCaller()
{
    // Two system calls and no lock (pthread_getschedparam takes the thread's own lock): often
    // enough to follow a device thread whose scheduling changes.
    batchesSinceLook = 512;
    lastCaller = pthread_self();
    sched_param param {};
    int policy = sched_getscheduler (0);
    if (policy < 0 || sched_getparam (0, &param) != 0)
        return;
#if defined (SCHED_RESET_ON_FORK)
    policy &= ~SCHED_RESET_ON_FORK;
#endif
    const bool realtime = policy == SCHED_FIFO || policy == SCHED_RR;
    callerPriority.store (realtime ? std::max (sched_get_priority_min (policy), param.sched_priority - 1) : 0,
                          std::memory_order_relaxed);
    callerPolicy.store (policy, std::memory_order_relaxed);
    callerRealtime = realtime;
}

bool RenderWorkers::claimInGroup (int group, int& job)
{
    auto& claims = groupCursors[group].cursor;
    const uint64_t seen = claims.load (std::memory_order_relaxed);
    if ((uint32_t) seen >= (uint32_t) (seen >> 32))
        return false; // looked at first: a thread passing by leaves a used-up group's line alone
    const uint64_t claim = claims.fetch_add (1, std::memory_order_acq_rel);
    if ((uint32_t) claim >= (uint32_t) (claim >> 32))
        return false;
    job = currentPlan.jobs[currentPlan.groupStart[group] + (int) (uint32_t) claim];
    return true;
}

template <typename Can>
bool RenderWorkers::claimIf (int group, Can&& can)
{
    // Runs the group's next job here if can (job) holds for it and nobody claims it first.
    auto& claims = groupCursors[group].cursor;
    uint64_t seen = claims.load (std::memory_order_acquire);
    while ((uint32_t) seen < (uint32_t) (seen >> 32))
    {
        const int next = currentPlan.jobs[currentPlan.groupStart[group] + (int) (uint32_t) seen];
        if (! can (next))
            return false;
        if (claims.compare_exchange_weak (seen, seen + 1, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            runClaimed (next);
            return true;
        }
    }
    return false;
}

bool RenderWorkers::claimReady (int group, bool& left)
{
    const uint64_t seen = groupCursors[group].cursor.load (std::memory_order_acquire);
    if ((uint32_t) seen >= (uint32_t) (seen >> 32))
        return false;
    left = true;
    // Looking at a job before claiming it reads the batch's plan and context: announced, so
    // that the batch does not end under the look (run waits for the lookers before it returns,
    // and a job that runs holds the batch open anyway).
    lookers.fetch_add (1);
    const bool ran = liveBatch.load() != 0 && claimIf (group, [this] (int job)
    {
        return currentPlan.ready == nullptr || currentPlan.ready (currentContext, job);
    });
    lookers.fetch_sub (1);
    return ran;
}

bool RenderWorkers::helpWith (int job, bool everyGroup)
{
    const int groups = groupCount.load (std::memory_order_relaxed);
    if (groups == 0)
        return false;
    // Only a job no later than the one waited for: it waits only for earlier jobs, so running
    // it here can hold nobody up.
    const auto noLater = [&] (int next) { return currentPlan.position[next] <= currentPlan.position[job]; };
    if (! everyGroup)
        return claimIf (currentPlan.groupOf[job], noLater);
    for (int g = 0; g < groups; ++g)
        if (claimIf (g, noLater))
            return true;
    return false;
}

void RenderWorkers::runClaimed (int job)
{
    currentJob (currentContext, job);
    finished.fetch_add (1, std::memory_order_release);
}

void RenderWorkers::claimAndRun (int group)
{
    const int groups = groupCount.load (std::memory_order_relaxed);
    if (groups > 0)
    {
        // Its own group first, then what the others have left, from the next group on: only
        // jobs that can start at once, as the thread whose group it is would otherwise start it
        // about as soon, with its data in the caches. Before each job of its own it takes the
        // side tasks handed out: they come from a heavy job that others wait for.
        int job = 0;
        if (group < groups)
            while ((takeSide(), true) && claimInGroup (group, job))
                runClaimed (job);
        for (;;)
        {
            bool left = false, ran = false;
            for (int k = 1; k <= groups; ++k)
                if (const int g = (group + k) % groups; g != group)
                    ran |= claimReady (g, left);
            if (! left)
                return;
            if (! ran)
                helpOrRelax();
        }
    }
    for (;;)
    {
        const uint64_t claim = cursor.fetch_add (1, std::memory_order_acq_rel);
        const auto index = (int) (uint32_t) claim;
        const auto count = (int) (claim >> 32);
        if (index >= count)
            return;
        runClaimed (index);
    }
}

void RenderWorkers::work (Worker& self)
{
    const int index = self.index;
    workerThread = true;
    // As on the audio thread: denormals flushed, so both give the same bits.
    const juce::ScopedNoDenormals noDenormals;
    using Clock = std::chrono::steady_clock;
    uint32_t seen = self.firstSeen;
    auto lastWork = Clock::now();
    int policy = -1, priority = 0;
    while (! exiting.load (std::memory_order_acquire) && ! self.threadShouldExit())
    {
        const uint32_t now = batch.load (std::memory_order_acquire);
        if (now != seen)
        {
            seen = now;
            if (callerPolicy.load (std::memory_order_relaxed) != policy
                || callerPriority.load (std::memory_order_relaxed) != priority)
            {
                policy = callerPolicy.load (std::memory_order_relaxed);
                priority = callerPriority.load (std::memory_order_relaxed);
                sched_param param {};
                param.sched_priority = priority;
                sched_setscheduler (0, policy, &param); // this thread only; kept as it is when refused
            }
            if (index < taking.load (std::memory_order_relaxed))
            {
                claimAndRun (index + 1);
                lastWork = Clock::now();
            }
            continue;
        }
        if (index < taking.load (std::memory_order_relaxed) && Clock::now() - lastWork < spinBeforeSleep)
        {
            if (helpOrRelax())
                lastWork = Clock::now();
            continue;
        }
        if (index >= taking.load())
        {
            // Left out of the batches: asleep until more workers take part, so that the
            // wake-up for every batch does not reach this thread.
            const uint32_t round = roster.load();
            if (index >= taking.load() && ! exiting.load())
                sleepWhile (roster, round);
            continue;
        }
        sleepers.fetch_add (1);
        if (batch.load() == seen && ! exiting.load())
            sleepWhile (batch, seen);
        sleepers.fetch_sub (1);
        lastWork = Clock::now();
    }
}

}
