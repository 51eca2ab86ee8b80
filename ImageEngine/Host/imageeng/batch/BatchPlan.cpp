#include "BatchPlan.h"

#include <algorithm>
#include <map>
#include <numeric>

#include <sys/stat.h>

#include "../PathFacts.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// An output that is another input under another name (a hard link, a
// link to it, the same folder reached another way) would be overwritten
// before, or after, it is read: compared by device and inode with every
// input and every input's link.
bool ReplacesAnotherInput(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                          std::string& error)
{
    if (outputs.empty()) {
        return false;
    }
    std::map<FileIdentity, std::size_t> read;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        FileIdentity identity;
        for (const bool followLinks : {true, false}) {
            if (IdentityOf(inputs[i], followLinks, identity)) {
                read.emplace(identity, i);
            }
        }
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        FileIdentity identity;
        if (!IdentityOf(outputs[i], true, identity)) {
            continue;
        }
        const auto found = read.find(identity);
        if (found != read.end() && found->second != i) {
            error = "the output '" + outputs[i] + "' of '" + inputs[i] + "' would replace the input '" +
                    inputs[found->second] + "'";
            return true;
        }
    }
    return false;
}

bool CheckOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs, std::string& error)
{
    if (!outputs.empty() && outputs.size() != inputs.size()) {
        error = "there must be one output for each input";
        return false;
    }
    // Checked over all inputs, not only this shard's, so that every shard
    // refuses the same command line.
    std::map<std::string, std::size_t> writers;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto placed = writers.emplace(outputs[i], i);
        if (!placed.second) {
            error = "'" + inputs[placed.first->second] + "' and '" + inputs[i] + "' would both be written to '" +
                    outputs[i] + "'";
            return false;
        }
        if (outputs[i] == inputs[i] || SameFile(outputs[i], inputs[i])) {
            error = "the output of '" + inputs[i] + "' would replace it";
            return false;
        }
    }
    return !ReplacesAnotherInput(inputs, outputs, error);
}

}  // namespace

std::vector<std::size_t> ShardMembers(const std::vector<std::string>& inputs, unsigned index, unsigned count)
{
    std::vector<std::size_t> order(inputs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Equal paths keep their given order among themselves; which of two equal
    // paths lands where does not change what each shard does.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return inputs[a] < inputs[b]; });
    std::vector<std::size_t> members;
    for (std::size_t rank = index - 1; rank < order.size(); rank += count) {
        members.push_back(order[rank]);
    }
    std::sort(members.begin(), members.end());
    return members;
}

bool PlanBatch(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
               const BatchSettings& settings, BatchPlan& plan, std::string& error)
{
    if (!CheckOutputs(inputs, outputs, error)) {
        return false;
    }
    plan = BatchPlan{};
    for (std::size_t i : ShardMembers(inputs, settings.shardIndex, settings.shardCount)) {
        BatchJob job{i, inputs[i], outputs.empty() ? std::string() : outputs[i]};
        if (settings.skipExisting && !job.output.empty() && Exists(job.output)) {
            plan.skipped.push_back(std::move(job));
        } else {
            plan.jobs.push_back(std::move(job));
        }
    }
    return true;
}

std::vector<std::size_t> LargestFirst(const std::vector<double>& sizes)
{
    std::vector<std::size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    return order;
}
