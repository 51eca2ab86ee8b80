// The batch's pure parts called directly: the shard split, the plan's
// refusals, the order work is handed out in, the summary, the wire format,
// the ordered output and the output names the bundled scripts give a batch.
// The process behaviour is BatchEndToEndTest's.
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFileWriter.h"
#include "CodecTestSupport.h"
#include "batch/BatchOutcome.h"
#include "batch/BatchPlan.h"
#include "batch/BatchProgress.h"
#include "batch/OrderedOutput.h"
#include "batch/WorkerChannel.h"

namespace {

// The shards are gathered into a multiset, so an input dealt to two shards shows up as an extra
// entry and a forgotten one as a missing entry. A count of 9 is larger than the seven inputs,
// which covers shards that must come back empty.
TEST(ShardMembers, PartitionTheInputsEvenlyWhateverTheirOrder)
{
    const std::vector<std::string> inputs = {"g", "b", "e", "a", "f", "c", "d"};
    const std::vector<std::string> reversed(inputs.rbegin(), inputs.rend());
    for (unsigned count : {1u, 2u, 3u, 7u, 9u}) {
        SCOPED_TRACE(count);
        std::multiset<std::string> all;
        for (unsigned index = 1; index <= count; ++index) {
            // The shard index starts at 1, but the members returned are positions in the list as
            // passed, starting at 0 and ascending. They are not positions in the sorted list: b is
            // second by name and also at position 1 here, while a is first by name but at position
            // 3.
            const std::vector<std::size_t> members = ShardMembers(inputs, index, count);
            EXPECT_TRUE(std::is_sorted(members.begin(), members.end()));
            // Sizes differ by at most one: shard k of n gets ceil((7 - k + 1) / n).
            EXPECT_EQ(members.size(), (inputs.size() - index + count) / count);
            std::set<std::string> names;
            for (std::size_t i : members) {
                names.insert(inputs[i]);
                all.insert(inputs[i]);
            }
            // Names are compared rather than positions, because reversing the list moves each name
            // except the middle one: g is at 0 in one list and at 6 in the other. Equal sets mean
            // that machines listing the same files in different orders still agree on who takes
            // what.
            std::set<std::string> fromReversed;
            for (std::size_t i : ShardMembers(reversed, index, count)) {
                fromReversed.insert(reversed[i]);
            }
            EXPECT_EQ(names, fromReversed);
        }
        EXPECT_EQ(all, std::multiset<std::string>(inputs.begin(), inputs.end()));
    }
    // Dealt out in turn over the sorted names.
    // Sorted a b c d e f g: the second of three takes b and e.
    EXPECT_EQ(ShardMembers(inputs, 2, 3), (std::vector<std::size_t>{1, 2}));
}

// The paths under x/, y/ and o/ are not created by the test, so those clashes have to be found
// from the names alone. The scratch files exist under two names each, which a comparison of the
// strings would miss.
TEST(PlanBatch, RefusesOutputsThatClashAndSkipsExistingOnes)
{
    ScratchDir dir;
    WriteBytes(dir.File("a.png"), {1});
    WriteBytes(dir.File("done.png"), {2});
    WriteBytes(dir.File("b.png"), {3});
    ASSERT_EQ(symlink(dir.File("a.png").c_str(), dir.File("link.png").c_str()), 0);
    // A hard link has no target to follow, so resolving paths cannot show that hard.png and b.png
    // are one file, as it can for link.png and a.png.
    ASSERT_EQ(link(dir.File("b.png").c_str(), dir.File("hard.png").c_str()), 0);
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        std::string error;  // empty: planned
    };
    // In the two cases about another input, the first output o1.png is harmless and the second
    // lands on the first input, so each output must be checked against the other inputs as well as
    // its own. Neither c.png nor o1.png is created, so planning has to cope with missing files. An
    // empty output list is accepted for two inputs, while one output for two inputs is refused.
    const std::vector<Case> cases = {
        {"two writers", {"x/a.png", "y/a.png"}, {"o/a.png", "o/a.png"}, "would both be written to 'o/a.png'"},
        {"over its input by name", {"x/a.png"}, {"x/a.png"}, "the output of 'x/a.png' would replace it"},
        {"over its input by a link", {dir.File("a.png")}, {dir.File("link.png")}, "would replace it"},
        {"over another input through its link",
         {dir.File("link.png"), dir.File("c.png")},
         {dir.File("o1.png"), dir.File("a.png")},
         "the output '" + dir.File("a.png") + "' of '" + dir.File("c.png") + "' would replace the input '" +
             dir.File("link.png") + "'"},
        {"over another input by a hard link",
         {dir.File("b.png"), dir.File("c.png")},
         {dir.File("o1.png"), dir.File("hard.png")},
         "would replace the input '" + dir.File("b.png") + "'"},
        {"one output per input", {"x/a.png", "x/b.png"}, {"o/a.png"}, "one output for each input"},
        {"no outputs", {"x/a.png", "x/b.png"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchPlan plan;
        std::string error;
        // The return value and the error must agree: true exactly for the cases that expect no
        // error. The plan and the error are new for each case, so nothing is carried over from the
        // one before.
        EXPECT_EQ(PlanBatch(c.inputs, c.outputs, BatchSettings{}, plan, error), c.error.empty());
        if (!c.error.empty()) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(plan.jobs.size(), c.inputs.size());
        }
    }

    BatchSettings settings;
    settings.skipExisting = true;
    BatchPlan plan;
    std::string error;
    ASSERT_TRUE(PlanBatch({"in/1.png", "in/2.png"}, {dir.File("done.png"), dir.File("new.png")}, settings, plan, error))
        << error;
    ASSERT_EQ(plan.skipped.size(), 1u);
    // The index is the position in the input list given to PlanBatch, not in skipped or jobs. With
    // the first of two inputs skipped, the only job sits at jobs[0] yet keeps index 1.
    EXPECT_EQ(plan.skipped[0].index, 0u);
    ASSERT_EQ(plan.jobs.size(), 1u);
    EXPECT_EQ(plan.jobs[0].index, 1u);
    EXPECT_EQ(plan.jobs[0].output, dir.File("new.png"));
}

TEST(LargestFirst, HandsOutTheLargestFirstAndKeepsTiesInOrder)
{
    // The result lists positions, not sizes. The two nines at 1 and 4 come first, then the five at
    // 5, the threes at 0 and 2, and the zero at 3; equal sizes keep their input order.
    EXPECT_EQ(LargestFirst({3, 9, 3, 0, 9, 5}), (std::vector<std::size_t>{1, 4, 5, 0, 2, 3}));
    EXPECT_TRUE(LargestFirst({}).empty());
}

TEST(BatchSummary, SaysWhatHappenedAndIsSilentWhenQuietAndAllWell)
{
    BatchOutcome outcome;
    outcome.done = 3;
    outcome.skipped = 2;
    // 1.25 is exact in binary, so printing one decimal is a tie, which goes to the even digit:
    // 1.2, not 1.3.
    EXPECT_EQ(BatchSummaryText(outcome, 1.25, false), "imageeng: batch: 3 done, 0 failed, 2 skipped, 1.2 s\n");
    EXPECT_EQ(BatchSummaryText(outcome, 1.25, true), "");

    // The same outcome is filled in further, so the 3 done and 2 skipped from above are still
    // expected in the text below.
    outcome.failed = {{"a.png", "damaged"}, {"b.png", "its worker was killed by signal 9 (Killed)"}};
    outcome.interrupted = true;
    outcome.stopped = 1;
    outcome.notStarted = 4;
    const std::string expected =
        "imageeng: batch: 3 done, 2 failed, 2 skipped; interrupted: 1 stopped, 4 not started, 0.0 s\n"
        "imageeng:   failed a.png: damaged\n"
        "imageeng:   failed b.png: its worker was killed by signal 9 (Killed)\n";
    EXPECT_EQ(BatchSummaryText(outcome, 0.01, false), expected);
    EXPECT_EQ(BatchSummaryText(outcome, 0.01, true), expected) << "failures are said under -q too";

    // A fatal reason is enough to break the silence of quiet mode, even with no failed job in the
    // list.
    BatchOutcome fatal;
    fatal.fatal = "no worker could start";
    EXPECT_EQ(BatchSummaryText(fatal, 0, true),
              "imageeng: batch: 0 done, 0 failed, 0 skipped, 0.0 s\nimageeng: batch stopped: no worker could start\n");
}

TEST(WorkerChannel, MessagesSurviveThePipeWhateverTheirBytesAndCuts)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The length is given because a string built from the bare literal would end at the zero byte
    // and hold only the a.
    const std::string binary("a\0b\xff", 4);
    // The four bytes of the index all differ, so a swapped or lost byte would change the decoded
    // number.
    const std::string job = channel::EncodeJob(0x01020304u, "in/é.png", "");
    ASSERT_TRUE(channel::Send(fds[1], channel::kProgress, "SetExposure:%42"));
    ASSERT_TRUE(channel::Send(fds[1], channel::kOutput, binary));
    ASSERT_TRUE(channel::Send(fds[1], channel::kJob, job));
    ASSERT_TRUE(channel::Send(fds[1], channel::kDone, ""));
    // With the last writing end closed, the fifth Receive meets the end of the file instead of
    // waiting for more. The four short messages are written before anything is read, so they have
    // to fit in the pipe's buffer.
    close(fds[1]);

