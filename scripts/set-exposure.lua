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
local batch = require("batch")
local exposure = require("exposure")
local job = require("correction_job")
local options = require("options")
local status = require("status")

local description = {
  usage = "usage: imageeng set-exposure IN OUT [BRIGHTNESS CONTRAST GAMMA HIGHLIGHTS SHADOWS INVERT]\n"
    .. "       imageeng set-exposure IN OUT [--brightness N] [--contrast N] [--gamma X] [--highlights N]\n"
    .. "                [--shadows N] [--invert 0|1] [--quality N] [--subsampling 444|422|420] [--optimize]\n"
    .. "                [--progressive|--baseline] [--in-place]\n"
    .. "       imageeng [-j N] [--skip-existing] [--shard K/N] set-exposure IN... OUTDIR/\n"
    .. "                [--recursive] [--suffix S] [--format jpg|png|tiff|webp|ppm] [values or options]\n"
    .. "  IN or OUT '-': standard input or output; a folder among the inputs: its image files",
  options = options.join(exposure.parameters, job.save_options, batch.input_options, batch.output_options),
  min = 2,
}
local request = options.parse({ ... }, description)
if request.help then
  print(options.help(description))
  return
end

local inputs, values = exposure.read(request, description, 2)
values = values or exposure.neutral()

local function correct(image, input)
  return SetExposure(image, values), ("the exposure correction of '%s' did not finish"):format(input)
end

batch.correct(description, inputs, function(input, output)
  status.say("saved " .. job.run(input, output, request, correct, description))
end, request)
