// Saves that must fail cleanly, and what a save leaves on disk: never a
// partial file, never a temporary file, never a damaged earlier version.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "CodecTestSupport.h"

namespace {

// SaveImageFile is driven into refusals, obstacles and a write error part way, each in a scratch
// folder whose names and old contents are read back afterwards. These eight bytes stand for the
// earlier version; they are no valid image, so a successful save over them cannot go unnoticed.
// The last two tests check the permissions a successful save leaves. The file size limit, the
// signal handler and the umask belong to the whole process, so they are put back before results
// are checked.
const std::vector<unsigned char> kOld = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// One save call and the error text it must produce. An empty pixels vector stands for a null
// pointer, and fault is only a part of the message, searched for anywhere in it.
struct SaveRequest {
    const char* name;
    const char* file;
    std::vector<unsigned char> pixels;
    unsigned width;
    unsigned height;
    unsigned stride;
    ImageFormat format;
    int quality;
    const char* fault;
};

std::vector<SaveRequest> RefusedRequests()
{
    const std::vector<unsigned char> rgb = PatternImage(8, 8, 24, IF_RGB24);
    const std::vector<unsigned char> gray = PatternImage(8, 8, 8, IF_GRAY8);
    // Each row spoils one argument of an otherwise acceptable save. A row of 8 RGB pixels takes 24
    // bytes, so stride 23 is one short. The row of height 70000 still has only the 192 bytes of
    // the small pattern behind it, so it must be refused before its pixels are read.
    return {
        {"colour as PGM", "out.pgm", rgb, 8, 8, 24, IF_RGB24, 0, "a colour image cannot be saved as PGM"},
        {"gray as PPM", "out.ppm", gray, 8, 8, 8, IF_GRAY8, 0, "a gray image cannot be saved as PPM"},
        {"unknown extension", "out.bmp", rgb, 8, 8, 24, IF_RGB24, 0, "unknown file type"},
        {"no extension", "out", rgb, 8, 8, 24, IF_RGB24, 0, "unknown file type"},
        {"stride below a row", "out.png", rgb, 8, 8, 23, IF_RGB24, 0, "stride 23 is smaller than a row of 8 pixels"},
        {"unknown format", "out.png", rgb, 8, 8, 24, static_cast<ImageFormat>(9), 0, "unknown pixel format 9"},
        {"zero width", "out.png", rgb, 0, 8, 24, IF_RGB24, 0, "no pixels"},
        {"too tall", "out.png", rgb, 1, 70000, 24, IF_RGB24, 0, "too large"},
        {"JPEG quality above 100", "out.jpg", rgb, 8, 8, 24, IF_RGB24, 101, "JPEG quality 101 is out of range"},
        {"no pixels", "out.png", {}, 8, 8, 24, IF_RGB24, 0, "no pixels given"},
    };
}

TEST(SaveFailure, RefusedRequestLeavesTheExistingFileAndNothingElse)
{
    for (const SaveRequest& r : RefusedRequests()) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (existing ? " over an existing file" : ""));
            ScratchDir dir;
            const std::string path = dir.File(r.file);
            if (existing) {
                WriteBytes(path, kOld);
            }
            // Taken after the old file is written, so the same comparison serves both rounds.
            const std::vector<std::string> before = dir.Names();
            std::string error;
            // data() of an empty vector need not be null, so the null pointer is passed
            // explicitly.
            EXPECT_FALSE(SaveImageFile(path, r.pixels.empty() ? nullptr : r.pixels.data(), r.width, r.height, r.stride,
                                       r.format, r.quality, error));
            EXPECT_NE(error.find("cannot save '" + path + "': "), std::string::npos) << error;
            EXPECT_NE(error.find(r.fault), std::string::npos) << error;
            EXPECT_EQ(dir.Names(), before);
            if (existing) {
                EXPECT_EQ(ReadBytes(path), kOld);
            }
        }
    }
}

TEST(SaveFailure, MissingFolderIsNamed)
{
    ScratchDir dir;
    const std::vector<unsigned char> rgb = PatternImage(8, 8, 24, IF_RGB24);
    const std::string folder = dir.File("no/such");
    std::string error;
    EXPECT_FALSE(SaveImageFile(folder + "/out.png", rgb.data(), 8, 8, 24, IF_RGB24, 0, error));
    EXPECT_NE(error.find("cannot save '" + folder + "/out.png': folder '" + folder + "' does not exist"),
              std::string::npos)
        << error;
    // Neither level of no/such exists, so an empty listing also shows that the save creates no
    // parent folders.
    EXPECT_TRUE(dir.Names().empty());
}

