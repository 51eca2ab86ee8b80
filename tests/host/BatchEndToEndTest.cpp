// End-to-end tests of batches through the imageeng binary: many inputs into
// an output folder with -j, failures, interruption, resuming, shards and the
// analysis report.
#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "BatchTestSupport.h"
#include "HostProcess.h"

namespace {

const std::string kScripts = std::string(KIV_SOURCE_DIR) + "/scripts/";
const std::string kSlowBatch = std::string(KIV_SOURCE_DIR) + "/tests/host/scripts/slow-batch.lua";

std::vector<std::string> Lines(const std::string& text)
{
    // A newline at the end of the text adds no empty line, but an empty line in the middle is
    // kept, and JsonLines then reports it as a failure.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Each line of `text` as a JSON object: stdout holds JSON Lines and nothing else.
std::vector<nlohmann::json> JsonLines(const std::string& text)
{
    std::vector<nlohmann::json> objects;
    for (const std::string& line : Lines(text)) {
        // The false turns exceptions off: a line that does not parse becomes a discarded value,
        // for which is_object() is false, so the failure is recorded and the remaining lines are
        // still read.
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(object.is_object()) << "not a JSON object: " << line;
        if (object.is_object()) {
            objects.push_back(object);
        }
    }
    return objects;
}

TEST(Batch, ADamagedFileFailsAloneAndTheSummaryNamesIt)
{
    ScratchDir dir;
    std::vector<std::string> inputs = MakeInputs(dir, {"a.png", "b.jpg", "d.ppm"});
    const std::vector<unsigned char> png = ReadBytes(inputs[0]);
    // The first half of a valid PNG: it starts as a PNG should and then breaks off.
    WriteBytes(dir.File("c-damaged.png"), std::vector<unsigned char>(png.begin(), png.begin() + png.size() / 2));
    // The damaged file goes third, before d.ppm, so the batch has to carry on past it.
    inputs.insert(inputs.begin() + 2, dir.File("c-damaged.png"));

    Host host(dir, Join({"-j", "2", kScripts + "auto-exposure.lua"}, Join(inputs, {dir.File("out/")})));
    // One failed file is enough for status 1, although the other three are written.
    EXPECT_EQ(host.Wait(), 1) << host.Stderr();
    for (const char* name : {"a.png", "b.jpg", "d.ppm"}) {
        EXPECT_TRUE(Exists(dir.File("out/") + name)) << name;
    }
    EXPECT_FALSE(Exists(dir.File("out/c-damaged.png")));
    const std::string errors = host.Stderr();
    EXPECT_NE(errors.find("imageeng: batch: 3 done, 1 failed, 0 skipped"), std::string::npos) << errors;
    EXPECT_NE(errors.find("failed " + dir.File("c-damaged.png") + ": "), std::string::npos) << errors;
    EXPECT_EQ(errors.find("registered"), std::string::npos) << "shown only with -v: " << errors;
    // What each file printed comes out in the order of the inputs.
    const std::string output = host.Stdout();
    const std::size_t a = output.find("saved " + dir.File("out/a.png"));
    const std::size_t b = output.find("saved " + dir.File("out/b.jpg"));
    const std::size_t d = output.find("saved " + dir.File("out/d.ppm"));
    // Checking d alone is enough. npos is the largest size_t, so if b were missing, b < d would
    // fail, and if a were missing, a < b would.
    ASSERT_NE(d, std::string::npos) << output;
    EXPECT_LT(a, b);
    EXPECT_LT(b, d);
}

TEST(Batch, ResultsAreThoseOfSingleRunsWhateverTheNumberOfWorkers)
{
    ScratchDir dir;
    const std::vector<std::string> inputs = MakeInputs(dir, {"a.png", "b.jpg", "c.ppm", "d.pgm", "e.png", "f.png"});
    struct Script {
        std::string path;
        std::vector<std::string> parameters;
    };
    // One script runs without parameters and the other takes six, which follow the output folder
    // on the command line.
    for (const Script& script : {Script{kScripts + "auto-exposure.lua", {}},
                                 Script{kScripts + "set-exposure.lua", {"10", "20", "1.5", "5", "40", "0"}}}) {
        SCOPED_TRACE(script.path);
        // Each worker count writes to a folder of its own, j1/ or j4/, so the two sets of results
        // can be compared with the single runs afterwards.
        for (const char* jobs : {"1", "4"}) {
            std::string errors;
            ASSERT_EQ(RunHost(dir,
                              Join(Join({"-q", "-j", jobs, script.path}, inputs),
                                   Join({dir.File(std::string("j") + jobs + "/")}, script.parameters)),
                              &errors),
                      0)
                << errors;
        }
        for (const std::string& input : inputs) {
            // The part after the last slash keeps its extension, so the single run saves under the
            // same file type as the batch.
            const std::string name = input.substr(input.rfind('/') + 1);
            std::string errors;
            ASSERT_EQ(
                RunHost(dir, Join({"-q", script.path, input, dir.File("single-" + name)}, script.parameters), &errors),
                0)
                << errors;
            const std::vector<unsigned char> single = ReadBytes(dir.File("single-" + name));
            // Two empty files would compare as equal below, so the reference must hold something.
            EXPECT_FALSE(single.empty());
            EXPECT_EQ(ReadBytes(dir.File("j1/" + name)), single) << name;
            EXPECT_EQ(ReadBytes(dir.File("j4/" + name)), single) << name;
        }
    }
}

TEST(Batch, InterruptionStopsEveryWorkerWritesNothingPartialAndResumes)
{
    ScratchDir dir;
    // The fast files stand last in the list, so it is their size and not their place that puts
    // them first.
    const std::vector<std::string> inputs =
        MakeInputs(dir, {"c-slow.png", "d-slow.png", "e-slow.png", "a-fast.png", "b-fast.png"});
    struct Case {
        int signal;
        int status;
    };
    // The status is 128 plus the signal number: SIGINT is 2, SIGTERM 15. The second round runs
    // into the folder the first one filled; without --skip-existing the two fast files are
    // processed again, so both rounds expect the same counts.
    for (const Case& c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        SCOPED_TRACE(c.signal);
        Host host(dir, Join(Join({"-j", "2", kSlowBatch}, inputs), {dir.File("out/")}));
        // The fast files, the largest, are handed out first; once both are
        // done the workers are inside the slow corrections.
        ASSERT_TRUE(WaitForErrors(host, "[2/5] done")) << host.Stderr();
        // The second "done" is reported before the worker that sent it has got far with its next
        // file; the pause lets both workers get inside a slow correction.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The process ids are taken before the signal, because the event objects are looked up by
        // them after the workers have gone.
        const std::set<pid_t> workers = ChildrenOf(host.Pid());
        ASSERT_EQ(workers.size(), 2u);
        for (pid_t worker : workers) {
            EXPECT_TRUE(Exists(EventObjectOf(worker))) << "each worker has an event of its own";
        }
        kill(host.Pid(), c.signal);
        EXPECT_EQ(host.Wait(std::chrono::seconds(30)), c.status) << host.Stderr();
        // The five inputs add up: two fast files done, two slow ones stopped in the two workers,
        // and one that was still waiting.
        EXPECT_NE(host.Stderr().find("2 done, 0 failed, 0 skipped; interrupted: 2 stopped, 1 not started"),
                  std::string::npos)
            << host.Stderr();
        // The whole listing is compared, so a partly written c-slow.png or d-slow.png would fail
        // here.
        EXPECT_EQ(NamesIn(dir.File("out")), (std::vector<std::string>{"a-fast.png", "b-fast.png"}));
        for (pid_t worker : workers) {
            EXPECT_FALSE(Exists(EventObjectOf(worker))) << "worker " << worker << " left its event object";
        }
    }

    // Resumed with the same correction, the finished files are left alone.
    struct stat before {};
    // Taken before the resumed run, as the state that the finished file has to keep.
    ASSERT_EQ(stat(dir.File("out/a-fast.png").c_str(), &before), 0);
    Host resume(dir, Join(Join({"--skip-existing", kScripts + "set-exposure.lua"}, inputs),
                          {dir.File("out/"), "0", "0", "1", "0", "30", "0"}));
    EXPECT_EQ(resume.Wait(), 0) << resume.Stderr();
    EXPECT_NE(resume.Stderr().find("3 done, 0 failed, 2 skipped"), std::string::npos) << resume.Stderr();
    struct stat after {};
    ASSERT_EQ(stat(dir.File("out/a-fast.png").c_str(), &after), 0);
    // Replacing the file with a new one would change the inode; rewriting it in place would keep
    // the inode but change the time. Both are compared.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(NamesIn(dir.File("out")).size(), 5u);
    std::string errors;
    ASSERT_EQ(RunHost(dir,
                      {"-q", kScripts + "set-exposure.lua", dir.File("d-slow.png"), dir.File("d.png"), "0", "0", "1",
                       "0", "30", "0"},
                      &errors),
              0)
        << errors;
    // A slow file finished by the resumed run must match one made by a single run, so the
    // interruption left no trace in it.
    EXPECT_EQ(ReadBytes(dir.File("out/d-slow.png")), ReadBytes(dir.File("d.png")));
}

TEST(Batch, AWorkerThatDiesFailsItsFileAndIsReplaced)
{
    ScratchDir dir;
    const std::vector<std::string> inputs = MakeInputs(dir, {"a.png", "b.png", "c-slow.png"});
    Host host(dir, Join(Join({"-j", "1", kSlowBatch}, inputs), {dir.File("out/")}));
    // The slow file, the largest, goes first; its worker is killed inside it.
    std::set<pid_t> workers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop ends as soon as a worker appears. The deadline keeps a host that starts none from
    // hanging the test, and the assertion after it then fails.
    while (workers.empty() && std::chrono::steady_clock::now() < deadline) {
        workers = ChildrenOf(host.Pid());
    }
    ASSERT_EQ(workers.size(), 1u);
    // The worker has to be inside the slow file when it is killed, or there would be no file to
    // fail with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const pid_t worker = *workers.begin();
    kill(worker, SIGKILL);
    EXPECT_EQ(host.Wait(), 1) << host.Stderr();
    unlink(EventObjectOf(worker).c_str());  // a killed process cannot remove its own
    // With -j 1 there was a single worker, now dead, so the two files counted as done prove that
    // another took its place.
    EXPECT_NE(host.Stderr().find("2 done, 1 failed"), std::string::npos) << host.Stderr();
    EXPECT_NE(host.Stderr().find("failed " + inputs[2] + ": its worker was killed by signal 9"), std::string::npos)
        << host.Stderr();
    EXPECT_EQ(NamesIn(dir.File("out")), (std::vector<std::string>{"a.png", "b.png"}));
}

TEST(Batch, WorkersOfAKilledControllerStopAndCleanUp)
{
    ScratchDir dir;
    const std::vector<std::string> inputs = MakeInputs(dir, {"b-slow.png", "c-slow.png", "a.png"});
    Host host(dir, Join(Join({"-j", "2", kSlowBatch}, inputs), {dir.File("out/")}));
    // The only file to finish is a.png, so from here on both workers are left with a slow file
    // each.
    ASSERT_TRUE(WaitForErrors(host, "[1/3] done")) << host.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Collected before the kill: once the controller is dead its children get another parent and
    // can no longer be found through its id.
    const std::set<pid_t> workers = ChildrenOf(host.Pid());
    ASSERT_EQ(workers.size(), 2u);
    // SIGKILL cannot be caught, so the controller has no chance to tell its workers; they must
    // notice its end by themselves.
    kill(host.Pid(), SIGKILL);
    EXPECT_EQ(host.Wait(), 128 + SIGKILL);
    unlink(EventObjectOf(host.Pid()).c_str());  // a killed process cannot remove its own
    for (pid_t worker : workers) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The workers are not children of the test, so it cannot wait for them and polls instead,
        // for up to 20 seconds each.
        while (!Ended(worker) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(Ended(worker)) << worker;
        EXPECT_FALSE(Exists(EventObjectOf(worker))) << "worker " << worker << " left its event object";
    }
    EXPECT_EQ(NamesIn(dir.File("out")), (std::vector<std::string>{"a.png"}));
}

TEST(Batch, ASecondCtrlCEndsEveryProcessAtOnce)
{
    ScratchDir dir;
    const std::vector<std::string> inputs = MakeInputs(dir, {"a-slow.png", "b-slow.png"});
    Host host(dir, Join(Join({"-j", "2", kSlowBatch}, inputs), {dir.File("out/")}));
    std::set<pid_t> workers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The workers need not appear at the same moment, so the loop goes on until both are there.
    while (workers.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        workers = ChildrenOf(host.Pid());
    }
    ASSERT_EQ(workers.size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(host.Pid(), SIGINT);
    kill(host.Pid(), SIGINT);
    // The limit is 5 seconds, against 30 after a single interrupt, because the second signal must
    // not wait for the slow corrections.
    EXPECT_EQ(host.Wait(std::chrono::seconds(5)), 130);
    for (pid_t worker : workers) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!Ended(worker) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(Ended(worker)) << worker;
        unlink(EventObjectOf(worker).c_str());  // ending at once skips the clean-up
    }
    unlink(EventObjectOf(host.Pid()).c_str());
    EXPECT_FALSE(Exists(dir.File("out/a-slow.png")));
    EXPECT_FALSE(Exists(dir.File("out/b-slow.png")));
}

TEST(Batch, UsageErrorsEndWithStatusTwoAndWriteNothing)
{
    ScratchDir dir;
    mkdir(dir.File("a").c_str(), 0700);
    mkdir(dir.File("b").c_str(), 0700);
    // Both folders hold an x.png, so an output name made from the file name alone collides in
    // out/.
    Save(Scene(20, 20, IF_RGB24), dir.File("a/x.png"));
    Save(Scene(20, 20, IF_RGB24), dir.File("b/x.png"));
    const std::string script = kScripts + "auto-exposure.lua";
    // Shards count from 1, so 0/3 and 4/3 lie just outside the range on either side. The sixth
    // case has no output at all, and the last misspells --json.
    const std::vector<std::vector<std::string>> cases = {
        {script, dir.File("a/x.png"), dir.File("b/x.png"), dir.File("out/")},  // both to out/x.png
        {script, dir.File("a/x.png"), dir.File("a/")},                         // over its input
        {"-j", "0", script, dir.File("a/x.png"), dir.File("out/")},
        {"--shard", "4/3", script, dir.File("a/x.png"), dir.File("out/")},
        {"--shard", "0/3", script, dir.File("a/x.png"), dir.File("out/")},
        {script, dir.File("a/x.png")},
        {script, "--skip-existing", dir.File("a/x.png"), dir.File("out/")},  // a host option after the script
        {kScripts + "analyse.lua", "--jsn", dir.File("a/x.png")},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.size() > 2 ? arguments[1] : arguments[0]);
        std::string errors;
        EXPECT_EQ(RunHost(dir, arguments, &errors), 2) << errors;
        // Not even the folder may appear, so the arguments must be refused before any output is
        // prepared. The folder is shared by the cases: once one of them makes it, those after it
        // fail here too.
        EXPECT_FALSE(Exists(dir.File("out")));
    }
    // The case that would write over its input must leave a/ as it was.
    EXPECT_EQ(NamesIn(dir.File("a")), (std::vector<std::string>{"x.png"}));
}

TEST(Batch, ShardsPartitionTheInputsWhateverTheirOrder)
{
    ScratchDir dir;
    const std::vector<std::string> inputs =
        MakeInputs(dir, {"p1.png", "p2.png", "p3.png", "p4.png", "p5.png", "p6.png", "p7.png"});
    std::vector<std::string> reversed(inputs.rbegin(), inputs.rend());
    // Returns the files that shard k of 3 reports, read from the "file" key of each JSON line. A
    // set drops the order, which differs between the two listings.
    const auto shard = [&](const std::vector<std::string>& given, int k) {
        Host host(dir, Join({"-q", "--shard", std::to_string(k) + "/3", kScripts + "analyse.lua", "--json"}, given));
        EXPECT_EQ(host.Wait(), 0) << host.Stderr();
        std::set<std::string> files;
        for (const nlohmann::json& object : JsonLines(host.Stdout())) {
            files.insert(object.at("file").get<std::string>());
        }
        return files;
    };
    // A multiset keeps duplicates, so a file handled by two shards fails the final comparison, as
    // does one handled by none.
    std::multiset<std::string> all;
    for (int k = 1; k <= 3; ++k) {
        const std::set<std::string> part = shard(inputs, k);
        EXPECT_EQ(part, shard(reversed, k)) << "shard " << k << " does not depend on the order given";
        // Seven files over three shards come to 3 + 2 + 2 when split evenly, so none may get fewer
        // than two.
        EXPECT_GE(part.size(), 2u);
        all.insert(part.begin(), part.end());
    }
    EXPECT_EQ(all, std::multiset<std::string>(inputs.begin(), inputs.end()));
}

// Shards of a job array start at the same moment on different machines and
// all find the shared output folder missing; every one of them must succeed,
// whichever made the folder. The race is narrow, so several rounds.
TEST(Batch, ShardsStartedTogetherShareTheOutputFolderTheyAllMake)
{
    ScratchDir dir;
    const std::vector<std::string> inputs =
        MakeInputs(dir, {"p1.png", "p2.png", "p3.png", "p4.png", "p5.png", "p6.png", "p7.png", "p8.png"});
    constexpr int kShards = 8;
    for (int round = 0; round < 6; ++round) {
        // Each round needs a new folder name, since the race exists only while the folder is
        // missing.
        const std::string out = dir.File("out" + std::to_string(round));
        // Each host has a scratch folder of its own and shares nothing but the inputs and the
        // output. Declared before the hosts, these folders are destroyed after them.
        std::vector<std::unique_ptr<ScratchDir>> logs;
        std::vector<std::unique_ptr<Host>> shards;
        // All eight are started before the first is waited for; waiting inside this loop would run
        // them one after another and remove the race.
        for (int k = 1; k <= kShards; ++k) {
            logs.push_back(std::make_unique<ScratchDir>());
            shards.push_back(std::make_unique<Host>(
                *logs.back(), Join({"-q", "-j", "1", "--shard", std::to_string(k) + "/" + std::to_string(kShards),
                                    kScripts + "auto-exposure.lua"},
                                   Join(inputs, {out + "/"}))));
        }
        for (int k = 0; k < kShards; ++k) {
            EXPECT_EQ(shards[k]->Wait(), 0) << "round " << round << ", shard " << k + 1 << ": " << shards[k]->Stderr();
        }
        // The shards together must leave one output for each of the eight inputs.
        EXPECT_EQ(NamesIn(out).size(), inputs.size()) << "round " << round;
    }
}

TEST(Analyse, JsonLinesHoldTheSuggestionAndTheHistogramSummaries)
{
    ScratchDir dir;
    // Half black, half white: every summary value is known.
    DecodedImage split;
    split.width = 40;
    split.height = 10;
    split.format = IF_GRAY8;
    split.stride = 40;
    // 40 * 10 pixels, the first 200 at 0 and the rest at 255: the mean is 200 * 255 / 400 = 127.5,
    // and each end holds 200 / 400 = 0.5.
    split.pixels.assign(400, 0);
    std::fill(split.pixels.begin() + 200, split.pixels.end(), 255);
    Save(split, dir.File("split.pgm"));
    const std::vector<std::string> photos = MakeInputs(dir, {"room.png", "room.jpg"});

    Host host(dir, Join({"-q", "-j", "3", kScripts + "analyse.lua", "--json", dir.File("split.pgm")}, photos));
    ASSERT_EQ(host.Wait(), 0) << host.Stderr();
    const std::vector<nlohmann::json> objects = JsonLines(host.Stdout());
    ASSERT_EQ(objects.size(), 3u) << host.Stdout();

    // Three workers run, yet the objects come in the order of the inputs, so the split image is
    // first and photos[i - 1] belongs to objects[i].
    const nlohmann::json& gray = objects[0];
    EXPECT_EQ(gray.at("file"), dir.File("split.pgm"));
    EXPECT_EQ(gray.at("width"), 40);
    EXPECT_EQ(gray.at("channels"), 1);
    // Comparing parsed values makes key order and spacing irrelevant. 127.5 and 0.5 are exact in
    // binary, so no tolerance is needed.
    EXPECT_EQ(gray.at("gray"), nlohmann::json::parse(R"({"low":0,"high":255,"mean":127.5,"at0":0.5,"at255":0.5})"));
    for (const char* key : {"brightness", "contrast", "gamma", "highlights", "shadows", "invert"}) {
        EXPECT_TRUE(gray.at(key).is_number()) << key;
    }
    for (std::size_t i = 1; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].at("file"), photos[i - 1]);
        EXPECT_EQ(objects[i].at("channels"), 3);
        for (const char* channel : {"red", "green", "blue"}) {
            const nlohmann::json& summary = objects[i].at(channel);
            EXPECT_LE(summary.at("low").get<int>(), summary.at("high").get<int>());
            EXPECT_GT(summary.at("mean").get<double>(), 0.0);
        }
    }
    // The suggestion is the one that auto-exposure.lua prints for the file.
    Host single(dir, {kScripts + "auto-exposure.lua", photos[0], dir.File("out.png")});
    ASSERT_EQ(single.Wait(), 0) << single.Stderr();
    const nlohmann::json& room = objects[1];
    // The printed gamma has two decimals, so the JSON values are formatted the same way and
    // compared as text. The line is searched for, as the script may print others around it.
    char line[256];
    std::snprintf(line, sizeof line, "brightness %d  contrast %d  gamma %.2f  highlights %d  shadows %d  invert %d",
                  room.at("brightness").get<int>(), room.at("contrast").get<int>(), room.at("gamma").get<double>(),
                  room.at("highlights").get<int>(), room.at("shadows").get<int>(), room.at("invert").get<int>());
    EXPECT_NE(single.Stdout().find(line), std::string::npos) << single.Stdout() << "\n" << line;
}

}  // namespace
