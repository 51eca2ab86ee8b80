-- "-" for IN or OUT: standard input or output, through temporary files,
-- since the host loads and saves files. Without --format, an image for
-- standard output takes the type of the input's content.
local status = require("status")

local streams = {}

-- The type the first bytes of `path` show, as an extension.
function streams.type_of(path)
  local file = io.open(path, "rb")
  local head = file and file:read(12) or ""
  if file then
    file:close()
  end
  if head:sub(1, 8) == "\137PNG\r\n\26\n" then
    return "png"
  elseif head:sub(1, 3) == "\255\216\255" then
    return "jpg"
  elseif head:sub(1, 2) == "P5" then
    return "pgm"
  elseif head:sub(1, 2) == "P6" then
    return "ppm"
  elseif head:sub(1, 4) == "II*\0" or head:sub(1, 4) == "MM\0*" then
    return "tiff"
  elseif head:sub(1, 4) == "RIFF" and head:sub(9, 12) == "WEBP" then
    return "webp"
  end
  return "png"
end

local function copy(from, to)
  while true do
    local block = from:read(65536)
    if not block then
      return
    end
    to:write(block)
  end
end

-- Runs `run(input, output)` with "-" replaced by temporary files, then
-- sends the output to standard output. Returns what the output is called.
function streams.through_files(input, output, format, run)
  local temporary = {}
  local function scratch(suffix)
    local path = os.tmpname()
    temporary[#temporary + 1] = path
    if suffix then
      path = path .. suffix
      temporary[#temporary + 1] = path
    end
    return path
  end
  local from_stdin
  local ok, problem = pcall(function()
    if input == "-" then
      local path = scratch()
      from_stdin = path
      local file = assert(io.open(path, "wb"))
      copy(io.stdin, file)
      file:close()
      input = path
    end
    local target = output
    if output == "-" then
      status.to_stderr = true
      target = scratch("." .. (format or streams.type_of(input)))
    end
    run(input, target)
    if output == "-" then
      local file = assert(io.open(target, "rb"))
      copy(file, io.stdout)
      file:close()
      io.stdout:flush()
    end
  end)
  for _, path in ipairs(temporary) do
    os.remove(path)
  end
  if not ok then
    if type(problem) == "string" and from_stdin then
      problem = problem:gsub(from_stdin:gsub("%p", "%%%0"), "standard input")
    end
    error(problem, 0)
  end
  return output == "-" and "standard output" or output
end

return streams
