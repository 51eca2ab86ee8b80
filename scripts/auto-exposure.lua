-- imageeng scripts/auto-exposure.lua IN OUT
-- imageeng [-j N] [--skip-existing] [--shard K/N] scripts/auto-exposure.lua IN... OUTDIR/
-- Asks the adjustment plug-in for exposure parameters that suit each input,
-- prints them, corrects the image with them and saves the result as OUT, or
-- under its own file name in OUTDIR.
package.path = (arg[0]:match("^(.*)/") or ".") .. "/lib/?.lua;" .. package.path
local files = require("files")

local usage = "usage: imageeng scripts/auto-exposure.lua IN OUT\n" ..
              "       imageeng [-j N] [--skip-existing] [--shard K/N] scripts/auto-exposure.lua IN... OUTDIR/"

local function correct(input, output)
  local image = files.load_rgb_or_gray(input)
  local parameters = GetAutoExposure(image)
  if not parameters then
    error(("the exposure analysis of '%s' did not finish"):format(input), 0)
  end
  print(("brightness %d  contrast %d  gamma %.2f  highlights %d  shadows %d  invert %d"):format(
    parameters[1], parameters[2], parameters[3], parameters[4], parameters[5], parameters[6]))

  local corrected = SetExposure(image, parameters)
  if not corrected then
    error(("the exposure correction of '%s' did not finish"):format(input), 0)
  end
  assert(SaveBitmap(corrected, output))
  print("saved " .. output)
end

files.correct(usage, { ... }, correct)
