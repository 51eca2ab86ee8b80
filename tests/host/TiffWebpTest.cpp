// TIFF and WebP: the TIFF layouts photographers meet (written by libtiff
// directly) decode to what their samples say; our own TIFF and WebP files
// round-trip every engine format, alpha included; what cannot be read is
// refused with a message.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "CodecTestSupport.h"
#include "ImageFiles.h"
#include "TiffWebpTestSupport.h"

namespace {

// Neither side is a multiple of the strip or tile sizes used below, so edges get exercised: strips
// of 5 rows leave a last one of 3 (23 = 4 * 5 + 3), and 16-pixel tiles need 3 x 2 of them,
// covering 48 x 32.
constexpr unsigned kW = 37;
constexpr unsigned kH = 23;

// A repeatable pattern that differs by channel (61 a sample), so swapped or shifted channels show
// up. At 16 bits the low byte varies too: x = 1, y = 0, s = 0 gives 7 * 257 + 1 = 1800. The cast
// wraps sums past 65535, as at x = 29, y = 4, where 65568 becomes 32; ExpectedFor reads the stored
// samples, so both sides of the comparison see the same value.
std::uint16_t SampleAt(unsigned x, unsigned y, unsigned s, unsigned bits)
{
    const unsigned v = (x * 7 + y * 13 + s * 61) % 256;
    return static_cast<std::uint16_t>(bits == 16 ? v * 257 + (x + y) % 200 : v);
}

// Divides by 257 and rounds to nearest without a division: 128 gives 65535 >> 16 = 0, 129 gives
// 65790 >> 16 = 1, and 65535 gives 255. Eight-bit samples pass through.
unsigned char To8(std::uint16_t v, unsigned bits) { return bits == 16 ? (v * 255 + 32895) >> 16 : v; }

// Fills the samples interleaved whatever layout a caller asks for later; WriteTestTiff does the
// splitting into planes or tiles. A caller that passes more samples than the photometric has
// colours must set extraSamples itself.
TestTiff Base(std::uint16_t photometric, std::uint16_t samples, std::uint16_t bits = 8)
{
    TestTiff t;
    t.width = kW;
    t.height = kH;
    t.photometric = photometric;
    t.samples = samples;
    t.bits = bits;
    t.rowsPerStrip = 5;
    for (unsigned y = 0; y < kH; ++y) {
        for (unsigned x = 0; x < kW; ++x) {
            for (unsigned s = 0; s < samples; ++s) {
                t.data.push_back(SampleAt(x, y, s, bits));
            }
        }
    }
    return t;
}

// What a file's samples should come to, worked out from the TIFF rules
// alone: gray and RGB as they are (MinIsWhite inverted), alpha as the
// first extra sample when it is one, premultiplied colour divided out, a
// palette looked up.
Expected ExpectedFor(const TestTiff& t)
{
    // Also the index of the first extra sample in a pixel, which is where alpha is read from
    // below. A palette gets 1 here but leaves the loop before it is used.
    const unsigned colour = t.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    const bool alpha = !t.extraSamples.empty() && t.extraSamples[0] != EXTRASAMPLE_UNSPECIFIED;
    Expected e;
    // Order matters: alpha is asked about before the colour count, so gray with alpha also comes
    // out as four bytes a pixel.
    e.format = t.photometric == PHOTOMETRIC_PALETTE ? IF_RGB24
               : alpha                              ? IF_BGRX32
               : colour == 3                        ? IF_RGB24
                                                    : IF_GRAY8;
    for (std::size_t p = 0; p < std::size_t(t.width) * t.height; ++p) {
        const std::uint16_t* s = &t.data[p * t.samples];
        if (t.photometric == PHOTOMETRIC_PALETTE) {
            for (int c = 0; c < 3; ++c) {
                // The colour map is three runs of 256 entries, so index 2 reads entries 2, 258 and
                // 514. Its entries are 16-bit even though the image samples are 8-bit, hence the
                // fixed 16.
                e.pixels.push_back(To8(t.colormap[c * 256 + s[0]], 16));
            }
            continue;
        }
        unsigned char v[3];
        for (unsigned c = 0; c < 3; ++c) {
            // Gray repeats its one sample in all three places, so the alpha branch below needs no
            // case of its own for it.
            v[c] = To8(s[colour == 3 ? c : 0], t.bits);
            if (t.photometric == PHOTOMETRIC_MINISWHITE) {
                v[c] = 255 - v[c];
            }
        }
        if (!alpha) {
            // Takes one byte for gray and three for RGB. A fourth sample of unspecified meaning is
            // dropped here.
            e.pixels.insert(e.pixels.end(), v, v + colour);
            continue;
        }
        const unsigned a = To8(s[colour], t.bits);
        if (t.extraSamples[0] == EXTRASAMPLE_ASSOCALPHA) {
            for (unsigned char& c : v) {
                // Rounds to nearest: colour 100 under alpha 200 gives (25500 + 100) / 200 = 128.
                // The pattern doesn't keep colour below alpha, so the clamp is really reached: at
                // x = 20, y = 0 red is 140 and alpha 67. Zero alpha gives black rather than a
                // division by zero.
                c = a == 0 ? 0 : static_cast<unsigned char>(std::min(255u, (c * 255u + a / 2) / a));
            }
        }
        e.pixels.insert(e.pixels.end(), {v[2], v[1], v[0], static_cast<unsigned char>(a)});
    }
    return e;
}

struct TiffCase {
    const char* name;
    TestTiff tiff;
};

// Each case starts again from Base, so no setting leaks from the one before, even though the
// variable t is reused.
std::vector<TiffCase> TiffCases()
{
    std::vector<TiffCase> cases;
    cases.push_back({"gray", Base(PHOTOMETRIC_MINISBLACK, 1)});
    cases.push_back({"gray, min is white", Base(PHOTOMETRIC_MINISWHITE, 1)});
    cases.push_back({"gray 16-bit", Base(PHOTOMETRIC_MINISBLACK, 1, 16)});
    cases.push_back({"RGB", Base(PHOTOMETRIC_RGB, 3)});
    TestTiff t = Base(PHOTOMETRIC_RGB, 3, 16);
    // Three steps that have to be undone in the right order: inflate, swap the bytes, then add up
    // the differences, which were taken between whole 16-bit samples.
    t.bigEndian = true;
    t.compression = COMPRESSION_ADOBE_DEFLATE;
    t.predictor = PREDICTOR_HORIZONTAL;
    cases.push_back({"RGB 16-bit, big-endian, Deflate with prediction", t});
    for (std::uint16_t compression : {COMPRESSION_LZW, COMPRESSION_PACKBITS, COMPRESSION_DEFLATE}) {
        t = Base(PHOTOMETRIC_RGB, 3);
        t.compression = compression;
        cases.push_back({compression == COMPRESSION_LZW       ? "RGB, LZW"
                         : compression == COMPRESSION_PACKBITS ? "RGB, PackBits"
                                                               : "RGB, old-style Deflate",
                         t});
    }
    t = Base(PHOTOMETRIC_RGB, 4);
    t.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    cases.push_back({"RGBA", t});
    t = Base(PHOTOMETRIC_RGB, 4);
    t.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
    cases.push_back({"RGBA, premultiplied", t});
    t = Base(PHOTOMETRIC_RGB, 4);
    // Same four samples as the two cases above, but the expected result is plain RGB24 with the
    // fourth one left out.
    t.extraSamples = {EXTRASAMPLE_UNSPECIFIED};
    cases.push_back({"RGB and a sample of no stated meaning", t});
    t = Base(PHOTOMETRIC_MINISBLACK, 2, 16);
    t.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    cases.push_back({"gray and alpha, 16-bit", t});
    t = Base(PHOTOMETRIC_RGB, 3);
    t.planes = true;
    cases.push_back({"RGB in planes", t});
    t = Base(PHOTOMETRIC_RGB, 3);
    // The right-hand tiles hold only 5 image columns (32 to 36) and the bottom ones 7 rows; the
    // rest is padding that must not reach the decoded pixels.
    t.tile = 16;
    t.compression = COMPRESSION_LZW;
    cases.push_back({"RGB in tiles past the edges, LZW", t});
    t = Base(PHOTOMETRIC_RGB, 4);
    t.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    // Two tiles across and one down for each of four planes, eight in all, so a reader must find
    // the plane's tile as well as the position.
    t.tile = 32;
    t.planes = true;
    cases.push_back({"RGBA in tiles and planes", t});
    t = Base(PHOTOMETRIC_PALETTE, 1);
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) {
            // The channels climb by 291, 388 and 485 an entry, so a mixed-up channel shows. The
            // modulo keeps the later entries in 16 bits: entry 255 of the first channel is 74205 -
            // 65536 = 8669.
            t.colormap.push_back(static_cast<std::uint16_t>((i * (c + 3) * 97) % 65536));
        }
    }
    cases.push_back({"palette", t});
    return cases;
}

