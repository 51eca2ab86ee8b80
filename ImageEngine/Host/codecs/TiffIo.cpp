// The client procedures libtiff calls, and its per-file message handlers.
#include "TiffIo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Lets libtiff read and write through a TiffStream, which arrives as the opaque handle in each
// file procedure and as the user pointer in the message handlers. The stream keeps its own
// position and size, and all transfers name their offset, so the descriptor's file position is
// neither used nor moved. Errors and warnings are stored in the stream as text for the caller to
// pick up. The stream must therefore outlive the TIFF handle opened on it.
TiffStream& StreamOf(thandle_t handle) { return *static_cast<TiffStream*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* bytes, tmsize_t size)
{
    TiffStream& stream = StreamOf(handle);
    if (size <= 0) {
        return 0;
    }
    // Reads are cut at the known size: asking for 20 bytes at 990 of 1000 gives 10. A position at
    // or past the end gives 0, not an error.
    const std::uint64_t left = stream.position < stream.size ? stream.size - stream.position : 0;
    const std::size_t wanted = static_cast<std::uint64_t>(size) < left ? static_cast<std::size_t>(size)
                                                                        : static_cast<std::size_t>(left);
    // On failure the position stays where it was, even if some bytes have arrived.
    if (!ReadAt(stream.fd, stream.position, bytes, wanted)) {
        return -1;
    }
    stream.position += wanted;
    return static_cast<tmsize_t>(wanted);
}

tmsize_t WriteProc(thandle_t handle, void* bytes, tmsize_t size)
{
    TiffStream& stream = StreamOf(handle);
    if (size < 0 || !WriteAt(stream.fd, stream.position, bytes, static_cast<std::size_t>(size))) {
        // The first write failure replaces whatever message is stored, as it names the cause.
        // Later failures leave it alone, and so does Keep, which finds the slot filled.
        if (!stream.writeFailed) {
            stream.writeFailed = true;
            stream.error = std::string("write error: ") + std::strerror(errno);
        }
        return -1;
    }
    stream.position += static_cast<std::uint64_t>(size);
    // Only writing past the end makes the file larger; going back to rewrite earlier bytes leaves
    // the size as it is.
    if (stream.position > stream.size) {
        stream.size = stream.position;
    }
    return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    TiffStream& stream = StreamOf(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = stream.position;
    } else if (whence == SEEK_END) {
        base = stream.size;
    }
    // toff_t is unsigned: a negative step wraps around and comes back.
    stream.position = base + offset;
    // A position past the end is allowed: reads there return 0 bytes, and the size changes only
    // when something is written.
    return stream.position;
}

// The descriptor is left open; TIFFClose does not end its life, so whoever opened it has to close
// it.
int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return StreamOf(handle).size; }

// Returning 0 tells libtiff that the file cannot be mapped, so data goes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }

void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps only the first message, since later ones are often its consequences. Text beyond 511
// characters is cut off.
void Keep(std::string& slot, const char* module, const char* format, va_list arguments)
{
    if (!slot.empty()) {
        return;
    }
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    slot = module && *module ? std::string(module) + ": " + text : std::string(text);
}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list arguments)
{
    Keep(static_cast<TiffStream*>(user)->error, module, format, arguments);
    // A result of 1 tells libtiff that the message is dealt with, so its global handler is not
    // called as well.
    return 1;
}

int OnWarning(TIFF*, void* user, const char* module, const char* format, va_list arguments)
{
    Keep(static_cast<TiffStream*>(user)->warning, module, format, arguments);
    return 1;
}

TIFF* Open(TiffStream& stream, const char* mode, std::uint64_t maxAlloc)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        stream.error = "out of memory";
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &stream);
    // A limit of 0 means that none is set, which is how files are opened for writing.
    if (maxAlloc > 0) {
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(maxAlloc));
    }
    TIFF* tiff = TIFFClientOpenExt("", mode, &stream, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                   UnmapProc, options);
    // libtiff has taken over the settings by now, so the options are freed whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(options);
    // A message from libtiff says more, so the general one is used only if none was stored.
    if (!tiff && stream.error.empty()) {
        stream.error = "not a readable TIFF file";
    }
    return tiff;
}

// pread or pwrite until all `size` bytes have moved: either may move fewer
// at once, or be interrupted before it moves any.
template <typename Byte, typename Transfer>
bool MoveAll(Byte* at, std::uint64_t offset, std::size_t size, Transfer transfer)
{
    while (size > 0) {
        const ssize_t n = transfer(at, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // 0 means the file ended before all bytes had moved; this counts as a failure, so callers
        // never get a partial success.
        if (n <= 0) {
            return false;
        }
        at += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ReadAt(int fd, std::uint64_t offset, void* bytes, std::size_t size)
{
    return MoveAll(static_cast<unsigned char*>(bytes), offset, size,
                   [fd](unsigned char* at, std::size_t n, off_t from) { return ::pread(fd, at, n, from); });
}

bool WriteAt(int fd, std::uint64_t offset, const void* bytes, std::size_t size)
{
    // On an error errno stays as pwrite set it, and WriteProc builds its message from that.
    return MoveAll(static_cast<const unsigned char*>(bytes), offset, size,
                   [fd](const unsigned char* at, std::size_t n, off_t to) { return ::pwrite(fd, at, n, to); });
}

TIFF* OpenTiffForReading(TiffStream& stream, std::uint64_t maxAlloc)
{
    // "m": no memory mapping; "O": the strip and tile arrays are read as
    // they are needed, never whole at once.
    return Open(stream, "rmO", maxAlloc);
}

TIFF* OpenTiffForWriting(TiffStream& stream, bool bigEndian)
{
    // The last letter sets the byte order of the new file, "b" for big-endian and "l" for
    // little-endian; "m" again turns memory mapping off.
    return Open(stream, bigEndian ? "wmb" : "wml", 0);
}
