-- imageeng scripts/set-exposure.lua IN OUT BRIGHTNESS CONTRAST GAMMA HIGHLIGHTS SHADOWS INVERT
-- imageeng [-j N] [--skip-existing] [--shard K/N] scripts/set-exposure.lua IN... OUTDIR/ BRIGHTNESS ... INVERT
-- Corrects each input with the given parameters and saves the result as
-- OUT, or under its own file name in OUTDIR.
--   BRIGHTNESS  offset in levels (integer), CONTRAST -100..100 (integer),
--   GAMMA > 0 (1 = none), HIGHLIGHTS and SHADOWS 0..100 percent (integers),
--   INVERT 1 to invert, else 0.
package.path = (arg[0]:match("^(.*)/") or ".") .. "/lib/?.lua;" .. package.path
local files = require("files")

local usage = "usage: imageeng scripts/set-exposure.lua IN OUT BRIGHTNESS CONTRAST GAMMA HIGHLIGHTS SHADOWS INVERT\n" ..
              "       imageeng [-j N] [--skip-existing] [--shard K/N] scripts/set-exposure.lua IN... OUTDIR/" ..
              " BRIGHTNESS CONTRAST GAMMA HIGHLIGHTS SHADOWS INVERT"
local names = { "BRIGHTNESS", "CONTRAST", "GAMMA", "HIGHLIGHTS", "SHADOWS", "INVERT" }
local arguments = { ... }
if #arguments < 8 then
  UsageError(usage)
end

local paths, parameters = {}, {}
for i = 1, #arguments - 6 do
  paths[i] = arguments[i]
end
for i, name in ipairs(names) do
  local text = arguments[#arguments - 6 + i]
  local value = files.tointeger(tonumber(text)) or (i == 3 and tonumber(text))
  if not value then
    UsageError(("%s must be %s, not '%s'\n%s"):format(name, i == 3 and "a number" or "an integer", text, usage))
  end
  parameters[i] = value
end

local function correct(input, output)
  local image = files.load_rgb_or_gray(input)
  local corrected = SetExposure(image, parameters)
  if not corrected then
    error(("the exposure correction of '%s' did not finish"):format(input), 0)
  end
  assert(SaveBitmap(corrected, output))
  print("saved " .. output)
end

files.correct(usage, paths, correct)
