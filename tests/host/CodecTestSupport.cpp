/*
 * Gives the codec tests scratch folders, whole-file reads and writes, repeatable images and the
 * pixels a decoder should return for them. It also writes PNG and JPEG files by calling libpng and
 * libjpeg directly, so that a test can choose details such as palettes, interlacing or scan
 * scripts. Each writer opens the file and hands it to an encoding helper that catches the
 * library's longjmp and returns false. The writer then closes the file and turns false into an
 * exception, which keeps C++ objects with destructors out of the jumped-over frames.
 */
#include "CodecTestSupport.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

ScratchDir::ScratchDir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; it would otherwise put the folder directly under the root.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/codec-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminating
    // zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        // The destructor does not run for an object whose constructor throws, so it never sees an
        // empty m_path.
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = name.data();
}

ScratchDir::~ScratchDir()
{
    // The overloads taking an error_code report failures there instead of throwing, which matters
    // in a destructor.
    std::error_code ignored;
    // A test may have taken rights away from the folder. Without them its entries could not be
    // listed or removed, so the owner's rights are added back first.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> ScratchDir::Names() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
        names.push_back(entry.path().filename().string());
    }
    // The order of a directory_iterator is unspecified; sorting lets tests compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    // istreambuf_iterator reads raw characters and skips no white space. An empty file gives an
    // empty vector.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Covers a failed open as well: the stream is then already in a failed state and write does
    // nothing.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<unsigned char> PatternImage(unsigned width, unsigned height, unsigned stride, ImageFormat format,
                                        bool smooth)
{
    const unsigned bpp = BytesPerPixel(format);
    // Bytes between the end of a row's pixels and the stride keep 0xA5, so code that takes padding
    // for pixels gives visibly wrong values.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * height, 0xA5);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            for (unsigned c = 0; c < bpp; ++c) {
                unsigned value;
                if (smooth) {
                    // The first channel rises with x, the second with y and the third along the
                    // diagonal; a fourth repeats the first. The first two stay within 30..229, the
                    // third within 30..129. At x = 20 of 40 the first is 20 * 200 / 40 + 30 = 130.
                    value = (c % 3 == 0   ? x * 200 / width
                             : c % 3 == 1 ? y * 200 / height
                                          : (x + y) * 100 / (width + height)) +
                            30;
                } else {
                    // Neighbouring pixels and channels differ sharply, and the product term keeps
                    // rows from being mere shifts of each other. x = 2, y = 3, c = 1 gives 14 + 39
                    // + 61 + 6 = 120.
                    value = (x * 7 + y * 13 + c * 61 + (x * y) % 17) & 255;
                }
                pixels[static_cast<std::size_t>(y) * stride + x * bpp + c] = static_cast<unsigned char>(value);
            }
        }
    }
    return pixels;
}

Expected ExpectedDecode(const std::vector<unsigned char>& source, unsigned width, unsigned height, unsigned stride,
                        ImageFormat format, bool keepAlpha)
{
    // Byte offsets of R, G and B in each format.
    struct Offsets {
        unsigned r, g, b;
    };
    Offsets offsets{0, 1, 2};
    switch (format) {
    case IF_XRGB32:
        offsets = {1, 2, 3};
        break;
    case IF_BGRX32:
    case IF_BGR24:
        offsets = {2, 1, 0};
        break;
    case IF_XBGR32:
        offsets = {3, 2, 1};
        break;
    default:
        break;
    }
    const unsigned bpp = BytesPerPixel(format);
    Expected expected;
    // Gray, and BGRX32 whose fourth byte counts as alpha, keep their layout; only the row padding
    // is dropped. The other cases become packed RGB.
    if (format == IF_GRAY8 || (format == IF_BGRX32 && keepAlpha)) {
        expected.format = format;
        for (unsigned y = 0; y < height; ++y) {
            const unsigned char* row = source.data() + static_cast<std::size_t>(y) * stride;
            expected.pixels.insert(expected.pixels.end(), row, row + width * bpp);
        }
        return expected;
    }
    expected.format = IF_RGB24;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            // Picks the channels by offset and leaves out a fourth byte: BGRX32 bytes 10, 20, 30,
            // 255 become 30, 20, 10.
            const unsigned char* pixel = source.data() + static_cast<std::size_t>(y) * stride + x * bpp;
            expected.pixels.push_back(pixel[offsets.r]);
            expected.pixels.push_back(pixel[offsets.g]);
            expected.pixels.push_back(pixel[offsets.b]);
        }
    }
    return expected;
}

