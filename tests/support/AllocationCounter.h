#pragma once
#include <cstdint>

namespace korvel::test
{
// Counts heap allocations (operator new and malloc, calloc, realloc) made by any thread
// while a counter is alive. Only one may be alive at a time.
struct AllocationCounter
{
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    int64_t count() const;
};
}
