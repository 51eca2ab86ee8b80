-- The bundled scripts' file handling: one IN OUT, or many inputs into an
-- output folder, with the per-file work a function that the host's batch
-- machinery calls (in worker processes, one image per worker at a time).
--
--   local files = require("files")
--   files.correct(usage, paths, function(input, output) ... end)
--   files.each(usage, inputs, function(input) ... end)
local files = {}

local function base_name(path)
  return path:match("([^/]*)/*$")
end

local function strip_slashes(folder)
  local stripped = folder:gsub("/+$", "")
  return stripped == "" and "/" or stripped
end

local function join(folder, name)
  return folder == "/" and "/" .. name or folder .. "/" .. name
end

-- The host's batch options given after the script would pass for file names.
local HOST_OPTIONS = { ["-j"] = true, ["--skip-existing"] = true, ["--shard"] = true }

local function refuse_host_options(paths, usage)
  for _, path in ipairs(paths) do
    if HOST_OPTIONS[path] or path:match("^%-j%d+$") then
      UsageError(("%s is an option of imageeng: give it before the script\n%s"):format(path, usage))
    end
  end
end

-- IN OUT: `work(IN, OUT)` here and now, as a single run always did.
-- IN... OUTDIR (several inputs, or OUTDIR a folder or ending in "/"):
-- `work(input, OUTDIR/<input's file name>)` for each input through RunBatch.
function files.correct(usage, paths, work)
  refuse_host_options(paths, usage)
  if #paths < 2 then
    UsageError(usage)
  end
  local last = paths[#paths]
  if #paths == 2 and last:sub(-1) ~= "/" and PathKind(last) ~= "folder" then
    work(paths[1], last)
    return
  end
  local folder = strip_slashes(last)
  local inputs, outputs = {}, {}
  for i = 1, #paths - 1 do
    local name = base_name(paths[i])
    if name == "" then
      UsageError(("'%s' names no file\n%s"):format(paths[i], usage))
    end
    inputs[i] = paths[i]
    outputs[i] = join(folder, name)
  end
  return RunBatch { inputs = inputs, outputs = outputs, outdir = folder, work = work }
end

-- Each input through `work(input)`, writing no image: reports.
function files.each(usage, inputs, work)
  refuse_host_options(inputs, usage)
  if #inputs == 0 then
    UsageError(usage)
  end
  return RunBatch { inputs = inputs, work = work }
end

-- The integer a number stands for, or nil; math.tointeger is Lua 5.3's only.
files.tointeger = math.tointeger or function(n)
  if n and n == math.floor(n) and n >= -2 ^ 63 and n < 2 ^ 63 then
    return n
  end
end

-- Loads a bitmap the exposure functions take, or raises a clear error.
-- `options` go to LoadBitmap; what it gives besides the image (the alpha
-- plane, with alpha = "separate") is the second result.
function files.load_rgb_or_gray(input, options)
  local image, second = LoadBitmap(input, options)
  if not image then
    error(second, 0)
  end
  local format = image:format()
  if format ~= 3 and format ~= 5 then
    error(("cannot correct '%s': only RGB and gray images are supported"):format(input), 0)
  end
  return image, second
end

return files