namespace {

// Plain frames only between setjmp and libpng's longjmp: the caller owns
// the strings and vectors.
bool EncodeTestPng(std::FILE* file, const TestPng* recipe, png_bytep* rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Must come before the calls that can fail, because libpng reports an error by jumping here.
    // png and info are not changed afterwards, so their values are still valid after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, recipe->width, recipe->height, recipe->bitDepth, recipe->colorType,
                 recipe->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // 256 entries are the most a PNG palette can have. A plain array needs no destructor, so a
    // jump may skip it.
    png_color palette[256];
    const int colours = static_cast<int>(recipe->palette.size() / 3);
    if (colours > 0) {
        for (int i = 0; i < colours; ++i) {
            palette[i] = {recipe->palette[3 * i], recipe->palette[3 * i + 1], recipe->palette[3 * i + 2]};
        }
        png_set_PLTE(png, info, palette, colours);
    }
    if (!recipe->paletteAlpha.empty()) {
        // The list may be shorter than the palette; the entries without a value are opaque.
        png_set_tRNS(png, info, recipe->paletteAlpha.data(), static_cast<int>(recipe->paletteAlpha.size()), nullptr);
    }
    if (recipe->hasTransparentColor) {
        // libpng uses the gray or the RGB fields according to the colour type, so both can be
        // filled in.
        png_color_16 key{};
        key.gray = recipe->transparentGray;
        key.red = recipe->transparentRgb[0];
        key.green = recipe->transparentRgb[1];
        key.blue = recipe->transparentRgb[2];
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void WriteTestPng(const std::string& path, const TestPng& png)
{
    // A copy, because libpng wants pointers to non-const rows.
    std::vector<unsigned char> data = png.rows;
    // The row length follows from the data, which also fits pixels smaller than a byte: 10 bytes
    // for 2 rows are 5 a row, or 10 pixels of 4 bits. The height must not be 0 and all rows must
    // be equally long.
    const std::size_t rowBytes = data.size() / png.height;
    std::vector<png_bytep> rows;
    for (unsigned y = 0; y < png.height; ++y) {
        rows.push_back(data.data() + y * rowBytes);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        throw std::runtime_error("cannot create " + path);
    }
    const bool ok = EncodeTestPng(file, &png, rows.data());
    // Closed before the result is examined, so that the exception does not leak the handle.
    std::fclose(file);
    if (!ok) {
        throw std::runtime_error("libpng could not write " + path);
    }
}

namespace {

// manager has to stay the first member: libjpeg hands back a pointer to it, and JumpOut casts that
// to the whole struct.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return; its default ends the process. The jump leads
// back into EncodeJpeg instead.
void JumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1); }

J_COLOR_SPACE ColorSpaceOf(unsigned components)
{
    switch (components) {
    case 1:
        return JCS_GRAYSCALE;
    case 3:
        return JCS_RGB;
    case 4:
        return JCS_CMYK;
    }
    throw std::invalid_argument("no JPEG colour space has " + std::to_string(components) + " components");
}

bool EncodeJpeg(std::FILE* file, unsigned width, unsigned height, unsigned components, const unsigned char* pixels,
                void (*configure)(jpeg_compress_struct&))
{
    const J_COLOR_SPACE colorSpace = ColorSpaceOf(components);
    // Zeroed so that jpeg_destroy_compress is harmless even if jpeg_create_compress itself fails.
    jpeg_compress_struct cinfo{};
    JpegFailure failure{};
    // The error manager and the jump target must be in place before jpeg_create_compress, which
    // can already report errors.
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JumpOut;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = static_cast<int>(components);
    cinfo.in_color_space = colorSpace;
    // Derives the defaults from in_color_space, so that must be set before. The hook comes after
    // it, or its settings would be overwritten.
    jpeg_set_defaults(&cinfo);
    if (configure) {
        configure(cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t(width) * components;
    // jpeg_write_scanlines advances next_scanline; nothing else moves the loop on.
    while (cinfo.next_scanline < height) {
        // libjpeg only reads the rows it is given.
        JSAMPROW row = const_cast<unsigned char*>(pixels) + cinfo.next_scanline * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

void WriteTestJpeg(const std::string& path, unsigned width, unsigned height, unsigned components,
                   const std::vector<unsigned char>& pixels, void (*configure)(jpeg_compress_struct&))
{
    // EncodeJpeg computes row addresses from the sizes alone, so a short buffer would be read past
    // its end. 64x48 RGB needs exactly 9216 bytes.
    if (pixels.size() != std::size_t(width) * height * components) {
        throw std::invalid_argument("JPEG pixels of the wrong size for " + path);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        throw std::runtime_error("cannot create " + path);
    }
    const bool ok = EncodeJpeg(file, width, height, components, pixels.data(), configure);
    std::fclose(file);
    if (!ok) {
        throw std::runtime_error("libjpeg could not write " + path);
    }
}

void WriteCmykJpeg(const std::string& path, unsigned width, unsigned height)
{
    // Four components select CMYK in ColorSpaceOf; the image is one flat colour.
    WriteTestJpeg(path, width, height, 4, std::vector<unsigned char>(std::size_t(width) * height * 4, 0x40));
}

std::uint32_t PngCrc(const unsigned char* typeAndData, std::size_t length)
{
    // The checksum of a PNG chunk covers its type and data but not its length field, so length
    // includes the 4 bytes of the type.
    return static_cast<std::uint32_t>(crc32(0, typeAndData, static_cast<uInt>(length)));
}
