// End-to-end tests of the imageeng binary: its bundled scripts on real image
// files, its exit statuses, damaged inputs, failed saves and cancellation.
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CodecTestSupport.h"
#include "HostProcess.h"
#include "ImageFiles.h"
#include "LBitmap.h"
#include "PluginHarness.h"
#include "Win32Platform.h"

extern char** environ;

namespace {

// Digests of the bundled sample corrected by this build (see
// BundledSampleGivesItsKnownResults). This build produced them, no
// independent check: they catch a change of the output, not a wrong result.
constexpr std::uint64_t kGoldenAuto = 13335452043007956670ull;
constexpr std::uint64_t kGoldenFixed = 13337317230448469743ull;

const std::string kScripts = std::string(KIV_SOURCE_DIR) + "/scripts/";

// What the plug-in makes of `input` in this process, with `chunk` run on
// the global `img` and leaving the result in `out`.
std::vector<unsigned char> InProcess(const DecodedImage& input, const std::string& chunk)
{
    PluginHarness harness;
    BitmapBuffer* bitmap = harness.NewBitmapGlobal("img", input.width, input.height, input.format);
    unsigned char* rows = bitmap->Lock(0, input.height);
    std::copy(input.pixels.begin(), input.pixels.end(), rows);
    bitmap->Unlock(rows);
    EXPECT_EQ(harness.Run(chunk), "");
    lua_getglobal(harness.L(), "out");
    auto* block = static_cast<LBitmap*>(luaL_testudata(harness.L(), -1, LBITMAP_METATABLE));
    EXPECT_NE(block, nullptr);
    return block ? BitmapBytes(*block->bitmap) : std::vector<unsigned char>();
}

TEST(HostScripts, EachScriptOnEachFileTypeMatchesTheModuleInProcess)
{
    struct Case {
        const char* input;
        ImageFormat format;
    };
    for (const Case& c :
         {Case{"in.png", IF_GRAY8}, Case{"in.jpg", IF_RGB24}, Case{"in.ppm", IF_RGB24}, Case{"in.pgm", IF_GRAY8}}) {
        SCOPED_TRACE(c.input);
        ScratchDir dir;
        Save(Scene(120, 90, c.format), dir.File(c.input));
        const DecodedImage input = Load(dir.File(c.input));  // what the host reads, JPEG losses included

        std::string errors;
        ASSERT_EQ(
            RunHost(dir, {"-q", kScripts + "auto-exposure.lua", dir.File(c.input), dir.File("auto.png")}, &errors), 0)
            << errors;
        EXPECT_EQ(Load(dir.File("auto.png")).pixels, InProcess(input, "out = SetExposure(img, GetAutoExposure(img))"));

        ASSERT_EQ(RunHost(dir,
                          {"-q", kScripts + "set-exposure.lua", dir.File(c.input), dir.File("set.pnm"), "10", "20",
                           "1.5", "5", "40", "0"},
                          &errors),
                  0)
            << errors;
        EXPECT_EQ(Load(dir.File("set.pnm")).pixels,
                  InProcess(input, "out = SetExposure(img, {10, 20, 1.5, 5, 40, 0})"));
    }
}

TEST(HostScripts, RealPhotographsMatchTheModuleInProcess)
{
    const std::string folder = KIV_SAMPLE_DIR;
    if (!Exists(folder + "/rocket.jpg")) {
        GTEST_SKIP() << "no photographs in " << folder << " (set the CMake cache variable KIV_SAMPLE_DIR)";
    }
    for (const char* name : {"rocket.jpg", "camera.png", "chelsea.png"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        std::string errors;
        ASSERT_EQ(
            RunHost(dir, {"-q", kScripts + "auto-exposure.lua", folder + "/" + name, dir.File("out.png")}, &errors), 0)
            << errors;
        EXPECT_EQ(Load(dir.File("out.png")).pixels,
                  InProcess(Load(folder + "/" + name), "out = SetExposure(img, GetAutoExposure(img))"));
    }
}

// The bundled sample through fixed parameters and through its own
// suggestion: digests of results this build produced and checked by eye,
// kept so that any change to the correction's output is noticed. They guard
// against regressions only; exactness is the other tests' business.
TEST(HostScripts, BundledSampleGivesItsKnownResults)
{
    const DecodedImage sample = Load(std::string(KIV_SOURCE_DIR) + "/samples/underexposed-room.png");
    ASSERT_EQ(sample.format, IF_RGB24);
    const auto digest = [](const std::vector<unsigned char>& bytes) {
        std::uint64_t hash = 14695981039346656037ull;
        for (unsigned char byte : bytes) {
            hash = (hash ^ byte) * 1099511628211ull;
        }
        return hash;
    };
    EXPECT_EQ(digest(InProcess(sample, "out = SetExposure(img, GetAutoExposure(img))")), kGoldenAuto);
    EXPECT_EQ(digest(InProcess(sample, "out = SetExposure(img, {10, 20, 1.2, 10, 40, 0})")), kGoldenFixed);
}

TEST(HostScripts, AutoExposurePrintsTheSuggestionAndWhereTheResultWent)
{
    ScratchDir dir;
    Save(Scene(64, 64, IF_RGB24), dir.File("in.png"));
    Host host(dir, {kScripts + "auto-exposure.lua", dir.File("in.png"), dir.File("out.jpg")});
    ASSERT_EQ(host.Wait(), 0) << host.Stderr();
    EXPECT_NE(host.Stdout().find("brightness "), std::string::npos) << host.Stdout();
    EXPECT_NE(host.Stdout().find("saved " + dir.File("out.jpg")), std::string::npos);
    EXPECT_NE(host.Stderr().find("SetExposure:OK"), std::string::npos) << "stderr is no terminal: plain lines";
    EXPECT_EQ(Load(dir.File("out.jpg")).width, 64u);
}

TEST(HostCommandLine, ExitStatusesAndArguments)
{
    ScratchDir dir;
    std::ofstream(dir.File("args.lua")) << "local a, b = ...\nassert(arg[0]:find('args.lua') and arg[1] == 'x' and"
                                           " arg[2] == 'y' and a == 'x' and b == 'y')\nprint('ran')\n";
    std::ofstream(dir.File("boom.lua")) << "error('boom')\n";
    std::string errors;
    EXPECT_EQ(RunHost(dir, {"-q", dir.File("args.lua"), "x", "y"}, &errors), 0) << errors;
    EXPECT_EQ(RunHost(dir, {"-q", dir.File("boom.lua")}, &errors), 1);
    EXPECT_EQ(errors, "imageeng: " + dir.File("boom.lua") + ":1: boom\n");
    EXPECT_EQ(RunHost(dir, {}, &errors), 2);
    EXPECT_EQ(RunHost(dir, {"--bogus", dir.File("args.lua")}, &errors), 2);
    EXPECT_EQ(RunHost(dir, {"-h"}), 0);
    EXPECT_EQ(RunHost(dir, {dir.File("missing.lua")}, &errors), 1);
    EXPECT_NE(errors.find("missing.lua"), std::string::npos);
    EXPECT_EQ(RunHost(dir, {"--plugin", dir.File("args.lua"), dir.File("args.lua")}, &errors), 1);
    EXPECT_NE(errors.find("cannot load plug-in"), std::string::npos) << errors;
}

TEST(HostScripts, ScriptApiBehavesAsDocumented)
{
    ScratchDir dir;
    Host host(dir, {"-q", std::string(KIV_SOURCE_DIR) + "/tests/host/scripts/api-checks.lua", dir.Path()});
    EXPECT_EQ(host.Wait(), 0) << host.Stderr();
    EXPECT_NE(host.Stdout().find("api checks passed"), std::string::npos);
}

TEST(HostFiles, DamagedInputsFailClearlyAndLeaveNothingBehind)
{
    ScratchDir source;
    Save(Scene(40, 30, IF_RGB24), source.File("good.png"));
    Save(Scene(40, 30, IF_RGB24), source.File("good.jpg"));
    const std::vector<unsigned char> png = ReadBytes(source.File("good.png"));
    const std::vector<unsigned char> jpeg = ReadBytes(source.File("good.jpg"));
    std::vector<unsigned char> badCrc = png;
    badCrc[badCrc.size() / 2] ^= 0x5A;  // inside the image data: its checksum no longer matches
    const std::string ppmHeader = "P6\n40 30\n255\n";
    std::vector<unsigned char> lyingPpm(ppmHeader.begin(), ppmHeader.end());
    lyingPpm.resize(lyingPpm.size() + 100, 7);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {"truncated.png", std::vector<unsigned char>(png.begin(), png.begin() + png.size() / 2)},
        {"truncated.jpg", std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
        {"badcrc.png", badCrc},
        {"lying.ppm", lyingPpm},
        {"empty.png", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteBytes(dir.File(c.name), c.bytes);
        std::string errors;
        EXPECT_EQ(RunHost(dir, {"-q", kScripts + "auto-exposure.lua", dir.File(c.name), dir.File("out.png")}, &errors),
                  1);
        EXPECT_EQ(errors.rfind("imageeng: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.name), std::string::npos) << errors;
        EXPECT_FALSE(Exists(dir.File("out.png")));
    }
    // A folder as IN names many inputs, whose results go into a folder.
    for (const auto& [name, status] : {std::pair<const char*, int>{"folder", 2}, {"missing.png", 1}}) {
        ScratchDir dir;
        mkdir(dir.File("folder").c_str(), 0700);
        std::string errors;
        EXPECT_EQ(RunHost(dir,
                          {"-q", kScripts + "set-exposure.lua", dir.File(name), dir.File("out.png"), "0", "0", "1", "0",
                           "0", "0"},
                          &errors),
                  status);
        EXPECT_NE(errors.find(name), std::string::npos) << errors;
        EXPECT_FALSE(Exists(dir.File("out.png")));
    }
}

TEST(HostFiles, FailedSavesKeepWhatWasThere)
{
    ScratchDir dir;
    Save(Scene(40, 30, IF_RGB24), dir.File("in.png"));
    WriteBytes(dir.File("old.pgm"), {'o', 'l', 'd'});
    std::string errors;
    // An RGB image cannot be written as PGM: the old file stays as it was.
    EXPECT_EQ(RunHost(dir, {"-q", kScripts + "auto-exposure.lua", dir.File("in.png"), dir.File("old.pgm")}, &errors),
              1);
    EXPECT_EQ(ReadBytes(dir.File("old.pgm")), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_EQ(
        RunHost(dir, {"-q", kScripts + "auto-exposure.lua", dir.File("in.png"), dir.File("no/such/out.png")}, &errors),
        1);
    EXPECT_NE(errors.find("no/such/out.png"), std::string::npos) << errors;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.png", "old.pgm", "stderr.txt", "stdout.txt"}));
}

const char kLongRun[] =
    "local b = NewBitmap(2000, 2000, 3)\n"
    "print('ready') io.stdout:flush()\n"
    "local result\n"
    "for i = 1, 2000 do result = SetExposure(b, {0, 0, 1, 0, 30, 0}) if not result then break end end\n"
    "print(result and 'finished' or 'stopped') io.stdout:flush()\n"
    "assert(SaveBitmap(b, arg[1]))\n";

// Starts kLongRun and waits until it is busy correcting.
void StartLongRun(const ScratchDir& dir, std::unique_ptr<Host>& host)
{
    std::ofstream(dir.File("long.lua")) << kLongRun;
    host = std::make_unique<Host>(dir, std::vector<std::string>{"-q", dir.File("long.lua"), dir.File("out.png")});
    ASSERT_TRUE(host->WaitForOutput("ready"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(HostCancellation, CtrlCStopsTheOperationAndWritesNothing)
{
    ScratchDir dir;
    std::unique_ptr<Host> running;
    ASSERT_NO_FATAL_FAILURE(StartLongRun(dir, running));
    Host& host = *running;
    kill(host.Pid(), SIGINT);
    EXPECT_EQ(host.Wait(), 130) << host.Stderr();
    EXPECT_FALSE(Exists(dir.File("out.png")));
}

TEST(HostCancellation, AnotherProcessCanCancelTheRunningOperation)
{
    ScratchDir dir;
    std::unique_ptr<Host> running;
    ASSERT_NO_FATAL_FAILURE(StartLongRun(dir, running));
    Host& host = *running;
    const std::string name = "Local\\IMAGEENG_CANCELED_EVENT_" + std::to_string(host.Pid());
    HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(SetEvent(event));
    CloseHandle(event);
    EXPECT_EQ(host.Wait(), 0) << host.Stderr();
    EXPECT_NE(host.Stdout().find("stopped"), std::string::npos);
}

// stdout belongs to the script: the plug-ins' registration lines go to
// stderr with -v, else nowhere, also for plug-ins a script loads itself.
TEST(HostOutput, StdoutCarriesOnlyWhatTheScriptWrites)
{
    ScratchDir dir;
    std::ofstream(dir.File("report.lua")) << "io.write('{\"a\": 1}\\n')\nassert(LoadPlugin('" KIV_PLUGIN_PATH
                                             "'))\n"
                                             "print(type(SetExposure))\n";
    Host verbose(dir, {"-v", dir.File("report.lua")});
    ASSERT_EQ(verbose.Wait(), 0) << verbose.Stderr();
    EXPECT_EQ(verbose.Stdout(), "{\"a\": 1}\nfunction\n");
    EXPECT_EQ(verbose.Stderr(), "registered - Adjustment plug-in\nregistered - Adjustment plug-in\n");

    for (const char* quietness : {"-q", "--"}) {
        Host host(dir, {quietness, dir.File("report.lua")});
        ASSERT_EQ(host.Wait(), 0) << host.Stderr();
        EXPECT_EQ(host.Stdout(), "{\"a\": 1}\nfunction\n");
        EXPECT_EQ(host.Stderr(), "") << "registration lines only with -v";
    }
}

// The host's own cancellation event object, by its process id.
bool EventObjectExists(pid_t pid)
{
    const std::string name = "Local\\IMAGEENG_CANCELED_EVENT_" + std::to_string(pid);
    HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
    if (!event) {
        return false;
    }
    CloseHandle(event);
    return true;
}

TEST(HostLifecycle, OsExitEndsWithItsStatusAndCleansUp)
{
    struct Case {
        const char* call;
        int status;
    };
    for (const Case& c :
         {Case{"os.exit(0)", 0}, Case{"os.exit(3)", 3}, Case{"os.exit(false)", 1}, Case{"os.exit(true, true)", 0}}) {
        SCOPED_TRACE(c.call);
        ScratchDir dir;
        std::ofstream(dir.File("exit.lua")) << "local b = NewBitmap(8, 8, 3)\nio.write('partial')\n"
                                            << c.call << "\nprint('not reached')\n";
        Host host(dir, {"-q", dir.File("exit.lua")});
        EXPECT_EQ(host.Wait(), c.status) << host.Stderr();
        EXPECT_EQ(host.Stdout(), "partial");
        EXPECT_EQ(host.Stderr(), "");
        EXPECT_FALSE(EventObjectExists(host.Pid()));
    }
}

// SIGTERM and SIGHUP cancel like Ctrl-C: the operation stops at its next
// band, nothing more is written, the status is 128 + the signal.
TEST(HostLifecycle, TerminatingSignalsCancelLikeCtrlCAndRemoveTheEvent)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ScratchDir dir;
        std::unique_ptr<Host> running;
        ASSERT_NO_FATAL_FAILURE(StartLongRun(dir, running));
        kill(running->Pid(), signal);
        EXPECT_EQ(running->Wait(), 128 + signal) << running->Stderr();
        EXPECT_NE(running->Stderr().find("imageeng: interrupted"), std::string::npos) << running->Stderr();
        EXPECT_FALSE(Exists(dir.File("out.png")));
        EXPECT_FALSE(EventObjectExists(running->Pid()));
    }
}

// The second signal ends the process at once, here while it waits in open()
// for a writer to a FIFO, which the first one cannot interrupt.
TEST(HostLifecycle, SecondSignalEndsAtOnceAndRemovesTheEvent)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ScratchDir dir;
        ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
        std::ofstream(dir.File("wait.lua")) << "print('ready') io.stdout:flush()\nlocal f = io.open(arg[1])\n";
        Host host(dir, {"-q", dir.File("wait.lua"), dir.File("fifo")});
        ASSERT_TRUE(host.WaitForOutput("ready"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(host.Pid(), signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(host.Pid(), signal);
        EXPECT_EQ(host.Wait(std::chrono::seconds(20)), 128 + signal);
        EXPECT_FALSE(EventObjectExists(host.Pid()));
    }
}

// Signals that end a process by default still end it so (a reader that goes
// away from `imageeng report.lua | head` raises SIGPIPE), but without leaving
// the event behind.
TEST(HostLifecycle, OtherFatalSignalsStillEndTheProcessButRemoveTheEvent)
{
    for (const int signal : {SIGPIPE, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(signal);
        ScratchDir dir;
        std::unique_ptr<Host> running;
        ASSERT_NO_FATAL_FAILURE(StartLongRun(dir, running));
        kill(running->Pid(), signal);
        EXPECT_EQ(running->Wait(), 128 + signal) << "killed by the signal, as before";
        EXPECT_FALSE(Exists(dir.File("out.png")));
        EXPECT_FALSE(EventObjectExists(running->Pid()));
    }
}

// A host killed outright cannot remove its event; the next one to start does.
TEST(HostLifecycle, StartRemovesTheEventOfAKilledHost)
{
    ScratchDir dir;
    std::unique_ptr<Host> running;
    ASSERT_NO_FATAL_FAILURE(StartLongRun(dir, running));
    kill(running->Pid(), SIGKILL);
    running->Wait();
    ASSERT_TRUE(EventObjectExists(running->Pid()));
    std::ofstream(dir.File("noop.lua")) << "\n";
    EXPECT_EQ(RunHost(dir, {"-q", dir.File("noop.lua")}), 0);
    EXPECT_FALSE(EventObjectExists(running->Pid()));
}

}  // namespace
