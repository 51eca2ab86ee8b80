// LoadImageFile on arbitrary bytes: PNG, JPEG, PGM and PPM are told apart by
// their first bytes, so one target reaches all three decoders.
//
// Checked beyond the sanitizers:
// - a decoded image is consistent (known format, packed rows, pixel storage
//   of exactly stride x height bytes, sizes within the loader's limits);
// - a refused file gets a message naming it and leaves the caller's image
//   as it was;
// - memory: a header may claim any size, the file has to hold it before
//   storage is taken, so no single allocation may exceed what the file's
//   size allows (plus room for the small buffers around it):
//     binary PGM/PPM   the raster is stored uncompressed: the file's size;
//     PNG              a compressed byte inflates to at most 1032, and an
//                      inflated byte (a 1-bit sample) to at most 32 bytes
//                      of output (BGRA): 1032 x 32 x the file's size;
//     Huffman JPEG     at least one bit codes a block of the least-sampled
//                      component, which covers at most 32 x 32 pixels of
//                      3 output bytes each: 8 x 1024 x 3 x the file's size.
//   An arithmetic-coded JPEG has no such floor (its storage grows with the
//   scanlines decoded instead); it, like anything else, stays within the
//   largest image the loader takes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "FuzzLoadChecks.h"
#include "ImageFiles.h"

namespace {

bool LooksLikeBinaryNetpbm(const std::uint8_t* data, std::size_t size)
{
    return size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6');
}

bool LooksLikePng(const std::uint8_t* data, std::size_t size)
{
    return size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
}

// A JPEG with no arithmetic-coded frame marker anywhere in it (SOF9 to SOF11,
// SOF13 to SOF15): stray matches in other segments only skip the check.
bool LooksLikeHuffmanJpeg(const std::uint8_t* data, std::size_t size)
{
    if (size < 3 || data[0] != 0xff || data[1] != 0xd8 || data[2] != 0xff) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < size; ++i) {
        const std::uint8_t code = data[i + 1];
        if (data[i] == 0xff && code >= 0xc9 && code <= 0xcf && code != 0xcc) {
            return false;
        }
    }
    return true;
}

// The largest single allocation the file's size allows, or the loader's own
// ceiling where the type gives no tighter one.
std::uint64_t AllocationBudget(const std::uint8_t* data, std::size_t size)
{
    if (LooksLikeBinaryNetpbm(data, size)) {
        return size;
    }
    if (LooksLikePng(data, size)) {
        return std::uint64_t(1032) * 32 * size;
    }
    if (LooksLikeHuffmanJpeg(data, size)) {
        return std::uint64_t(8) * 1024 * 3 * size;
    }
    return kMaxImagePixels * 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile file("fuzz-image");
    file.Write(data, size);
    const std::uint64_t budget = std::min<std::uint64_t>(AllocationBudget(data, size), kMaxImagePixels * 4);
    DecodedImage image;
    if (!LoadChecked(file, size, budget, image)) {
        return 0;
    }
    if (LooksLikeBinaryNetpbm(data, size)) {
        FUZZ_CHECK(image.pixels.size() <= size, "a %zu-byte netpbm file decoded to %zu bytes", size,
                   image.pixels.size());
    }
    return 0;
}
