#include "engine/GraphSchedule.h"
#include "engine/RenderWorkers.h"
#include "engine/RoutePlan.h"
#include "map/document/LiveMap.h"
#include <algorithm>

namespace korvel
{
namespace
{
// Rough cost of a node's piece, in units of a light node: a job gathers light nodes until it
// weighs about one instrument, so that claiming jobs costs little next to running them.
constexpr int jobWeight = 8;

// The entries of list from place from on, sorted and each once.
void sortUniqueFrom (std::vector<int>& list, int from)
{
    const auto first = list.begin() + from;
    std::sort (first, list.end());
    list.erase (std::unique (first, list.end()), list.end());
}

int weightOf (int kind)
{
    if (isInstrument (kind) || kind == kindStereoDelay || kind == kindReverb)
        return jobWeight;
    if (isEffect (kind))
        return 2;
    return 1;
}
}

bool GraphSchedule::holds (const Sound* sound) const
{
    return std::binary_search (sounds.begin(), sounds.end(), sound);
}

void GraphSchedule::compile (GraphSchedule& s, const LiveMap& map, const RoutePlan& plan)
{
    const int n = (int) map.nodes.size();
    const auto kindOf = [&] (int i) { return map.nodes[(size_t) i].p.kind; };
    std::vector<int> position ((size_t) n, 0);
    for (int k = 0; k < (int) plan.order.size(); ++k)
        position[(size_t) plan.order[(size_t) k]] = k;

    s.sounds.clear();
    s.sounds.reserve ((size_t) n);
    std::vector<int> ids;
    ids.reserve ((size_t) n);
    for (const auto& node : map.nodes)
    {
        s.sounds.push_back (node.sound.get());
        ids.push_back (node.p.id);
    }
    std::sort (s.sounds.begin(), s.sounds.end());
    std::sort (ids.begin(), ids.end());
    s.serialOnly = std::adjacent_find (s.sounds.begin(), s.sounds.end()) != s.sounds.end()
                   || std::adjacent_find (ids.begin(), ids.end()) != ids.end();

    s.partnerFirst.assign ((size_t) n, 0);
    for (int i = 0; i < n; ++i)
    {
        const int partner = plan.partners.empty() ? -1 : plan.partners[(size_t) i];
        if (partner >= 0 && position[(size_t) partner] < position[(size_t) i])
            s.partnerFirst[(size_t) i] = 1;
    }

    // Each node's inputs by kind (modulation, feedback audio, notes and audio), each list in the
    // order in which the sources come in the plan; and whom each node waits for. Walked twice,
    // to count and then to fill flat lists: a map at capacity would otherwise make thousands of
    // small lists on every commit.
    enum { modulationList, ringList, forwardList, lists };
    const auto walk = [&] (auto&& input, auto&& wait)
    {
        for (const int b : plan.order)
        {
            for (const auto& entry : plan.modulation[(size_t) b])
                if (entry.target >= 0)
                    input (entry.target, modulationList, Input { b, entry.port, entry.amount, modulationInput });

            for (const auto& entry : plan.feedback[(size_t) b])
                if (entry.port == portAudio && entry.target >= 0 && isSoundKind (kindOf (entry.target)))
                {
                    input (entry.target, ringList, Input { b, entry.port, entry.amount, ringInput });
                    // The earlier node reads this one's ring before this one writes it.
                    if (entry.target != b)
                        wait (b, entry.target);
                }

            for (const auto& entry : plan.forward[(size_t) b])
            {
                if (entry.target < 0)
                    continue;
                if (isNoteKind (kindOf (b)))
                    input (entry.target, forwardList, Input { b, entry.port, entry.amount, notesInput });
                else if (isSoundKind (kindOf (b)) && entry.port == portAudio && isSoundKind (kindOf (entry.target)))
                    input (entry.target, forwardList, Input { b, entry.port, entry.amount, audioInput });
                else
                    continue;
                wait (entry.target, b);
            }
        }
        for (int i = 0; i < n; ++i)
            if (s.partnerFirst[(size_t) i])
                wait (i, plan.partners[(size_t) i]);
    };

    std::vector<int> inputAt ((size_t) n * lists + 1, 0), waitAt ((size_t) n + 1, 0);
    walk ([&] (int target, int list, const Input&) { ++inputAt[(size_t) (target * lists + list) + 1]; },
          [&] (int node, int) { ++waitAt[(size_t) node + 1]; });
    for (size_t k = 1; k < inputAt.size(); ++k)
        inputAt[k] += inputAt[k - 1];
    for (size_t k = 1; k < waitAt.size(); ++k)
        waitAt[k] += waitAt[k - 1];
    s.inputStart.assign ((size_t) n + 1, 0);
    for (int i = 0; i <= n; ++i)
        s.inputStart[(size_t) i] = inputAt[(size_t) i * lists];
    s.inputs.assign ((size_t) inputAt.back(), {});
    std::vector<int> waitsFor ((size_t) waitAt.back());
    {
        std::vector<int> nextInput (inputAt), nextWait (waitAt);
        walk ([&] (int target, int list, const Input& in) { s.inputs[(size_t) nextInput[(size_t) (target * lists + list)]++] = in; },
              [&] (int node, int waited) { waitsFor[(size_t) nextWait[(size_t) node]++] = waited; });
    }
    const auto waitsOf = [&] (int i)
    {
        return std::pair (waitsFor.data() + waitAt[(size_t) i], waitsFor.data() + waitAt[(size_t) i + 1]);
    };

    // Claim order: by depth in the graph of waits, so that each node comes after everything it
    // waits for and independent nodes sit side by side; within a depth, the nodes with the
    // heaviest chain of waiting nodes behind them first, as the piece ends no sooner than that
    // chain. A node only ever waits for nodes before it in the plan.
    std::vector<int> depth ((size_t) n, 0), chain ((size_t) n, 0);
    for (const int i : plan.order)
        for (auto [w, end] = waitsOf (i); w != end; ++w)
            depth[(size_t) i] = std::max (depth[(size_t) i], depth[(size_t) *w] + 1);
    for (auto k = plan.order.rbegin(); k != plan.order.rend(); ++k)
    {
        const int i = *k;
        chain[(size_t) i] += weightOf (kindOf (i));
        for (auto [w, end] = waitsOf (i); w != end; ++w)
            chain[(size_t) *w] = std::max (chain[(size_t) *w], chain[(size_t) i]);
    }
    s.nodes = plan.order;
    if (! s.serialOnly)
        std::stable_sort (s.nodes.begin(), s.nodes.end(), [&] (int a, int b)
        {
            if (depth[(size_t) a] != depth[(size_t) b])
                return depth[(size_t) a] < depth[(size_t) b];
            return chain[(size_t) a] > chain[(size_t) b];
        });

    s.jobStart.clear();
    s.jobOf.assign ((size_t) n, 0);
    int weight = 0, jobDepth = -1;
    for (int k = 0; k < (int) s.nodes.size(); ++k)
    {
        const int i = s.nodes[(size_t) k];
        const int w = weightOf (kindOf (i));
        const bool fresh = s.jobStart.empty()
                           || (! s.serialOnly && (depth[(size_t) i] != jobDepth || weight + w > jobWeight));
        if (fresh)
        {
            s.jobStart.push_back (k);
            weight = 0;
            jobDepth = depth[(size_t) i];
        }
        weight += w;
        s.jobOf[(size_t) i] = (int) s.jobStart.size() - 1;
    }
    s.jobStart.push_back ((int) s.nodes.size());

    s.waitStart.assign ((size_t) n + 1, 0);
    s.waits.clear();
    for (int i = 0; i < n; ++i)
    {
        s.waitStart[(size_t) i] = (int) s.waits.size();
        for (auto [w, end] = waitsOf (i); w != end; ++w)
            if (s.jobOf[(size_t) *w] != s.jobOf[(size_t) i])
                s.waits.push_back (s.jobOf[(size_t) *w]);
        sortUniqueFrom (s.waits, s.waitStart[(size_t) i]);
    }
    s.waitStart[(size_t) n] = (int) s.waits.size();

    s.mixes[masterBus].clear();
    s.mixes[roomBus].clear();
    s.feedbackSources.clear();
    for (const int i : plan.order)
    {
        const int kind = kindOf (i);
        if (isNoteKind (kind) && ! plan.feedback[(size_t) i].empty())
            s.feedbackSources.push_back (i);
        if (! isSoundKind (kind))
            continue;
        if (isInstrument (kind))
            s.mixes[roomBus].push_back ({ i, s.jobOf[(size_t) i], 0.0f });
        for (const auto& entry : plan.forward[(size_t) i])
            if (entry.port == portAudio && entry.target < 0)
                s.mixes[masterBus].push_back ({ i, s.jobOf[(size_t) i], entry.amount });
    }

    // The node jobs each job waits for, and a first guess at the costs until they are measured.
    const int nodeJobs = s.nodeJobs();
    s.jobWaitStart.assign ((size_t) nodeJobs + 1, 0);
    s.jobWaits.clear();
    for (int job = 0; job < nodeJobs; ++job)
    {
        s.jobWaitStart[(size_t) job] = (int) s.jobWaits.size();
        for (int k = s.jobStart[(size_t) job]; k < s.jobStart[(size_t) job + 1]; ++k)
        {
            const int i = s.nodes[(size_t) k];
            s.jobWaits.insert (s.jobWaits.end(), s.waits.begin() + s.waitStart[(size_t) i],
                               s.waits.begin() + s.waitStart[(size_t) i + 1]);
        }
        sortUniqueFrom (s.jobWaits, s.jobWaitStart[(size_t) job]);
    }
    s.jobWaitStart[(size_t) nodeJobs] = (int) s.jobWaits.size();

    s.sentOutput.assign ((size_t) n, 0.0f);
    s.sizePlan();
    const int snapshots = s.snapshotJobs();
    for (int job = 0; job < nodeJobs; ++job)
    {
        float guess = 0.0f;
        for (int k = s.jobStart[(size_t) job]; k < s.jobStart[(size_t) job + 1]; ++k)
            guess += 0.4f * (float) weightOf (kindOf (s.nodes[(size_t) k]));
        s.cost[(size_t) (snapshots + job)] = guess;
    }

    s.sentCentred.assign ((size_t) n, 0.0f);
    s.roomGain.assign ((size_t) n, 0.0f);
    s.done = std::make_unique<JobFlag[]> ((size_t) std::max (1, s.nodeJobs()));
}

void GraphSchedule::sizePlan()
{
    const auto jobs = (size_t) pieceJobs();
    cost.assign (jobs, 0.3f);
    plannedEnd.assign (jobs, 0.0f);
    rank.assign (jobs, 0.0f);
    planJobs.assign (jobs, 0);
    planGroupOf.assign (jobs, 0);
    planOrder.assign (jobs, 0);
    planPosition.assign (jobs, 0);
    planGroupStart.assign (RenderWorkers::maxWorkers + 2, 0);
    plannedGroups = 0;
}

void GraphSchedule::plan (int groups)
{
    groups = std::clamp (groups, 1, RenderWorkers::maxWorkers + 1);
    const int snapshots = snapshotJobs(), total = pieceJobs(), feedback = total - 1;
    const auto costOf = [&] (int job) { return std::max (0.0f, cost[(size_t) job]); };

    // Each job's rank: what it takes and the longest chain of jobs waiting behind it. A job
    // ranks at least as high as any job waiting for it, so by rank (then by index) is an order
    // in which every job comes after what it waits for, with the longest chains first: the
    // snapshot, which every node job waits for, then the node jobs, then the note feedback,
    // which waits for them all.
    rank[(size_t) feedback] = costOf (feedback);
    for (int job = snapshots; job < feedback; ++job)
        rank[(size_t) job] = rank[(size_t) feedback];
    float behindSnapshot = rank[(size_t) feedback];
    for (int job = feedback - 1; job >= snapshots; --job)
    {
        rank[(size_t) job] += costOf (job);
        behindSnapshot = std::max (behindSnapshot, rank[(size_t) job]);
        const int nodeJob = job - snapshots;
        for (int w = jobWaitStart[(size_t) nodeJob]; w < jobWaitStart[(size_t) nodeJob + 1]; ++w)
        {
            float& other = rank[(size_t) (snapshots + jobWaits[(size_t) w])];
            other = std::max (other, rank[(size_t) job]);
        }
    }
    // The snapshot jobs rank alike, so they keep their order at the front: the node jobs wait
    // for the last of them.
    float snapshot = 0.0f;
    for (int job = 0; job < snapshots; ++job)
        snapshot = std::max (snapshot, costOf (job));
    for (int job = 0; job < snapshots; ++job)
        rank[(size_t) job] = behindSnapshot + snapshot;
    for (int job = 0; job < total; ++job)
        planOrder[(size_t) job] = job;
    std::sort (planOrder.begin(), planOrder.end(), [&] (int a, int b)
    {
        return rank[(size_t) a] != rank[(size_t) b] ? rank[(size_t) a] > rank[(size_t) b] : a < b;
    });

    // In that order, each job on the thread that could start it first.
    float freeAt[RenderWorkers::maxWorkers + 1] {};
    float snapshotEnd = 0.0f, nodesEnd = 0.0f;
    for (int place = 0; place < total; ++place)
    {
        const int job = planOrder[(size_t) place];
        planPosition[(size_t) job] = place;
        float ready = 0.0f;
        if (job == feedback)
            ready = nodesEnd;
        else if (job >= snapshots)
        {
            ready = snapshotEnd;
            const int nodeJob = job - snapshots;
            for (int w = jobWaitStart[(size_t) nodeJob]; w < jobWaitStart[(size_t) nodeJob + 1]; ++w)
                ready = std::max (ready, plannedEnd[(size_t) (snapshots + jobWaits[(size_t) w])]);
        }
        int best = 0;
        float start = std::max (freeAt[0], ready);
        for (int g = 1; g < groups; ++g)
            if (std::max (freeAt[g], ready) < start)
            {
                best = g;
                start = std::max (freeAt[g], ready);
            }
        const float end = start + costOf (job);
        plannedEnd[(size_t) job] = end;
        freeAt[best] = end;
        planGroupOf[(size_t) job] = best;
        if (job < snapshots)
            snapshotEnd = std::max (snapshotEnd, end);
        else if (job != feedback)
            nodesEnd = std::max (nodesEnd, end);
    }

    // Each group's jobs in the plan's order.
    std::fill (planGroupStart.begin(), planGroupStart.end(), 0);
    for (int job = 0; job < total; ++job)
        ++planGroupStart[(size_t) planGroupOf[(size_t) job] + 1];
    for (int g = 0; g < groups; ++g)
        planGroupStart[(size_t) g + 1] += planGroupStart[(size_t) g];
    int next[RenderWorkers::maxWorkers + 1] {};
    for (int g = 0; g < groups; ++g)
        next[g] = planGroupStart[(size_t) g];
    for (const int job : planOrder)
        planJobs[(size_t) next[planGroupOf[(size_t) job]]++] = job;
    plannedGroups = groups;
}
}
