-- Shared by the bundled scripts: their command-line options and the work
-- done for one file (check the request, load, correct, save with what the
-- input carried). A script describes its own options and its correction;
-- everything else is here, so that all scripts behave alike. Which files
-- are worked on, one IN OUT or a batch, is files.lua's part.
--
--   local job = require("correction_job")
--   local request = job.parse({...}, { usage = "...", min = 2, options = {...} })
--   files.correct(usage, request.positional, function(input, output)
--     job.run(input, output, request, function(image) ... return corrected end, description)
--   end)
local files = require("files")

local job = {}

-- Options every bundled script takes; `options` of a script's description
-- adds its own in the same form.
job.common_options = {
  { name = "quality", kind = "integer", min = 1, max = 100,
    help = "JPEG quality 1..100 (default: the input's, or 92 when it is no JPEG)" },
  { name = "subsampling", kind = "choice", choices = { "444", "422", "420" },
    help = "JPEG chroma subsampling 444, 422 or 420 (default: the input's)" },
  { name = "in-place", kind = "flag", help = "allow OUT to be IN itself, which is then replaced" },
}

local function usage_error(description, message)
  UsageError(message .. "\n" .. description.usage)
end

local function describe_range(option)
  if option.kind == "choice" then
    return table.concat(option.choices, ", ")
  end
  if option.above then
    return ("above %s"):format(option.above)
  end
  if option.min and option.max then
    return ("%s..%s"):format(option.min, option.max)
  end
  return option.kind == "integer" and "an integer" or "a number"
end

-- The value `text` for `option`, or a usage error naming its range.
local function convert(description, option, text)
  local value
  if option.kind == "integer" then
    value = files.tointeger(tonumber(text))
  elseif option.kind == "number" then
    value = tonumber(text)
  elseif option.kind == "choice" then
    for _, choice in ipairs(option.choices) do
      if text == choice then
        value = choice
      end
    end
  end
  local ok = value ~= nil
  if ok and option.min and value < option.min then ok = false end
  if ok and option.max and value > option.max then ok = false end
  if ok and option.above and value <= option.above then ok = false end
  if ok and option.values then
    ok = false
    for _, allowed in ipairs(option.values) do
      if value == allowed then ok = true end
    end
  end
  if not ok then
    local range = option.values and table.concat(option.values, " or ") or describe_range(option)
    usage_error(description, ("--%s must be %s, not '%s'"):format(option.name, range, tostring(text)))
  end
  return value
end

-- The options of `description` and the common ones, by name.
local function option_table(description)
  local all = {}
  for _, list in ipairs({ description.options or {}, job.common_options }) do
    for _, option in ipairs(list) do
      all[option.name] = option
    end
  end
  return all
end

-- A help text listing every option.
function job.help(description)
  local lines = { description.usage, "options:" }
  for _, list in ipairs({ description.options or {}, job.common_options }) do
    for _, option in ipairs(list) do
      local name = "--" .. option.name .. (option.kind == "flag" and "" or " V")
      lines[#lines + 1] = ("  %-18s %s"):format(name, option.help or describe_range(option))
    end
  end
  return table.concat(lines, "\n")
end

-- The host's batch options given after the script would pass for file names.
local HOST_OPTIONS = { ["-j"] = true, ["--skip-existing"] = true, ["--shard"] = true }

-- Reads the arguments: options anywhere as --name V or --name=V, the others
-- in order in `positional` (at least description.min of them). "-10" is a
-- value, not an option. Returns a table with `positional`, the options by
-- name with `-` turned into `_` (in_place), and `help` when -h or --help was
-- given.
function job.parse(arguments, description)
  local options = option_table(description)
  local request = { positional = {} }
  local i = 1
  while i <= #arguments do
    local argument = arguments[i]
    if argument == "-h" or argument == "--help" then
      request.help = true
      return request
    end
    if HOST_OPTIONS[argument] or argument:match("^%-j%d+$") then
      usage_error(description, ("%s is an option of imageeng: give it before the script"):format(argument))
    end
    local name, inline = argument:match("^%-%-([%w%-]+)=(.*)$")
    name = name or argument:match("^%-%-([%w%-]+)$")
    if name then
      local option = options[name]
      if not option then
        usage_error(description, ("unknown option --%s"):format(name))
      end
      local key = name:gsub("%-", "_")
      if option.kind == "flag" then
        if inline then
          usage_error(description, ("--%s takes no value"):format(name))
        end
        request[key] = true
      else
        local text = inline
        if not text then
          i = i + 1
          text = arguments[i]
          if text == nil then
            usage_error(description, ("--%s needs a value"):format(name))
          end
        end
        request[key] = convert(description, option, text)
      end
    else
      request.positional[#request.positional + 1] = argument
    end
    i = i + 1
  end
  if #request.positional < (description.min or 0) then
    usage_error(description, "wrong number of arguments")
  end
  return request
end

-- Converts the value `text` of a positional argument as the option would,
-- with the same usage error.
function job.convert(description, option, text)
  return convert(description, option, text)
end

local function base_name(path)
  return path:match("([^/]+)/*$") or path
end

-- Where the result of `input` goes: OUT itself, or OUT/<IN's name> when OUT
-- ends in "/" or is a folder (the input's type is then kept).
function job.output_path(input, output)
  if output:sub(-1) == "/" or PathKind(output) == "folder" then
    return output:gsub("/*$", "") .. "/" .. base_name(input)
  end
  return output
end

-- Everything about the request that can be known wrong before any work.
function job.check(input, output, request, description)
  local ok, message = SaveTypeOf(output)
  if not ok then
    usage_error(description, message)
  end
  if PathKind(input) == nil then
    error(("cannot read '%s': no such file"):format(input), 0)
  end
  local folder = output:match("^(.*)/[^/]*$") or "."
  if PathKind(folder == "" and "/" or folder) ~= "folder" then
    error(("cannot save '%s': folder '%s' does not exist"):format(output, folder), 0)
  end
  if not request.in_place and SameFile(input, output) then
    usage_error(description, ("refusing to write over the input '%s' (OUT '%s' is the same file); give --in-place to replace it"):format(input, output))
  end
end

-- Loads IN, corrects its colour with `correct(image, IN)` (which returns the
-- corrected bitmap, or nil and a message), and saves OUT with IN's
-- metadata, quality, subsampling and alpha. Returns the path written.
function job.run(input, output, request, correct, description)
  output = job.output_path(input, output)
  job.check(input, output, request, description or { usage = "" })
  local image, alpha = files.load_rgb_or_gray(input, { alpha = "separate" })
  local corrected, problem = correct(image, input)
  if not corrected then
    error(problem or ("the correction of '%s' did not finish"):format(input), 0)
  end
  local saved, failure = SaveBitmap(corrected, output, {
    metadata = image,
    alpha = alpha,
    quality = request.quality,
    subsampling = request.subsampling,
  })
  if not saved then
    error(failure, 0)
  end
  return output
end

return job
