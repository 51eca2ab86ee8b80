// Real and bundled images: the shared photographs (when that folder is
// there) and the project's own sample, which must be what its generator
// draws today.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "CodecTestSupport.h"
#include "RoomScene.h"

namespace {

// Image files on disk are loaded through LoadImageFile and checked against recorded sizes,
// formats, metadata lengths and encoding settings. The photographs are then saved into a scratch
// folder and loaded back, and the second decode is held against the first. Those tests skip when
// the folder is absent, while the bundled sample has to exist. The sample's two tests work as a
// pair: one ties the stored file to RenderRoomScene, the other measures the brightness of that
// drawing.
const std::string kPhotographs = KIV_SAMPLE_DIR;

// A link to a folder counts too, since stat follows links; a failed stat gives false before info
// is read.
bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(Photographs, LoadWithTheirKnownSizesAndSurviveAPngRoundTrip)
{
    if (!IsFolder(kPhotographs)) {
        GTEST_SKIP() << kPhotographs << " is not there (set the CMake cache variable KIV_SAMPLE_DIR)";
    }
    struct Photo {
        const char* name;
        unsigned width;
        unsigned height;
        ImageFormat format;
    };
    const Photo photos[] = {
        {"astronaut.png", 512, 512, IF_RGB24}, {"camera.png", 512, 512, IF_GRAY8}, {"chelsea.png", 451, 300, IF_RGB24},
        {"coffee.png", 600, 400, IF_RGB24},    {"rocket.jpg", 640, 427, IF_RGB24},
    };
    ScratchDir dir;
    for (const Photo& photo : photos) {
        SCOPED_TRACE(photo.name);
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(LoadImageFile(kPhotographs + "/" + photo.name, image, error)) << error;
        EXPECT_EQ(image.width, photo.width);
        EXPECT_EQ(image.height, photo.height);
        EXPECT_EQ(image.format, photo.format);
        // The save below gets a bare pointer with no length, so the buffer must really hold stride
        // times height bytes; a mismatch ends the test here.
        ASSERT_EQ(image.pixels.size(), std::size_t(image.stride) * image.height);

        const std::string copy = dir.File("copy.png");
        ASSERT_TRUE(
            SaveImageFile(copy, image.pixels.data(), image.width, image.height, image.stride, image.format, 0, error))
            << error;
        DecodedImage again;
        ASSERT_TRUE(LoadImageFile(copy, again, error)) << error;
        EXPECT_EQ(again.format, image.format);
        // PNG is lossless, so even the decoded pixels of rocket.jpg must come back equal. Whole
        // rows are compared, so both loads have to use the same stride.
        EXPECT_EQ(again.pixels, image.pixels);
    }
}

// Profiles libpng finds slightly off are kept without a warning; the JPEG's
// quality and subsampling are found. Sizes as the files hold them.
TEST(Photographs, KeepTheirMetadataThroughPngAndJpeg)
{
    if (!IsFolder(kPhotographs)) {
        GTEST_SKIP() << kPhotographs << " is not there";
    }
    struct Photo {
        const char* name;
        std::size_t icc;
        std::size_t xmp;
    };
    ScratchDir dir;
    for (const Photo& photo :
         {Photo{"astronaut.png", 3144, 0}, Photo{"chelsea.png", 3144, 3100}, Photo{"rocket.jpg", 560, 0}}) {
        SCOPED_TRACE(photo.name);
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(LoadImageFile(kPhotographs + "/" + photo.name, image, error)) << error;
        // The streamed front() is evaluated only when the expectation fails, that is, when the
        // list has an element.
        EXPECT_TRUE(image.warnings.empty()) << image.warnings.front();
        EXPECT_EQ(image.metadata.icc.size(), photo.icc);
        EXPECT_EQ(image.metadata.xmp.size(), photo.xmp);
        for (const char* copy : {"copy.png", "copy.jpg"}) {
            SaveOptions options;
            options.metadata = &image.metadata;
            std::vector<std::string> warnings;
            ASSERT_TRUE(SaveImageFile(dir.File(copy), image.pixels.data(), image.width, image.height, image.stride,
                                      image.format, options, warnings, error))
                << error;
            EXPECT_TRUE(warnings.empty() || std::string(copy) == "copy.jpg") << warnings.front();
            DecodedImage again;
            ASSERT_TRUE(LoadImageFile(dir.File(copy), again, error)) << error;
            // Metadata alone is compared, as the lossy JPEG copy need not give the same pixels.
            EXPECT_EQ(again.metadata.icc, image.metadata.icc) << copy;
            EXPECT_EQ(again.metadata.xmp, image.metadata.xmp) << copy;
        }
    }
    DecodedImage rocket;
    std::string error;
    ASSERT_TRUE(LoadImageFile(kPhotographs + "/rocket.jpg", rocket, error));
    EXPECT_EQ(rocket.encoding.quality, 96);
    EXPECT_EQ(rocket.encoding.subsampling, ChromaSubsampling::S444);
}

TEST(BundledSample, IsWhatTheGeneratorDraws)
{
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(LoadImageFile(KIV_SOURCE_DIR "/samples/underexposed-room.png", image, error)) << error;
    EXPECT_EQ(image.width, kRoomSceneWidth);
    EXPECT_EQ(image.height, kRoomSceneHeight);
    EXPECT_EQ(image.format, IF_RGB24);
    EXPECT_TRUE(image.pixels == RenderRoomScene()) << "regenerate it with make_sample";
}

// What the sample is for: most of it in deep shadow, a window near white.
TEST(BundledSample, IsUnderExposedWithABrightWindow)
{
    const std::vector<unsigned char> pixels = RenderRoomScene();
    std::size_t shadows = 0;
    std::size_t bright = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        // The weights add up to 1000, so luma stays within 0 to 255: (10, 20, 30) gives 18150 /
        // 1000 = 18, a shadow.
        const unsigned luma = (pixels[i] * 299u + pixels[i + 1] * 587u + pixels[i + 2] * 114u) / 1000u;
        // Each comparison adds 0 or 1. Levels below 5 are left out, so a plain black picture would
        // not pass as deep shadow.
        shadows += luma >= 5 && luma <= 60;
        bright += luma >= 200;
    }
    // A double, because integer division would truncate a share below 1 to 0.
    const double count = double(pixels.size() / 3);
    EXPECT_GT(shadows / count, 0.8);
    EXPECT_GT(bright / count, 0.05);
    EXPECT_LT(bright / count, 0.15);
}

}  // namespace
