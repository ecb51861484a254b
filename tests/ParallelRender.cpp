// Rendering with the engine's helper threads: the pool's own guarantees, and the graph giving
// the same bits on any number of threads.
#include "engine/GraphSchedule.h"
#include "engine/RenderWorkers.h"
#include "engine/SampleData.h"
#include "engine/Sampler.h"
#include "support/ClusterMap.h"
#include "support/EngineTesting.h"
#include "support/StandinPlugin.h"
#include <gtest/gtest.h>
#include <chrono>
#include <sched.h>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

using namespace korvel;
using namespace korvel::test;

namespace
{
struct Counts
{
    std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>> (600);
};

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Both channels of frames of the engine's output, rendered in device blocks.
std::vector<float> renderOut (Engine& engine, int frames, int block = 512)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, block);
    for (int done = 0; done < frames; done += block)
    {
        const int m = std::min (block, frames - done);
        engine.render (buffer.getArrayOfWritePointers(), 2, m);
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + m);
    }
    return out;
}

// Plays map on engine with that many helpers, sharing the pieces out however small the map.
void startShared (Engine& engine, int workers, const LiveMap& map)
{
    engine.setWorkerCount (workers);
    engine.minSharedNodes = 0;
    engine.workers.anyCaller = true;
    engine.playing = true;
    engine.commit (map);
}

float loudest (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const float x : samples)
        peak = std::max (peak, std::abs (x));
    return peak;
}
}

TEST (RenderWorkers, EveryJobOfEveryBatchRunsExactlyOnce)
{
    RenderWorkers pool;
    pool.anyCaller = true;
    pool.setCount (3);
    Counts counts;
    int wrong = 0;
    for (int batch = 0; batch < 3000; ++batch)
    {
        const int jobs = 1 + (batch * 37) % 600;
        for (auto& r : counts.runs)
            r.store (0);
        pool.run (jobs, [] (void* context, int i) { static_cast<Counts*> (context)->runs[(size_t) i].fetch_add (1); },
                  &counts);
        for (int i = 0; i < (int) counts.runs.size(); ++i)
            wrong += counts.runs[(size_t) i].load() != (i < jobs ? 1 : 0);
    }
    EXPECT_EQ (wrong, 0);
}

// The first job a worker takes does not end until every other job of the batch has: if the
// caller waited for that worker instead of doing the rest itself, the batch would never end.
TEST (RenderWorkers, AStalledWorkerLeavesTheRestToTheOthers)
{
    struct Stall
    {
        int jobs = 300;
        std::atomic<bool> stalled { false }, gaveUp { false };
        std::atomic<int> others { 0 }, byCaller { 0 };
    } stall;
    const auto job = [] (void* context, int)
    {
        auto& s = *static_cast<Stall*> (context);
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        if (RenderWorkers::onWorkerThread() && ! s.stalled.exchange (true))
        {
            while (s.others.load() < s.jobs - 1 && std::chrono::steady_clock::now() < patience)
                std::this_thread::yield();
            s.gaveUp = s.others.load() < s.jobs - 1;
            return;
        }
        // The caller gives a worker the time to wake and take a job.
        while (! RenderWorkers::onWorkerThread() && ! s.stalled.load() && std::chrono::steady_clock::now() < patience)
            std::this_thread::yield();
        s.byCaller += RenderWorkers::onWorkerThread() ? 0 : 1;
        s.others += 1;
    };
    RenderWorkers pool;
    pool.anyCaller = true;
    pool.setCount (1);
    pool.run (stall.jobs, job, &stall);
    ASSERT_TRUE (stall.stalled.load());
    EXPECT_FALSE (stall.gaveUp.load());
    EXPECT_EQ (stall.others.load(), stall.jobs - 1);
    EXPECT_EQ (stall.byCaller.load(), stall.jobs - 1); // the only worker was stuck
}

