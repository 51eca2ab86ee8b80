// HEIC and AVIF, read through libheif: the primary image's pixels (as
// coded, close to what was encoded), its alpha, EXIF, XMP and ICC profile;
// and in a batch, a HEIC or AVIF input becomes a JPEG result.
//
// AVIF files are encoded here (aom). The HEIC ones are fixtures made once
// by WriteHeif with libheif's x265 encoder, which leaks a little memory at
// each use and so cannot run under the leak checker: fixtures/pattern.heic
// and fixtures/pattern-alpha.heic, the pattern below with MakeExif(6),
// MakeXmp() and MakeIcc(500).
#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "CodecTestSupport.h"
#include "HostProcess.h"
#include "ImageFiles.h"
#include "MetadataTestSupport.h"
#include "TiffWebpTestSupport.h"

namespace {

// The pattern and the alpha edge at kW / 2 depend on these sizes, and so do the stored HEIC
// fixtures.
constexpr int kW = 48;
constexpr int kH = 32;

// A gentle slope that lossy coding keeps well. The values run from 20 at the top left of channel 0
// to 20 + 94 + 62 + 40 = 216, so none overflows a byte.
unsigned char Sample(int x, int y, int c) { return static_cast<unsigned char>(20 + x * 2 + y * 2 + c * 20); }

// A file of one smooth image encoded by libheif, with EXIF, XMP and an ICC
// profile.
void WriteHeif(const std::string& path, heif_compression_format format, bool alpha, const Bytes& exif,
               const std::string& xmp, const Bytes& icc)
{
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // The context is freed before throwing, as nothing else owns it.
    if (heif_context_get_encoder_for_format(context, format, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        throw std::runtime_error("libheif has no encoder for the format");
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(kW, kH, heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, kW, kH, 8);
    // libheif chooses the row length, which may exceed kW * channels, so rows are addressed
    // through the stride it reports.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Alpha is opaque for x below 24 and fully transparent from there on.
                plane[y * stride + x * channels + c] = c == 3 ? static_cast<std::uint8_t>(x < kW / 2 ? 255 : 0)
                                                              : Sample(x, y, c);
            }
        }
    }
    // "prof" is the HEIF colour type for an unrestricted ICC profile. It is set on the image
    // before encoding so that it goes into the file with it.
    heif_image_set_raw_color_profile(image, "prof", icc.data(), icc.size());
    heif_image_handle* handle = nullptr;
    heif_error error = heif_context_encode_image(context, image, encoder, nullptr, &handle);
    // EXIF and XMP attach to the handle that encoding yields, so they can only follow it, and must
    // come before the file is written. A failure is kept in error and thrown after the releases
    // below.
    if (error.code == heif_error_Ok) {
        heif_context_add_exif_metadata(context, handle, exif.data(), static_cast<int>(exif.size()));
        heif_context_add_XMP_metadata(context, handle, xmp.data(), static_cast<int>(xmp.size()));
        error = heif_context_write_to_file(context, path.c_str());
    }
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    if (error.code != heif_error_Ok) {
        throw std::runtime_error(std::string("libheif: ") + error.message);
    }
}

std::string Fixture(bool alpha)
{
    return std::string(KIV_SOURCE_DIR) + "/tests/host/fixtures/" + (alpha ? "pattern-alpha.heic" : "pattern.heic");
}

TEST(HeifFiles, HeicAndAvifDecodeWithTheirAlphaAndMetadata)
{
    // The HEIC fixtures already contain the output of these calls, so changing one of the makers
    // or the pattern calls for new fixtures.
    const Bytes exif = MakeExif(6);
    const std::string xmp = MakeXmp();
    const Bytes icc = MakeIcc(500);
    for (const auto format : {heif_compression_HEVC, heif_compression_AV1}) {
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(std::string(format == heif_compression_HEVC ? "HEIC" : "AVIF") + (alpha ? " with alpha" : ""));
            ScratchDir dir;
            // HEIC is read from the source tree; AVIF is encoded afresh into the scratch
            // directory.
            const std::string path = format == heif_compression_HEVC ? Fixture(alpha) : dir.File("in.avif");
            if (format == heif_compression_AV1) {
                WriteHeif(path, format, alpha, exif, xmp, icc);
            }
            DecodedImage image;
            std::string error;
            ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
            // Size and format are fatal checks because the pixel loop below indexes by them.
            ASSERT_EQ(image.width, unsigned(kW));
            ASSERT_EQ(image.height, unsigned(kH));
            ASSERT_EQ(image.format, alpha ? IF_BGRX32 : IF_RGB24);
            // The message is evaluated only on failure, when there is at least one warning to
            // index.
            EXPECT_TRUE(image.warnings.empty()) << image.warnings[0];
            int worst = 0;
            const unsigned bpp = BytesPerPixel(image.format);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    // Takes the rows as unpadded: 144 bytes for RGB24, 192 for BGRX32.
                    const unsigned char* p = &image.pixels[(y * kW + x) * bpp];
                    for (int c = 0; c < 3; ++c) {
                        // BGRA keeps blue first.
                        const int got = alpha ? p[2 - c] : p[c];
                        worst = std::max(worst, std::abs(got - Sample(x, y, c)));
                    }
                    if (alpha) {
                        // The alpha plane is coded lossily too, so even the step between x = 23
                        // and x = 24 gets a tolerance.
                        EXPECT_NEAR(p[3], x < kW / 2 ? 255 : 0, 8) << x << "," << y;
                    }
                }
            }
            // The bound is on the single worst colour sample, not an average, so one misplaced
            // channel fails: neighbouring channels are 20 apart.
            EXPECT_LE(worst, 12);
            // Metadata is not recompressed, so unlike the pixels it must come back byte for byte.
            EXPECT_EQ(image.metadata.exif, exif);
            EXPECT_EQ(image.metadata.xmp, xmp);
            EXPECT_EQ(image.metadata.icc, icc);
        }
    }
}

TEST(HeifFiles, ABatchSavesHeicAndAvifInputsAsJpegFiles)
{
    ScratchDir dir;
    WriteBytes(dir.File("a.heic"), ReadBytes(Fixture(false)));
    // The upper-case extension checks that the input is accepted and that its result is still
    // named b.jpg.
    WriteHeif(dir.File("b.AVIF"), heif_compression_AV1, false, MakeExif(3), MakeXmp(), MakeIcc(500));
    ASSERT_EQ(::mkdir(dir.File("out").c_str(), 0700), 0);
    std::string errors;
    ASSERT_EQ(RunHost(dir, {"-q", "auto-exposure", dir.File("a.heic"), dir.File("b.AVIF"), dir.File("out/")}, &errors),
              0)
        << errors;
    for (const char* name : {"out/a.jpg", "out/b.jpg"}) {
        SCOPED_TRACE(name);
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(LoadImageFile(dir.File(name), image, error)) << error;
        // Shows that the content is JPEG, which the file name alone would not.
        EXPECT_TRUE(image.encoding.jpeg);
        EXPECT_EQ(image.metadata.xmp, MakeXmp());
        // Only presence is checked here; the orientation is read by exiftool below.
        EXPECT_FALSE(image.metadata.exif.empty());
    }
    // Skipped where exiftool is not installed. Orientation 6, stored in the fixture, is what
    // exiftool prints as "Rotate 90 CW".
    if (HaveExiftool()) {
        EXPECT_EQ(ExiftoolTags(dir.File("out/a.jpg")).at("IFD0:Orientation"), "Rotate 90 CW");
    }
}

}  // namespace
