// The script side of batches: the globals RunBatch, UsageError and IsBatchWorker.
//
// RunBatch{inputs = {...}, outputs = {...}, outdir = "...", work = function(input, output) end}
// runs `work` once for each input of this shard, in worker processes. The
// script runs once in the controller, which plans the batch, and once in
// each worker, whose RunBatch serves jobs and then ends the script: what a
// script does before RunBatch must be the same in every process and have
// no effects (parse its arguments, build the list).
#pragma once

#include <lua.hpp>

#include "BatchSettings.h"

void RegisterBatchGlobals(lua_State* L, const BatchSettings& settings, bool quiet);

// What ended the script, for the exit status: a worker's RunBatch ending it
// (success), a usage error raised through UsageError, files of a batch that failed.
bool IsWorkerEnd(lua_State* L, int index);
bool UsageErrorRaised();
bool BatchFilesFailed();