// Workers take the policy of the thread that hands out batches, one priority step below it,
// so that none preempts the device thread, and follow it when it changes.
TEST (RenderWorkers, WorkersFollowTheCallersScheduling)
{
    struct Seen
    {
        std::atomic<int> policy { -1 }, priority { -1 };
    };
    struct Case
    {
        int policy, priority, workerPriority;
    };
    const Case cases[] { { SCHED_FIFO, 9, 8 }, { SCHED_RR, 1, 1 }, { SCHED_OTHER, 0, 0 } };
    RenderWorkers pool;
    pool.anyCaller = true;
    pool.setCount (2);
    for (const auto& c : cases)
    {
        Seen seen;
        bool allowed = true;
        std::thread caller ([&]
        {
            sched_param param {};
            param.sched_priority = c.priority;
            allowed = sched_setscheduler (0, c.policy, &param) == 0;
            // Batches until a worker shows the scheduling looked for (on a busy machine the caller
            // may do every job for a while, and a worker already claiming takes the change with
            // its next batch); the caller's jobs leave the workers time to wake.
            const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (allowed && (seen.policy.load() != c.policy || seen.priority.load() != c.workerPriority)
                   && std::chrono::steady_clock::now() < patience)
                pool.run (64, [] (void* context, int)
                {
                    auto& s = *static_cast<Seen*> (context);
                    if (! RenderWorkers::onWorkerThread())
                    {
                        std::this_thread::sleep_for (std::chrono::microseconds (20));
                        return;
                    }
                    sched_param mine {};
                    sched_getparam (0, &mine);
                    s.priority = mine.sched_priority;
                    s.policy = sched_getscheduler (0);
                }, &seen);
        });
        caller.join();
        if (! allowed)
            GTEST_SKIP() << "real-time scheduling refused here";
        EXPECT_EQ (seen.policy.load(), c.policy) << c.policy;
        EXPECT_EQ (seen.priority.load(), c.workerPriority) << c.policy;
    }
}

// Under time-sharing a worker may wait for a core in the middle of a job the callback needs:
// only a real-time caller shares its batches out.
TEST (RenderWorkers, OnlyARealTimeCallerSharesItsJobsOut)
{
    const struct { int policy; bool shared; } cases[] { { SCHED_OTHER, false }, { SCHED_FIFO, true } };
    for (const auto& c : cases)
    {
        RenderWorkers pool;
        pool.setCount (3);
        std::atomic<int> onWorkers { 0 };
        bool allowed = true;
        std::thread caller ([&]
        {
            sched_param param {};
            param.sched_priority = c.policy == SCHED_FIFO ? 9 : 0;
            allowed = sched_setscheduler (0, c.policy, &param) == 0;
            const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds (c.shared ? 20 : 1);
            while (allowed && onWorkers.load() == 0 && std::chrono::steady_clock::now() < patience)
                pool.run (64, [] (void* context, int)
                {
                    if (RenderWorkers::onWorkerThread())
                        static_cast<std::atomic<int>*> (context)->fetch_add (1);
                    else
                        std::this_thread::sleep_for (std::chrono::microseconds (20));
                }, &onWorkers);
        });
        caller.join();
        if (! allowed)
            GTEST_SKIP() << "real-time scheduling refused here";
        EXPECT_EQ (onWorkers.load() > 0, c.shared) << c.policy;
    }
}

