/*
 * Reads a file into memory only if it is regular and within a size limit. The path is opened once,
 * and type, size and contents all come from that descriptor. The caller's block is replaced only
 * at the end, so a failed read leaves it as it was.
 */
#include "platform/RegularFile.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::files
{
bool isRegular (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

ReadResult readRegular (const juce::File& file, size_t limit, juce::MemoryBlock& bytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::missing : ReadResult::failed;
    // Closes the descriptor on every return below.
    struct Closer { int fd; ~Closer() { ::close (fd); } } closer { fd };

    struct stat info;
    if (::fstat (fd, &info) != 0)
        return ReadResult::failed;
    if (! S_ISREG (info.st_mode))
        return ReadResult::notRegular;
    if ((unsigned long long) info.st_size > limit)
        return ReadResult::tooLarge;

    // The size may change while reading: read until the end, but never past the limit.
    juce::MemoryBlock read ((size_t) info.st_size + 1);
    size_t filled = 0;
    for (;;)
    {
        // A full buffer holding more than the limit proves the file too large; otherwise it grows,
        // at most to limit + 1. With a limit of 10, an eleventh byte is the proof.
        if (filled == read.getSize())
        {
            if (filled > limit)
                return ReadResult::tooLarge;
            read.setSize (std::min (limit + 1, filled * 2 + 4096));
        }
        const auto got = ::read (fd, static_cast<char*> (read.getData()) + filled, read.getSize() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadResult::failed;
        if (got == 0)
            break;
        filled += (size_t) got;
    }
    if (filled > limit)
        return ReadResult::tooLarge;
    read.setSize (filled);
    bytes = std::move (read);
    return ReadResult::ok;
}
}
