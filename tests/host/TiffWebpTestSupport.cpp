/*
 * Writes TIFF fixtures through libtiff, and inspects or edits files by running exiftool in a
 * shell. WriteTestTiff sets the tags from a TestTiff, then asks Block for each tile or row in
 * turn, so interleaved samples are rearranged in one place whatever the layout. On the exiftool
 * side, Quote makes each path and argument a single shell word, Run collects the output, and the
 * two readers parse it as JSON. Failed writes and failed commands reach the caller as exceptions,
 * while HaveExiftool just answers yes or no.
 */
#include "TiffWebpTestSupport.h"

#include <tiffio.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A backslash means nothing inside single quotes, so a quote has to close the string, add
        // an escaped quote and open it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string Run(const std::string& command)
{
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    char buffer[4096];
    std::size_t n = 0;
    // Reads to the end before pclose, so a command with much output can't block on a full pipe.
    // Error text is caught only when the command itself redirects it with 2>&1.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    if (status != 0) {
        throw std::runtime_error(command + " failed (" + std::to_string(status) + "): " + output);
    }
    return output;
}

// The samples of plane `plane` (or all, when < 0) of rows y0.. of a block
// at column x0, `columns` x `rows`, padded with zeros past the image.
std::vector<unsigned char> Block(const TestTiff& t, int plane, unsigned x0, unsigned y0, unsigned columns,
                                 unsigned rows)
{
    const unsigned perPixel = plane < 0 ? t.samples : 1;
    const unsigned bytes = t.bits / 8;
    std::vector<unsigned char> out(std::size_t(columns) * rows * perPixel * bytes, 0);
    // Stops at the image edge and leaves the rest zero: a 16-wide block at x0 = 32 of a 37-wide
    // image copies 5 columns and pads 11.
    for (unsigned y = 0; y < rows && y0 + y < t.height; ++y) {
        for (unsigned x = 0; x < columns && x0 + x < t.width; ++x) {
            for (unsigned s = 0; s < perPixel; ++s) {
                const unsigned sample = plane < 0 ? s : static_cast<unsigned>(plane);
                const std::uint16_t v = t.data[(std::size_t(y0 + y) * t.width + x0 + x) * t.samples + sample];
                unsigned char* to = &out[((std::size_t(y) * columns + x) * perPixel + s) * bytes];
                if (bytes == 1) {
                    *to = static_cast<unsigned char>(v);
                } else {
                    // Keeps the machine's byte order; libtiff swaps the bytes itself when the
                    // file's order differs.
                    std::memcpy(to, &v, 2);
                }
            }
        }
    }
    return out;
}

}  // namespace

void WriteTestTiff(const std::string& path, const TestTiff& t)
{
    // In libtiff modes the second letter is the byte order, b for big-endian and l for
    // little-endian, not binary.
    TIFF* tiff = TIFFOpen(path.c_str(), t.bigEndian ? "wb" : "wl");
    if (!tiff) {
        throw std::runtime_error("cannot create " + path);
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, t.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, t.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, t.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, t.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, t.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, t.compression);
    // Must follow the compression tag: the predictor belongs to the LZW and Deflate codecs, and
    // libtiff knows the tag only once such a codec is chosen. The JPEG colour mode below depends
    // on the order in the same way.
    if (t.predictor != 1) {
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, t.predictor);
    }
    if (!t.extraSamples.empty()) {
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(t.extraSamples.size()),
                     t.extraSamples.data());
    }
    if (!t.colormap.empty()) {
        TIFFSetField(tiff, TIFFTAG_COLORMAP, t.colormap.data(), t.colormap.data() + 256, t.colormap.data() + 512);
    }
    if (t.compression == COMPRESSION_JPEG && t.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const int planes = t.planes ? t.samples : 1;
    bool ok = true;
    if (t.tile) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, t.tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, t.tile);
        for (int p = 0; p < planes; ++p) {
            for (unsigned y = 0; y < t.height; y += t.tile) {
                for (unsigned x = 0; x < t.width; x += t.tile) {
                    std::vector<unsigned char> block = Block(t, t.planes ? p : -1, x, y, t.tile, t.tile);
                    // After a first failure the && skips the remaining writes, and ok stays false
                    // until the file has been closed.
                    ok = ok && TIFFWriteTile(tiff, block.data(), x, y, 0, static_cast<std::uint16_t>(p)) >= 0;
                }
            }
        }
    } else {
        const std::uint32_t rows = t.rowsPerStrip ? t.rowsPerStrip : TIFFDefaultStripSize(tiff, 0);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows);
        for (int p = 0; p < planes; ++p) {
            for (unsigned y = 0; y < t.height; ++y) {
                std::vector<unsigned char> row = Block(t, t.planes ? p : -1, 0, y, t.width, 1);
                ok = ok && TIFFWriteScanline(tiff, row.data(), y, static_cast<std::uint16_t>(p)) >= 0;
            }
        }
    }
    // Closed before the throw, so the handle is released and the directory written even when the
    // samples could not be encoded.
    TIFFClose(tiff);
    if (!ok) {
        throw std::runtime_error("libtiff could not write " + path);
    }
}

bool HaveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

std::map<std::string, std::string> ExiftoolTags(const std::string& path)
{
    const nlohmann::json all = nlohmann::json::parse(Run("exiftool -j -a -G1 -struct " + Quote(path) + " 2>&1"));
    std::map<std::string, std::string> tags;
    for (const auto& item : all.at(0).items()) {
        // Strings are stored bare; other values as their JSON text, so a number 8 becomes "8" and
        // a list keeps its brackets.
        tags[item.key()] = item.value().is_string() ? item.value().get<std::string>() : item.value().dump();
    }
    return tags;
}

std::vector<std::string> ExiftoolValidation(const std::string& path)
{
    const nlohmann::json all =
        nlohmann::json::parse(Run("exiftool -j -validate -warning -a " + Quote(path) + " 2>&1"));
    std::vector<std::string> warnings;
    const auto it = all.at(0).find("Warning");
    if (it != all.at(0).end()) {
        // The entry may be one string or a list of them; a lone one is wrapped in an array so a
        // single loop serves both. No entry means an empty result.
        for (const auto& warning : it->is_array() ? *it : nlohmann::json::array({*it})) {
            warnings.push_back(warning.get<std::string>());
        }
    }
    return warnings;
}

void ExiftoolWrite(const std::string& path, const std::vector<std::string>& arguments)
{
    std::string command = "exiftool -q -overwrite_original";
    for (const std::string& argument : arguments) {
        command += " " + Quote(argument);
    }
    Run(command + " " + Quote(path) + " 2>&1");
}
