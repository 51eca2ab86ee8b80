// The readers whose libraries decode from memory (WebP, HEIF) take the file
// whole; it is as large as the file says and no larger.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TiffWebpHeifCodecs.h"

bool ReadWholeFile(std::FILE* file, std::uint64_t limit, std::vector<unsigned char>& bytes, std::string& reason)
{
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) {
        reason = std::string("read error: ") + std::strerror(errno);
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (size > limit) {
        reason = "the file is too large (" + std::to_string(size) + " bytes; at most " + std::to_string(limit) + ")";
        return false;
    }
    if (!ResizeBuffer(bytes, static_cast<std::size_t>(size), reason)) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(::fileno(file), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            reason = n < 0 ? std::string("read error: ") + std::strerror(errno) : std::string("read error");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
