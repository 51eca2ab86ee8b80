-- imageeng set-exposure IN OUT | IN... OUTDIR/ [B C G H S I | --shadows 40 ...] [--quality N] [--in-place]
-- Corrects each input with the given exposure parameters and saves it as OUT or OUTDIR/<name>.
-- imageeng [-j N] [--skip-existing] [--shard K/N] set-exposure IN... OUTDIR/ ... runs a batch.
--   brightness  offset in levels (integer, default 0)
--   contrast    -100..100 (integer, default 0)
--   gamma       above 0, 1 = none (default 1)
--   highlights  0..100 percent (integer, default 0)
--   shadows     0..100 percent (integer, default 0)
--   invert      1 to invert, else 0 (default 0)
-- The six values come either all in this order after the paths, or by name.
local job = require("correction_job")
local files = require("files")

local parameters = {
  { name = "brightness", kind = "integer", default = 0, help = "offset in levels (integer)" },
  { name = "contrast", kind = "integer", min = -100, max = 100, default = 0 },
  { name = "gamma", kind = "number", above = 0, default = 1, help = "above 0, 1 = none" },
  { name = "highlights", kind = "integer", min = 0, max = 100, default = 0 },
  { name = "shadows", kind = "integer", min = 0, max = 100, default = 0 },
  { name = "invert", kind = "integer", values = { 0, 1 }, default = 0, help = "1 to invert, else 0" },
}
local description = {
  usage = "usage: imageeng set-exposure IN OUT [BRIGHTNESS CONTRAST GAMMA HIGHLIGHTS SHADOWS INVERT]\n"
    .. "       imageeng set-exposure IN OUT [--brightness N] [--contrast N] [--gamma X] [--highlights N]\n"
    .. "                [--shadows N] [--invert 0|1] [--quality N] [--subsampling 444|422|420] [--in-place]\n"
    .. "       imageeng [-j N] [--skip-existing] [--shard K/N] set-exposure IN... OUTDIR/ [values or options]",
  min = 2,
  options = parameters,
}

local request = job.parse({ ... }, description)
if request.help then
  print(job.help(description))
  return
end

-- Values in order are the numbers that end the arguments; the paths come
-- before them.
local paths = request.positional
local given = 0
while given < #paths and given < #parameters and tonumber(paths[#paths - given]) do
  given = given + 1
end
local named = false
for _, parameter in ipairs(parameters) do
  named = named or request[parameter.name] ~= nil
end
if (given ~= 0 and given ~= #parameters) or (given > 0 and named) or #paths - given < 2 then
  UsageError("give all six values in order after the paths, or name them\n" .. description.usage)
end

local values = {}
for i, parameter in ipairs(parameters) do
  local value = request[parameter.name]
  if given > 0 then
    value = job.convert(description, parameter, paths[#paths - given + i])
  end
  if value == nil then
    value = parameter.default
  end
  values[i] = value
end
local inputs = {}
for i = 1, #paths - given do
  inputs[i] = paths[i]
end

local function correct(image, input)
  return SetExposure(image, values), ("the exposure correction of '%s' did not finish"):format(input)
end

files.correct(description.usage, inputs, function(input, output)
  print("saved " .. job.run(input, output, request, correct, description))
end)
