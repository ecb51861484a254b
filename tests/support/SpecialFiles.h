#pragma once
#include <juce_core/juce_core.h>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace korvel::test
{
// A FIFO in place of a file. Whoever opens it for reading blocks until a writer comes; so
// that such a fault fails its test instead of hanging the suite, a rescuer opens the other end
// once the test has run for long (and flags the failure). Nothing is ever written.
struct Fifo
{
    juce::File file;
    std::atomic<bool> rescued { false };

    explicit Fifo (const juce::File& path) : file (path)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0) << file.getFullPathName();
        rescuer = std::thread ([this]
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (wake.wait_for (lock, std::chrono::seconds (30), [this] { return done; }))
                return;
            // A blocked reader counts as a reader: this open succeeds and lets it see the end.
            while (! done)
            {
                const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                {
                    rescued = true;
                    ::close (fd);
                }
                wake.wait_for (lock, std::chrono::milliseconds (100), [this] { return done; });
            }
        });
    }

    ~Fifo()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        wake.notify_all();
        rescuer.join();
        EXPECT_FALSE (rescued.load()) << file.getFullPathName() << " was opened and blocked its reader";
        file.deleteFile();
    }

    Fifo (const Fifo&) = delete;
    Fifo& operator= (const Fifo&) = delete;

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread rescuer;
};

// A file of `bytes` that takes no room on disk (all zeros), for size limits.
inline bool makeSparseFile (const juce::File& file, juce::int64 bytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool sized = ::ftruncate (fd, (off_t) bytes) == 0;
    ::close (fd);
    return sized;
}
}
