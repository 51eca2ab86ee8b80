-- A batch whose files named *slow* take long: each is corrected many times
-- over (with the parameters 0 0 1 0 30 0, so the saved result is what
-- set-exposure.lua makes of it), which leaves time to interrupt the batch
-- while its corrections run.
package.path = arg[0]:match("^(.*)/tests/host/scripts/") .. "/scripts/lib/?.lua;" .. package.path
local batch = require("batch")
local job = require("correction_job")

batch.correct({ usage = "usage: slow-batch.lua IN... OUTDIR/" }, { ... }, function(input, output)
  local image = job.load(input)
  local rounds = input:find("slow") and 100000 or 1
  local result
  for _ = 1, rounds do
    result = SetExposure(image, { 0, 0, 1, 0, 30, 0 })
    if not result then
      error(("the exposure correction of '%s' did not finish"):format(input), 0)
    end
  end
  assert(SaveBitmap(result, output))
end)