// A batch takes at most the helpers it asks for; the workers left out sleep apart and come
// back when a later batch asks for more.
TEST (RenderWorkers, ABatchTakesAtMostTheHelpersItAsksFor)
{
    struct Seen
    {
        std::mutex lock;
        std::set<std::thread::id> workers;
    };
    const auto job = [] (void* context, int)
    {
        auto& seen = *static_cast<Seen*> (context);
        if (RenderWorkers::onWorkerThread())
        {
            const std::scoped_lock hold (seen.lock);
            seen.workers.insert (std::this_thread::get_id());
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (20);
        while (std::chrono::steady_clock::now() < until)
            cpuRelax();
    };
    RenderWorkers pool;
    pool.anyCaller = true;
    pool.setCount (4);
    for (const int helpers : { 1, 4, 0, 2 })
    {
        Seen seen;
        for (int batch = 0; batch < 300; ++batch)
            pool.run (8, job, &seen, helpers);
        EXPECT_LE ((int) seen.workers.size(), helpers);
        EXPECT_GE ((int) seen.workers.size(), std::min (helpers, 2)) << helpers << " asked for";
    }
}

// A planned batch: each job waits for one a few places before it, which may sit in a group no
// thread of its own takes (more groups than threads), or in one whose thread is busy waiting
// itself; the plan's order may take whole chains of waits one after the other. Every job must run exactly once and no wait may hang: a waiting thread runs what it
// waits for when nobody has taken it.
TEST (RenderWorkers, APlannedBatchRunsEveryJobOnceAndNoWaitHangs)
{
    struct Batch
    {
        RenderWorkers* pool = nullptr;
        int back = 1;
        std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>> (300);
        std::vector<std::atomic<bool>> done = std::vector<std::atomic<bool>> (300);
        std::atomic<int> hung { 0 };
        std::chrono::steady_clock::time_point patience;
    };
    const auto job = [] (void* context, int i)
    {
        auto& b = *static_cast<Batch*> (context);
        if (const int before = i - b.back; before >= 0)
        {
            while (! b.done[(size_t) before].load())
                if (! b.pool->helpWith (before) && ! b.pool->helpOrRelax() && std::chrono::steady_clock::now() > b.patience)
                {
                    b.hung += 1;
                    break;
                }
        }
        b.runs[(size_t) i].fetch_add (1);
        b.done[(size_t) i].store (true);
    };
    struct Case
    {
        int workers, groups, back;
        bool dealt;   // jobs dealt out in turn, else in one block per group
        bool chains;  // the order takes each chain of waits whole, one after the other
    };
    for (const auto& c : { Case { 3, 4, 1, true, false }, Case { 1, 5, 3, true, false }, Case { 3, 9, 2, true, false },
                           Case { 3, 2, 1, false, false }, Case { 2, 3, 7, false, false }, Case { 7, 9, 1, true, false },
                           Case { 3, 4, 3, true, true }, Case { 1, 3, 5, false, true } })
    {
        RenderWorkers pool;
        pool.anyCaller = true;
        pool.setCount (c.workers);
        Batch batch;
        batch.pool = &pool;
        batch.back = c.back;
        batch.patience = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        const int jobs = (int) batch.runs.size();
        std::vector<int> order, position ((size_t) jobs), groupOf ((size_t) jobs), planned, start;
        for (int chain = 0; chain < (c.chains ? c.back : 1); ++chain)
            for (int i = chain; i < jobs; i += c.chains ? c.back : 1)
                order.push_back (i);
        for (int place = 0; place < jobs; ++place)
            position[(size_t) order[(size_t) place]] = place;
        for (int g = 0; g < c.groups; ++g)
        {
            start.push_back ((int) planned.size());
            for (int place = 0; place < jobs; ++place)
                if (c.dealt ? place % c.groups == g : place * c.groups / jobs == g)
                {
                    planned.push_back (order[(size_t) place]);
                    groupOf[(size_t) order[(size_t) place]] = g;
                }
        }
        start.push_back (jobs);
        const RenderWorkers::Plan plan { planned.data(), start.data(), groupOf.data(), position.data(), c.groups };
        int wrong = 0;
        for (int round = 0; round < 200; ++round)
        {
            for (int i = 0; i < jobs; ++i)
            {
                batch.runs[(size_t) i].store (0);
                batch.done[(size_t) i].store (false);
            }
            pool.run (jobs, job, &batch, RenderWorkers::maxWorkers, &plan);
            for (const auto& r : batch.runs)
                wrong += r.load() != 1;
        }
        EXPECT_EQ (wrong, 0) << c.workers << " workers, " << c.groups << " groups";
        EXPECT_EQ (batch.hung.load(), 0) << c.workers << " workers, " << c.groups << " groups";
    }
}

// A thread that has run its own group takes a job of another group only when it can start at
// once: taking one that waits would hold it where the owner would have run it as soon, with its
// data at hand. Job 1 waits for job 0, both in the caller's group; the worker has none of its own.
TEST (RenderWorkers, AThreadTakesAnotherGroupsJobOnlyWhenItCanStart)
{
    struct Batch
    {
        std::atomic<bool> firstDone { false };
        std::atomic<int> takenEarly { 0 }, byWorker { 0 };
    };
    const auto job = [] (void* context, int i)
    {
        auto& b = *static_cast<Batch*> (context);
        if (RenderWorkers::onWorkerThread())
            b.byWorker += 1;
        if (i == 0)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (300);
            while (std::chrono::steady_clock::now() < until)
                cpuRelax();
            b.firstDone.store (true);
            return;
        }
        if (RenderWorkers::onWorkerThread() && ! b.firstDone.load())
            b.takenEarly += 1;
        while (! b.firstDone.load())
            cpuRelax();
    };
    const auto ready = [] (void* context, int i) { return i == 0 || static_cast<Batch*> (context)->firstDone.load(); };
    for (const bool withReady : { true, false })
    {
        RenderWorkers pool;
        pool.anyCaller = true;
        pool.setCount (1);
        const int jobs[] { 0, 1 }, start[] { 0, 2, 2 }, groupOf[] { 0, 0 }, position[] { 0, 1 };
        RenderWorkers::Plan plan { jobs, start, groupOf, position, 2 };
        if (withReady)
            plan.ready = ready;
        int early = 0, worker = 0;
        for (int round = 0; round < 300; ++round)
        {
            Batch batch;
            pool.run (2, job, &batch, RenderWorkers::maxWorkers, &plan);
            early += batch.takenEarly.load();
            worker += batch.byWorker.load();
        }
        if (withReady)
            EXPECT_EQ (early, 0);
        else
            EXPECT_GT (early + worker, 0) << "the worker never took part: nothing was checked";
    }
}

