// The worker side of a batch: a worker process runs the script up to its
// RunBatch call, which serves the controller's jobs here.
#pragma once

#include <lua.hpp>

// Sends what the script prints and its CallBack strings to the controller,
// then runs the work function at stack index `work` for each job until the
// controller closes the channel or the worker is interrupted. Raises only
// before the first job, while it sets the script's print up.
void ServeBatchJobs(lua_State* L, int work);