TEST(TiffFiles, EveryLayoutDecodesToItsSamples)
{
    // The ASSERTs leave the whole test, so the first layout that fails to load also stops the ones
    // after it; a plain mismatch lets the loop go on.
    for (const TiffCase& c : TiffCases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.File("in.tif");
        WriteTestTiff(path, c.tiff);
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
        const Expected expected = ExpectedFor(c.tiff);
        EXPECT_EQ(image.format, expected.format);
        EXPECT_EQ(image.width, kW);
        EXPECT_EQ(image.height, kH);
        EXPECT_EQ(image.pixels, expected.pixels);
        EXPECT_EQ(image.grayWithAlpha, c.tiff.photometric == PHOTOMETRIC_MINISBLACK && c.tiff.samples == 2);
        EXPECT_EQ(image.encoding.tiffCompression, c.tiff.compression);
        // 16 bits are said once; nothing else is worth a warning here.
        if (c.tiff.bits == 16) {
            // Asserted, not expected, because the next line indexes the first warning.
            ASSERT_EQ(image.warnings.size(), 1u);
            EXPECT_EQ(image.warnings[0], "'" + path + "': 16-bit samples reduced to 8 bits (the engine's bitmaps "
                                                      "hold 8 bits a sample)");
        } else {
            // The streamed warnings[0] is evaluated only when the expectation fails, so an empty
            // list is never indexed.
            EXPECT_TRUE(image.warnings.empty()) << image.warnings[0];
        }
    }
}