// The plan deals the jobs of a piece out as they would run with the measured costs: every job
// once, in an order where each comes after what it waits for and the longest chains come
// first, each group in that order, and jobs that could run side by side on different threads.
TEST (GraphSchedule, APlanPutsLongChainsFirstAndSpreadsWhatCanRunSideBySide)
{
    struct Job
    {
        float cost;
        std::vector<int> waits; // node jobs
    };
    struct Case
    {
        int groups;
        std::vector<Job> jobs;
        std::vector<std::pair<int, int>> apart;   // node jobs planned on different threads
        std::vector<std::pair<int, int>> earlier; // the first node job comes before the second
    };
    const std::vector<Case> cases {
        // Two heavy instruments and a light note node: the heavy ones apart.
        { 2, { { 0.2f, {} }, { 20.0f, { 0 } }, { 25.0f, { 0 } } }, { { 1, 2 } }, { { 2, 1 } } },
        // A heavy chain and a heavy job beside it.
        { 2, { { 20.0f, {} }, { 5.0f, { 0 } }, { 22.0f, {} } }, { { 0, 2 }, { 1, 2 } }, { { 0, 2 } } },
        // A light job with a heavy one behind it goes before a light one with nothing behind it,
        // though it comes later in index order.
        { 2, { { 1.0f, {} }, { 1.0f, { 0 } }, { 1.0f, { 0 } }, { 30.0f, { 2 } } }, {}, { { 2, 1 } } },
        // One thread: everything on it.
        { 1, { { 3.0f, {} }, { 3.0f, {} }, { 3.0f, { 1 } } }, {}, { { 1, 2 } } },
        // More threads than jobs.
        { 9, { { 3.0f, {} }, { 4.0f, {} } }, { { 0, 1 } }, {} },
    };
    for (const auto& c : cases)
    {
        GraphSchedule s;
        s.sentOutput.assign (20, 0.0f); // two snapshot jobs
        const int snapshots = s.snapshotJobs();
        s.jobStart.clear();
        for (size_t j = 0; j <= c.jobs.size(); ++j)
            s.jobStart.push_back ((int) j);
        for (const auto& job : c.jobs)
        {
            s.jobWaitStart.push_back ((int) s.jobWaits.size());
            s.jobWaits.insert (s.jobWaits.end(), job.waits.begin(), job.waits.end());
        }
        s.jobWaitStart.push_back ((int) s.jobWaits.size());
        s.sizePlan();
        const int total = s.pieceJobs();
        for (size_t j = 0; j < c.jobs.size(); ++j)
            s.cost[(size_t) snapshots + j] = c.jobs[j].cost;

        s.plan (c.groups);
        const auto where = [&] (int nodeJob) { return s.planPosition[(size_t) (snapshots + nodeJob)]; };
        EXPECT_EQ (s.plannedGroups, c.groups);
        std::vector<int> seen ((size_t) total, 0);
        for (int g = 0; g < c.groups; ++g)
            for (int k = s.planGroupStart[(size_t) g]; k < s.planGroupStart[(size_t) g + 1]; ++k)
            {
                const int job = s.planJobs[(size_t) k];
                seen[(size_t) job] += 1;
                EXPECT_EQ (s.planGroupOf[(size_t) job], g);
                if (k > s.planGroupStart[(size_t) g])
                {
                    EXPECT_LT (s.planPosition[(size_t) s.planJobs[(size_t) k - 1]], s.planPosition[(size_t) job])
                        << "group " << g << " out of the plan's order";
                }
            }
        EXPECT_EQ (s.planGroupStart[(size_t) c.groups], total);
        EXPECT_EQ (std::count (seen.begin(), seen.end(), 1), total);
        // The snapshot first in its own order, the note feedback last, every wait before its job.
        for (int job = 0; job < snapshots; ++job)
            EXPECT_EQ (s.planPosition[(size_t) job], job);
        EXPECT_EQ (s.planPosition[(size_t) total - 1], total - 1);
        for (size_t j = 0; j < c.jobs.size(); ++j)
            for (const int w : c.jobs[j].waits)
                EXPECT_LT (where (w), where ((int) j));
        for (const auto& [a, b] : c.apart)
            EXPECT_NE (s.planGroupOf[(size_t) (snapshots + a)], s.planGroupOf[(size_t) (snapshots + b)])
                << "node jobs " << a << " and " << b << " with " << c.groups << " threads";
        for (const auto& [a, b] : c.earlier)
            EXPECT_LT (where (a), where (b)) << "node jobs " << a << " and " << b;
    }
}

