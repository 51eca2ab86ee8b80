-- Which files the bundled scripts work on: one IN OUT here and now, or many
-- inputs into an output folder through the host's batch machinery, which
-- calls the per-file work in worker processes, one image per worker at a
-- time.
--
--   local batch = require("batch")
--   batch.correct(description, request.positional, function(input, output) ... end)
--   batch.each(description, request.positional, function(input) ... end)
local options = require("options")
local paths = require("paths")

local batch = {}

-- IN OUT: `work(IN, OUT)` here and now, as a single run always did.
-- IN... OUTDIR (several inputs, or OUTDIR a folder or ending in "/"):
-- `work(input, OUTDIR/<input's file name>)` for each input through RunBatch.
function batch.correct(description, arguments, work)
  if #arguments < 2 then
    options.usage_error(description, "wrong number of arguments")
  end
  local last = arguments[#arguments]
  if #arguments == 2 and not paths.names_folder(last) then
    work(arguments[1], last)
    return
  end
  local folder = paths.strip_slashes(last)
  local inputs, outputs = {}, {}
  for i = 1, #arguments - 1 do
    local name = paths.base_name(arguments[i])
    if name == "" then
      options.usage_error(description, ("'%s' names no file"):format(arguments[i]))
    end
    inputs[i] = arguments[i]
    outputs[i] = paths.join(folder, name)
  end
  return RunBatch { inputs = inputs, outputs = outputs, outdir = folder, work = work }
end

-- Each input through `work(input)`, writing no image: reports.
function batch.each(description, inputs, work)
  if #inputs == 0 then
    options.usage_error(description, "no input given")
  end
  return RunBatch { inputs = inputs, work = work }
end

return batch
