// Saving through symbolic links replaces the file they point to and keeps
// the links.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "CodecTestSupport.h"
#include "ImageFiles.h"

namespace {

// Saves are aimed at symbolic links, and both the links and the files behind them are then
// inspected. The first test goes through an absolute link to a relative one, so the save has to
// follow two steps to reach the real file. lstat is used because stat would follow the links and
// report on the target. Loading by the original path then proves that the new pixels landed there.
TEST(SaveThroughLink, ReplacesTheTargetAndKeepsTheLinks)
{
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.File("photos").c_str(), 0700), 0);
    const std::string original = dir.File("photos/real.png");
    const std::vector<unsigned char> before = PatternImage(8, 8, 8, IF_GRAY8);
    const std::vector<unsigned char> after = PatternImage(8, 8, 8, IF_GRAY8, true);
    std::string error;
    ASSERT_TRUE(SaveImageFile(original, before.data(), 8, 8, 8, IF_GRAY8, 0, error)) << error;
    // A relative link to the file, and a link to that link.
    ASSERT_EQ(::symlink("photos/real.png", dir.File("link.png").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("link.png").c_str(), dir.File("chain.png").c_str()), 0);

    ASSERT_TRUE(SaveImageFile(dir.File("chain.png"), after.data(), 8, 8, 8, IF_GRAY8, 0, error)) << error;
    struct stat info {};
    ASSERT_EQ(::lstat(dir.File("chain.png").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::lstat(dir.File("link.png").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    DecodedImage image;
    ASSERT_TRUE(LoadImageFile(original, image, error)) << error;
    EXPECT_EQ(image.pixels, after);
    // The temporary file was made beside the real file, and is gone.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"chain.png", "link.png", "photos"}));
}

TEST(SaveThroughLink, LinkToNothingCreatesItsTargetAndLinkLoopIsRefused)
{
    ScratchDir dir;
    const std::vector<unsigned char> pixels = PatternImage(4, 4, 4, IF_GRAY8);
    // A relative target counts from the link's own folder, not the working directory, so new.png
    // has to appear beside the link.
    ASSERT_EQ(::symlink("new.png", dir.File("dangling.png").c_str()), 0);
    std::string error;
    ASSERT_TRUE(SaveImageFile(dir.File("dangling.png"), pixels.data(), 4, 4, 4, IF_GRAY8, 0, error)) << error;
    DecodedImage image;
    EXPECT_TRUE(LoadImageFile(dir.File("new.png"), image, error)) << error;

    // The two links name each other, so following them never reaches a file; the save must give up
    // with an error rather than go round forever.
    ASSERT_EQ(::symlink("b.png", dir.File("a.png").c_str()), 0);
    ASSERT_EQ(::symlink("a.png", dir.File("b.png").c_str()), 0);
    EXPECT_FALSE(SaveImageFile(dir.File("a.png"), pixels.data(), 4, 4, 4, IF_GRAY8, 0, error));
    EXPECT_NE(error.find("symbolic links"), std::string::npos) << error;
}

}  // namespace
