// TIFF decoding through libtiff: the first image of the file, strip by
// strip or tile by tile, straight into the engine's layout.
//
// libtiff reports failures as return codes and through the handlers of
// TiffIo.cpp: no jumps. Before any pixel storage is taken, the strips or
// tiles the directory lists must lie inside the file and be able to hold
// the image at their compression's largest ratio.
#include <sys/stat.h>

#include <utility>

#include "TiffIo.h"
#include "TiffMetadata.h"
#include "TiffPixels.h"
#include "TiffWebpHeifCodecs.h"

namespace {

// What the file holds and where each output byte comes from.
struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
    std::uint16_t compression = 0;
    bool planes = false;  // one plane per sample
    bool palette = false;
    bool associatedAlpha = false;
    ImageFormat format = IF_GRAY8;
    unsigned outputBytes = 1;
    // For each output byte of a pixel: the sample it takes, and its XOR.
    unsigned source[4] = {};
    unsigned char invert[4] = {};
    unsigned char colours[256 * 3] = {};  // the palette, 8 bits
};

std::string Unsupported(const std::string& what) { return what + " TIFF images are not supported"; }

// The largest number of bytes a compressed byte decodes to: PackBits codes
// a run of 128 in two bytes; an LZW code of 9 bits or more gives at most
// the table's 4096 bytes; Deflate at most 1032; a JPEG block of the
// least-sampled component (at most 32 x 32 pixels of 3 bytes) takes at
// least a bit.
std::uint64_t MaxRatio(std::uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64;
    case COMPRESSION_LZW:
        return 4096 * 8 / 9 + 1;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 1032;
    default:
        return 8 * 1024 * 3;
    }
}

std::string ReadLayout(TIFF* tiff, TiffLayout& layout)
{
    std::uint16_t photometric = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
        return "damaged TIFF data: no photometric interpretation";
    }
    layout.planes = planar == PLANARCONFIG_SEPARATE;
    switch (layout.compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_JPEG:
        break;
    default:
        return "TIFF compression " + std::to_string(layout.compression) +
               " is not supported (none, PackBits, LZW, Deflate and JPEG are)";
    }
    if (format != SAMPLEFORMAT_UINT || (layout.bits != 8 && layout.bits != 16)) {
        return Unsupported(std::to_string(layout.bits) + "-bit" + (format != SAMPLEFORMAT_UINT ? " non-integer" : ""));
    }
    unsigned colour = 0;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        colour = 1;
        break;
    case PHOTOMETRIC_RGB:
        colour = 3;
        break;
    case PHOTOMETRIC_YCBCR:
        if (layout.compression != COMPRESSION_JPEG) {
            return Unsupported("Uncompressed YCbCr");
        }
        // libjpeg converts to RGB.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        colour = 3;
        break;
    case PHOTOMETRIC_PALETTE: {
        std::uint16_t* red = nullptr;
        std::uint16_t* green = nullptr;
        std::uint16_t* blue = nullptr;
        if (layout.bits != 8 || layout.samples != 1 || !TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) {
            return Unsupported("Palette TIFF images other than 8-bit");
        }
        for (unsigned i = 0; i < 256; ++i) {
            layout.colours[3 * i] = ScaleSample16(red[i]);
            layout.colours[3 * i + 1] = ScaleSample16(green[i]);
            layout.colours[3 * i + 2] = ScaleSample16(blue[i]);
        }
        layout.palette = true;
        layout.format = IF_RGB24;
        layout.outputBytes = 3;
        return std::string();
    }
    default:
        return Unsupported("Photometric interpretation " + std::to_string(photometric) + " (such as CMYK or Lab)");
    }
    if (layout.samples < colour) {
        return "damaged TIFF data: " + std::to_string(layout.samples) + " samples a pixel";
    }
    // The first extra sample is alpha when it says so; others are dropped.
    bool alpha = false;
    std::uint16_t extraCount = 0;
    std::uint16_t* extras = nullptr;
    if (layout.samples > colour && TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras) && extraCount > 0) {
        alpha = extras[0] == EXTRASAMPLE_ASSOCALPHA || extras[0] == EXTRASAMPLE_UNASSALPHA;
        layout.associatedAlpha = extras[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    const unsigned char invert = photometric == PHOTOMETRIC_MINISWHITE ? 0xFF : 0;
    if (!alpha) {
        layout.format = colour == 1 ? IF_GRAY8 : IF_RGB24;
        layout.outputBytes = colour;
        for (unsigned c = 0; c < colour; ++c) {
            layout.source[c] = c;
            layout.invert[c] = invert;
        }
        return std::string();
    }
    // B G R A: gray goes to all three.
    layout.format = IF_BGRX32;
    layout.outputBytes = 4;
    for (unsigned c = 0; c < 3; ++c) {
        layout.source[c] = colour == 1 ? 0 : 2 - c;
        layout.invert[c] = invert;
    }
    layout.source[3] = colour;
    return std::string();
}

// The reason the strips or tiles cannot hold the image, or an empty string.
std::string CheckDataFits(TIFF* tiff, const TiffLayout& layout, std::uint64_t fileSize)
{
    const std::uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    std::uint64_t stored = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
        const std::uint64_t bytes = failed ? 0 : TIFFGetStrileByteCountWithErr(tiff, i, &failed);
        if (failed || offset > fileSize || bytes > fileSize - offset) {
            return "truncated TIFF data: " + std::string(TIFFIsTiled(tiff) ? "tile " : "strip ") + std::to_string(i) +
                   " lies beyond the end of the file";
        }
        stored += bytes;
    }
    // Tiles are stored whole, also where they pass the image's edge.
    const std::uint64_t needed = TIFFIsTiled(tiff) ? std::uint64_t(count) * TIFFTileSize64(tiff)
                                                   : std::uint64_t(TIFFScanlineSize64(tiff)) * layout.height *
                                                         (layout.planes ? layout.samples : 1);
    const std::uint64_t ratio = MaxRatio(layout.compression);
    if (needed != 0 && (needed + ratio - 1) / ratio <= stored) {
        return std::string();
    }
    return "truncated TIFF data: the header claims " + std::to_string(layout.width) + " x " +
           std::to_string(layout.height) + " pixels (" + std::to_string(needed) + " bytes of image data), its " +
           std::to_string(stored) + " bytes of " + (TIFFIsTiled(tiff) ? "tiles" : "strips") +
           " decode to at most " + std::to_string(stored * ratio);
}

