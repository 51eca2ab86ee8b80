// imageeng's command line as a user meets it: what the positional arguments
// of the bundled scripts mean, the batch options on a single file, --help,
// --version, a mistyped script name, -q and -v, folders as inputs, and the
// naming of outputs (--suffix, --format, "-" for the standard streams).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "HostProcess.h"
#include "ImageFiles.h"

namespace {

// Follows symbolic links, as stat does. A path that is missing or cannot be examined gives false,
// so a false answer alone does not prove that a plain file is there.
bool IsFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A small dark RGB image, so that the suggested correction changes it.
void WriteDarkPng(const std::string& path, unsigned seed = 1)
{
    // 24 x 16 is relied on further down: the loaded width is compared with 24, and the engine's
    // log record is expected to read "24 16". Change the size here and those checks must follow.
    constexpr unsigned kW = 24;
    constexpr unsigned kH = 16;
    std::vector<unsigned char> rgb(kW * kH * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // Samples stay within 10..69, since the remainder is at most 59. The seed shifts the
        // pattern, so files of different seeds differ: the first sample is 10 + 13 = 23 for seed 1
        // and 10 + 26 = 36 for seed 2.
        rgb[i] = static_cast<unsigned char>(10 + (i * 7 + seed * 13) % 60);
    }
    std::string error;
    // A failed ASSERT leaves only this helper, not the test that called it; the test runs on,
    // marked as failed.
    ASSERT_TRUE(SaveImageFile(path, rgb.data(), kW, kH, kW * 3, IF_RGB24, 0, error)) << error;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(CommandLine, PositionalArgumentsMeanWhatTheySay)
{
    ScratchDir dir;
    WriteDarkPng(dir.File("r.png"));
    WriteDarkPng(dir.File("c.png"), 2);

    // A last argument after several inputs is a folder only if it is one or ends in "/".
    HostRun run = Imageeng(dir, {"auto-exposure", "r.png", "c.png", "new.jpg"});
    // Throughout these tests status 2 stands for a command line that makes no sense, and 1 for a
    // sensible one whose work fails, such as an unreadable input.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("'new.jpg' is no folder"), std::string::npos) << run.err;
    // Checks for a folder as well as a file: the refusal has to come before anything of that name
    // is made.
    EXPECT_FALSE(Exists(dir.File("new.jpg")));

    // One value too many is no folder called "0".
    run = Imageeng(dir, {"set-exposure", "r.png", "t.jpg", "0", "0", "0", "1", "0", "40", "0"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("7 values given"), std::string::npos) << run.err;
    // The seventh value must not turn "r.png" and "t.jpg" into inputs with "0" as their output
    // folder, so neither name may appear on disk.
    EXPECT_FALSE(Exists(dir.File("0")));
    EXPECT_FALSE(Exists(dir.File("t.jpg")));

    // "--" ends the options: what follows are file names, whatever they look like.
    WriteDarkPng(dir.File("-dash.png"));
    WriteBytes(dir.File("--help"), ReadBytes(dir.File("r.png")));  // a PNG by its content
    // Both names start with a dash, one hidden behind "./" and one bare. The bare one would print
    // the usage text if it were still taken as an option, and out.png would then be missing.
    for (const char* input : {"./-dash.png", "--help"}) {
        SCOPED_TRACE(input);
        run = Imageeng(dir, {"-q", "auto-exposure", "--", input, "out.png"});
        EXPECT_EQ(run.status, 0) << run.err;
        // With a single input the last argument names a file, so a folder called out.png would
        // mean that the arguments were counted wrongly.
        EXPECT_FALSE(IsFolder(dir.File("out.png")));
        EXPECT_EQ(Load(dir.File("out.png")).width, 24u);
        // Without the removal the second round could pass on the output of the first.
        unlink(dir.File("out.png").c_str());
    }

    // A file where a folder should be is called a file.
    run = Imageeng(dir, {"auto-exposure", "r.png", "r.png/out.jpg"});
    // The arguments are well formed here, and only saving fails, hence 1 and not 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot save 'r.png/out.jpg': 'r.png' is a file, not a folder"), std::string::npos)
        << run.err;
}

TEST(CommandLine, SkipExistingAndShardApplyToASingleFile)
{
    ScratchDir dir;
    WriteDarkPng(dir.File("r.png"));
    // Another seed than r.png, so that a file written over exist.png would not match the bytes
    // kept below.
    WriteDarkPng(dir.File("exist.png"), 3);
    const std::vector<unsigned char> before = ReadBytes(dir.File("exist.png"));
    HostRun run = Imageeng(dir, {"--skip-existing", "auto-exposure", "r.png", "exist.png"});
    // Skipping counts as success, so a batch can be run again over finished work without failing.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir.File("exist.png")), before);
    EXPECT_NE(run.out.find("skipped exist.png"), std::string::npos) << run.out;

    // One input is the first of its shards: the other shards leave it out.
    run = Imageeng(dir, {"--shard", "2/2", "auto-exposure", "r.png", "s.png"});
    // A shard that is left with no input has nothing to do, which is no error either.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(Exists(dir.File("s.png")));
    // The two options together: the run for 2/2 left no s.png behind, so --skip-existing finds
    // nothing to skip and shard 1/2 does the work.
    run = Imageeng(dir, {"-q", "--shard", "1/2", "--skip-existing", "auto-exposure", "r.png", "s.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Exists(dir.File("s.png")));
}

TEST(CommandLine, EveryBundledScriptTakesHelpAndGivesTheSameRangeMessages)
{
    ScratchDir dir;
    // Asked for after the script's name, --help must still give the usage of imageeng itself, with
    // status 0 and on standard output, although no input is named.
    for (const char* script : {"analyse", "auto-exposure", "preview", "set-exposure"}) {
        SCOPED_TRACE(script);
        const HostRun run = Imageeng(dir, {script, "--help"});
        EXPECT_EQ(run.status, 0) << run.err;
        // rfind with position 0 can match only at the very start, so this reads "begins with". A
        // plain find would accept the text anywhere.
        EXPECT_EQ(run.out.rfind("usage: imageeng", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("-h, --help"), std::string::npos) << run.out;
    }
    WriteDarkPng(dir.File("in.png"));
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The two --shadows rows expect the same words from different scripts, and "40.5" has to be
    // refused rather than cut to 40. The last row uses a real option in the wrong place, which
    // gets advice on where it belongs instead of "unknown option".
    const Case cases[] = {
        {{"preview", "in.png", "p.png", "--width", "5"}, "--width must be an integer in 26..30000, not '5'"},
        {{"preview", "in.png", "p.png", "--shadows", "40.5"}, "--shadows must be an integer, not '40.5'"},
        {{"set-exposure", "in.png", "p.png", "--shadows", "40.5"}, "--shadows must be an integer, not '40.5'"},
        {{"analyse", "--jsn", "in.png"}, "unknown option --jsn"},
        {{"analyse", "in.png", "-j", "2"}, "-j is an option of imageeng: give it before the script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const HostRun run = Imageeng(dir, c.arguments);
        // A bad argument is reported on the error stream together with the usage text, unlike
        // --help above, which prints it on standard output.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: imageeng"), std::string::npos) << run.err;
        EXPECT_FALSE(Exists(dir.File("p.png")));
    }
}

TEST(CommandLine, VersionNamesTheProjectLuaAndTheCodecs)
{
    ScratchDir dir;
    const HostRun run = Imageeng(dir, {"--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    // KIV_PROJECT_VERSION has to be a string literal, because it is joined to its neighbours at
    // compile time. The Lua line must follow directly after the project's.
    EXPECT_EQ(run.out.rfind("imageeng kiv_Adjustment " KIV_PROJECT_VERSION "\nLua 5.", 0), 0u) << run.out;
    // The leading line break makes each library start a line of its own. Where a number is given
    // it fixes only the major version, so minor updates of a library do not break the test.
    for (const char* library : {"\nlibpng 1.", "\nlibjpeg", "\nzlib 1.", "\nlibtiff 4.", "\nlibwebp 1.", "\nlibheif 1."}) {
        EXPECT_NE(run.out.find(library), std::string::npos) << library << "\n" << run.out;
    }
}

TEST(CommandLine, AMistypedScriptNameGetsAHintAndTheList)
{
    ScratchDir dir;
    HostRun run = Imageeng(dir, {"auto-exposur", "r.jpg", "o.jpg"});
    EXPECT_EQ(run.status, 2);
    // The hint must be the first line of the error output, with nothing before it; the list of
    // scripts comes after.
    EXPECT_EQ(run.err.rfind("imageeng: no bundled script 'auto-exposur'; did you mean 'auto-exposure'?\n", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("\n  set-exposure "), std::string::npos) << run.err;
    // No script's name comes close to this one, so the list has to appear without a guess.
    run = Imageeng(dir, {"levels-of-grey"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.find("did you mean"), std::string::npos) << "nothing is near: " << run.err;
    EXPECT_NE(run.err.find("\n  analyse "), std::string::npos) << run.err;
}

TEST(CommandLine, QuietMeansOnlyErrorsAndVerboseShowsTheRegistration)
{
    ScratchDir dir;
    WriteDarkPng(dir.File("a.png"));
    WriteDarkPng(dir.File("b.png"), 2);
    HostRun run = Imageeng(dir, {"-q", "auto-exposure", "a.png", "out.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // The same silence is asked of a batch with two workers. Nothing creates "out/" beforehand:
    // the trailing slash alone marks it as a folder.
    run = Imageeng(dir, {"-q", "-j", "2", "set-exposure", "a.png", "b.png", "out/", "--shadows", "30"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    run = Imageeng(dir, {"-q", "auto-exposure", "missing.png", "out.png"});
    // -q silences progress but not failures: the message and the status must survive it.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read 'missing.png'"), std::string::npos) << run.err;

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // script before a child process reads it.
    std::ofstream(dir.File("ask.lua")) << "print(IsQuiet())\n";
    // The whole output is compared, so besides the flag's value nothing else may reach standard
    // output, with or without -q.
    EXPECT_EQ(Imageeng(dir, {"-q", "ask.lua"}).out, "true\n");
    EXPECT_EQ(Imageeng(dir, {"ask.lua"}).out, "false\n");

    // The registration line only with -v, and once for a batch, from its controller.
    run = Imageeng(dir, {"auto-exposure", "a.png", "out.png"});
    EXPECT_EQ(run.err.find("registered"), std::string::npos) << run.err;
    run = Imageeng(dir, {"-v", "-j", "2", "auto-exposure", "a.png", "b.png", "v/"});
    EXPECT_EQ(run.status, 0) << run.err;
    // With two workers a line printed by each process would be counted more than once.
    EXPECT_EQ(Count(run.err, "registered - Adjustment plug-in\n"), 1u) << run.err;
    // Quiet and verbose contradict each other, so the pair is refused rather than one of them
    // winning.
    EXPECT_EQ(Imageeng(dir, {"-q", "-v", "ask.lua"}).status, 2);
}

TEST(CommandLine, AFolderInputMeansItsImageFiles)
{
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.File("photos").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.File("photos/sub").c_str(), 0700), 0);
    // z.png is written before a.png, so that the order of creation differs from the order of names
    // expected further down.
    WriteDarkPng(dir.File("photos/z.png"), 1);
    WriteDarkPng(dir.File("photos/a.png"), 2);
    WriteDarkPng(dir.File("photos/.hidden.png"), 3);
    WriteDarkPng(dir.File("photos/sub/c.png"), 4);
    std::ofstream(dir.File("photos/notes.txt")) << "not an image\n";

    HostRun run = Imageeng(dir, {"-q", "-j", "2", "auto-exposure", "photos/", "out/"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    // Each name stands for one way to pick up too much: a subfolder entered without --recursive, a
    // hidden file, and a file that is no image.
    for (const char* name : {"a.png", "z.png", "sub", ".hidden.png", "notes.txt"}) {
        if (Exists(dir.File("out/") + name)) {
            names.push_back(name);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "z.png"}));
    ASSERT_EQ(Imageeng(dir, {"-q", "auto-exposure", "photos/a.png", "single.png"}).status, 0);
    // Neither the folder input nor the two workers may change the result: the file equals, byte
    // for byte, what a run on that one image gives.
    EXPECT_EQ(ReadBytes(dir.File("out/a.png")), ReadBytes(dir.File("single.png")));

    // Here the folder is named without a trailing slash, and --recursive keeps its structure:
    // photos/sub/c.png becomes deep/sub/c.png.
    run = Imageeng(dir, {"-q", "auto-exposure", "--recursive", "photos", "deep/"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Exists(dir.File("deep/sub/c.png")));
    EXPECT_TRUE(Exists(dir.File("deep/z.png")));

    // Sorted by name, whatever order the folder lists them in.
    run = Imageeng(dir, {"-q", "analyse", "--json", "photos"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.out.find("photos/a.png"), run.out.find("photos/z.png")) << run.out;
    // Without --recursive, analyse stays out of the subfolder too.
    EXPECT_EQ(run.out.find("c.png"), std::string::npos) << run.out;

    // A type the host only reads (HEIC) is saved as JPEG.
    ASSERT_EQ(mkdir(dir.File("phone").c_str(), 0700), 0);
    WriteBytes(dir.File("phone/small.heic"),
               ReadBytes(std::string(KIV_SOURCE_DIR) + "/fuzz/corpus/fuzz_tiff_webp_heif/seed/small.heic"));
    run = Imageeng(dir, {"-q", "auto-exposure", "phone", "phone-out/"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 0xFF is the first byte of a JPEG. at() throws on an empty file, where [] would be undefined.
    EXPECT_EQ(ReadBytes(dir.File("phone-out/small.jpg")).at(0), 0xFF);

    // A folder with no images, or a folder into a file, is a usage error.
    ASSERT_EQ(mkdir(dir.File("empty").c_str(), 0700), 0);
    EXPECT_EQ(Imageeng(dir, {"auto-exposure", "empty", "out/"}).status, 2);
    // A folder may stand for several images, which cannot all go into one.png.
    run = Imageeng(dir, {"auto-exposure", "photos", "one.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("'photos' is a folder"), std::string::npos) << run.err;
}

TEST(CommandLine, OutputsNamedBySuffixFormatAndTheStandardStreams)
{
    ScratchDir dir;
    WriteDarkPng(dir.File("in.png"));
    HostRun run = Imageeng(dir, {"-q", "auto-exposure", "--suffix", "_fixed", "--format", "jpg", "in.png", "out/"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The name is built from the input's stem, the suffix and the new extension: "in" + "_fixed" +
    // ".jpg".
    const std::vector<unsigned char> jpeg = ReadBytes(dir.File("out/in_fixed.jpg"));
    // ASSERT, because the two reads below need at least two bytes. FF D8 is the marker that opens
    // a JPEG.
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    run = Imageeng(dir, {"-q", "auto-exposure", "--format", "webp", "in.png", "out/"});
    ASSERT_EQ(run.status, 0) << run.err;
    // A WebP file is a RIFF container: four bytes "RIFF", four of size, then "WEBP" at offset 8.
    EXPECT_EQ(ReadText(dir.File("out/in.webp")).substr(8, 4), "WEBP");
    // Three combinations that must be refused: a suffix where the output is already named in full,
    // a format that disagrees with the extension of the output, and standard input as one of
    // several inputs.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"auto-exposure", "--suffix", "_x", "in.png", "o.png"},
          std::vector<std::string>{"auto-exposure", "--format", "png", "in.png", "o.jpg"},
          std::vector<std::string>{"auto-exposure", "in.png", "-", "out/"}}) {
        run = Imageeng(dir, arguments);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_FALSE(Exists(dir.File("o.png")));
        EXPECT_FALSE(Exists(dir.File("o.jpg")));
    }

    // "-": the same bytes as through files; status lines keep off stdout.
    ASSERT_EQ(Imageeng(dir, {"-q", "auto-exposure", "in.png", "ref.png"}).status, 0);
    const std::vector<unsigned char> reference = ReadBytes(dir.File("ref.png"));
    run = Imageeng(dir, {"auto-exposure", "-", "-"}, dir.File("in.png"));
    ASSERT_EQ(run.status, 0) << run.err;
    // Comparing all of standard output also proves that no status line got mixed into the image.
    // Neither --format nor an extension is given, yet the result is a PNG like the input.
    EXPECT_EQ(std::vector<unsigned char>(run.out.begin(), run.out.end()), reference);
    EXPECT_NE(run.err.find("saved standard output"), std::string::npos) << run.err;
    run = Imageeng(dir, {"-q", "auto-exposure", "-", "piped.png"}, dir.File("in.png"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir.File("piped.png")), reference);
    // "-" has no extension to choose a file type by, so --format decides it.
    run = Imageeng(dir, {"-q", "set-exposure", "--format", "jpg", "in.png", "-", "--shadows", "20"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, 2), "\xFF\xD8");
    // Nothing on standard input: an error naming it, and no file left behind.
    run = Imageeng(dir, {"auto-exposure", "-", "empty.png"});
    // An empty stream is a failure of the input, not of the command line, hence 1.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("standard input"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(dir.File("empty.png")));
}

// The module's records go to the engine's logger; the host turns it on.
TEST(CommandLine, TheEngineLogIsTurnedOnByLevelFileOrVariable)
{
    ScratchDir dir;
    WriteDarkPng(dir.File("in.png"));
    // The assert calls make a failed load or correction end the script with an error, so a status
    // of 0 below means that the engine did its work.
    std::ofstream(dir.File("correct.lua")) << "assert(SetExposure(assert(LoadBitmap('in.png')), {0, 0, 1, 0, 30, 0}))\n";
    const std::string record = "pushBitmap image w,h: 24 16";
    EXPECT_EQ(Imageeng(dir, {"correct.lua"}).err.find("pushBitmap"), std::string::npos) << "off by default";
    HostRun run = Imageeng(dir, {"--log-level", "debug", "correct.lua"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("imageeng: log DEBUG " + record), std::string::npos) << run.err;
    // The record has level DEBUG, which lies below the threshold of error.
    run = Imageeng(dir, {"--log-level", "error", "correct.lua"});
    EXPECT_EQ(run.err.find("pushBitmap"), std::string::npos) << run.err;
    // "info" is no level the option accepts, so it counts as a usage error and is not replaced by
    // a near one.
    EXPECT_EQ(Imageeng(dir, {"--log-level", "info", "correct.lua"}).status, 2);

    // A properties file that names only the root logger receives the engine's records.
    std::ofstream(dir.File("log.properties")) << "log4cplus.rootLogger=DEBUG, F\n"
                                                 "log4cplus.appender.F=log4cplus::FileAppender\n"
                                                 "log4cplus.appender.F.File=" << dir.File("engine.log") << "\n"
                                                 "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                                                 "log4cplus.appender.F.layout.ConversionPattern=%p %m%n\n";
    run = Imageeng(dir, {"--log-config", "log.properties", "correct.lua"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The properties file takes the place of the console output: the record goes to engine.log and
    // must not show up on the error stream as well.
    EXPECT_EQ(run.err.find("pushBitmap"), std::string::npos) << run.err;
    EXPECT_NE(ReadText(dir.File("engine.log")).find("DEBUG " + record), std::string::npos);
    // Removed so that the check after the next run cannot be met by the record of this one.
    unlink(dir.File("engine.log").c_str());

    // Set in the test's own process, for the children to inherit.
    ASSERT_EQ(setenv("IMAGEENG_LOG_CONFIG", dir.File("log.properties").c_str(), 1), 0);
    run = Imageeng(dir, {"correct.lua"});
    const HostRun missing = Imageeng(dir, {"--log-config", "missing.properties", "correct.lua"});
    // Both runs are over before the variable is cleared, and it is cleared before the first
    // ASSERT: a failed one returns at once and would leave the variable set for later tests.
    unsetenv("IMAGEENG_LOG_CONFIG");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadText(dir.File("engine.log")).find("DEBUG " + record), std::string::npos);
    // The variable still named a readable file during this run, so the failure shows that the
    // option is not passed over in its favour.
    EXPECT_EQ(missing.status, 2) << "the option comes before the variable";
    EXPECT_NE(missing.err.find("cannot read the log configuration 'missing.properties'"), std::string::npos)
        << missing.err;
}

}  // namespace
