// libtiff over a file descriptor of ours: reads and writes go straight to
// the descriptor at libtiff's position, the first error and warning
// libtiff reports are kept for the messages, and nothing goes to stderr.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

struct TiffStream {
    int fd = -1;
    std::uint64_t position = 0;
    std::uint64_t size = 0;  // of the file as read, or as written so far
    bool writeFailed = false;
    std::string error;    // libtiff's first error: "module: text"
    std::string warning;  // and its first warning
};

// Opens the stream for reading (`size` is the file's) or, with `bigEndian`
// choosing the byte order, for writing a new file; null with the reason in
// stream.error. Any single allocation of libtiff's is held to `maxAlloc`.
TIFF* OpenTiffForReading(TiffStream& stream, std::uint64_t maxAlloc);
TIFF* OpenTiffForWriting(TiffStream& stream, bool bigEndian);

// Closes `tiff` on leaving scope (writing the directory of a written file).
struct TiffCloser {
    TIFF* tiff;
    ~TiffCloser()
    {
        if (tiff) {
            TIFFClose(tiff);
        }
    }
};

// Reads or writes `size` bytes at `offset` of the descriptor, whole.
bool ReadAt(int fd, std::uint64_t offset, void* bytes, std::size_t size);
bool WriteAt(int fd, std::uint64_t offset, const void* bytes, std::size_t size);