TEST(TiffFiles, JpegCompressedColourAndGrayDecodeCloseToTheirSamples)
{
    // The samples are still RGB: WriteTestTiff puts libtiff in its RGB colour mode for this
    // pairing, and libtiff converts to YCbCr on the way in.
    TestTiff colour = Base(PHOTOMETRIC_YCBCR, 3);
    colour.compression = COMPRESSION_JPEG;
    // JPEG strips must be whole rows of coding blocks: a multiple of 16 with libtiff's default 2 x
    // 2 chroma subsampling, 8 for gray. The 5 rows set by Base would be refused.
    colour.rowsPerStrip = 16;
    TestTiff gray = Base(PHOTOMETRIC_MINISBLACK, 1);
    gray.compression = COMPRESSION_JPEG;
    gray.rowsPerStrip = 16;
    // Smooth samples, which JPEG keeps within a few levels.
    for (TestTiff* t : {&colour, &gray}) {
        for (std::size_t i = 0; i < t->data.size(); ++i) {
            const std::size_t pixel = i / t->samples;
            // The largest value is 60 + 72 + 66 + 40 = 238, so nothing wraps or clips. Channels
            // differ by a constant 20, which makes the chroma flat, and subsampling it loses next
            // to nothing.
            t->data[i] = static_cast<std::uint16_t>(60 + (pixel % kW) * 2 + (pixel / kW) * 3 + (i % t->samples) * 20);
        }
    }
    for (const TestTiff* t : {&colour, &gray}) {
        ScratchDir dir;
        WriteTestTiff(dir.File("in.tif"), *t);
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(LoadImageFile(dir.File("in.tif"), image, error)) << error;
        ASSERT_EQ(image.format, t->samples == 3 ? IF_RGB24 : IF_GRAY8);
        // Guards the loop below, which walks both buffers with one index.
        ASSERT_EQ(image.pixels.size(), t->data.size());
        int worst = 0;
        for (std::size_t i = 0; i < t->data.size(); ++i) {
            worst = std::max(worst, std::abs(int(image.pixels[i]) - int(t->data[i])));
        }
        EXPECT_LE(worst, 12);
    }
}

const ImageFormat kFormats[] = {IF_XRGB32, IF_BGRX32, IF_XBGR32, IF_RGB24, IF_BGR24, IF_GRAY8};