// A job hands out side tasks that the batch's other threads take on while they wait; a room
// stays held until the job closes it, so another job cannot write into it meanwhile, while
// other jobs may use the other rooms.
TEST (RenderWorkers, SideTasksRunOnceEachAndStayHeldUntilClosed)
{
    struct Side;
    struct Room
    {
        Side* side = nullptr;
        std::thread::id opener;
    };
    struct Side
    {
        RenderWorkers pool;
        std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>> (64);
        std::atomic<int> opened { 0 }, reopenedWhileHeld { 0 }, elsewhere { 0 }, held { 0 }, mostHeld { 0 };
        Room rooms[RenderWorkers::sideRooms];
    } side;
    for (auto& room : side.rooms)
        room.side = &side;
    side.pool.anyCaller = true;
    side.pool.setCount (3);
    const auto job = [] (void* context, int)
    {
        const auto task = [] (void* c, int i)
        {
            auto& room = *static_cast<Room*> (c);
            room.side->runs[(size_t) i].fetch_add (1);
            room.side->elsewhere += std::this_thread::get_id() != room.opener ? 1 : 0;
            for (int spin = 0; spin < 200; ++spin)
                cpuRelax();
        };
        auto& s = *static_cast<Side*> (context);
        const int r = s.pool.openSide();
        if (r < 0)
        {
            for (int spin = 0; spin < 2000; ++spin)
                s.pool.helpOrRelax();
            return;
        }
        auto& room = s.rooms[r];
        room.opener = std::this_thread::get_id();
        s.opened += 1;
        const int held = ++s.held;
        for (int most = s.mostHeld.load(); held > most && ! s.mostHeld.compare_exchange_weak (most, held);)
            ;
        // Tasks handed out one at a time, with a pause between: the waiting threads take the
        // first ones while the rest are still to come.
        s.pool.beginSide (r, task, &room);
        for (size_t i = 0; i < s.runs.size(); ++i)
        {
            s.pool.addSide (r);
            for (int spin = 0; spin < 50; ++spin)
                cpuRelax();
        }
        s.pool.finishSide (r);
        const int again = s.pool.openSide(); // never this room while it is held
        s.reopenedWhileHeld += again == r ? 1 : 0;
        if (again >= 0)
            s.pool.closeSide (again);
        --s.held;
        s.pool.closeSide (r);
    };
    for (int batch = 0; batch < 1000; ++batch)
        side.pool.run (4, job, &side);
    ASSERT_GT (side.opened.load(), 0);
    int wrong = 0;
    for (const auto& r : side.runs)
        wrong += r.load() != side.opened.load();
    EXPECT_EQ (wrong, 0);
    EXPECT_EQ (side.reopenedWhileHeld.load(), 0);
    EXPECT_GT (side.elsewhere.load(), 0);
    EXPECT_LE (side.mostHeld.load(), RenderWorkers::sideRooms);
    // Outside a batch shared out nobody would help: no room is given.
    EXPECT_EQ (side.pool.openSide(), -1);
}

