// The one size rule shared by all readers and writers.
#include "Codecs.h"

// Refuses an image with a zero side first, then one over the limits; the empty string means
// accepted. Both sides are tested before the area, so the product is taken of bounded sides.
std::string CheckImageSize(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0) {
        return "the image has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    }
    if (width > kMaxImageDimension || height > kMaxImageDimension || width * height > kMaxImagePixels) {
        return "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
               " pixels; at most " + std::to_string(kMaxImageDimension) + " a side and " +
               std::to_string(kMaxImagePixels) + " in all)";
    }
    return std::string();
}