// Our TIFF files in every compression we write, and lossless WebP: every
// format comes back as PNG would give it, with and without an alpha plane.
TEST(TiffWebpFiles, LosslessSavesRoundTripEveryFormat)
{
    struct Target {
        const char* file;
        int compression;  // for TIFF
    };
    const Target targets[] = {{"out.tif", 0}, {"out.tiff", COMPRESSION_ADOBE_DEFLATE}, {"out.tif", COMPRESSION_NONE},
                              {"out.tif", COMPRESSION_PACKBITS}, {"out.webp", 0}};
    // The TIFF targets get these WebP settings too. The checks on image.encoding at the end then
    // show that the file name's extension picks the container, not this flag.
    SourceEncoding losslessWebp;
    losslessWebp.webp = losslessWebp.lossless = true;
    for (const Target& target : targets) {
        for (ImageFormat format : kFormats) {
            for (bool withAlpha : {false, true}) {
                SCOPED_TRACE(std::string(target.file) + " compression " + std::to_string(target.compression) +
                             " format " + std::to_string(format) + (withAlpha ? " with alpha" : ""));
                ScratchDir dir;
                // Three spare bytes a row, and one in the alpha plane, catch a writer that takes
                // rows to be packed or uses one stride for both buffers.
                const unsigned stride = kW * BytesPerPixel(format) + 3;
                const std::vector<unsigned char> pixels = PatternImage(kW, kH, stride, format);
                const std::vector<unsigned char> alpha = PatternImage(kW, kH, kW + 1, IF_GRAY8);
                SourceEncoding encoding = losslessWebp;
                encoding.tiffCompression = target.compression;
                SaveOptions options;
                options.encoding = &encoding;
                if (withAlpha) {
                    options.alpha = alpha.data();
                    options.alphaStride = kW + 1;
                }
                std::vector<std::string> warnings;
                std::string error;
                const std::string path = dir.File(target.file);
                ASSERT_TRUE(SaveImageFile(path, pixels.data(), kW, kH, stride, format, options, warnings, error))
                    << error;
                EXPECT_TRUE(warnings.empty());
                DecodedImage image;
                ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
                Expected expected = ExpectedDecode(pixels, kW, kH, stride, format, true);
                if (withAlpha) {
                    // The alpha plane goes to byte 3 of BGRA; gray spreads to B, G and R.
                    const unsigned bpp = BytesPerPixel(expected.format);
                    std::vector<unsigned char> bgra;
                    for (unsigned i = 0; i < kW * kH; ++i) {
                        const unsigned char* p = &expected.pixels[i * bpp];
                        if (bpp == 1) {
                            bgra.insert(bgra.end(), {p[0], p[0], p[0]});
                        } else {
                            // Three-byte pixels are R, G, B and get swapped; four-byte ones
                            // already start B, G, R and keep their order.
                            bgra.insert(bgra.end(), {p[bpp == 3 ? 2 : 0], p[1], p[bpp == 3 ? 0 : 2]});
                        }
                        // Steps over the spare byte of each alpha row: pixel 40 is row 1, column
                        // 3, so it reads 1 * 38 + 3 = 41.
                        bgra.push_back(alpha[(i / kW) * (kW + 1) + i % kW]);
                    }
                    expected = {IF_BGRX32, bgra};
                }
                EXPECT_EQ(image.format, expected.format);
                EXPECT_EQ(image.pixels, expected.pixels);
                // A gray image with alpha decodes to four bytes like any other, so this flag is
                // what still tells it was gray.
                EXPECT_EQ(image.grayWithAlpha, withAlpha && format == IF_GRAY8);
                EXPECT_EQ(image.encoding.webp, std::string(target.file) == "out.webp");
                EXPECT_EQ(image.encoding.lossless, std::string(target.file) == "out.webp");
            }
        }
    }
}

// A lossy WebP keeps about the quality it was saved at, as the next save's
// default; a quality given turns a lossless source lossy.
TEST(WebpFiles, LossyQualityIsEstimatedBackWithinAFewPoints)
{
    ScratchDir dir;
    const std::vector<unsigned char> pixels = PatternImage(160, 120, 160 * 3, IF_RGB24, true);
    for (int quality : {30, 50, 75, 90, 100}) {
        SCOPED_TRACE(quality);
        SourceEncoding losslessWebp;
        losslessWebp.webp = losslessWebp.lossless = true;
        SaveOptions options;
        // Set against an encoding that says lossless, so the EXPECT_FALSE below proves that the
        // explicit quality wins.
        options.quality = quality;
        options.encoding = &losslessWebp;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(SaveImageFile(dir.File("q.webp"), pixels.data(), 160, 120, 160 * 3, IF_RGB24, options, warnings,
                                  error))
            << error;
        DecodedImage image;
        ASSERT_TRUE(LoadImageFile(dir.File("q.webp"), image, error)) << error;
        EXPECT_TRUE(image.encoding.webp);
        EXPECT_FALSE(image.encoding.lossless);
        // The estimate must be within 1 at 90 and 100, and within 6 at 30, 50 and 75.
        EXPECT_NEAR(image.encoding.quality, quality, quality >= 80 ? 1 : 6);
        int worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            worst = std::max(worst, std::abs(int(image.pixels[i]) - int(pixels[i])));
        }
        EXPECT_LE(worst, quality >= 75 ? 24 : 64);
    }
}

// The message is a fragment to look for within the error, so wording around it may change freely.
struct RefusedCase {
    const char* name;
    TestTiff tiff;
    const char* message;
};

