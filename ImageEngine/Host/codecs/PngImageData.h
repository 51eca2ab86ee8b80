// The image data of a PNG file: the rows in the file's layout, filtered as
// libpng filters them, compressed by libdeflate into one zlib stream.
//
// libdeflate compresses whole buffers only, so the filtered rows go to it a
// strip of a few megabytes at a time, and each strip's deflate stream but
// the last is made to continue into the next: the final-block bit of its
// last block is cleared and an empty stored block brings the stream to a
// byte boundary, where the next strip's stream begins. That keeps what a
// save adds to memory to a strip and its compressed bytes, however large
// the image. Finding a strip's last block takes a pass of zlib's inflate
// over its compressed bytes, a small part of what compressing them took.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Codecs.h"
#include "ImageMemory.h"
#include "PngRowFilter.h"
#include "RowConversion.h"

struct libdeflate_compressor;

class PngImageData {
public:
    // Receives the stream in pieces (IDAT chunks' worth); false stops it.
    using Sink = bool (*)(void* context, const unsigned char* bytes, std::size_t count);

    PngImageData() = default;
    PngImageData(const PngImageData&) = delete;
    PngImageData& operator=(const PngImageData&) = delete;
    ~PngImageData();

    // Everything Encode needs for `source` in `layout`, pieces of
    // `pieceBytes` and strips of equal numbers of rows, at most `stripBytes`
    // (or one row); false with the reason when the memory cannot be had.
    bool Prepare(const SourceImage& source, FileLayout layout, std::size_t pieceBytes, std::size_t stripBytes,
                 std::string& reason);
    // The whole stream, in pieces of `pieceBytes` but the last, to `sink`.
    // Plain code on the buffers Prepare made, so it may run inside a setjmp
    // frame (the sink may jump out of it). False when the sink stopped it or
    // a strip could not be compressed (then Failure() says why).
    bool Encode(Sink sink, void* context);
    const char* Failure() const { return m_failure; }

private:
    void FilterStrip(unsigned firstRow, unsigned rows);
    bool Emit(const unsigned char* bytes, std::size_t count);
    bool Flush();
    std::size_t ContinueStream(std::size_t bytes);

    const SourceImage* m_source = nullptr;
    FileLayout m_layout = FileLayout::Rgb;
    unsigned m_bpp = 0;
    std::size_t m_rowBytes = 0;
    unsigned m_rowsPerStrip = 0;
    bool m_direct = false;
    const unsigned char* m_previous = nullptr;
    std::vector<unsigned char> m_converted;
    PngFilterScratch m_filterScratch;
    ImageBlock m_strip;
    // Room for a strip's worst case, from malloc: only the pages a stream
    // fills are ever touched.
    unsigned char* m_compressed = nullptr;
    std::size_t m_compressedCapacity = 0;
    std::vector<unsigned char> m_inflated;
    std::vector<unsigned char> m_piece;
    std::size_t m_pieceFill = 0;
    libdeflate_compressor* m_compressor = nullptr;
    z_stream m_inflate{};
    bool m_inflateReady = false;
    Sink m_sink = nullptr;
    void* m_context = nullptr;
    const char* m_failure = "";
};
