// Replaces the global operator new/delete and interposes glibc's malloc family and mutex
// locks for the whole test binary, so that JUCE's HeapBlock (which calls malloc directly) and
// its CriticalSection are counted too. Outside an AllocationCounter's life every call only forwards.
#include "support/AllocationCounter.h"
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KORVEL_COUNT_ALLOCATIONS 0
#else
 #define KORVEL_COUNT_ALLOCATIONS 1
#endif

#if KORVEL_COUNT_ALLOCATIONS
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
// glibc's own entry points behind the interposed locks (kept only under these versions).
int korvelMutexLock (pthread_mutex_t*);
int korvelMutexTryLock (pthread_mutex_t*);
__asm__ (".symver korvelMutexLock,__pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver korvelMutexTryLock,__pthread_mutex_trylock@GLIBC_2.2.5");
}

namespace
{
// Only the thread that made the counter counts: the writer thread or a timer elsewhere in the
// process may allocate at any time, and that is not the rendering thread's doing.
thread_local bool counting = false;
std::atomic<int64_t> allocations { 0 };
// Other threads that count too while a counter lives (the engine's render workers).
std::atomic<bool (*)()> countsToo { nullptr };
std::atomic<int64_t> holderLocks { 0 }, otherLocks { 0 };

inline void noteLock()
{
    if (counting)
        holderLocks.fetch_add (1, std::memory_order_relaxed);
    else if (auto* other = countsToo.load (std::memory_order_relaxed); other != nullptr && other())
        otherLocks.fetch_add (1, std::memory_order_relaxed);
}

inline void note()
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
    else if (auto* other = countsToo.load (std::memory_order_relaxed); other != nullptr && other())
        allocations.fetch_add (1, std::memory_order_relaxed);
}

void* allocate (size_t size)
{
    note();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* allocateAligned (size_t size, std::align_val_t alignment)
{
    note();
    return __libc_memalign ((size_t) alignment, size == 0 ? 1 : size);
}
}

extern "C"
{
void* malloc (size_t size) noexcept
{
    note();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size) noexcept
{
    note();
    return __libc_calloc (count, size);
}

void* realloc (void* block, size_t size) noexcept
{
    note();
    return __libc_realloc (block, size);
}

void free (void* block) noexcept
{
    __libc_free (block);
}

int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    noteLock();
    return korvelMutexLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    noteLock();
    return korvelMutexTryLock (mutex);
}
}

void* operator new (size_t size)
{
    if (void* p = allocate (size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t size) { return operator new (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (size_t size, std::align_val_t alignment)
{
    if (void* p = allocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t size, std::align_val_t alignment) { return operator new (size, alignment); }
void* operator new (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment);
}
void* operator new[] (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment);
}

void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
#else
namespace
{
thread_local bool counting = false;
std::atomic<int64_t> allocations { 0 };
std::atomic<bool (*)()> countsToo { nullptr };
std::atomic<int64_t> holderLocks { 0 }, otherLocks { 0 };
}
#endif

namespace korvel::test
{
AllocationCounter::AllocationCounter (bool (*alsoOn)())
{
    allocations.store (0);
    ::holderLocks.store (0);
    ::otherLocks.store (0);
    countsToo.store (alsoOn);
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = false;
    countsToo.store (nullptr);
}

int64_t AllocationCounter::count() const
{
    return allocations.load();
}

int64_t AllocationCounter::holderLocks() const
{
    return ::holderLocks.load();
}

int64_t AllocationCounter::otherLocks() const
{
    return ::otherLocks.load();
}

bool AllocationCounter::available()
{
    return KORVEL_COUNT_ALLOCATIONS != 0;
}
}