TEST(TiffFiles, LayoutsWithoutAnEightBitReadingAreRefusedByName)
{
    TestTiff cmyk = Base(PHOTOMETRIC_SEPARATED, 4);
    TestTiff fax = Base(PHOTOMETRIC_RGB, 3);
    fax.compression = COMPRESSION_CCITTRLE;  // only for bilevel images, but named here first
    const RefusedCase cases[] = {
        {"CMYK", cmyk, "Photometric interpretation 5 (such as CMYK or Lab) TIFF images are not supported"},
        {"fax compression", fax, "TIFF compression 2 is not supported"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.File("in.tif");
        try {
            // A failed write still leaves a file to load, because WriteTestTiff closes the TIFF,
            // which writes its directory, before it throws. If no file could be made at all, the
            // message check below fails the test.
            WriteTestTiff(path, c.tiff);
        } catch (const std::exception&) {
            // libtiff refuses to encode some of these; the header alone will do.
        }
        DecodedImage image;
        std::string error;
        EXPECT_FALSE(LoadImageFile(path, image, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(WebpFiles, AnimatedAndCutShortFilesAreRefused)
{
    ScratchDir dir;
    const std::vector<unsigned char> pixels = PatternImage(kW, kH, kW * 3, IF_RGB24, true);
    std::string error;
    ASSERT_TRUE(SaveImageFile(dir.File("ok.webp"), pixels.data(), kW, kH, kW * 3, IF_RGB24, 80, error)) << error;
    std::vector<unsigned char> bytes = ReadBytes(dir.File("ok.webp"));
    // Only the tail goes; the size in the RIFF header still counts the ten missing bytes, and that
    // disagreement is what the loader must report.
    bytes.resize(bytes.size() - 10);
    WriteBytes(dir.File("cut.webp"), bytes);
    DecodedImage image;
    EXPECT_FALSE(LoadImageFile(dir.File("cut.webp"), image, error));
    EXPECT_NE(error.find("truncated WebP data: the RIFF header claims"), std::string::npos) << error;
    // A canvas chunk saying "animation" ahead of the frame.
    std::vector<unsigned char> animated = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X',
                                           10,  0,   0,   0,   0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A RIFF size leaves out the first 8 bytes: 44 - 8 = 36, which fits the low byte of the
    // little-endian field. No frame follows the two chunks, so the refusal can't depend on
    // decoding one.
    animated[4] = static_cast<unsigned char>(animated.size() - 8);
    WriteBytes(dir.File("anim.webp"), animated);
    EXPECT_FALSE(LoadImageFile(dir.File("anim.webp"), image, error));
    EXPECT_NE(error.find("animated WebP files are not supported"), std::string::npos) << error;
}

}  // namespace

namespace {

// A source TIFF's JPEG compression is kept: colour as YCbCr, gray, and
// colour with alpha (RGB, the alpha kept exactly only where JPEG keeps it).
TEST(TiffFiles, JpegCompressionOfTheSourceIsKeptForEveryLayout)
{
    for (ImageFormat format : {IF_RGB24, IF_GRAY8, IF_BGRX32}) {
        SCOPED_TRACE(format);
        ScratchDir dir;
        // Rows are packed here, so the saved buffer can be compared with the decoded one byte for
        // byte.
        const unsigned stride = kW * BytesPerPixel(format);
        std::vector<unsigned char> pixels = PatternImage(kW, kH, stride, format, true);
        if (format == IF_BGRX32) {
            for (unsigned i = 3; i < pixels.size(); i += 4) {
                pixels[i] = 200;  // a flat alpha, which JPEG keeps
            }
        }
        SourceEncoding jpegTiff;
        jpegTiff.tiffCompression = COMPRESSION_JPEG;
        SaveOptions options;
        options.encoding = &jpegTiff;
        // High enough that the worst error over every byte, the alpha bytes included, is held to
        // 16 levels.
        options.quality = 95;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(SaveImageFile(dir.File("j.tif"), pixels.data(), kW, kH, stride, format, options, warnings, error))
            << error;
        DecodedImage image;
        ASSERT_TRUE(LoadImageFile(dir.File("j.tif"), image, error)) << error;
        EXPECT_EQ(image.encoding.tiffCompression, COMPRESSION_JPEG);
        EXPECT_EQ(image.format, format);
        ASSERT_EQ(image.pixels.size(), pixels.size());
        int worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            worst = std::max(worst, std::abs(int(image.pixels[i]) - int(pixels[i])));
        }
        EXPECT_LE(worst, 16);
    }
}

}  // namespace
