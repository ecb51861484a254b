#pragma once
#include <cstdint>

namespace korvel::test
{
// Counts heap allocations (operator new and malloc, calloc, realloc) made by the thread that
// holds the counter while it is alive, and by every thread for which alsoOn answers true
// (such as RenderWorkers::onWorkerThread), and the mutex locks they take. Only one may be alive
// at a time.
struct AllocationCounter
{
    explicit AllocationCounter (bool (*alsoOn)() = nullptr);
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    int64_t count() const;
    // Mutex locks (pthread_mutex_lock and trylock) taken by the holder, and by the other threads.
    int64_t holderLocks() const;
    int64_t otherLocks() const;

    // False in sanitizer builds, whose runtime owns the allocator: nothing is counted there.
    static bool available();
};
}