// A map with everything that crosses between nodes: notes across clusters, call and response,
// audio feedback through effect rings, note feedback, modulation with bipolar LFOs, room sends,
// binaural placement, several cables into the master, and a commit half-way.
TEST (ParallelRender, AnyNumberOfWorkersGivesTheSameBitsAsOne)
{
    const auto build = [] (Studio& studio)
    {
        buildClusterMap (studio, 24, true);
        LiveMap& map = studio.map;
        map.dialogue = 0.8f;
        for (int cluster = 1; cluster <= 24; ++cluster)
        {
            const int instrument = studio.findInCluster (cluster, 2), modulator = studio.findInCluster (cluster, 4);
            std::vector<int> noteEffects;
            for (const auto& node : map.nodes)
                if (node.p.group == cluster && isNoteEffect (node.p.kind))
                    noteEffects.push_back (node.p.id);
            if (! noteEffects.empty())
                map.connect (noteEffects.front(), noteEffects.front(), portNotes, 0.7f);
            map.connect (modulator, instrument, portPan, 0.4f);
            map.connect (instrument, 0, portAudio, 0.3f);
            // The second effect of a cluster back into its first.
            for (const auto& link : std::vector<Link> (map.links))
                if (link.port == portAudio && link.to != 0 && map.findNode (link.from)->p.group == cluster
                    && isEffect (map.findNode (link.from)->p.kind) && isEffect (map.findNode (link.to)->p.kind))
                    map.connect (link.to, link.from, portAudio, 0.5f);
        }
        for (auto& node : map.nodes)
            if (node.p.kind == kindSineLfo || node.p.kind == kindRandomLfo)
                node.p.bipolar = true;
        studio.commit ({});
        studio.engine.playing = true;
    };
    const auto edit = [] (Studio& studio)
    {
        studio.map.nodes[3].p.gain = 0.9f;
        Node pad = studio.newNode (kindSynthPad);
        pad.p.group = 2;
        const int id = pad.p.id;
        studio.map.nodes.push_back (pad);
        studio.map.connect (studio.findInCluster (2, 1), id, portNotes, 1.0f);
        studio.map.connect (id, 0, portAudio, 0.8f);
        studio.commit ({});
    };
    std::vector<float> reference;
    for (const int workers : { 0, 1, 3, 7 })
    {
        Studio studio;
        studio.engine.setWorkerCount (workers);
        studio.engine.minSharedNodes = 0; // a small map, shared out all the same
        studio.engine.workers.anyCaller = true;
        build (studio);
        ASSERT_GT (studio.engine.schedule.nodeJobs(), 20);
        int noteFeedback = 0, audioFeedback = 0;
        for (const auto& entries : studio.engine.plan.feedback)
            for (const auto& entry : entries)
                (entry.port == portAudio ? audioFeedback : noteFeedback) += 1;
        ASSERT_GT (noteFeedback, 0);
        ASSERT_GT (audioFeedback, 0);
        std::vector<float> out = renderOut (studio.engine, 48000);
        edit (studio);
        const std::vector<float> after = renderOut (studio.engine, 48000, 300);
        out.insert (out.end(), after.begin(), after.end());
        if (workers == 0)
            reference = std::move (out);
        else
            EXPECT_TRUE (sameBits (out, reference)) << workers << " workers";
    }
    EXPECT_GT (loudest (reference), 0.05f);
}