// Places one decoded row piece: `width` pixels from column `x` of row `y`,
// all samples (plane < 0) or those of one plane.
void PutRow(const TiffLayout& layout, const unsigned char* row, int plane, unsigned x, unsigned width,
            unsigned char* target)
{
    target += std::size_t(x) * layout.outputBytes;
    if (layout.palette) {
        PutPaletteColours(row, width, layout.colours, target);
        return;
    }
    for (unsigned c = 0; c < layout.outputBytes; ++c) {
        if (plane < 0) {
            PutSamples(row, layout.bits, layout.samples, layout.source[c], width, target + c, layout.outputBytes,
                       layout.invert[c]);
        } else if (layout.source[c] == static_cast<unsigned>(plane)) {
            PutSamples(row, layout.bits, 1, 0, width, target + c, layout.outputBytes, layout.invert[c]);
        }
    }
}

std::string LibtiffReason(const TiffStream& stream)
{
    return "damaged TIFF data: " + (stream.error.empty() ? std::string("decoding failed") : stream.error);
}

// Row by row: libtiff holds a strip's compressed bytes and decodes each
// row as it is asked for, so no decoded strip (for a file of one strip, the
// whole image again) is ever held beside the image.
bool DecodeStrips(TIFF* tiff, TiffStream& stream, const TiffLayout& layout, unsigned char* pixels,
                  std::size_t stride, std::string& reason)
{
    std::vector<unsigned char> row;
    if (!ResizeBuffer(row, static_cast<std::size_t>(TIFFScanlineSize64(tiff)), reason)) {
        return false;
    }
    for (int plane = 0; plane < (layout.planes ? layout.samples : 1); ++plane) {
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            if (TIFFReadScanline(tiff, row.data(), y, static_cast<std::uint16_t>(plane)) < 0) {
                reason = LibtiffReason(stream);
                return false;
            }
            PutRow(layout, row.data(), layout.planes ? plane : -1, 0, layout.width, pixels + y * stride);
        }
    }
    return true;
}

