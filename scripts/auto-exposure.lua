-- imageeng auto-exposure IN OUT | IN... OUTDIR/ [--quality N] [--subsampling S] [--in-place]
-- Corrects each input with the exposure the plug-in suggests for it and saves it as OUT or OUTDIR/<name>.
-- imageeng [-j N] [--skip-existing] [--shard K/N] auto-exposure IN... OUTDIR/ runs a batch.
-- Each result keeps its input's metadata, JPEG quality and subsampling, and alpha.
local batch = require("batch")
local job = require("correction_job")
local options = require("options")

local description = {
  usage = "usage: imageeng auto-exposure IN OUT [--quality N] [--subsampling 444|422|420] [--in-place]\n"
    .. "       imageeng [-j N] [--skip-existing] [--shard K/N] auto-exposure IN... OUTDIR/ [options]",
  options = job.save_options,
  min = 2,
}
local request = options.parse({ ... }, description)
if request.help then
  print(options.help(description))
  return
end

local function correct(image, input)
  local parameters = GetAutoExposure(image)
  if not parameters then
    return nil, ("the exposure analysis of '%s' did not finish"):format(input)
  end
  print(("brightness %d  contrast %d  gamma %.2f  highlights %d  shadows %d  invert %d"):format(
    parameters[1], parameters[2], parameters[3], parameters[4], parameters[5], parameters[6]))
  return SetExposure(image, parameters), ("the exposure correction of '%s' did not finish"):format(input)
end

batch.correct(description, request.positional, function(input, output)
  print("saved " .. job.run(input, output, request, correct, description))
end)
