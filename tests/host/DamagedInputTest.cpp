// Files that must not load: damaged, truncated, oversized, of another type,
// or no image file at all. Each gives false, a message naming the file and
// the fault, an untouched result and no new file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>

#include "CodecTestSupport.h"

namespace {

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Gives the bytes of an intact 40 x 30 file for a case to damage. The extension in `name` chooses
// the codec, and the file itself is removed again, so the folder ends up holding only the damaged
// copy.
std::vector<unsigned char> SavedFile(const ScratchDir& dir, const char* name)
{
    const std::vector<unsigned char> pixels = PatternImage(40, 30, 40 * 3, IF_RGB24);
    const std::string path = dir.File(name);
    std::string error;
    if (!SaveImageFile(path, pixels.data(), 40, 30, 40 * 3, IF_RGB24, 0, error)) {
        // gtest's ASSERT macros need a function that returns void, so a failed save is thrown
        // instead.
        throw std::runtime_error(error);
    }
    std::vector<unsigned char> bytes = ReadBytes(path);
    std::remove(path.c_str());
    return bytes;
}

// PNG stores lengths with the highest byte first: 00 00 00 0D is 13. `chunk` is the offset of the
// length field, and four bytes must be there.
std::size_t ChunkLength(const std::vector<unsigned char>& png, std::size_t chunk)
{
    return (std::size_t(png[chunk]) << 24) | (std::size_t(png[chunk + 1]) << 16) | (std::size_t(png[chunk + 2]) << 8) |
           png[chunk + 3];
}

// Offset of the first chunk of `type` in a PNG file.
std::size_t FindChunk(const std::vector<unsigned char>& png, const char* type)
{
    // The first chunk follows the eight bytes of the signature.
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        const std::size_t length = ChunkLength(png, at);
        if (std::memcmp(&png[at + 4], type, 4) == 0) {
            return at;
        }
        // A chunk is 12 bytes longer than its data: 4 of length, 4 of type and 4 of checksum. From
        // IHDR at offset 8, with 13 bytes of data, the next chunk starts at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
    throw std::runtime_error(std::string("no chunk ") + type);
}

void Put32(std::vector<unsigned char>& bytes, std::uint32_t v)
{
    // Highest byte first, as PNG wants it: 100000 is 0x000186A0 and is stored as 00 01 86 A0.
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<unsigned char>(v >> shift));
    }
}

// A PNG made of a well-formed IHDR of the given size, an empty IDAT and
// IEND: every check before the image data but the size passes.
std::vector<unsigned char> PngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The type is kept in front of the data because the checksum covers both, but not the length.
    std::vector<unsigned char> ihdr = {'I', 'H', 'D', 'R'};
    Put32(ihdr, width);
    Put32(ihdr, height);
    // Bit depth 8, colour type 2 (RGB), then the standard compression and filter methods and no
    // interlacing: all valid, so only the size can be at fault.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    // 13 is the data alone, 4 + 4 + 5 bytes; the four letters of the type in `ihdr` are not
    // counted.
    Put32(png, 13);
    png.insert(png.end(), ihdr.begin(), ihdr.end());
    Put32(png, PngCrc(ihdr.data(), ihdr.size()));
    // An empty IDAT, so that the header is read in full before the data runs out.
    const unsigned char idat[] = {'I', 'D', 'A', 'T'};
    Put32(png, 0);
    png.insert(png.end(), idat, idat + 4);
    Put32(png, PngCrc(idat, 4));
    const unsigned char iend[] = {'I', 'E', 'N', 'D'};
    Put32(png, 0);
    png.insert(png.end(), iend, iend + 4);
    Put32(png, PngCrc(iend, 4));
    return png;
}

// One row of the table. `name` labels a failure in the test's output, and `fault` is a part of the
// message that the loader must give.
struct DamagedCase {
    const char* name;
    // Creates the input in the folder and returns its path.
    std::function<std::string(const ScratchDir&)> make;
    const char* fault;
};

// Returns the path, so that a case can write its bytes and name its input in one expression.
std::string Put(const ScratchDir& dir, const char* name, const std::vector<unsigned char>& bytes)
{
    WriteBytes(dir.File(name), bytes);
    return dir.File(name);
}