    // One reader serves the whole stream, so any bytes it holds beyond one message are still there
    // for the next Receive.
    channel::Reader reader;
    channel::Message message;
    ASSERT_TRUE(channel::Receive(fds[0], reader, message));
    EXPECT_EQ(message.kind, channel::kProgress);
    EXPECT_EQ(message.payload, "SetExposure:%42");
    ASSERT_TRUE(channel::Receive(fds[0], reader, message));
    EXPECT_EQ(message.kind, channel::kOutput);
    EXPECT_EQ(message.payload, binary);
    ASSERT_TRUE(channel::Receive(fds[0], reader, message));
    EXPECT_EQ(message.kind, channel::kJob);
    std::uint32_t index = 0;
    std::string input;
    // Starts with text in it to prove that decoding an empty output overwrites what the caller
    // had.
    std::string output = "stale";
    ASSERT_TRUE(channel::DecodeJob(message.payload, index, input, output));
    EXPECT_EQ(index, 0x01020304u);
    EXPECT_EQ(input, "in/é.png");
    EXPECT_EQ(output, "");
    ASSERT_TRUE(channel::Receive(fds[0], reader, message));
    EXPECT_EQ(message.kind, channel::kDone);
    EXPECT_EQ(message.payload, "");
    EXPECT_FALSE(channel::Receive(fds[0], reader, message)) << "end of file";
    close(fds[0]);

