-- Which files the bundled scripts work on: one IN OUT here and now, or many
-- inputs into an output folder through the host's batch machinery, which
-- calls the per-file work in worker processes, one image per worker at a
-- time. A folder among the inputs stands for the image files in it.
--
--   local batch = require("batch")
--   batch.correct(description, request.positional, function(input, output) ... end, request)
--   batch.each(description, request.positional, function(input) ... end, request)
local options = require("options")
local paths = require("paths")
local status = require("status")

local batch = {}

-- For scripts that take folders among their inputs.
batch.input_options = {
  { name = "recursive", kind = "flag",
    help = "a folder input: the images in its subfolders too, kept under their relative paths" },
}

-- For scripts that write an output for each input.
batch.output_options = {
  { name = "suffix", kind = "text", pattern = "^[^/]*$", describe = "a text without '/'",
    help = "added to each output's name in OUTDIR: IN -> OUTDIR/<name><suffix>.<ext>" },
  { name = "format", kind = "choice", choices = { "jpg", "png", "tiff", "webp", "ppm" },
    help = "the outputs' type in OUTDIR or for OUT '-'; default: each input's" },
}

-- The inputs that `arguments` stand for, as { path =, relative = }: a file
-- as itself under its own name, a folder as its image files.
local function expand(description, arguments, recursive)
  local list = {}
  for _, argument in ipairs(arguments) do
    if argument == "-" then
      options.usage_error(description, "'-' (standard input) is for the IN OUT form only")
    elseif PathKind(argument) == "folder" then
      local images = paths.images_in(argument, recursive)
      if #images == 0 then
        options.usage_error(description, ("the folder '%s' holds no image files%s"):format(argument,
          recursive and "" or " (give --recursive for its subfolders)"))
      end
      for _, image in ipairs(images) do
        list[#list + 1] = image
      end
    else
      local name = paths.base_name(argument)
      if name == "" then
        options.usage_error(description, ("'%s' names no file"):format(argument))
      end
      list[#list + 1] = { path = argument, relative = name }
    end
  end
  return list
end

-- `relative` with --suffix and --format applied to its file name; a type
-- the host only reads becomes JPEG.
local function output_name(relative, request)
  local folder, name = relative:match("^(.*/)([^/]*)$")
  if not folder then
    folder, name = "", relative
  end
  local stem, extension = paths.split_extension(name)
  if paths.READ_ONLY[extension:lower()] then
    extension = "jpg"
  end
  extension = request.format or extension
  return folder .. stem .. (request.suffix or "") .. (extension ~= "" and "." .. extension or "")
end

-- IN OUT: the options that name outputs in a folder do not apply.
local function check_single(description, input, output, request)
  if PathKind(input) == "folder" then
    options.usage_error(description, ("'%s' is a folder: its images go into an output folder (OUT ending in '/')")
      :format(input))
  end
  if request.suffix then
    options.usage_error(description, ("--suffix names the outputs in a folder, and '%s' is a file"):format(output))
  end
  if request.format and output ~= "-" then
    options.usage_error(description, ("--format is for an output folder or OUT '-'; '%s' names its own type")
      :format(output))
  end
end

-- IN OUT: `work(IN, OUT)` here and now, as a single run always did, unless
-- --skip-existing or --shard leave the file out. IN... OUTDIR (OUTDIR a
-- folder or ending in "/"): `work(input, OUTDIR/<name>)` for each input
-- through RunBatch. `request` carries the options of input_options and
-- output_options.
function batch.correct(description, arguments, work, request)
  request = request or {}
  if #arguments < 2 then
    options.usage_error(description, "wrong number of arguments")
  end
  if request.format then
    local known, problem = SaveTypeOf("output." .. request.format)
    if not known then
      options.usage_error(description, ("--format %s: %s"):format(request.format,
        (problem:gsub("^cannot save [^:]*: ", ""))))
    end
  end
  local last = arguments[#arguments]
  if not paths.names_folder(last) then
    if #arguments > 2 then
      options.usage_error(description, ("'%s' is no folder: after several inputs comes the output folder, which"
        .. " must exist or end in '/'"):format(last))
    end
    local input = arguments[1]
    check_single(description, input, last, request)
    local skip = SingleRunSkip(input, last)
    if skip == "exists" then
      status.say(("skipped %s: it exists (--skip-existing)"):format(last))
    elseif skip then
      status.say(("left out %s: it belongs to another shard (--shard)"):format(input))
    else
      work(input, last)
    end
    return
  end
  local folder = paths.strip_slashes(last)
  local inputs, outputs, nested = {}, {}, false
  for i, entry in ipairs(expand(description, { table.unpack(arguments, 1, #arguments - 1) }, request.recursive)) do
    inputs[i] = entry.path
    outputs[i] = paths.join(folder, output_name(entry.relative, request))
    nested = nested or entry.relative:find("/") ~= nil
  end
  local run = work
  if nested then
    run = function(input, output)
      paths.make_folders(paths.folder_of(output))
      return work(input, output)
    end
  end
  return RunBatch { inputs = inputs, outputs = outputs, outdir = folder, work = run }
end

-- Each input through `work(input)`, writing no image: reports.
function batch.each(description, arguments, work, request)
  request = request or {}
  if #arguments == 0 then
    options.usage_error(description, "no input given")
  end
  local inputs = {}
  for i, entry in ipairs(expand(description, arguments, request.recursive)) do
    inputs[i] = entry.path
  end
  return RunBatch { inputs = inputs, work = work }
end

return batch
