-- imageeng auto-exposure IN OUT | IN... OUTDIR/ [--analysis standard|levels] [--quality N] [--subsampling S] [--optimize] [--progressive|--baseline] [--in-place]
-- Corrects each input with the exposure the plug-in suggests for it and saves it as OUT or OUTDIR/<name>.
-- --analysis levels: the suggestion of the levels analysis instead (also bright, flat and hazy photographs).
-- imageeng [-j N] [--skip-existing] [--shard K/N] auto-exposure IN... OUTDIR/ runs a batch.
-- Each result keeps its input's metadata, JPEG quality and subsampling, and alpha.
local analysis = require("analysis")
local batch = require("batch")
local job = require("correction_job")
local options = require("options")
local status = require("status")

local description = {
  usage = "usage: imageeng auto-exposure IN OUT [--analysis standard|levels] [--quality N] [--subsampling 444|422|420]"
    .. " [--optimize] [--progressive|--baseline] [--in-place]\n"
    .. "       imageeng [-j N] [--skip-existing] [--shard K/N] auto-exposure IN... OUTDIR/\n"
    .. "                [--recursive] [--suffix S] [--format jpg|png|tiff|webp|ppm] [options]\n"
    .. "  IN or OUT '-': standard input or output; a folder among the inputs: its image files",
  options = options.join({ analysis.option }, job.save_options, batch.input_options, batch.output_options),
  min = 2,
}
local request = options.parse({ ... }, description)
if request.help then
  print(options.help(description))
  return
end

local function correct(image, input, alpha)
  local parameters = analysis.suggest(request.analysis, image, alpha)
  if not parameters then
    return nil, ("the exposure analysis of '%s' did not finish"):format(input)
  end
  status.say(analysis.describe(parameters))
  return SetExposure(image, parameters), ("the exposure correction of '%s' did not finish"):format(input)
end

batch.correct(description, request.positional, function(input, output)
  status.say("saved " .. job.run(input, output, request, correct, description))
end, request)
