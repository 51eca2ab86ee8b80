// TIFF encoding through libtiff: 8-bit gray, RGB or RGBA in strips of about
// 256 KB, LZW with horizontal prediction unless another compression is
// asked for (LZW is the compression every TIFF reader takes, and validators
// accept; Deflate, a few percent smaller, is flagged by some of them). libtiff writes the
// image and its directory; the metadata and the resolution are added after
// it (TiffMetadata.cpp), so that an EXIF block's entries and the rationals
// reach the file byte for byte, whatever libtiff knows of them.
#include <algorithm>
#include <vector>

#include "RowConversion.h"
#include "TiffIo.h"
#include "TiffMetadata.h"
#include "TiffWebpHeifCodecs.h"

namespace {

constexpr std::size_t kStripBytes = std::size_t(256) << 10;

std::uint16_t CompressionFor(int asked)
{
    switch (asked) {
    case COMPRESSION_NONE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_JPEG:
        return static_cast<std::uint16_t>(asked);
    default:
        return COMPRESSION_LZW;
    }
}

bool SetFields(TIFF* tiff, const SourceImage& source, FileLayout layout, const TiffSettings& settings)
{
    const unsigned samples = BytesPerFilePixel(layout);
    const bool gray = layout == FileLayout::Gray || layout == FileLayout::GrayAlpha;
    const bool alpha = layout == FileLayout::Rgba || layout == FileLayout::GrayAlpha;
    const std::uint16_t compression = CompressionFor(settings.compression);
    const std::size_t rowBytes = std::size_t(source.width) * samples;
    std::uint32_t rows = static_cast<std::uint32_t>(std::max<std::size_t>(1, kStripBytes / rowBytes));
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, source.width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, source.height) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (alpha) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        ok = ok && TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::uint16_t photometric = gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    if (compression == COMPRESSION_JPEG) {
        // Colour goes as YCbCr, subsampled as libjpeg does by default.
        if (layout == FileLayout::Rgb) {
            photometric = PHOTOMETRIC_YCBCR;
        }
        rows = (rows + 15) / 16 * 16;
    } else if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) {
        ok = ok && TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    ok = ok && TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric) &&
         TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::min<std::uint32_t>(rows, source.height));
    if (compression == COMPRESSION_JPEG) {
        ok = ok && TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, settings.quality > 0 ? settings.quality : 92);
        if (photometric == PHOTOMETRIC_YCBCR) {
            ok = ok && TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
    }
    return ok;
}

}  // namespace

bool WriteTiff(std::FILE* file, const SourceImage& source, const TiffSettings& settings,
               const ImageMetadata* metadata, std::vector<std::string>& warnings, std::string& reason)
{
    const FileLayout layout = source.alpha ? LayoutWithAlpha(source.format) : LayoutFor(source.format, true);
    std::vector<unsigned char> row;
    if (!ResizeBuffer(row, std::size_t(source.width) * BytesPerFilePixel(layout), reason)) {
        return false;
    }
    // libtiff writes to the descriptor itself; the stream holds nothing yet.
    std::fflush(file);
    TiffStream stream;
    stream.fd = ::fileno(file);
    const bool bigEndian = metadata && ExifIsBigEndian(metadata->exif);
    {
        TiffCloser closer{OpenTiffForWriting(stream, bigEndian)};
        TIFF* tiff = closer.tiff;
        if (!tiff || !SetFields(tiff, source, layout, settings)) {
            reason = "TIFF encoder: " + (stream.error.empty() ? std::string("cannot set up the image") : stream.error);
            return false;
        }
        for (unsigned y = 0; y < source.height; ++y) {
            const unsigned char* pixels = source.pixels + y * source.stride;
            if (source.alpha) {
                ConvertRowWithAlpha(pixels, source.format, source.alpha + y * source.alphaStride, source.width, layout,
                                    row.data());
            } else {
                ConvertRow(pixels, source.format, source.width, layout, row.data());
            }
            if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) {
                break;
            }
        }
        if (!stream.error.empty() || !TIFFWriteDirectory(tiff)) {
            reason = stream.writeFailed ? stream.error : "TIFF encoder: " + stream.error;
            return false;
        }
    }
    if (!stream.error.empty()) {
        reason = stream.writeFailed ? stream.error : "TIFF encoder: " + stream.error;
        return false;
    }
    static const ImageMetadata kNone;
    return AddTiffMetadata(stream.fd, stream.size, metadata ? *metadata : kNone, warnings, reason);
}