// The inputs are made only when the test calls `make`, each in a folder of its own. Most rows
// break one thing in an otherwise good file, so the expected words belong to that fault. The two
// oversized PNGs differ on purpose: 100000 x 1 has few pixels but a great width, while 65535 x
// 4097 comes to 268,496,895 pixels.
const DamagedCase kCases[] = {
    {"PNG cut in half",
     [](const ScratchDir& d) {
         std::vector<unsigned char> png = SavedFile(d, "x.png");
         png.resize(png.size() / 2);
         return Put(d, "half.png", png);
     },
     "truncated PNG data"},
    {"PNG cut before IEND",
     [](const ScratchDir& d) {
         std::vector<unsigned char> png = SavedFile(d, "x.png");
         // All of the image data is still there and only the closing chunk is gone, yet the file
         // has to be refused.
         png.resize(FindChunk(png, "IEND"));
         return Put(d, "noend.png", png);
     },
     "truncated PNG data"},
    {"PNG signature only",
     [](const ScratchDir& d) {
         return Put(d, "sig.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
     },
     "truncated PNG data"},
    {"PNG with a bad IDAT checksum",
     [](const ScratchDir& d) {
         std::vector<unsigned char> png = SavedFile(d, "x.png");
         const std::size_t idat = FindChunk(png, "IDAT");
         // Past the 8 bytes of length and type and then the data lies the first byte of the
         // checksum. The image data stays intact.
         png[idat + 8 + ChunkLength(png, idat)] ^= 0x10;
         return Put(d, "crc.png", png);
     },
     "IDAT: CRC error"},
    {"PNG with a flipped bit in its image data",
     [](const ScratchDir& d) {
         std::vector<unsigned char> png = SavedFile(d, "x.png");
         // Changes the sixth byte of the compressed data and leaves the stored checksum as it was,
         // the reverse of the case above.
         png[FindChunk(png, "IDAT") + 8 + 5] ^= 0x10;
         return Put(d, "flip.png", png);
     },
     "damaged PNG data"},
    {"PNG with a bad IHDR checksum",
     [](const ScratchDir& d) {
         std::vector<unsigned char> png = SavedFile(d, "x.png");
         // IHDR has 13 bytes of data, so this is the first byte of its checksum; the fields
         // themselves stay valid.
         png[FindChunk(png, "IHDR") + 8 + 13] ^= 0x01;
         return Put(d, "ihdr.png", png);
     },
     "CRC error"},
    {"PNG with corrupt compressed data and a matching checksum",
     [](const ScratchDir& d) {
         std::vector<unsigned char> png = SavedFile(d, "x.png");
         const std::size_t idat = FindChunk(png, "IDAT");
         const std::size_t length = ChunkLength(png, idat);
         // Starts at 2 to keep the two-byte zlib header, so the fault lies in the compressed
         // stream behind it.
         for (std::size_t i = 2; i < length; ++i) {
             png[idat + 8 + i] = static_cast<unsigned char>(i * 37);
         }
         // Computed anew over type and data, hence the 4 added to the length. With a matching
         // checksum only decompression can notice the damage.
         const std::uint32_t crc = PngCrc(&png[idat + 4], length + 4);
         for (int k = 0; k < 4; ++k) {
             // Overwrites the old checksum in place, highest byte first: k = 0 takes the top eight
             // bits and k = 3 the lowest.
             png[idat + 8 + length + k] = static_cast<unsigned char>(crc >> (24 - 8 * k));
         }
         return Put(d, "zlib.png", png);
     },
     "damaged PNG data"},
    {"PNG wider than the limit", [](const ScratchDir& d) { return Put(d, "wide.png", PngHeaderOnly(100000, 1)); },
     "too large"},
    {"PNG with more pixels than the limit",
     [](const ScratchDir& d) { return Put(d, "many.png", PngHeaderOnly(65535, 4097)); }, "too large"},
    {"PNG of width zero", [](const ScratchDir& d) { return Put(d, "zero.png", PngHeaderOnly(0, 5)); },
     "damaged PNG data"},
    {"JPEG cut in half",
     [](const ScratchDir& d) {
         std::vector<unsigned char> jpeg = SavedFile(d, "x.jpg");
         jpeg.resize(jpeg.size() / 2);
         return Put(d, "half.jpg", jpeg);
     },
     "truncated JPEG data"},
    {"JPEG cut inside its headers",
     [](const ScratchDir& d) {
         std::vector<unsigned char> jpeg = SavedFile(d, "x.jpg");
         // So short a file ends before any image data. The expected text is just "JPEG data",
         // which leaves open whether the loader calls it truncated or damaged.
         jpeg.resize(40);
         return Put(d, "head.jpg", jpeg);
     },
     "JPEG data"},
    {"JPEG with a bad frame header",
     [](const ScratchDir& d) {
         std::vector<unsigned char> jpeg = SavedFile(d, "x.jpg");
         // FF C0 marks the frame header of a baseline JPEG, so the case depends on the saver
         // writing that kind.
         const unsigned char sof[] = {0xff, 0xc0};
         const auto at = std::search(jpeg.begin(), jpeg.end(), sof, sof + 2);
         // Counted from the marker: 2 bytes of marker, 2 of length, 1 of precision, 2 of height
         // and 2 of width put the component count at offset 9. Nine components no longer fit the
         // length stored in the header.
         at[9] = 9;  // component count
         return Put(d, "sof.jpg", jpeg);
     },
     "damaged JPEG data"},
    {"CMYK JPEG",
     [](const ScratchDir& d) {
         // A sound file, refused for its colour space and not for damage.
         WriteCmykJpeg(d.File("cmyk.jpg"), 16, 8);
         return d.File("cmyk.jpg");
     },
     "CMYK"},
    {"PPM claiming more pixels than it holds",
     [](const ScratchDir& d) { return Put(d, "short.ppm", Bytes("P6\n4 4\n255\n" + std::string(30, 'x'))); },
     "truncated PPM data: the header claims 4 x 4 pixels (48 bytes), the file holds 30"},
    {"PGM header cut short", [](const ScratchDir& d) { return Put(d, "head.pgm", Bytes("P5\n12 ")); },
     "truncated PGM header"},
    {"PGM with a letter for its width",
     [](const ScratchDir& d) { return Put(d, "letter.pgm", Bytes("P5 x 2 255\nab")); }, "damaged PGM header"},
    {"PGM with maxval 65535", [](const ScratchDir& d) { return Put(d, "deep.pgm", Bytes("P5 1 1 65535\nab")); },
     "PGM maxval 65535 is not supported"},
    {"PPM with maxval 15", [](const ScratchDir& d) { return Put(d, "shallow.ppm", Bytes("P6 1 1 15\nabc")); },
     "PPM maxval 15 is not supported"},
    {"PGM with maxval 0", [](const ScratchDir& d) { return Put(d, "nil.pgm", Bytes("P5 1 1 0\na")); },
     "damaged PGM header"},
    {"PGM of height zero", [](const ScratchDir& d) { return Put(d, "flat.pgm", Bytes("P5 4 0 255\n")); }, "no pixels"},
    {"PPM wider than the limit",
     [](const ScratchDir& d) { return Put(d, "wide.ppm", Bytes("P6 99999999999999 1 255\nabc")); }, "too large"},
    {"PGM with more pixels than the limit",
     [](const ScratchDir& d) { return Put(d, "many.pgm", Bytes("P5 60000 60000 255\nab")); }, "too large"},
    {"ASCII PGM", [](const ScratchDir& d) { return Put(d, "ascii.pgm", Bytes("P2\n1 1\n255\n7\n")); },
     "P2 is not supported"},
    {"text file", [](const ScratchDir& d) { return Put(d, "notes.png", Bytes("just some words\n")); },
     "not a PNG, JPEG, TIFF, WebP, HEIC, AVIF, PGM or PPM file"},
    {"one byte", [](const ScratchDir& d) { return Put(d, "one.png", Bytes("P")); }, "not a PNG, JPEG, TIFF, WebP, HEIC, AVIF, PGM or PPM file"},
    {"zero-byte file", [](const ScratchDir& d) { return Put(d, "empty.png", {}); }, "the file is empty"},
    {"folder",
     [](const ScratchDir& d) {
         ::mkdir(d.File("folder.png").c_str(), 0755);
         return d.File("folder.png");
     },
     "it is a folder"},
    {"missing file", [](const ScratchDir& d) { return d.File("missing.png"); }, "No such file or directory"},
};

TEST(DamagedInput, IsRefusedWithAMessageAndLeavesEverythingAsItWas)
{
    for (const DamagedCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the listing below free of what other cases wrote.
        ScratchDir dir;
        const std::string path = c.make(dir);
        // Taken after the input is made, so the input belongs to the expected listing and anything
        // added later is the loader's doing.
        const std::vector<std::string> before = dir.Names();

        DecodedImage image;
        // A small valid image put there in advance. A loader that cleared or resized the result
        // before finding the fault would be caught, which an empty image could not show.
        image.width = 7;
        image.height = 1;
        image.stride = 7;
        image.format = IF_GRAY8;
        image.pixels = {1, 2, 3, 4, 5, 6, 7};
        std::string error;
        // EXPECT and not ASSERT, so that one failing case does not keep the rest of the table from
        // running.
        EXPECT_FALSE(LoadImageFile(path, image, error));
        EXPECT_NE(error.find("cannot read '" + path + "': "), std::string::npos) << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
        EXPECT_EQ(image.width, 7u);
        EXPECT_EQ(image.pixels, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7}));
        // A temporary file left by the failed load would show up here, hidden ones included.
        EXPECT_EQ(dir.Names(), before);
    }
}

