-- A batch whose worker is killed outright while it saves: it leaves a
-- temporary file named as the saver names them beside its output, then
-- has the shell it starts kill it (the shell's parent is the worker).
package.path = arg[0]:match("^(.*)/tests/host/scripts/") .. "/scripts/lib/?.lua;" .. package.path
local batch = require("batch")

batch.correct({ usage = "usage: dies-while-saving.lua IN... OUTDIR/" }, { ... }, function(input, output)
  local folder, name = output:match("^(.*)/([^/]*)$")
  local half = assert(io.open(folder .. "/." .. name .. ".Ab12Cd", "wb"))
  half:write("half an image")
  half:close()
  os.execute("kill -KILL $PPID")
end)
