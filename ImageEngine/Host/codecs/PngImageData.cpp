// See PngImageData.h. Deflate's bits are packed from the least significant
// bit of each byte; a block starts with its final-block bit.
#include "PngImageData.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kCompressionLevel = 6;
// The zlib header libdeflate and zlib write at level 6: deflate with a 32 KB
// window, the default compression level, no dictionary.
constexpr unsigned char kZlibHeader[2] = {0x78, 0x9C};
constexpr std::size_t kInflatedBytes = std::size_t(1) << 18;

}  // namespace

PngImageData::~PngImageData()
{
    std::free(m_compressed);
    if (m_compressor) {
        libdeflate_free_compressor(m_compressor);
    }
    if (m_inflateReady) {
        inflateEnd(&m_inflate);
    }
}

bool PngImageData::Prepare(const SourceImage& source, FileLayout layout, std::size_t pieceBytes,
                           std::size_t stripBytes, std::string& reason)
{
    m_source = &source;
    m_layout = layout;
    m_bpp = BytesPerFilePixel(layout);
    m_rowBytes = static_cast<std::size_t>(source.width) * m_bpp;
    // Equal strips: the fewer there are, the fewer streams must be read
    // through for their last block.
    const std::size_t most = std::max<std::size_t>(1, stripBytes / (m_rowBytes + 1));
    const std::size_t strips = (source.height + most - 1) / most;
    m_rowsPerStrip = static_cast<unsigned>((source.height + strips - 1) / strips);
    // Gray and RGB rows are the file's rows already.
    m_direct = !source.alpha && (source.format == IF_GRAY8 || source.format == IF_RGB24);
    const std::size_t strip = (m_rowBytes + 1) * m_rowsPerStrip;
    m_compressor = libdeflate_alloc_compressor(kCompressionLevel);
    if (m_compressor) {
        m_inflateReady = inflateInit2(&m_inflate, -MAX_WBITS) == Z_OK;
    }
    // Room for the worst case of a strip and the stored block that may
    // follow it; only the pages the stream fills are touched.
    m_compressedCapacity = m_compressor ? libdeflate_deflate_compress_bound(m_compressor, strip) + 8 : 0;
    m_compressed = static_cast<unsigned char*>(std::malloc(m_compressedCapacity));
    if (!m_compressor || !m_inflateReady || !m_compressed ||
        !ResizeBuffer(m_converted, m_direct ? 0 : 2 * m_rowBytes, reason) ||
        !ResizeBuffer(m_inflated, kInflatedBytes, reason) || !ResizeBuffer(m_piece, pieceBytes, reason) ||
        !m_filterScratch.Reset(m_rowBytes) || !m_strip.Reset(strip)) {
        reason = "out of memory";
        return false;
    }
    return true;
}

void PngImageData::FilterStrip(unsigned firstRow, unsigned rows)
{
    const SourceImage& source = *m_source;
    for (unsigned i = 0; i < rows; ++i) {
        const unsigned y = firstRow + i;
        const unsigned char* pixels = source.pixels + static_cast<std::size_t>(y) * source.stride;
        const unsigned char* row = pixels;
        if (!m_direct) {
            unsigned char* target = m_converted.data() + (y % 2) * m_rowBytes;
            if (source.alpha) {
                ConvertRowWithAlpha(pixels, source.format, source.alpha + static_cast<std::size_t>(y) * source.alphaStride,
                                    source.width, m_layout, target);
            } else {
                ConvertRow(pixels, source.format, source.width, m_layout, target);
            }
            row = target;
        }
        FilterPngRow(row, m_previous, m_rowBytes, m_bpp, m_filterScratch, m_strip.data() + i * (m_rowBytes + 1));
        m_previous = row;
    }
}

bool PngImageData::Emit(const unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        const std::size_t take = std::min(count, m_piece.size() - m_pieceFill);
        std::memcpy(m_piece.data() + m_pieceFill, bytes, take);
        m_pieceFill += take;
        bytes += take;
        count -= take;
        if (m_pieceFill == m_piece.size() && !Flush()) {
            return false;
        }
    }
    return true;
}