    // A message cut anywhere is not taken until it is whole.
    const std::string frame = std::string(1, channel::kFailed) + std::string("\x05\0\0\0", 4) + "bad!!";
    // The frame is 10 bytes: one for the kind, four for the length with the low byte first, and
    // five of payload. The cuts run from 0 to 9, so a cut of 3 splits the length and a cut of 7
    // leaves two bytes of payload.
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], frame.data(), cut), static_cast<ssize_t>(cut));
        channel::Reader partial;
        // With a cut of 0 the pipe is empty but still open for writing, and a read would block;
        // the short circuit skips it.
        EXPECT_TRUE(cut == 0 || partial.Fill(fds[0]));
        EXPECT_FALSE(partial.Next(message)) << cut;
        ASSERT_EQ(write(fds[1], frame.data() + cut, frame.size() - cut), static_cast<ssize_t>(frame.size() - cut));
        // The same reader takes the rest, so it must have kept the first part after Next returned
        // false.
        EXPECT_TRUE(partial.Fill(fds[0]));
        ASSERT_TRUE(partial.Next(message)) << cut;
        EXPECT_EQ(message.kind, channel::kFailed);
        EXPECT_EQ(message.payload, "bad!!");
        close(fds[0]);
        close(fds[1]);
    }
}

// The cuts follow the layout: 8 bytes of index and input length, then the 5 bytes of "input", then
// the output up to the end. 0 and 7 cut the header, 8 leaves no input and 12 is one byte short of
// it. The output carries no length of its own, so from 13 bytes on a payload is accepted with
// whatever output is left.
TEST(WorkerChannel, DecodeJobRefusesPayloadsShorterThanTheyClaim)
{
    const std::string whole = channel::EncodeJob(7, "input", "output");
    std::uint32_t index = 0;
    std::string input;
    std::string output;
    for (std::size_t length : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{12}}) {
        EXPECT_FALSE(channel::DecodeJob(whole.substr(0, length), index, input, output)) << length;
    }
    EXPECT_TRUE(channel::DecodeJob(whole.substr(0, 13), index, input, output)) << "the input whole, no output";
    EXPECT_EQ(input, "input");
    EXPECT_EQ(output, "");
}

TEST(ProgressPercent, ReadsTheBandProgressOfACallBackString)
{
    EXPECT_EQ(ProgressPercent("SetExposure:%42"), 42);
    EXPECT_EQ(ProgressPercent("SetExposure:%0"), 0);
    // -1 means that the string carries no percentage, which keeps it apart from a real 0.
    EXPECT_EQ(ProgressPercent("SetExposure:OK"), -1);
    EXPECT_EQ(ProgressPercent(""), -1);
}

TEST(OrderedOutput, WritesInInputOrderWhateverOrderJobsEndIn)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    OrderedOutput output(stream);
    // Returns what the stream has received since the start, not just the latest part. The position
    // is at the end on entry, so ftell gives the length, and reading that many bytes puts it back
    // there for the next write.
    const auto written = [&] {
        std::fflush(stream);
        std::string text(static_cast<std::size_t>(std::ftell(stream)), '\0');
        std::rewind(stream);
        EXPECT_EQ(std::fread(text.data(), 1, text.size(), stream), text.size());
        return text;
    };
    // Job 2 is held back while 0 and 1 are open. Once 0 completes, the run 0, 1, 2 is whole and
    // comes out in one go, with job 1 adding nothing.
    output.Complete(2, "c\n");
    output.Complete(1, "");  // a job that printed nothing still takes its turn
    EXPECT_EQ(written(), "");
    output.Complete(0, "a\n");
    EXPECT_EQ(written(), "a\nc\n");
    // Job 3 never completes, so 4 and 5 stay held until Flush, which writes them by index although
    // 5 ended first.
    output.Complete(5, "f\n");
    output.Complete(4, "e\n");
    output.Flush();  // after an interruption: what finished, in order, with the gap left
    EXPECT_EQ(written(), "a\nc\ne\nf\n");
    std::fclose(stream);
}