// A not-regular file that can be opened: reading must not block or loop.
TEST(DamagedInput, DeviceIsRefused)
{
    DecodedImage image;
    std::string error;
    // /dev/zero never reports an end, so the refusal must come from the kind of file and not from
    // reading it.
    EXPECT_FALSE(LoadImageFile("/dev/zero", image, error));
    EXPECT_NE(error.find("cannot read '/dev/zero': not a regular file"), std::string::npos) << error;
}

// Opening a FIFO for reading waits for a writer; nobody ever comes.
TEST(DamagedInput, FifoWithoutAWriterIsRefusedAtOnce)
{
    ScratchDir dir;
    const std::string path = dir.File("pipe.ppm");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Shared with the loading thread, which writes it. It is read only after get() has returned,
    // when that thread is done with it.
    std::string error;
    // The async policy forces a thread of its own. A deferred call would run only inside get() and
    // block the test itself.
    auto load = std::async(std::launch::async, [&] {
        DecodedImage image;
        return LoadImageFile(path, image, error);
    });
    // Ten seconds is only a ceiling for a load that hangs; a prompt refusal ends the wait at once.
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Release the blocked reader so that the test can end.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::close(writer);
        }
        // The thread uses `path` and `error` by reference, so it has to finish before FAIL returns
        // and they go out of scope.
        load.wait();
        FAIL() << "loading a FIFO blocked";
    }
    EXPECT_FALSE(load.get());
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