TEST(SaveFailure, FolderInTheWayIsLeftAlone)
{
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.File("taken.png").c_str(), 0755), 0);
    WriteBytes(dir.File("taken.png/inside"), kOld);
    const std::vector<unsigned char> rgb = PatternImage(8, 8, 24, IF_RGB24);
    std::string error;
    EXPECT_FALSE(SaveImageFile(dir.File("taken.png"), rgb.data(), 8, 8, 24, IF_RGB24, 0, error));
    EXPECT_NE(error.find("it is a folder"), std::string::npos) << error;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"taken.png"});
    EXPECT_EQ(ReadBytes(dir.File("taken.png/inside")), kOld);
}

TEST(SaveFailure, PipeInTheWayIsNotReplaced)
{
    ScratchDir dir;
    // Nobody reads this pipe, so a save that opened it for writing in the ordinary way would
    // block. One that renamed a finished file over it would turn it into a regular file, which the
    // S_ISFIFO check below would catch.
    ASSERT_EQ(::mkfifo(dir.File("pipe.ppm").c_str(), 0644), 0);
    const std::vector<unsigned char> rgb = PatternImage(8, 8, 24, IF_RGB24);
    std::string error;
    EXPECT_FALSE(SaveImageFile(dir.File("pipe.ppm"), rgb.data(), 8, 8, 24, IF_RGB24, 0, error));
    EXPECT_NE(error.find("it is not a regular file"), std::string::npos) << error;
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("pipe.ppm").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"pipe.ppm"});
}

// Runs `save` with writes beyond `bytes` failing (EFBIG instead of SIGXFSZ).
// The limit is lifted before anything else can write, test output included.
bool SaveWithFileSizeLimit(rlim_t bytes, const std::function<bool()>& save)
{
    struct rlimit previous {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // Ignored before the limit is set, because the signal's default action ends the process.
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    // Only the soft limit is lowered: an unprivileged process could not raise the hard one again.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    // The callback must return normally, since the calls after it restore the process state.
    const bool saved = save();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    return saved;
}

// A disk that fills up part way: every writer's error path, from inside
// libpng and libjpeg as well as our own.
TEST(SaveFailure, WriteErrorPartWayLeavesTheOldFile)
{
    const unsigned side = 300;
    const rlim_t limit = 20000;
    // Noise, so that no writer can squeeze it under the limit.
    std::vector<unsigned char> rgb(side * side * 3);
    // A fixed seed gives the same noise on every run. The unsigned arithmetic wraps at 32 bits,
    // and the top byte is taken because the low bits of such a generator repeat after short
    // periods.
    std::uint32_t state = 12345;
    for (unsigned char& sample : rgb) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<unsigned char>(state >> 24);
    }
    for (const char* name : {"full.png", "full.jpg", "full.ppm"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const std::string path = dir.File(name);
        std::string error;
        ASSERT_TRUE(SaveImageFile(path, rgb.data(), side, side, side * 3, IF_RGB24, 100, error)) << error;
        // The unlimited save proves the request itself is valid and shows its full size. Above
        // 80000 bytes, the 20000 byte limit is sure to strike well before the end.
        ASSERT_GT(ReadBytes(path).size(), 4 * limit) << "the image must not fit under the limit";
        WriteBytes(path, kOld);
        const bool saved = SaveWithFileSizeLimit(
            limit, [&] { return SaveImageFile(path, rgb.data(), side, side, side * 3, IF_RGB24, 100, error); });
        EXPECT_FALSE(saved);
        EXPECT_NE(error.find("cannot save '" + path + "': write error: File too large"), std::string::npos) << error;
        EXPECT_EQ(ReadBytes(path), kOld);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
    }
}

TEST(SaveSuccess, ReplacesTheOldFileKeepingItsPermissions)
{
    ScratchDir dir;
    const std::string path = dir.File("kept.png");
    WriteBytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::vector<unsigned char> gray = PatternImage(8, 8, 8, IF_GRAY8);
    std::string error;
    ASSERT_TRUE(SaveImageFile(path, gray.data(), 8, 8, 8, IF_GRAY8, 0, error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    DecodedImage image;
    ASSERT_TRUE(LoadImageFile(path, image, error)) << error;
    EXPECT_EQ(image.pixels, gray);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"kept.png"});
}

TEST(SaveSuccess, NewFileGetsTheUsualPermissionsNotPrivateOnes)
{
    ScratchDir dir;
    const mode_t previous = ::umask(027);
    const std::vector<unsigned char> gray = PatternImage(8, 8, 8, IF_GRAY8);
    std::string error;
    // The result is held back so that the umask is restored before a failed assertion can leave
    // the test.
    const bool saved = SaveImageFile(dir.File("new.pgm"), gray.data(), 8, 8, 8, IF_GRAY8, 0, error);
    ::umask(previous);
    ASSERT_TRUE(saved) << error;
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("new.pgm").c_str(), &info), 0);
    // The usual 0666 for a new file, less the umask 027, gives 0640; a private temporary file's
    // 0600 would fail here.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

}  // namespace