// The controller finds what a killed writer left by the names the writer gives.
TEST(LeftTemporaryFiles, AreTheWritersOwnThroughLinksAndNothingElse)
{
    ScratchDir dir;
    mkdir(dir.File("real").c_str(), 0700);
    ASSERT_EQ(symlink("real/x.png", dir.File("link.png").c_str()), 0);
    // Near misses that must not be reported: two with an ending of the wrong length, one without
    // the leading dot, and one belonging to another output.
    for (const char* name : {"real/.x.png.bak", "real/.x.png.abcde", "real/x.png.abcdef", "real/.y.png.abcdef"}) {
        WriteBytes(dir.File(name), {1});
    }
    AtomicFileWriter writer;
    std::string reason;
    ASSERT_TRUE(writer.Open(dir.File("link.png"), reason)) << reason;
    // The writer is still open here, so its temporary file exists. It lies beside the real file,
    // not beside the link, and asking by either path must find it.
    const std::vector<std::string> found = LeftTemporaryFiles(dir.File("link.png"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rfind(dir.File("real/.x.png."), 0), 0u) << found[0];
    EXPECT_EQ(LeftTemporaryFiles(dir.File("real/x.png")), found);
    ASSERT_TRUE(writer.Commit(reason)) << reason;
    EXPECT_TRUE(LeftTemporaryFiles(dir.File("link.png")).empty());
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(LeftTemporaryFiles(dir.File("missing/x.png")).empty());
}

// The bundled scripts' library names a batch's outputs; run here in a Lua
// state of its own with RunBatch and the path questions stubbed.
TEST(OutputNaming, EachInputGoesToTheFolderUnderItsOwnName)
{
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    // The stubs are globals, which Lua looks up when they are called. RunBatch only records its
    // request in planned, and name clears planned and single first, so a result from an earlier
    // call cannot pass for a new one. A single output is returned as it is; a batch gives its
    // folder followed by the outputs.
    const std::string setup = "package.path = '" + std::string(KIV_SOURCE_DIR) +
                              "/scripts/lib/?.lua;' .. package.path\n"
                              "function PathKind(p) return folders[p] and 'folder' or nil end\n"
                              "function UsageError(m) error('usage: ' .. m, 0) end\n"
                              "function SingleRunSkip() return nil end\n"
                              "function RunBatch(r) planned = r end\n"
                              "folders = { out = true }\n"
                              "local batch = require('batch')\n"
                              "function name(paths)\n"
                              "  planned, single = nil, nil\n"
                              "  batch.correct({ usage = 'u' }, paths, function(i, o) single = o end)\n"
                              "  if single then return single end\n"
                              "  return planned.outdir .. ' ' .. table.concat(planned.outputs, ' ')\n"
                              "end\n";
    ASSERT_EQ(luaL_dostring(L, setup.c_str()), LUA_OK) << lua_tostring(L, -1);
    struct Case {
        const char* paths;  // Lua list
        const char* named;  // the single output, or the folder and each output
    };
    // Only out is a folder to the stub, so new/ counts as one through its trailing slash, and
    // y.jpg, with neither, is a file. Extra slashes are dropped, from o// as from the input
    // dir/y.png/, but the root keeps its one and gives /x.png, not //x.png.
    const Case cases[] = {
        {"{'a/x.png', 'y.jpg'}", "y.jpg"},
        {"{'a/x.png', 'out'}", "out out/x.png"},
        {"{'a/x.png', 'new/'}", "new new/x.png"},
        {"{'a/x.png', 'b/y.jpg', 'o//'}", "o o/x.png o/y.jpg"},
        {"{'x.png', 'dir/y.png/', '/'}", "/ /x.png /y.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths);
        const std::string call = std::string("return name(") + c.paths + ")";
        ASSERT_EQ(luaL_dostring(L, call.c_str()), LUA_OK) << lua_tostring(L, -1);
        EXPECT_STREQ(lua_tostring(L, -1), c.named);
        // Clears the result only after the comparison, since the text from lua_tostring is valid
        // only while its value is on the stack.
        lua_settop(L, 0);
    }
    // The root has no last part to name an output after, so the call must fail instead of
    // producing a path.
    ASSERT_NE(luaL_dostring(L, "return name({'/', 'out/'})"), LUA_OK);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("names no file"), std::string::npos) << lua_tostring(L, -1);
    lua_close(L);
}

}  // namespace