bool DecodeTiles(TIFF* tiff, TiffStream& stream, const TiffLayout& layout, unsigned char* pixels, std::size_t stride,
                 std::string& reason)
{
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const std::size_t rowBytes = static_cast<std::size_t>(TIFFTileRowSize64(tiff));
    const tmsize_t tileBytes = static_cast<tmsize_t>(TIFFTileSize64(tiff));
    std::vector<unsigned char> tile;
    if (tileWidth == 0 || tileHeight == 0 || !ResizeBuffer(tile, static_cast<std::size_t>(tileBytes), reason)) {
        reason = reason.empty() ? "damaged TIFF data: no tile size" : reason;
        return false;
    }
    for (int plane = 0; plane < (layout.planes ? layout.samples : 1); ++plane) {
        for (std::uint32_t y = 0; y < layout.height; y += tileHeight) {
            for (std::uint32_t x = 0; x < layout.width; x += tileWidth) {
                const std::uint32_t index = TIFFComputeTile(tiff, x, y, 0, static_cast<std::uint16_t>(plane));
                if (TIFFReadEncodedTile(tiff, index, tile.data(), tileBytes) < tileBytes) {
                    reason = LibtiffReason(stream);
                    return false;
                }
                const std::uint32_t rows = layout.height - y < tileHeight ? layout.height - y : tileHeight;
                const std::uint32_t columns = layout.width - x < tileWidth ? layout.width - x : tileWidth;
                for (std::uint32_t r = 0; r < rows; ++r) {
                    PutRow(layout, &tile[r * rowBytes], layout.planes ? plane : -1, x, columns,
                           pixels + (y + r) * stride);
                }
            }
        }
    }
    return true;
}

}  // namespace

bool ReadTiff(std::FILE* file, ImageStorage& storage, ImageFileExtras& extras, std::string& reason)
{
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) {
        reason = "read error";
        return false;
    }
    TiffStream stream;
    stream.fd = ::fileno(file);
    stream.size = static_cast<std::uint64_t>(info.st_size);
    // libtiff's own buffers hold a strip's or a tile's compressed bytes at
    // most, or arrays of the directory's: none passes the file's size much.
    TiffCloser closer{OpenTiffForReading(stream, stream.size + (std::uint64_t(16) << 20))};
    TIFF* tiff = closer.tiff;
    if (!tiff) {
        reason = LibtiffReason(stream);
        return false;
    }
    TiffLayout layout;
    reason = ReadLayout(tiff, layout);
    if (reason.empty()) {
        reason = CheckImageSize(layout.width, layout.height);
    }
    if (reason.empty()) {
        reason = CheckDataFits(tiff, layout, stream.size);
    }
    if (!reason.empty()) {
        return false;
    }
    const std::size_t stride = std::size_t(layout.width) * layout.outputBytes;
    unsigned char* pixels =
        storage.Allocate(layout.width, layout.height, static_cast<unsigned>(stride), layout.format);
    if (!pixels) {
        reason = "out of memory";
        return false;
    }
    const bool decoded = TIFFIsTiled(tiff) ? DecodeTiles(tiff, stream, layout, pixels, stride, reason)
                                           : DecodeStrips(tiff, stream, layout, pixels, stride, reason);
    if (!decoded) {
        return false;
    }
    if (layout.associatedAlpha) {
        UnpremultiplyAlpha(pixels, std::size_t(layout.width) * layout.height);
    }

    ImageMetadata metadata;
    std::vector<std::string> warnings;
    if (layout.bits == 16) {
        warnings.push_back(ReducedToEightBitsWarning(16));
    }
    if (TIFFIsBigTIFF(tiff)) {
        warnings.push_back("the metadata of a BigTIFF file is not read");
    } else {
        TiffSource source;
        source.fd = stream.fd;
        source.size = stream.size;
        source.bigEndian = TIFFIsBigEndian(tiff) != 0;
        CollectTiffMetadata(source, TIFFCurrentDirOffset(tiff), metadata, warnings);
        DropDamagedMetadata(metadata, warnings);
    }
    if (!TIFFLastDirectory(tiff)) {
        warnings.push_back("only the first image of the TIFF file is read");
    }
    extras.metadata = std::move(metadata);
    extras.encoding = SourceEncoding();
    extras.encoding.tiffCompression = layout.compression;
    extras.grayWithAlpha = layout.format == IF_BGRX32 && layout.source[0] == layout.source[2];
    extras.warnings = std::move(warnings);
    return true;
}
