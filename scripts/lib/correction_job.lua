-- The work done for one file: check the request, load, correct, save with
-- what the input carried (metadata, JPEG quality and subsampling, alpha).
-- A script gives its correction; which files are worked on is batch.lua's
-- part, reading the command line options.lua's.
--
--   local job = require("correction_job")
--   batch.correct(description, request.positional, function(input, output)
--     job.run(input, output, request, function(image) ... return corrected end, description)
--   end)
local options = require("options")
local paths = require("paths")
local streams = require("streams")

local job = {}

-- The save options that every correcting script takes.
job.save_options = {
  { name = "quality", kind = "integer", min = 1, max = 100,
    help = "JPEG quality; default: the input's, or 92 when it is no JPEG" },
  { name = "subsampling", kind = "choice", choices = { "444", "422", "420" },
    help = "JPEG chroma subsampling; default: the input's" },
  { name = "optimize", kind = "flag",
    help = "JPEG Huffman tables fitted to the image: about 2 % smaller, the same pixels, a slower save" },
  { name = "progressive", kind = "flag", help = "JPEG written progressively (default: as the input was)" },
  { name = "baseline", kind = "flag", help = "JPEG written in one sequential scan (default: as the input was)" },
  { name = "in-place", kind = "flag", help = "allow OUT to be IN itself, which is then replaced" },
}

-- Loads a bitmap the exposure functions take, or raises a clear error: an
-- image with alpha comes as its colour (RGB or gray) and, as the second
-- result, its alpha plane.
function job.load(input)
  local image, second = LoadBitmap(input, { alpha = "separate" })
  if not image then
    error(second, 0)
  end
  local format = image:format()
  if format ~= 3 and format ~= 5 then
    error(("cannot correct '%s': only RGB and gray images are supported"):format(input), 0)
  end
  return image, second
end

-- Where the result of `input` goes: OUT itself, or OUT/<IN's name> when OUT
-- ends in "/" or is a folder (the input's type is then kept).
function job.output_path(input, output)
  if paths.names_folder(output) then
    return paths.join(paths.strip_slashes(output), paths.base_name(input))
  end
  return output
end

-- Everything about the request that can be known wrong before any work.
function job.check(input, output, request, description)
  if request.progressive and request.baseline then
    options.usage_error(description, "--progressive and --baseline exclude each other")
  end
  local ok, message = SaveTypeOf(output)
  if not ok then
    options.usage_error(description, message)
  end
  if PathKind(input) == nil then
    error(("cannot read '%s': no such file"):format(input), 0)
  end
  local folder = paths.folder_of(output)
  local kind = PathKind(folder)
  if kind == nil then
    error(("cannot save '%s': folder '%s' does not exist"):format(output, folder), 0)
  elseif kind ~= "folder" then
    error(("cannot save '%s': '%s' is a file, not a folder"):format(output, folder), 0)
  end
  if not request.in_place and SameFile(input, output) then
    options.usage_error(description, ("refusing to write over the input '%s' (OUT '%s' is the same file); give --in-place to replace it"):format(input, output))
  end
end

-- Loads IN, corrects its colour with `correct(image, IN, alpha)` (alpha: its
-- alpha plane or nil; returns the corrected bitmap, or nil and a message),
-- and saves OUT with IN's metadata, quality, subsampling and alpha. Returns
-- the path written. IN or OUT "-" is standard input or output.
function job.run(input, output, request, correct, description)
  if input == "-" or output == "-" then
    return streams.through_files(input, output, request.format, function(from, to)
      job.run(from, to, request, correct, description)
    end)
  end
  output = job.output_path(input, output)
  job.check(input, output, request, description or { usage = "" })
  local image, alpha = job.load(input)
  local corrected, problem = correct(image, input, alpha)
  if not corrected then
    error(problem or ("the correction of '%s' did not finish"):format(input), 0)
  end
  local progressive = nil
  if request.progressive then
    progressive = true
  elseif request.baseline then
    progressive = false
  end
  local saved, failure = SaveBitmap(corrected, output, {
    metadata = image,
    alpha = alpha,
    quality = request.quality,
    subsampling = request.subsampling,
    optimize = request.optimize or false,
    progressive = progressive,
  })
  if not saved then
    error(failure, 0)
  end
  return output
end

return job
