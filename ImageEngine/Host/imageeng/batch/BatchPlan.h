// Which inputs of a batch this run takes, and where each result goes.
//
// Pure functions of the file list and the settings, so that every machine of
// a sharded run, given the same inputs in any order, takes the same part.
#pragma once

#include <string>
#include <vector>

#include "BatchSettings.h"

struct BatchJob {
    std::size_t index;  // position among the inputs as given
    std::string input;
    std::string output;  // empty: the work writes no file
};

struct BatchPlan {
    std::vector<BatchJob> jobs;     // to run, in the order given
    std::vector<BatchJob> skipped;  // output already there (--skip-existing)
};

// Indices (into `inputs`) of shard `index` of `count`: the inputs sorted by
// their bytes, then dealt out in turn, so shards differ in size by at most
// one and do not depend on the order given. Ascending.
std::vector<std::size_t> ShardMembers(const std::vector<std::string>& inputs, unsigned index, unsigned count);

// The plan for `inputs` with their `outputs` (empty, or one per input). False
// with a message when two inputs would write one output or an output would
// replace an input (its own or another, whatever path leads there).
bool PlanBatch(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
               const BatchSettings& settings, BatchPlan& plan, std::string& error);

// The order in which jobs are handed out, as positions into `sizes` (a
// measure of each job's work): largest first, so that the big files do not
// come last and leave all but one worker idle at the end. Equal sizes keep
// their order.
std::vector<std::size_t> LargestFirst(const std::vector<double>& sizes);
