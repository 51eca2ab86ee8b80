/*
 * Converts between image files and packed pixels: loading derives the channel count from the
 * decoded format, and saving derives the format from the channel count.
 */
#include "QualityImage.h"

#include "ImageFiles.h"

bool LoadQualityImage(const std::string& path, QualityImage& image, std::string& error)
{
    DecodedImage decoded;
    if (!LoadImageFile(path, decoded, error)) {
        return false;
    }
    // The size is set before the format is known to be usable, so after a false return `image` may
    // be half filled and must not be used.
    image.width = decoded.width;
    image.height = decoded.height;
    const std::size_t pixels = static_cast<std::size_t>(decoded.width) * decoded.height;
    switch (decoded.format) {
    case IF_GRAY8:
        image.channels = 1;
        image.pixels = std::move(decoded.pixels);
        return true;
    case IF_RGB24:
        image.channels = 3;
        image.pixels = std::move(decoded.pixels);
        return true;
    case IF_BGRX32:
        image.channels = 3;
        image.pixels.resize(pixels * 3);
        for (std::size_t i = 0; i < pixels; ++i) {
            // The source holds blue, green, red and an unused byte, so 10 20 30 x becomes 30 20
            // 10.
            image.pixels[i * 3 + 0] = decoded.pixels[i * 4 + 2];
            image.pixels[i * 3 + 1] = decoded.pixels[i * 4 + 1];
            image.pixels[i * 3 + 2] = decoded.pixels[i * 4 + 0];
        }
        return true;
    default:
        error = path + ": pixel format not handled by the benchmark";
        return false;
    }
}

bool SaveQualityImage(const std::string& path, const QualityImage& image, std::string& error)
{
    // The stride is width times channels because rows carry no padding.
    return SaveImageFile(path, image.pixels.data(), image.width, image.height, image.width * image.channels,
                         image.channels == 1 ? IF_GRAY8 : IF_RGB24, 0, error);
}
