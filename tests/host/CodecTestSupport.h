// Fixtures for the codec tests: a scratch folder per test, file helpers,
// patterned images and writers of the PNG and JPEG variants our own saver
// never produces (palette, 16-bit, transparency key, CMYK, other codings).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ImageFiles.h"

// A fresh folder, removed with everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // The names in the folder, hidden ones included, sorted.
    std::vector<std::string> Names() const;

private:
    std::string m_path;
};

std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// An image in `format` with rows `stride` bytes apart; every sample differs
// from its neighbours, padding bytes are 0xA5. `smooth` gives gentle
// gradients instead, for lossy round trips.
std::vector<unsigned char> PatternImage(unsigned width, unsigned height, unsigned stride, ImageFormat format,
                                        bool smooth = false);

// The packed image a file of `layout` should decode to, given a source in
// any engine format: gray stays gray, colour becomes RGB or, when
// `keepAlpha`, BGRA (IF_BGRX32) unchanged.
struct Expected {
    ImageFormat format;
    std::vector<unsigned char> pixels;
};
Expected ExpectedDecode(const std::vector<unsigned char>& source, unsigned width, unsigned height, unsigned stride,
                        ImageFormat format, bool keepAlpha);

// A PNG written by libpng directly. `rows` holds height rows of the packed
// bytes libpng expects for colorType/bitDepth (16-bit samples big-endian).
struct TestPng {
    unsigned width;
    unsigned height;
    int colorType;
    int bitDepth;
    bool interlaced;
    std::vector<unsigned char> rows;
    std::vector<unsigned char> palette;  // R G B triples
    std::vector<unsigned char> paletteAlpha;
    bool hasTransparentColor;
    std::uint16_t transparentGray;
    std::uint16_t transparentRgb[3];
};
void WriteTestPng(const std::string& path, const TestPng& png);

struct jpeg_compress_struct;

// A JPEG written by libjpeg directly: `pixels` holds height rows of width x
// components samples (1: gray, 3: RGB, 4: CMYK). `configure`, when given,
// changes libjpeg's default settings before compression starts.
void WriteTestJpeg(const std::string& path, unsigned width, unsigned height, unsigned components,
                   const std::vector<unsigned char>& pixels, void (*configure)(jpeg_compress_struct&) = nullptr);

// A CMYK JPEG of one flat colour, written by libjpeg directly.
void WriteCmykJpeg(const std::string& path, unsigned width, unsigned height);

// The CRC of a PNG chunk's type and data.
std::uint32_t PngCrc(const unsigned char* typeAndData, std::size_t length);
