-- A batch whose files named *stuck* keep their worker outside any band for
-- long (in a program it waits for, which ignores its Ctrl-C meanwhile), so
-- that a cancellation cannot reach it; the other files are quick.
package.path = arg[0]:match("^(.*)/tests/host/scripts/") .. "/scripts/lib/?.lua;" .. package.path
local batch = require("batch")
local job = require("correction_job")

batch.correct({ usage = "usage: stuck-batch.lua IN... OUTDIR/" }, { ... }, function(input, output)
  if input:find("stuck") then
    os.execute("sleep 60")
  end
  local image = job.load(input)
  assert(SaveBitmap(assert(SetExposure(image, { 0, 0, 1, 0, 30, 0 })), output))
end)