// Granular samplers playing chords hand the grain passes of their voices to the threads that
// wait; with four of them, they take turns with the room the engine keeps for that.
TEST (ParallelRender, GranularVoicesGiveTheSameBitsOnAnyNumberOfThreads)
{
    const auto sample = std::make_shared<SampleData>();
    sample->sourceRate = 44100.0;
    sample->audio.setSize (2, 88200);
    juce::Random noise (3);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < sample->audio.getNumSamples(); ++k)
            sample->audio.setSample (c, k, 0.5f * (float) std::sin (0.031 * k * (c + 1)) + 0.1f * (noise.nextFloat() - 0.5f));

    std::vector<float> reference;
    for (const int workers : { 0, 2, 7 })
    {
        LiveMap map;
        map.bpm = 140;
        for (int k = 0; k < 4; ++k)
        {
            const int id = 10 * k + 1;
            addNode (map, id, kindChordProgression).p.seed = 5 + k;
            Node& sampler = addNode (map, id + 1, kindSampler);
            sampler.p.playback = Sampler::granularKeys;
            sampler.p.density = 1.0f;
            sampler.p.grain = 0.3f + 0.1f * k;
            sampler.p.release = 0.6f;
            sampler.p.scatter = 0.3f;
            sampler.sound->sample = sample;
            ASSERT_TRUE (map.connect (id, id + 1, portNotes, 1.0f));
            ASSERT_TRUE (map.connect (id + 1, 0, portAudio, 0.5f));
        }
        Engine engine;
        startShared (engine, workers, map);
        std::vector<float> out;
        int mostVoices = 0;
        for (int block = 0; block < 400; ++block)
        {
            const std::vector<float> part = renderOut (engine, 256, 256);
            out.insert (out.end(), part.begin(), part.end());
            for (const auto& node : engine.map.nodes)
                if (node.p.kind == kindSampler)
                {
                    int sounding = 0;
                    for (const auto& voice : node.sound->bank->voices)
                        sounding += voice.active;
                    mostVoices = std::max (mostVoices, sounding);
                }
        }
        ASSERT_GE (mostVoices, 3); // voices that overlap, so their grain passes are shared out
        if (workers == 0)
            reference = out;
        else
            EXPECT_TRUE (sameBits (out, reference)) << workers << " workers";
    }
    EXPECT_GT (loudest (reference), 0.01f);
}

// A map of fewer nodes than minSharedNodes takes a few helpers only where there is no
// deadline; on a device thread one heavy node would hold up the sums the others wait for.
TEST (ParallelRender, ASmallMapIsSharedOutOnlyWithoutADeadline)
{
    LiveMap map;
    for (int k = 0; k < 6; ++k)
    {
        addNode (map, 10 * k + 1, kindChordProgression);
        addNode (map, 10 * k + 2, kindSynthPad);
        ASSERT_TRUE (map.connect (10 * k + 1, 10 * k + 2, portNotes, 1.0f));
        ASSERT_TRUE (map.connect (10 * k + 2, 0, portAudio, 0.5f));
    }
    const struct
    {
        bool anyCaller;
        int minSharedNodes, helpers;
    } cases[] {
        { false, 256, 0 },
        { true, 256, Engine::smallMapHelpers },
        { false, 12, RenderWorkers::maxWorkers },
        { true, 12, RenderWorkers::maxWorkers },
    };
    for (const auto& c : cases)
    {
        Engine engine;
        engine.workers.anyCaller = c.anyCaller;
        engine.minSharedNodes = c.minSharedNodes;
        engine.commit (map);
        EXPECT_EQ (engine.helpersFor (engine.schedule, (int) engine.map.nodes.size()), c.helpers)
            << c.anyCaller << " " << c.minSharedNodes;
    }
}

// Hosted plug-ins are processed on whichever thread renders their node.
TEST (ParallelRender, HostedPlugInsSoundTheSameOnTheWorkers)
{
    StandinFolder vst3;
    ASSERT_TRUE (vst3.ready()) << "stand-in not built: " << builtStandin().getFullPathName();
    std::vector<float> reference;
    for (const int workers : { 0, 3 })
    {
        LiveMap map;
        for (int k = 0; k < 4; ++k)
        {
            const int id = 10 * k + 1;
            addNode (map, id, kindChordProgression).p.seed = 11 + k;
            Node& instrument = addNode (map, id + 1, kindVst3Instrument);
            juce::String error;
            instrument.sound->plugin = vst3.load (48000.0, 256, &error);
            ASSERT_NE (instrument.sound->plugin, nullptr) << error;
            addNode (map, id + 2, kindSynthPad);
            addNode (map, id + 3, kindReverb);
            ASSERT_TRUE (map.connect (id, id + 1, portNotes, 1.0f));
            ASSERT_TRUE (map.connect (id, id + 2, portNotes, 0.6f));
            ASSERT_TRUE (map.connect (id + 1, id + 3, portAudio, 1.0f));
            ASSERT_TRUE (map.connect (id + 2, id + 3, portAudio, 0.5f));
            ASSERT_TRUE (map.connect (id + 3, 0, portAudio, 1.0f));
        }
        Engine engine;
        startShared (engine, workers, map);
        const std::vector<float> out = renderOut (engine, 96000);
        if (workers == 0)
            reference = out;
        else
            EXPECT_TRUE (sameBits (out, reference));
        EXPECT_GT (loudest (out), 0.01f);
    }
}
