// Building the benchmark images from the photographs.
#include "BenchImages.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "ImageFiles.h"
#include "PackedRgb.h"

namespace {

using Photo = PackedRgb;

// The environment variable wins over the path built in at compile time. KIV_SOURCE_DIR has to be a
// string literal, since it is joined to the rest by the compiler.
std::string PhotoDirectory()
{
    if (const char* dir = std::getenv("KIV_SAMPLE_DIR")) {
        return dir;
    }
    return KIV_SOURCE_DIR "/../shared/samples";
}

// Loaded on the first call and kept for the whole run. The order of the names matters: Tile cycles
// through the list in this order and Upscale takes its first entry.
const std::vector<Photo>& Photos()
{
    static const std::vector<Photo> photos = [] {
        std::vector<Photo> list;
        const char* names[] = {"astronaut.png", "coffee.png", "chelsea.png", "rocket.jpg", "camera.png"};
        for (const char* name : names) {
            DecodedImage image;
            std::string error;
            // A file that fails to load is passed over, so the images, and with them the digests,
            // depend on which photographs were found.
            if (LoadImageFile(PhotoDirectory() + "/" + name, image, error)) {
                list.push_back(ToPackedRgb(image));
            }
        }
        // The bundled picture is tried only when none of the named ones loaded. If it fails too
        // the list stays empty, and GetBenchImage turns to Synthesise.
        if (list.empty()) {
            DecodedImage image;
            std::string error;
            if (LoadImageFile(KIV_SOURCE_DIR "/samples/underexposed-room.png", image, error)) {
                list.push_back(ToPackedRgb(image));
            }
        }
        return list;
    }();
    return photos;
}

// Photographs side by side in rows of tiles, cycling through the list, each
// at its own resolution: the detail of a real photograph at every size.
void Tile(const std::vector<Photo>& photos, BenchImage& image)
{
    // Runs on across bands, so a new band starts with the photograph after the last one used. With
    // photographs 512, 600 and 451 wide, an image 1224 wide takes 512, 600 and the left 112
    // columns of the third; the next band starts with the fourth.
    std::size_t next = 0;
    for (std::uint32_t top = 0; top < image.height;) {
        const Photo& first = photos[next % photos.size()];
        const std::uint32_t bandHeight = first.height;
        for (std::uint32_t left = 0; left < image.width;) {
            const Photo& photo = photos[next++ % photos.size()];
            const std::uint32_t w = std::min<std::uint32_t>(photo.width, image.width - left);
            for (std::uint32_t y = 0; y < bandHeight && top + y < image.height; ++y) {
                // The first photograph sets the band's height. A lower one starts again from its
                // top, so 300 rows in a band of 512 show row 0 again at y = 300; a higher one is
                // cut off.
                const std::uint32_t sy = y % photo.height;
                std::copy_n(photo.rgb.data() + (std::size_t{sy} * photo.width) * 3, std::size_t{w} * 3,
                            image.rgb.data() + ((std::size_t{top} + y) * image.width + left) * 3);
            }
            left += w;
        }
        top += bandHeight;
    }
}

// Bilinear upscaling of the first photograph to the whole image, in 16.16
// fixed point: large areas of gentle gradients, as in a smooth photograph.
void Upscale(const Photo& photo, BenchImage& image)
{
    // The step is rounded down, so the last pixel never passes the photograph's edge: 512 columns
    // spread over 6000 give 5582, and x = 5999 lands at about 510.96. The max avoids a division by
    // zero for an image one pixel wide.
    const std::uint64_t stepX = (std::uint64_t{photo.width - 1} << 16) / std::max<std::uint32_t>(image.width - 1, 1);
    const std::uint64_t stepY = (std::uint64_t{photo.height - 1} << 16) / std::max<std::uint32_t>(image.height - 1, 1);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint64_t fy = y * stepY;
        const std::size_t y0 = fy >> 16;
        const std::size_t y1 = std::min<std::size_t>(y0 + 1, photo.height - 1);
        const unsigned wy = fy & 0xFFFF;
        unsigned char* out = image.rgb.data() + std::size_t{y} * image.width * 3;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint64_t fx = x * stepX;
            const std::size_t x0 = fx >> 16;
            const std::size_t x1 = std::min<std::size_t>(x0 + 1, photo.width - 1);
            const unsigned wx = fx & 0xFFFF;
            for (unsigned c = 0; c < 3; ++c) {
                const auto at = [&](std::size_t py, std::size_t px) -> std::uint64_t {
                    return photo.rgb[(py * photo.width + px) * 3 + c];
                };
                // Each pair of weights sums to 65536, so top and bottom reach at most 255 * 2^16
                // and the vertical blend 255 * 2^32, which needs 64 bits. Adding 2^31 rounds to
                // nearest, and the result cannot exceed 255, so no clamp is needed.
                const std::uint64_t top = at(y0, x0) * (65536 - wx) + at(y0, x1) * wx;
                const std::uint64_t bottom = at(y1, x0) * (65536 - wx) + at(y1, x1) * wx;
                out[std::size_t{x} * 3 + c] =
                    static_cast<unsigned char>((top * (65536 - wy) + bottom * wy + (std::uint64_t{1} << 31)) >> 32);
            }
        }
    }
}

// Stand-in when no photograph can be read: gradients with noise.
void Synthesise(BenchImage& image)
{
    // The fixed seed gives the same noise in every run, which keeps the digests comparable.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const std::size_t x = (i / 3) % image.width;
        // The ramp ends at 199 at most and the noise adds up to 15, so the sum fits in a byte.
        image.rgb[i] = static_cast<unsigned char>((x * 200) / image.width + ((state >> 24) & 15));
    }
}

}  // namespace

// The returned reference holds only until a call with another content or size, which frees the
// image behind it.
const BenchImage& GetBenchImage(BenchContent content, std::uint32_t width, std::uint32_t height)
{
    static std::unique_ptr<BenchImage> s_image;
    static BenchContent s_content;
    if (s_image && s_content == content && s_image->width == width && s_image->height == height) {
        return *s_image;
    }
    s_image.reset();  // free the previous one before building the next
    // Built in a local and moved into the cache once complete, so an exception on the way leaves
    // the cache empty, not half filled.
    auto image = std::make_unique<BenchImage>();
    image->width = width;
    image->height = height;
    image->rgb.resize(std::size_t{width} * height * 3);
    const std::vector<Photo>& photos = Photos();
    if (photos.empty()) {
        Synthesise(*image);
    } else if (content == BenchContent::Photo) {
        Tile(photos, *image);
    } else {
        Upscale(photos.front(), *image);
    }
    image->gray.resize(std::size_t{width} * height);
    for (std::size_t i = 0; i < image->gray.size(); ++i) {
        const unsigned char* p = image->rgb.data() + i * 3;
        // Taken from the finished rgb plane, so it must follow the fill: a pixel of 40, 90, 60
        // becomes 90.
        image->gray[i] = std::max(p[0], std::max(p[1], p[2]));
    }
    s_image = std::move(image);
    s_content = content;
    return *s_image;
}

std::string BenchPhotoSource()
{
    const std::size_t count = Photos().size();
    return count == 0 ? std::string("synthetic") : std::to_string(count) + " photographs from " + PhotoDirectory();
}

// The product wraps modulo 2^64 by design. The result depends on byte order as well as byte
// values; an empty range returns the starting value.
std::uint64_t Digest(const unsigned char* bytes, std::size_t count)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}