bool PngImageData::Flush()
{
    if (m_pieceFill == 0) {
        return true;
    }
    const std::size_t count = m_pieceFill;
    m_pieceFill = 0;
    return m_sink(m_context, m_piece.data(), count);
}

// Makes the deflate stream of `bytes` in m_compressed continue: finds where
// its final block starts and ends (inflate stops at every block boundary
// with Z_BLOCK), clears that block's final bit and appends an empty stored
// block. Returns the new length, or 0 when the stream cannot be read.
std::size_t PngImageData::ContinueStream(std::size_t bytes)
{
    unsigned char* stream = m_compressed;
    if (inflateReset(&m_inflate) != Z_OK) {
        return 0;
    }
    m_inflate.next_in = stream;
    m_inflate.avail_in = static_cast<uInt>(bytes);
    std::size_t finalStart = 0;  // in bits
    std::size_t end = 0;
    for (;;) {
        m_inflate.next_out = m_inflated.data();
        m_inflate.avail_out = static_cast<uInt>(m_inflated.size());
        const int result = inflate(&m_inflate, Z_BLOCK);
        if (result == Z_STREAM_END) {
            break;
        }
        if (result != Z_OK) {
            return 0;
        }
        if (m_inflate.data_type & 128) {
            const std::size_t at = static_cast<std::size_t>(m_inflate.total_in) * 8 - (m_inflate.data_type & 7);
            if (m_inflate.data_type & 64) {
                end = at;  // after the final block
            } else {
                finalStart = at;  // a block follows, perhaps the final one
            }
        }
    }
    if (end == 0 || m_inflate.avail_in != 0) {
        return 0;
    }
    stream[finalStart / 8] &= static_cast<unsigned char>(~(1u << (finalStart % 8)));
    // A stored block's three header bits (not final, type 0) from `end`,
    // zeros to the byte boundary, then its lengths: 0 and its complement.
    std::size_t at = end / 8;
    if (end % 8) {
        stream[at] &= static_cast<unsigned char>((1u << (end % 8)) - 1);
        if (end % 8 > 5) {
            stream[++at] = 0;
        }
        ++at;
    } else {
        stream[at++] = 0;
    }
    const unsigned char lengths[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(stream + at, lengths, sizeof lengths);
    return at + sizeof lengths;
}

bool PngImageData::Encode(Sink sink, void* context)
{
    m_sink = sink;
    m_context = context;
    m_previous = nullptr;
    m_pieceFill = 0;
    if (!Emit(kZlibHeader, sizeof kZlibHeader)) {
        return false;
    }
    std::uint32_t adler = 1;
    const unsigned height = m_source->height;
    for (unsigned firstRow = 0; firstRow < height; firstRow += m_rowsPerStrip) {
        const unsigned rows = std::min(m_rowsPerStrip, height - firstRow);
        const std::size_t filtered = (m_rowBytes + 1) * rows;
        FilterStrip(firstRow, rows);
        adler = libdeflate_adler32(adler, m_strip.data(), filtered);
        std::size_t bytes =
            libdeflate_deflate_compress(m_compressor, m_strip.data(), filtered, m_compressed, m_compressedCapacity - 8);
        if (bytes != 0 && firstRow + rows < height) {
            bytes = ContinueStream(bytes);
        }
        if (bytes == 0) {
            m_failure = "PNG encoder: the image data could not be compressed";
            return false;
        }
        if (!Emit(m_compressed, bytes)) {
            return false;
        }
    }
    const unsigned char check[4] = {static_cast<unsigned char>(adler >> 24), static_cast<unsigned char>(adler >> 16),
                                    static_cast<unsigned char>(adler >> 8), static_cast<unsigned char>(adler)};
    return Emit(check, sizeof check) && Flush();
}
